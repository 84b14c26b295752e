#include "framework/task/cron.h"

cCron::cCron(int32_t offset, int32_t period)
    : m_nOffset(offset < 0 || offset > kMaxOffset ? 0 : offset),
      m_nPeriod(period < 1 || period > kDay ? kDay : period) {}

int32_t cCron::GetSlotTime(int32_t now) const {
  if (now == -1 || now <= m_nPeriod) return -1;
  int64_t slot;
  if (m_nLastFired != -1) {
    slot = m_nLastFired;
    while (slot > now) slot -= m_nPeriod;
  } else {
    // The anchor lies a period back, rounded down to what the offset
    // counts in: minutes, hours, or (from an hour on) the local day.
    int64_t base = int64_t(now) - m_nPeriod;
    int64_t anchor;
    if (m_nOffset < 60)
      anchor = base - base % 60;
    else if (m_nOffset >= 3600)
      anchor = base - base % kDay - kLocalOffset;
    else
      anchor = base - base % 3600;
    slot = anchor + m_nOffset;
  }
  while (now >= slot + m_nPeriod) slot += m_nPeriod;
  return int32_t(slot);
}

int16_t cCron::IsDue(int32_t now) {
  int32_t slot = GetSlotTime(now);
  if (slot == -1) return -1;
  if (m_nLastFired == -1) {
    if (now - slot < m_nPeriod / 2) {
      m_nLastFired = slot;
      return 0;
    }
    return -1;
  }
  if (m_nLastFired < slot) {
    // A new slot has begun.
    m_nLastFired = slot;
    return 0;
  }
  if (m_nLastFired < slot + int64_t(m_nPeriod) && m_nLastFired <= now) return -1;
  // The clock went back, or the last firing lies in the future.
  m_nLastFired = slot;
  return -1;
}
