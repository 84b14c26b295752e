#include "schedule/stored_train_data.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "schedule/schedule_records.h"
#include "schedule/train_store.h"

namespace {

// The wire forms of the train messages' lists, written at a cursor whose
// room was made sure of: no test of its own per field. Measuring (kStore
// false) counts the bytes and writes none. A text is cut to its longest,
// as the conversion of a stored train into its message cuts it.
template <bool kStore>
class cTrainWire {
 public:
  explicit cTrainWire(uint8_t* at = nullptr) : m_at(at) {}

  uint8_t* at() const { return m_at; }
  uint32_t length() const { return m_length; }
  // A number put in later where at() was.
  void putI16(uint8_t* at, int16_t v) {
    if constexpr (kStore) storeLittleEndian(at, uint16_t(v), 2);
  }

  cTrainWire& u8(uint8_t v) { return number(v, 1); }
  cTrainWire& u16(uint16_t v) { return number(v, 2); }
  cTrainWire& i16(int16_t v) { return number(uint16_t(v), 2); }
  cTrainWire& i32(int32_t v) { return number(uint32_t(v), 4); }
  // A 1- or 2-byte count and the text of a buffer of at least maxLen bytes.
  cTrainWire& text8(const char* buf, uint32_t maxLen) { return counted<1>(buf, maxLen); }
  cTrainWire& text16(const char* buf, uint32_t maxLen) { return counted<2>(buf, maxLen); }
  // A 2-byte count and n bytes.
  cTrainWire& chars16(const char* text, uint32_t n) {
    number(n, 2);
    if constexpr (kStore) {
      if (n > 0) copyBytes(m_at, text, n);
      m_at += n;
    } else {
      m_length += n;
    }
    return *this;
  }
  // A message inside: its head, what body writes, and its length put into
  // the head.
  template <class Body>
  cTrainWire& nested(uint16_t id, Body&& body) {
    uint8_t* const head = m_at;
    number(0, 4);
    body();
    if constexpr (kStore) MsgHead{uint16_t(m_at - head), id}.storeAt(head);
    return *this;
  }

 private:
  cTrainWire& number(uint32_t v, int n) {
    if constexpr (kStore) {
      storeLittleEndian(m_at, v, n);
      m_at += n;
    } else {
      m_length += uint32_t(n);
    }
    return *this;
  }
  template <int N>
  cTrainWire& counted(const char* buf, uint32_t maxLen) {
    if constexpr (kStore) {
      const uint32_t n = uint32_t(maxLen >= 8 && maxLen < 16 ? copyShortText(m_at + N, buf, maxLen)
                                                              : copyText(m_at + N, buf, maxLen));
      storeLittleEndian(m_at, n, N);
      m_at += N + n;
    } else {
      m_length += N + uint32_t(textLength(buf, maxLen));
    }
    return *this;
  }
  // A text of at most 8 to 15 characters, as the train numbers are: the
  // whole buffer is copied, in two words, and the length found in them. The
  // bytes behind the text are the room of what follows, which writes over
  // them.
  static size_t copyShortText(uint8_t* dst, const char* src, size_t max) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + max - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + max - 8, &tail, 8);
    if constexpr (std::endian::native == std::endian::little) {
      if (const uint64_t zero = zeroBytes(head)) return size_t(std::countr_zero(zero)) / 8;
      // The bytes of the tail before the eighth are the head's, not zero.
      const uint64_t zero = zeroBytes(tail);
      return zero ? max - 8 + size_t(std::countr_zero(zero)) / 8 : max;
    }
    return textLength(src, max);
  }

  uint8_t* m_at;
  uint32_t m_length = 0;
};

// The pieces of a train message at their longest, head included. The
// header's fields are each at most as long as their members (a count byte
// and at most N - 1 characters for a char[N] text), and it has no note. A
// record has its four train numbers of 9 characters, three stop entries
// and, besides, its texts.
constexpr uint32_t kMostHeaderBytes = 4 + 4 + sizeof(TrainInfoRecord) + 2;
constexpr uint32_t kCountBytes = 4;
constexpr uint32_t kStopBytes = 18;
constexpr uint32_t kMostRecordBytesBeforeTexts =
    MsgTrainRecord::kLeastBytes + 4 * (kTrainNumberSize - 1) + MsgTrainRecord::kMaxStops * kStopBytes;
constexpr uint32_t kMostEngineBytes = MsgTrain::kLeastEngineBytes + 2 * 9;
constexpr uint32_t kStampBytes = 22;

}  // namespace

int16_t cStoredTrainData::ReadAt(cTrainInfo& store, int32_t position, int32_t errSize, char* errBuf) {
  m_pStore = &store;
  m_pTrain = store.StoredAt(position, errSize, errBuf);
  if (m_pTrain == nullptr) return -1;
  m_recordRoom = std::max(ScheduleLimits::RecordsPerTrain(), 0);
  const size_t maxEngines = size_t(std::max(ScheduleLimits::EnginesPerTrain(), 0));
  m_engineCount =
      std::clamp<int16_t>(m_pTrain->engine_count, 0, int16_t(std::min(maxEngines, m_pTrain->engines.size())));
  m_textRoom = uint32_t(std::min(MsgTrainRecord::kTextSize, std::max(ScheduleLimits::TextLen(), 1)) - 1);
  return 0;
}

template <class W>
bool cStoredTrainData::writeBody(W& out) const {
  // The writer in a local: byte stores through its cursor could reach
  // anything else, which would then have to be read again after each.
  W w = out;
  const cTrainDef& train = *m_pTrain;
  const uint32_t textRoom = m_textRoom;
  w.nested(MsgTrainInfo::kTypeId, [&] {
    w.i32(0);
    MsgTrainInfo::headerFields(w, train.info);
    w.i16(0);  // no note
  });
  // The record count goes in once the records found are written.
  uint8_t* const recordCountAt = w.at();
  w.i16(0).i16(m_engineCount);
  auto stop = [&](const AbsStopRecord& s) {
    w.nested(MsgTrainAbsStop::kTypeId, [&] {
      w.i32(0);
      MsgTrainAbsStop::stopFields(w, s);
    });
  };
  int16_t recordCount = 0;
  bool carried = true;
  m_pStore->WalkRecords(train, m_recordRoom, 0, nullptr, [&](const TrainRecord& r, const char* const* texts) {
    carried = carried && r.stop_count >= 0 && r.stop_count <= MsgTrainRecord::kMaxStops;
    if (!carried) return;
    w.nested(MsgTrainRecord::kTypeId, [&] {
      w.i32(0);
      MsgTrainRecord::recordFields(w, r);
      stop(r.fixed_stop);
      w.i16(r.stop_count);
      for (int s = 0; s < r.stop_count; ++s) stop(r.stops[s]);
      for (int j = 0; j < TrainRecord::kTexts; ++j)
        w.chars16(texts[j], texts[j] ? uint32_t(strnlen(texts[j], textRoom)) : 0);
    });
    ++recordCount;
  });
  if (!carried) return false;
  w.putI16(recordCountAt, recordCount);
  for (int e = 0; e < m_engineCount; ++e) {
    w.nested(MsgTrainEngineInfo::kTypeId, [&] {
      w.i32(0);
      MsgTrainEngineInfo::engineFields(w, train.engines[size_t(e)]);
    });
  }
  w.nested(MsgSchdStamp::kTypeId, [&] {
    w.i32(stamp.reserved);
    MsgSchdStamp::stampFields(w, stamp);
  });
  out = w;
  return true;
}

MsgResult cStoredTrainData::store(Archive& ar, bool withHead) const {
  const MsgResult failed = MsgResult::failure(kCodeDone);
  if (m_pTrain == nullptr || !ar.isStoring() || !ar.isValid()) return failed;
  const uint32_t head = withHead ? 4 : 0;
  // Room for the longest train of these counts, or else for this one.
  const int32_t records = std::min<int32_t>(std::max<int16_t>(m_pTrain->record_count, 0), m_recordRoom);
  uint64_t need = head + kMostHeaderBytes + kCountBytes +
                  uint64_t(records) * (kMostRecordBytesBeforeTexts + TrainRecord::kTexts * m_textRoom) +
                  uint64_t(m_engineCount) * kMostEngineBytes + kStampBytes;
  auto room = [&] { return uint64_t(ar.getRoomEnd() - ar.getCurPtr()); };
  if (room() < need) {
    cTrainWire<false> measure;
    if (!writeBody(measure)) return failed;
    need = head + measure.length();
    if (room() < need) ar.reserve(uint32_t(std::min<uint64_t>(need, UINT32_MAX)));
    if (room() < need) return failed;
  }
  uint8_t* const start = ar.getCurPtr();
  cTrainWire<true> w(start + head);
  if (!writeBody(w)) return failed;
  const uint32_t length = uint32_t(w.at() - start);
  QORIN_ASSERT(length <= need);
  if (withHead) {
    if (length > kMaxLength) return failed;
    MsgHead{uint16_t(length), kTypeId}.storeAt(start);
  }
  ar.setStoreCurPtr(w.at());
  return MsgResult::success();
}

MsgResult cStoredTrainData::serialize(Archive& ar) { return store(ar, false); }

MsgResult cStoredTrainData::serializeWhole(Archive& ar) { return store(ar, true); }

uint32_t cStoredTrainData::measureBody() const {
  if (m_pTrain == nullptr) return 0;
  cTrainWire<false> measure;
  writeBody(measure);
  return measure.length();
}
