/*
 * Works on a block's record, key and window: resets and copies them, finds the span of time the
 * block covers and compares two blocks. The span runs from GetMinTime to GetMaxTime, and both
 * IsInWindow and CalcWindow rest on it, so CalcWindow has to run again after a start or end time
 * changes.
 */
#include "schedule/block_def.h"

#include <algorithm>
#include <cstring>

#include "framework/task/time_utils.h"

void cBlockDef::Init() {
  block_index = 0;
  ScheduleBlock::Clear();
  cPrivateBlockDef::Init();
}

cBlockDef& cBlockDef::CopyFrom(const cBlockDef& other) {
  static_cast<ScheduleBlock&>(*this) = other;
  window_min = other.window_min;
  window_max = other.window_max;
  block_index = other.block_index;
  return *this;
}

int32_t cBlockDef::GetMinTime() const {
  int32_t t = start_time == -1 ? 0 : start_time;
  return end_time < t ? end_time : t;
}

// The later of the two times, so a block whose times are reversed still has a span: start 500 and
// end 300 give 300 to 500.
int32_t cBlockDef::GetMaxTime() const {
  int32_t t = end_time == -1 ? 0 : end_time;
  return start_time > t ? start_time : t;
}

int16_t cBlockDef::IsInWindow(int32_t begin, int32_t end) const {
  return spanInWindow(GetMinTime(), GetMaxTime(), begin, end);
}

void cBlockDef::CalcWindow() {
  window_min = GetShiftId(GetMinTime());
  window_max = GetShiftId(GetMaxTime());
}

bool cBlockDef::IsEqual(const cBlockDef& o) const {
  if (block_index != o.block_index || gpc_index != o.gpc_index || int1 != o.int1 || int2 != o.int2 ||
      std::strncmp(text1, o.text1, 31) != 0 || int3 != o.int3 || short1 != o.short1 ||
      start_time != o.start_time || end_time != o.end_time || type != o.type || flag != o.flag ||
      short2 != o.short2 || word1 != o.word1 || short3 != o.short3 || short4 != o.short4 ||
      element_count != o.element_count)
    return false;
  // The counts are equal by now; the clamp keeps a count outside 0 to kMaxElements from reading
  // past either array.
  int n = std::clamp<int>(element_count, 0, kMaxElements);
  if (!std::equal(elements, elements + n, o.elements)) return false;
  return std::strncmp(text2, o.text2, 255) == 0 && short5 == o.short5 && short6 == o.short6 &&
         short7 == o.short7 && short8 == o.short8 && int4 == o.int4 && std::strncmp(text3, o.text3, 2047) == 0;
}
