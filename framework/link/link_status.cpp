/*
 * Passes link event counts and times between threads through atomics, and cuts a link's name to
 * fit its buffer.
 */
#include "framework/link/link_status.h"

#include <cstdio>

int16_t cEventCounter::GetCount(int32_t* count, int32_t* time) const {
  if (count) *count = m_nCount.load();
  if (time) *time = m_nTime.load();
  return 0;
}

void cEventCounter::Count(int32_t time) {
  // The time goes in before the count rises, so a reader that sees the new count never gets the
  // previous event's time with it.
  m_nTime.store(time);
  m_nCount.fetch_add(1);
}

cLinkStatus::cLinkStatus(const char* text) { snprintf(name, sizeof name, "%s", text ? text : ""); }
