// Where the framework reads the time and waits.
//
// Every time value, heartbeat and sleep of the framework goes through the
// process clock. The system clock reads the real time and really sleeps; a
// test installs a cManualClock and moves time by hand, so that time-driven
// behaviour is tested without waiting.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

// What a wait waits for: framework/os/os_layer.h.
class cWaitable;

class cClock {
 public:
  virtual ~cClock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC. Called from the signal handler:
  // an implementation must be async-signal-safe.
  virtual int64_t NowSeconds() = 0;
  // A steady count of milliseconds for measuring intervals; its origin is
  // arbitrary and it is never compared with NowSeconds.
  virtual int64_t NowMilliseconds() = 0;
  // Suspends the calling thread for that many milliseconds (0 or less:
  // gives up the processor once).
  virtual void SleepMs(int32_t ms) = 0;
  // Waits until what is signalled, or for at most ms as SleepMs would
  // sleep them; true when it was signalled. The system clock blocks on
  // what (cWaitable::Block, the operating-system layer's wait); a clock of
  // its own time (cManualClock) returns at once, its time unmoved, when
  // what is signalled, and otherwise sleeps the ms its way and answers
  // false.
  virtual bool WaitMs(int32_t ms, cWaitable& what) = 0;
};

// The point of the steady clock (CLOCK_MONOTONIC) ms from now, for the
// waits that take an absolute time.
timespec MonotonicDeadlineAfter(int32_t ms);
// Sleeps until that point of the steady clock, signals notwithstanding.
void SleepUntilMonotonic(const timespec& until);

// The process clock; the system clock unless a test installed another.
cClock& GetClock();
// Installs a clock, or the system clock again for null. The caller keeps
// the clock alive for as long as it is installed.
void SetClock(cClock* clock);

// A clock that moves only when told to. Sleeping advances it by the time
// slept and yields, so a task loop runs at full speed while its view of
// time moves as if it slept; a wait that finds what it waits for signalled
// returns without moving it. Safe to read and move from several threads.
class cManualClock : public cClock {
 public:
  explicit cManualClock(int64_t seconds = 0) : m_ms(seconds * 1000) {}

  int64_t NowSeconds() override;
  int64_t NowMilliseconds() override { return m_ms.load(); }
  void SleepMs(int32_t ms) override;
  bool WaitMs(int32_t ms, cWaitable& what) override;

  void SetSeconds(int64_t seconds) { m_ms.store(seconds * 1000); }
  void AdvanceMs(int64_t ms) { m_ms.fetch_add(ms); }
  void AdvanceSeconds(int64_t seconds) { m_ms.fetch_add(seconds * 1000); }

 private:
  std::atomic<int64_t> m_ms;
};

// Installs a clock for the life of a scope (a test's), then the one before.
class cScopedClock {
 public:
  explicit cScopedClock(cClock& clock);
  ~cScopedClock();
  cScopedClock(const cScopedClock&) = delete;
  cScopedClock& operator=(const cScopedClock&) = delete;

 private:
  cClock* m_pPrevious;
};
