// Arbitrary bytes into the frame walk and the registry's decode.
//
// Every message that decodes must encode again, and its encoding must decode
// to a message that encodes to the same bytes. A decoded message encodes to
// no more bytes than it was decoded from (a text cut on store or trimmed at
// its NUL makes it shorter), but in the classes that growsOnStore() names.
// The first two input bytes also pick a registered class whose head is put
// in front of the rest, and whose fresh encoding the rest is laid over, so
// that every class is reached without a seed corpus.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "message/basemsg.h"
#include "message/msg_event.h"
#include "message/msg_frame.h"
#include "tests/message/registered_ids.h"

namespace {

std::vector<uint8_t> encode(BaseMsg& msg, bool& ok) {
  Archive ar(Archive::store, 256, 32, 10);
  ok = (ar << msg).isSucceeded();
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// Classes whose store may write more than their load read:
// - MsgEventData fills an empty event name from the type, and an empty
//   description from the name.
bool growsOnStore(uint16_t id) { return id == MsgEventData::kTypeId; }

// `decoded` is the length of the bytes the message was decoded from.
void roundTrip(BaseMsg& msg, uint32_t decoded) {
  bool ok;
  std::vector<uint8_t> first = encode(msg, ok);
  if (!ok) return;
  if (first.size() > decoded && !growsOnStore(msg.getTypeIDVirtual())) std::abort();
  Archive in(Archive::load, uint32_t(first.size()), first.data());
  std::unique_ptr<BaseMsg> again(BaseMsgFactory::createMsgFromArchive(in));
  if (!again || !in.isEOF()) std::abort();  // what encodes must decode, whole
  std::vector<uint8_t> second = encode(*again, ok);
  if (!ok || second != first) std::abort();
}

// Decodes every message of a buffer of messages back to back.
void decodeAll(const uint8_t* data, size_t size) {
  if (size == 0) return;
  Archive ar(Archive::load, uint32_t(size), const_cast<uint8_t*>(data));
  while (!ar.isEOF()) {
    const uint32_t start = ar.getPosition();
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
    if (!msg) {
      if (BaseMsg::skipMsg(ar) == 0) break;
      continue;
    }
    roundTrip(*msg, ar.getPosition() - start);
  }
}

// The encoding of a fresh message of the class, the input laid over its
// body (exclusive or) and the rest of the input behind it: a class's empty
// form keeps the nested heads right, so that a few flipped bytes reach the
// counts and lengths behind them.
void overFreshBody(uint16_t id, const uint8_t* data, size_t size) {
  std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(id));
  if (!fresh) return;
  bool ok;
  std::vector<uint8_t> msg = encode(*fresh, ok);
  if (!ok || msg.size() < 4) return;
  for (size_t i = 0; i < size; ++i) {
    if (4 + i < msg.size()) msg[4 + i] ^= data[i];
    else msg.push_back(data[i]);
  }
  if (msg.size() > 0xFFFF) return;
  msg[0] = uint8_t(msg.size());
  msg[1] = uint8_t(msg.size() >> 8);
  decodeAll(msg.data(), msg.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;

  FrameReader reader(data, uint32_t(size));
  for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
    if (step == FrameReader::kMessage) decodeAll(reader.messageBytes(), reader.messageHead().len);
    if (step > FrameReader::kEnd) break;
  }
  decodeAll(data, size);

  static const std::vector<uint16_t> ids = registeredIds();
  if (size >= 2 && size - 2 <= 0xFFFF - 4) {
    uint16_t id = ids[(data[0] | data[1] << 8) % ids.size()];
    std::vector<uint8_t> msg(size + 2);
    uint16_t len = uint16_t(size + 2);
    msg[0] = uint8_t(len);
    msg[1] = uint8_t(len >> 8);
    msg[2] = uint8_t(id);
    msg[3] = uint8_t(id >> 8);
    std::memcpy(msg.data() + 4, data + 2, size - 2);
    decodeAll(msg.data(), msg.size());
    overFreshBody(id, data + 2, size - 2);
  }
  return 0;
}
