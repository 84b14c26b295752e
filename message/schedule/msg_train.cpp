/*
 * Deep-copies trains and their parts and gives the wire order of a station record.
 * MsgTrain::copyFrom drives the others: header with its note, then engines, then records with
 * their stops. No copy touches reserved, and none reports an error, so a caller has to look at the
 * counts or at the note.
 */
#include "message/schedule/msg_train.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_MSG_CLASS(MsgSchdStamp);
IMPLEMENT_MSG_CLASS(MsgTrainInfo);
IMPLEMENT_MSG_CLASS(MsgTrainEngineInfo);
IMPLEMENT_MSG_CLASS(MsgTrainAbsStop);
IMPLEMENT_MSG_CLASS(MsgTrainRecord);
IMPLEMENT_MSG_CLASS(MsgTrain);

// ---------------------------------------------------------------- MsgSchdStamp

void MsgSchdStamp::copyFrom(const MsgSchdStamp& other) {
  schd_type = other.schd_type;
  conid = other.conid;
  index = other.index;
  stamp_time = other.stamp_time;
  stamp_entity = other.stamp_entity;
}

// ---------------------------------------------------------------- MsgTrainInfo

void MsgTrainInfo::copyFrom(const MsgTrainInfo& other) {
  // Assigning through the members base leaves reserved and the message base alone; the note owns
  // its buffer and needs its own copy.
  static_cast<TrainInfoMembers&>(*this) = other;
  note.copyFrom(other.note);
}


// ---------------------------------------------------------------- engines and stops

void MsgTrainEngineInfo::copyFrom(const MsgTrainEngineInfo& other) {
  static_cast<TrainEngineMembers&>(*this) = other;
}

void MsgTrainAbsStop::copyFrom(const MsgTrainAbsStop& other) { static_cast<AbsStopMembers&>(*this) = other; }


// ---------------------------------------------------------------- MsgTrainRecord

MsgTrainRecord::MsgTrainRecord() {
  arrive_train_id[0] = 0;
  orig_arrive_train_id[0] = 0;
  depart_train_id[0] = 0;
  orig_depart_train_id[0] = 0;
  for (char* text : texts) text[0] = 0;
}

void MsgTrainRecord::copyFrom(const MsgTrainRecord& other) {
  static_cast<TrainRecordMembers&>(*this) = other;
  std::memcpy(texts, other.texts, sizeof texts);
  fixed_stop.copyFrom(other.fixed_stop);
  stop_count = other.stop_count;
  // The count is copied as it stands, but the loop stays inside the array: a count of 6 copies
  // four entries, a negative one none.
  for (int i = 0; i < std::clamp<int>(stop_count, 0, kStopRoom); ++i) stops[i].copyFrom(other.stops[i]);
}

template <class F> void MsgTrainRecord::fields(F& f) {
  f.i32(reserved);
  recordFields(f, *this);
  // At most three entries travel although the array has room for four.
  f.nested(fixed_stop).i16(stop_count).rows(stop_count, kMaxStops, [&](uint32_t i) { f.nested(stops[i]); });
  // One byte less than the buffer leaves room for the NUL, so at most 255 characters travel.
  for (char* text : texts) f.text16(text, kTextSize - 1);
}

// ---------------------------------------------------------------- MsgTrain

void MsgTrain::copyFrom(const MsgTrain& other) {
  info.copyFrom(other.info);
  engine_count = other.engine_count;
  engines.clear();
  if (engine_count >= 1) {
    // The count is cut to what the source holds: a count of 5 over 3 engines becomes 3. A count
    // below 1 skips this and is kept as it is.
    engine_count = int16_t(std::min<int32_t>(engine_count, other.engines.size()));
    if (!engines.allocate(engine_count)) engine_count = 0;
    for (int i = 0; i < engines.size(); ++i) engines[i].copyFrom(other.engines[i]);
  }
  record_count = other.record_count;
  records.clear();
  if (record_count >= 1) {
    record_count = int16_t(std::min<int32_t>(record_count, other.records.size()));
    if (!records.allocate(record_count)) record_count = 0;
    for (int i = 0; i < records.size(); ++i) records[i].copyFrom(other.records[i]);
  }
}

