/*
 * Copies the train messages and lists their fields. A train's copy works downwards: the header
 * with its note, then the engines, then the station records, each of which copies its own stops
 * and texts. The templated field lists take whatever visitor type offers the named calls, and
 * their call order is the field order.
 */
#include "schedule/msg_train.h"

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
  // The reserved word is left out, so the target keeps its own.
  schd_type = other.schd_type;
  conid = other.conid;
  index = other.index;
  stamp_time = other.stamp_time;
  stamp_entity = other.stamp_entity;
}

template <class F> void MsgSchdStamp::fields(F& f) {
  f.i32(reserved).u8(schd_type).u8(conid).i32(index).i32(stamp_time).i32(stamp_entity);
}

// ---------------------------------------------------------------- MsgTrainInfo

void MsgTrainInfo::copyFrom(const MsgTrainInfo& other) {
  // The cast assigns the whole base part at once; the note lies outside it and needs its own copy.
  static_cast<TrainInfoMembers&>(*this) = other;
  note.copyFrom(other.note);
}


// ---------------------------------------------------------------- engines and stops

void MsgTrainEngineInfo::copyFrom(const MsgTrainEngineInfo& other) {
  std::memcpy(id1, other.id1, sizeof id1);
  std::memcpy(id2, other.id2, sizeof id2);
  int1 = other.int1;
  short1 = other.short1;
  short2 = other.short2;
}

template <class F> void MsgTrainEngineInfo::fields(F& f) {
  // The length limit is the room less one, which leaves a byte for the terminator.
  f.i32(reserved).text8(id1, sizeof id1 - 1).text8(id2, sizeof id2 - 1).i32(int1).i16(short1).i16(short2);
}

void MsgTrainAbsStop::copyFrom(const MsgTrainAbsStop& other) {
  short1 = other.short1;
  int1 = other.int1;
  int2 = other.int2;
}

template <class F> void MsgTrainAbsStop::fields(F& f) { f.i32(reserved).i16(short1).i32(int1).i32(int2); }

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
  // The count is taken over unchanged while the loop is clamped to the array: with room for 4, a
  // count of 7 stays 7 but copies 4 stops, and a negative one copies none.
  stop_count = other.stop_count;
  for (int i = 0; i < std::clamp<int>(stop_count, 0, kStopRoom); ++i) stops[i].copyFrom(other.stops[i]);
}

template <class F> void MsgTrainRecord::fields(F& f) {
  f.i32(reserved);
  f.text16(arrive_train_id, 9).text16(orig_arrive_train_id, 9).text16(depart_train_id, 9);
  f.text16(orig_depart_train_id, 9);
  f.u16(station).u8(entry).u8(exit).u8(side).u8(plan_side).u8(side2).u8(plan_side2).i16(min_stop_time);
  f.i32(arrive_time).i32(depart_time).i32(arrive_time2).i32(depart_time2).i32(int1).i32(int2);
  f.i32(late_reason).i32(int3).i32(int4).i32(int5).i32(int6).i32(int7).i32(stop_condition);
  f.i32(adjust_status).i16(short1).i32(int8).i32(int9).i16(short2).i16(short3).i16(short4);
  f.i32(int10).i32(int11).i32(flag);
  // The count has to come before the rows it governs; fixed_stop stands outside that count.
  f.nested(fixed_stop).i16(stop_count).rows(stop_count, kMaxStops, [&](uint32_t i) { f.nested(stops[i]); });
  for (char* text : texts) f.text16(text, kTextSize - 1);
}

// ---------------------------------------------------------------- MsgTrain

void MsgTrain::copyFrom(const MsgTrain& other) {
  info.copyFrom(other.info);
  engine_count = other.engine_count;
  // The source must be another object, since clearing comes before reading. A count of 0 or less
  // is kept as it is, with an empty array.
  engines.clear();
  if (engine_count >= 1) {
    // Cut to what the source really holds: a count of 5 over 3 entries becomes 3.
    engine_count = int16_t(std::min<int32_t>(engine_count, other.engines.size()));
    if (!engines.allocate(engine_count)) engine_count = 0;
    for (int i = 0; i < engines.size(); ++i) engines[i].copyFrom(other.engines[i]);
  }
  record_count = other.record_count;
  records.clear();
  if (record_count >= 1) {
    record_count = int16_t(std::min<int32_t>(record_count, other.records.size()));
    // Nothing is returned on failure; a count of 0 is the sign, and engines already copied stay.
    if (!records.allocate(record_count)) record_count = 0;
    for (int i = 0; i < records.size(); ++i) records[i].copyFrom(other.records[i]);
  }
}

