#include "schedule/schedule_convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

static_assert(MsgTrainRecord::kStopRoom == TrainRecord::kMaxStops);
static_assert(ScheduleBlockMembers::kElementRoom == ScheduleBlock::kMaxElements);

namespace {

// The messages' field lists run over a target and a source: each field
// copied from the one into the other, a number converted bit for bit where
// the two differ in sign, a fixed text cut to maxLen characters (its room
// less one in every list) and the room of either, and terminated. The source
// text need not end within its own buffer; the target's bytes behind the
// NUL are left as they were.
class cFieldCopy {
 public:
  template <class To, class From>
  cFieldCopy& u8(To& to, const From& from) { return number(to, from); }
  template <class To, class From>
  cFieldCopy& u16(To& to, const From& from) { return number(to, from); }
  template <class To, class From>
  cFieldCopy& i16(To& to, const From& from) { return number(to, from); }
  template <class To, class From>
  cFieldCopy& i32(To& to, const From& from) { return number(to, from); }
  template <size_t N, size_t M>
  cFieldCopy& text8(char (&to)[N], const char (&from)[M], size_t maxLen) { return text(to, from, maxLen); }
  template <size_t N, size_t M>
  cFieldCopy& text16(char (&to)[N], const char (&from)[M], size_t maxLen) { return text(to, from, maxLen); }

 private:
  template <class To, class From>
  cFieldCopy& number(To& to, const From& from) {
    to = from;
    return *this;
  }
  template <size_t N, size_t M>
  cFieldCopy& text(char (&to)[N], const char (&from)[M], size_t maxLen) {
    const size_t n = strnlen(from, std::min({maxLen, N - 1, M}));
    std::memcpy(to, from, n);
    to[n] = 0;
    return *this;
  }
};

// The copies serve both directions: the record and the message name every
// field alike.

template <class To, class From>
void copyInfo(To& to, const From& from) {
  cFieldCopy copy;
  MsgTrainInfo::headerFields(copy, to, from);
}

template <class To, class From>
void copyEngine(To& to, const From& from) {
  cFieldCopy copy;
  MsgTrainEngineInfo::engineFields(copy, to, from);
}

template <class To, class From>
void copyStop(To& to, const From& from) {
  cFieldCopy copy;
  MsgTrainAbsStop::stopFields(copy, to, from);
}

// A station record in the stored record's order, its fields before the
// stops, fixed_stop, the stops and the fields behind them: -1, with the
// stops and the rest not filled, for a stop count outside 0 to 4. Inline
// in each loop that converts a train's records one after another: a call
// per record costs a train's conversion a tenth more instructions.
template <class To, class From>
[[gnu::always_inline]] inline int32_t copyRecord(To& to, const From& from) {
  cFieldCopy copy;
  MsgTrainRecord::fieldsBeforeStops(copy, to, from);
  copyStop(to.fixed_stop, from.fixed_stop);
  if (from.stop_count < 0 || from.stop_count > TrainRecord::kMaxStops) return -1;
  to.stop_count = from.stop_count;
  for (int i = 0; i < from.stop_count; ++i) copyStop(to.stops[i], from.stops[i]);
  MsgTrainRecord::fieldsBehindStops(copy, to, from);
  return 0;
}

// The block's fields but its elements and its two long texts.
template <class To, class From>
void copyBlock(To& to, const From& from) {
  cFieldCopy copy;
  MsgSchdBlock::fieldsBeforeElements(copy, to, from);
  MsgSchdBlock::fieldsBehindText2(copy, to, from);
}

// A record of the copy and its three texts, each cut to the message's room;
// inline in the loops over a train's records, as copyRecord.
[[gnu::always_inline]] inline int32_t recordToMsg(MsgTrainRecord& msg, const cTrainTextDef& copy, int i) {
  if (copyRecord(msg, copy.records[size_t(i)]) != 0) return -1;
  for (int j = 0; j < MsgTrainRecord::kTexts; ++j) {
    const char* text = copy.GetRecordText(i, j);
    size_t n = text ? strnlen(text, MsgTrainRecord::kTextSize - 1) : 0;
    if (n > 0) std::memcpy(msg.texts[j], text, n);
    msg.texts[j][n] = 0;
  }
  return 0;
}

// The count records of a train into the message, record(i) each one's
// conversion. The records of a message that holds as many already are
// written over in place, as a train stream fills one message for train
// after train: every field that travels is written (the stop entries
// beyond the count do not travel), and the reserved words that no copy
// writes are made 0 as in a new record. A record that fails is made again
// from new ones.
template <class Record>
int32_t fillRecords(MsgTrain& msg, int32_t count, Record record) {
  msg.record_count = int16_t(count);
  if (count > 0 && msg.records.size() == count) {
    bool whole = true;
    for (int i = 0; i < count && whole; ++i) {
      MsgTrainRecord& target = msg.records[size_t(i)];
      whole = record(target, i) == 0;
      target.reserved = 0;
      target.fixed_stop.reserved = 0;
      for (MsgTrainAbsStop& stop : target.stops) stop.reserved = 0;
    }
    if (whole) return 0;
  }
  msg.records.clear();
  if (count > 0 && !msg.records.allocate(count)) return -1;
  for (int i = 0; i < count; ++i) {
    if (record(msg.records[size_t(i)], i) != 0) return -1;
  }
  return 0;
}

// The header and the engines of a train into the message: 0, or -1 when
// the engines do not fit (or their memory is not there).
int32_t headerToMsg(MsgTrain& msg, const TrainInfoRecord& info, int16_t engineCount,
                    const std::vector<EngineRecord>& engines) {
  train_info_to_msg(msg.info, info);
  msg.engine_count = engineCount;
  msg.engines.clear();
  if (engineCount > 0) {
    if (size_t(engineCount) > engines.size() || !msg.engines.allocate(engineCount)) return -1;
    for (int i = 0; i < engineCount; ++i) engine_to_msg(msg.engines[size_t(i)], engines[size_t(i)]);
  }
  return 0;
}

}  // namespace

int32_t copy_schd_stamp(MsgSchdStamp& target, const MsgSchdStamp& source) {
  target.copyFrom(source);
  return 0;
}

// ---------------------------------------------------------------- message to record

int32_t train_info_from_msg(TrainInfoRecord& target, const MsgTrainInfo& msg) {
  copyInfo(target, msg);
  return 0;
}

int32_t engine_from_msg(EngineRecord& target, const MsgTrainEngineInfo& msg) {
  copyEngine(target, msg);
  return 0;
}

AbsStopRecord& abs_stop_from_msg(AbsStopRecord& target, const MsgTrainAbsStop& msg) {
  copyStop(target, msg);
  return target;
}

int32_t train_record_from_msg(TrainRecord& target, const MsgTrainRecord& msg) { return copyRecord(target, msg); }

// A count the message's arrays do not hold is refused as one the copy does
// not hold.
int32_t train_def_from_msg(cTrainTextDef& copy, const MsgTrain& msg) {
  train_info_from_msg(copy.info, msg.info);
  if (msg.engine_count < 0 || msg.engine_count > copy.max_engines || msg.engine_count > msg.engines.size() ||
      size_t(msg.engine_count) > copy.engines.size())
    return -1;
  copy.engine_count = msg.engine_count;
  for (int i = 0; i < msg.engine_count; ++i) engine_from_msg(copy.engines[size_t(i)], msg.engines[size_t(i)]);
  copy.SetComment(msg.info.note.text());
  if (msg.record_count > msg.records.size()) return -1;
  return train_records_from_msgs(copy, msg.record_count, msg.records.data(), nullptr) == 0 ? 0 : -1;
}

int32_t train_records_from_msgs(cTrainTextDef& copy, int32_t count, const MsgTrainRecord* records,
                                const int16_t* positions) {
  if (count < 0 || count > copy.max_records || (count > 0 && records == nullptr)) return -1;
  copy.record_count = int16_t(count);
  for (int i = 0; i < count; ++i) {
    const MsgTrainRecord& msg = records[i];
    if (copyRecord(copy.records[size_t(i)], msg) != 0) return -1;
    copy.orig_index[size_t(i)] = positions ? positions[i] : int16_t(i);
    for (int j = 0; j < MsgTrainRecord::kTexts; ++j)
      copy.SetRecordText(i, j, int32_t(strnlen(msg.texts[j], MsgTrainRecord::kTextSize)), msg.texts[j]);
  }
  return 0;
}

int32_t train_records_from_update_msg(cTrainTextDef& copy, const MsgTrainUpdateRecord& msg) {
  if (msg.record_count > msg.records.size() || msg.record_count > msg.record_index.size()) return -1;
  return train_records_from_msgs(copy, msg.record_count, msg.records.data(), msg.record_index.data());
}

int32_t block_def_from_msg(cBlockDef& block, const MsgSchdBlock& msg) {
  copyBlock(block, msg);
  block.element_count = int16_t(std::min<int>(msg.element_count, ScheduleBlock::kMaxElements));
  for (int i = 0; i < block.element_count; ++i) block.elements[i] = int16_t(msg.elements[i]);
  size_t n = size_t(std::clamp<int>(msg.text2_len, 0, sizeof block.text2 - 1));
  std::memcpy(block.text2, msg.text2, n);
  block.text2[n] = 0;
  const char* note = msg.note.text();
  n = strnlen(note, std::min<size_t>(size_t(std::max<int16_t>(msg.note.length(), 0)), sizeof block.text3 - 1));
  std::memcpy(block.text3, note, n);
  block.text3[n] = 0;
  return 0;
}

// ---------------------------------------------------------------- record to message

int32_t train_info_to_msg(MsgTrainInfo& msg, const TrainInfoRecord& info) {
  copyInfo(msg, info);
  return 0;
}

int32_t engine_to_msg(MsgTrainEngineInfo& msg, const EngineRecord& engine) {
  copyEngine(msg, engine);
  return 0;
}

void abs_stop_to_msg(MsgTrainAbsStop& msg, const AbsStopRecord& stop) { copyStop(msg, stop); }

int32_t train_record_to_msg(MsgTrainRecord& msg, const TrainRecord& record) { return copyRecord(msg, record); }

int32_t train_def_to_msg(MsgTrain& msg, const cTrainTextDef& copy) {
  if (headerToMsg(msg, copy.info, copy.engine_count, copy.engines) != 0) return -1;
  if (copy.record_count > copy.max_records) {
    msg.record_count = copy.record_count;
    msg.records.clear();
    return -1;
  }
  return fillRecords(msg, copy.record_count,
                     [&](MsgTrainRecord& target, int i) { return recordToMsg(target, copy, i); });
}

int32_t train_records_to_update_msg(MsgTrainUpdateRecord& msg, const cTrainTextDef& copy) {
  if (copy.record_count > copy.max_records) return -1;
  std::vector<int16_t> positions(size_t(std::max<int>(copy.record_count, 0)));
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = int16_t(i);
  return train_records_to_update_msg(msg, copy, copy.record_count, positions.data());
}

int32_t train_records_to_update_msg(MsgTrainUpdateRecord& msg, const cTrainTextDef& copy, int32_t count,
                                    const int16_t* positions) {
  msg.record_count = int16_t(count);
  msg.records.clear();
  msg.record_index.clear();
  if (count > 0 && !msg.allocateRecords(count)) return -1;
  const int32_t held = std::min<int32_t>(copy.record_count, copy.max_records);
  for (int32_t i = 0; i < count; ++i) {
    if (positions[i] < 0 || positions[i] >= held) return -1;
    if (recordToMsg(msg.records[size_t(i)], copy, positions[i]) != 0) return -1;
    msg.record_index[size_t(i)] = positions[i];
  }
  return 0;
}

// The note can only fail for want of memory: text3 holds at most 2047
// characters.
int32_t block_def_to_msg(MsgSchdBlock& msg, const cBlockDef& block) {
  copyBlock(msg, block);
  msg.element_count = uint16_t(std::clamp<int>(block.element_count, 0, ScheduleBlock::kMaxElements));
  for (int i = 0; i < msg.element_count; ++i) msg.elements[i] = uint16_t(block.elements[i]);
  msg.text2_len = int16_t(strnlen(block.text2, sizeof block.text2 - 1));
  std::memcpy(msg.text2, block.text2, size_t(msg.text2_len));
  return msg.note.set(block.text3, strnlen(block.text3, sizeof block.text3 - 1)).isSucceeded() ? 0 : -1;
}
