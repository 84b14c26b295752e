// A clock that moves only when a test moves it, installed as the library's
// clock for as long as it lives. Safe to read and move from several
// threads (a peer thread of a test may move it).
#pragma once

#include <atomic>

#include "comm/comm_clock.h"

namespace COMM_IMPL {

// Times the tests set the clock to.
constexpr int32_t kStart = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr int32_t kMay1 = 1714539845;   // 2024-05-01 13:04:05 at UTC+8

class CManualCommClock : public ICommClock {
 public:
  explicit CManualCommClock(int32_t seconds = kStart, int32_t ms = 0) : m_ms(int64_t(seconds) * 1000 + ms) {
    SetCommClock(this);
  }
  ~CManualCommClock() override { SetCommClock(nullptr); }
  CManualCommClock(const CManualCommClock&) = delete;
  CManualCommClock& operator=(const CManualCommClock&) = delete;

  int32_t GetTime(int32_t* ms) override {
    const int64_t now = m_ms.load();
    if (ms != nullptr) *ms = int32_t(now % 1000);
    return int32_t(now / 1000);
  }
  void Set(int32_t seconds, int32_t ms = 0) { m_ms.store(int64_t(seconds) * 1000 + ms); }
  void Advance(int32_t seconds) { m_ms.fetch_add(int64_t(seconds) * 1000); }
  void AdvanceMs(int32_t ms) { m_ms.fetch_add(ms); }

 private:
  std::atomic<int64_t> m_ms;
};

}  // namespace COMM_IMPL
