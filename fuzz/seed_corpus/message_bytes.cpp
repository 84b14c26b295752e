#include "fuzz/seed_corpus/message_bytes.h"

#include <algorithm>
#include <map>

#include "message/msg_event.h"
#include "message/msg_frame.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"
#include "message/station/msg_station_display.h"
#include "message/station/msg_tcc.h"
#include "tests/message/registered_ids.h"

namespace {

// Filling stops growing a message at this size: elements of elements can
// otherwise multiply far past what a seed needs.
constexpr size_t kMaxFilled = 4096;
// The longest run of zeros tried behind a count: one element of the rows
// the system has, texts of up to this many bytes.
constexpr size_t kMaxElement = 64;

void SetLength(Bytes& bytes) {
  bytes[0] = uint8_t(bytes.size());
  bytes[1] = uint8_t(bytes.size() >> 8);
}

Bytes WithHead(uint16_t id, const Bytes& body) {
  Bytes bytes;
  put16(bytes, uint32_t(body.size() + 4));
  put16(bytes, id);
  return append(bytes, body);
}

// A train record with a stop entry: a nested message, which no run of
// zeros makes.
void GiveStop(MsgTrainRecord& record) { record.stop_count = 1; }

// What the filler cannot make of zeros: the nested elements of the
// schedule's trains and edits (records, stops, engines). And what a class
// needs beyond its fresh form to decode at all: the loads refuse a train
// without records, an event without a type, a display package without
// data and a command id request of another form.
void GiveLeastContent(BaseMsg& msg) {
  if (auto* train = dynamic_cast<MsgTrain*>(&msg)) {
    train->record_count = 2;
    train->records.allocate(2);
    GiveStop(train->records[0]);
    train->engine_count = 1;
    train->engines.allocate(1);
  } else if (auto* record = dynamic_cast<MsgTrainRecord*>(&msg)) {
    GiveStop(*record);
  } else if (auto* update = dynamic_cast<MsgTrainUpdateRecord*>(&msg)) {
    update->record_count = 2;
    update->allocateRecords(2);
    GiveStop(update->records[1]);
  } else if (auto* engines = dynamic_cast<MsgTrainUpdateEngine*>(&msg)) {
    const MsgTrainEngineInfo engine;
    engines->setEngines(1, &engine);
  } else if (auto* event = dynamic_cast<MsgEventData*>(&msg)) {
    event->eventType = 1;
    event->addAttr(1, "a");
  } else if (auto* display = dynamic_cast<MsgDSSDisplayPackage*>(&msg)) {
    display->nStation = 1;
    display->setData(4, "\x7E\x01\x02\x03");
  } else if (auto* request = dynamic_cast<MsgStccCommandIDRequest*>(&msg)) {
    request->form1 = 1;
  }
}

}  // namespace

Bytes Encode(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  if ((ar << msg).isFailed()) return {};
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

std::unique_ptr<BaseMsg> Decode(const Bytes& bytes) {
  if (bytes.size() < 4) return nullptr;
  Bytes copy = bytes;
  Archive ar(Archive::load, uint32_t(copy.size()), copy.data());
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
  return msg && ar.isEOF() ? std::move(msg) : nullptr;
}

std::vector<uint16_t> RegisteredIds() {
  std::vector<uint16_t> ids = registeredIds();
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string ClassName(uint16_t id) {
  const char* name = BaseMsgFactory::getClassName(id);
  return name != nullptr ? name : "Unknown";
}

Bytes FreshMessage(uint16_t id) {
  if (std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(id)); fresh) {
    GiveLeastContent(*fresh);
    Bytes bytes = Encode(*fresh);
    if (Decode(bytes)) return bytes;
  }
  for (size_t n = 0; n <= 512; ++n) {
    Bytes zeros = WithHead(id, Bytes(n, 0));
    if (Decode(zeros)) return zeros;
  }
  return {};
}

Bytes FilledMessage(uint16_t id) {
  static std::map<uint16_t, Bytes> filled;
  if (auto known = filled.find(id); known != filled.end()) return known->second;
  Bytes bytes = FreshMessage(id);
  if (bytes.empty()) return filled[id] = {};
  for (size_t at = 4; at < bytes.size(); ++at) {
    const uint8_t kept = bytes[at];
    bool taken = false;
    for (uint8_t value : {uint8_t(0x41 + at % 26), uint8_t(1)}) {
      bytes[at] = value;
      if ((taken = Decode(bytes) != nullptr)) break;
    }
    if (taken) continue;
    // A count's low byte: its elements, zeros, go right behind it (a wider
    // count's high bytes are zeros too, so behind the low byte is the same).
    for (size_t n = 1; n <= kMaxElement && bytes.size() + n <= kMaxFilled && !taken; ++n) {
      Bytes longer = bytes;
      longer.insert(longer.begin() + std::ptrdiff_t(at + 1), n, 0);
      SetLength(longer);
      if ((taken = Decode(longer) != nullptr)) bytes = std::move(longer);
    }
    if (!taken) bytes[at] = kept;
  }
  std::unique_ptr<BaseMsg> msg = Decode(bytes);
  Bytes again = msg ? Encode(*msg) : Bytes{};
  return filled[id] = Decode(again) ? again : bytes;
}

Bytes Frame(const MSG_PARA_STRUCT& desc, const Bytes& messages) {
  Archive ar(Archive::store, 256, 32, 10);
  if (encodeFrameBytes(ar, desc, messages.data(), uint32_t(messages.size())).isFailed()) return {};
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}
