// A clock that moves only when a test moves it, installed as the library's
// clock for as long as it lives.
#pragma once

#include "comm/comm_clock.h"

namespace COMM_IMPL {

class CManualCommClock : public ICommClock {
 public:
  explicit CManualCommClock(int32_t seconds = 1700000000, int32_t ms = 0) : m_seconds(seconds), m_ms(ms) {
    SetCommClock(this);
  }
  ~CManualCommClock() override { SetCommClock(nullptr); }
  CManualCommClock(const CManualCommClock&) = delete;
  CManualCommClock& operator=(const CManualCommClock&) = delete;

  int32_t GetTime(int32_t* ms) override {
    if (ms != nullptr) *ms = m_ms;
    return m_seconds;
  }
  void Set(int32_t seconds, int32_t ms = 0) {
    m_seconds = seconds;
    m_ms = ms;
  }
  void Advance(int32_t seconds) { m_seconds += seconds; }

 private:
  int32_t m_seconds;
  int32_t m_ms;
};

}  // namespace COMM_IMPL
