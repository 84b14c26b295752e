// The daily timetable of a message processor.
//
// A timetable fires once per slot: slots start at the offset into the day
// and follow one another by the period. Days are those of UTC+8, the
// system's local time. A timetable that starts more than half a period
// after a slot began waits for the next slot.
#pragma once

#include <cstdint>

class cCron {
 public:
  static constexpr int32_t kMaxOffset = 82799;
  static constexpr int32_t kDay = 86400;
  static constexpr int32_t kLocalOffset = 28800;  // UTC+8

  // An offset outside 0..82799 becomes 0, a period outside 1..86400 a day.
  cCron(int32_t offset, int32_t period);

  // The start of the latest slot not after the time; -1 for a time of -1
  // or one not above the period.
  int32_t GetSlotTime(int32_t now) const;
  // 0 (fire) once per slot, else -1.
  int16_t IsDue(int32_t now);

  int32_t GetOffset() const { return m_nOffset; }
  int32_t GetPeriod() const { return m_nPeriod; }
  int32_t GetLastFired() const { return m_nLastFired; }

 private:
  int32_t m_nOffset;
  int32_t m_nPeriod;
  int32_t m_nLastFired = -1;
};
