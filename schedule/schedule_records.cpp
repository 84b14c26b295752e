#include "schedule/schedule_records.h"

#include <cstring>

std::atomic<int32_t> ScheduleLimits::s_records{0};
std::atomic<int32_t> ScheduleLimits::s_engines{0};
std::atomic<int32_t> ScheduleLimits::s_comment{0};
std::atomic<int32_t> ScheduleLimits::s_text{0};

void ScheduleLimits::Set(int32_t records, int32_t engines, int32_t commentLen, int32_t textLen) {
  s_records.store(records, std::memory_order_relaxed);
  s_engines.store(engines, std::memory_order_relaxed);
  s_comment.store(commentLen, std::memory_order_relaxed);
  s_text.store(textLen, std::memory_order_relaxed);
}

void TrainInfoRecord::Clear() {
  train_id[0] = 0;
  text1[0] = 0;
  text2[0] = 0;
  text3[0] = 0;
  gpc_index = 0;
  byte3 = 255;
}

void ScheduleBlock::Clear() {
  gpc_index = 0;
  text1[0] = 0;
  text2[0] = 0;
  text3[0] = 0;
  element_count = 0;
}

namespace {

bool textEqual(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n) == 0; }

bool stopEqual(const AbsStopRecord& a, const AbsStopRecord& b) {
  return a.short1 == b.short1 && a.int1 == b.int1 && a.int2 == b.int2;
}

}  // namespace

// The texts over 9 characters, the stops only up to stop_count; the text
// handles are not part of a record's value.
bool train_record_equal(const TrainRecord& a, const TrainRecord& b) {
  if (!textEqual(a.arrive_train_id, b.arrive_train_id, 9) ||
      !textEqual(a.orig_arrive_train_id, b.orig_arrive_train_id, 9) ||
      !textEqual(a.depart_train_id, b.depart_train_id, 9) ||
      !textEqual(a.orig_depart_train_id, b.orig_depart_train_id, 9))
    return false;
  if (a.station != b.station || a.entry != b.entry || a.exit != b.exit || a.side != b.side ||
      a.plan_side != b.plan_side || a.side2 != b.side2 || a.plan_side2 != b.plan_side2 ||
      a.min_stop_time != b.min_stop_time)
    return false;
  if (a.arrive_time != b.arrive_time || a.depart_time != b.depart_time || a.arrive_time2 != b.arrive_time2 ||
      a.depart_time2 != b.depart_time2 || a.int1 != b.int1 || a.int2 != b.int2 ||
      a.late_reason != b.late_reason || a.int3 != b.int3 || a.int4 != b.int4 || a.int5 != b.int5 ||
      a.int6 != b.int6 || a.int7 != b.int7 || a.stop_condition != b.stop_condition ||
      a.adjust_status != b.adjust_status)
    return false;
  if (a.short1 != b.short1 || a.int8 != b.int8 || a.int9 != b.int9 || !stopEqual(a.fixed_stop, b.fixed_stop))
    return false;
  if (a.stop_count != b.stop_count) return false;
  for (int i = 0; i < a.stop_count && i < TrainRecord::kMaxStops; ++i) {
    if (!stopEqual(a.stops[i], b.stops[i])) return false;
  }
  return a.short2 == b.short2 && a.short3 == b.short3 && a.short4 == b.short4 && a.int10 == b.int10 &&
         a.int11 == b.int11 && a.flag == b.flag;
}

bool train_info_equal(const TrainInfoRecord& a, const TrainInfoRecord& b) {
  return textEqual(a.train_id, b.train_id, 24) && a.int1 == b.int1 && a.gpc_index == b.gpc_index &&
         a.train_index == b.train_index && a.int2 == b.int2 && textEqual(a.text1, b.text1, 31) &&
         a.int3 == b.int3 && a.rec_count == b.rec_count && a.train_type == b.train_type &&
         a.run_type == b.run_type && a.int4 == b.int4 && a.int5 == b.int5 && a.int6 == b.int6 &&
         a.int7 == b.int7 && a.int8 == b.int8 && a.int9 == b.int9 && a.word1 == b.word1 &&
         a.word2 == b.word2 && textEqual(a.text2, b.text2, 31) && textEqual(a.text3, b.text3, 31) &&
         a.byte1 == b.byte1 && a.byte2 == b.byte2 && a.train_priority == b.train_priority &&
         a.int10 == b.int10 && a.int11 == b.int11 && a.int12 == b.int12 && a.byte3 == b.byte3 &&
         a.byte4 == b.byte4 && a.byte5 == b.byte5 && a.byte6 == b.byte6 && a.int13 == b.int13 &&
         a.int14 == b.int14 && a.short1 == b.short1 && a.short2 == b.short2 &&
         a.adjust_flag == b.adjust_flag && a.int15 == b.int15;
}

bool engine_record_equal(const EngineRecord& a, const EngineRecord& b) {
  return textEqual(a.id1, b.id1, 9) && textEqual(a.id2, b.id2, 9) && a.int1 == b.int1 &&
         a.short1 == b.short1 && a.short2 == b.short2;
}
