#include "framework/os/clock.h"

#include <time.h>

#include <thread>

#include "framework/os/os_layer.h"

namespace {

class cSystemClock : public cClock {
 public:
  // clock_gettime is async-signal-safe; std::chrono makes no such promise.
  int64_t NowSeconds() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
  }

  int64_t NowMilliseconds() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  void SleepMs(int32_t ms) override {
    if (ms <= 0) {
      std::this_thread::yield();
      return;
    }
    // Until a point of the steady clock, so that neither a signal nor a
    // step of the wall clock changes how long the sleep lasts.
    SleepUntilMonotonic(MonotonicDeadlineAfter(ms));
  }

  bool WaitMs(int32_t ms, cWaitable& what) override {
    if (ms <= 0) {
      std::this_thread::yield();
      return what.IsSignalled();
    }
    return what.Block(ms);
  }
};

cSystemClock g_systemClock;
std::atomic<cClock*> g_pClock{&g_systemClock};

}  // namespace

timespec MonotonicDeadlineAfter(int32_t ms) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += long(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return until;
}

void SleepUntilMonotonic(const timespec& until) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

cClock& GetClock() { return *g_pClock.load(std::memory_order_acquire); }

void SetClock(cClock* clock) { g_pClock.store(clock ? clock : &g_systemClock, std::memory_order_release); }

int64_t cManualClock::NowSeconds() {
  int64_t ms = m_ms.load();
  // Round towards minus infinity, as the wall clock does for early times.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void cManualClock::SleepMs(int32_t ms) {
  if (ms > 0) m_ms.fetch_add(ms);
  std::this_thread::yield();
}

bool cManualClock::WaitMs(int32_t ms, cWaitable& what) {
  if (what.IsSignalled()) {
    std::this_thread::yield();
    return true;
  }
  // Virtual: a clock derived from this one sleeps its own way.
  SleepMs(ms);
  return false;
}

cScopedClock::cScopedClock(cClock& clock) : m_pPrevious(&GetClock()) { SetClock(&clock); }

cScopedClock::~cScopedClock() { SetClock(m_pPrevious); }
