// Waiting on words and the shutdown, over Linux futexes and an eventfd.
//
// A wait on a word also watches the shutdown counter, so that the shutdown
// ends every wait at once: both words go to one futex_waitv. A kernel
// without it (before 5.16) gets a wait on the word alone in slices of
// kShutdownSliceMs, between which the counter is looked at.
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "framework/clock.h"
#include "framework/os_layer.h"

namespace {

constexpr int32_t kShutdownSliceMs = 5;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));

// The shutdown's descriptor for poll(), made on first use; -1 before.
std::atomic<int> g_shutdownHandle{-1};
std::atomic<bool> g_waitvMissing{false};
// Set once the handle was written; cleared when a counter set back to 0
// has the handle read empty again.
std::atomic<bool> g_shutdownHandleWritten{false};

void* Address(const void* word) { return const_cast<void*>(word); }

timespec DeadlineAfter(int32_t ms) {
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

bool Passed(const timespec& until) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec);
}

// One futex_waitv on the word and the shutdown counter until the absolute
// deadline: 0 woken or a word changed, ETIMEDOUT, EINTR, or ENOSYS.
int WaitBoth(const std::atomic<uint32_t>& word, uint32_t seen, const timespec& until) {
  futex_waitv waiters[2] = {};
  waiters[0].val = seen;
  waiters[0].uaddr = uintptr_t(Address(&word));
  waiters[0].flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
  waiters[1].val = 0;
  waiters[1].uaddr = uintptr_t(Address(&g_nShutdown));
  waiters[1].flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
  const long rs = syscall(SYS_futex_waitv, waiters, 2, 0, &until, CLOCK_MONOTONIC);
  if (rs >= 0 || errno == EAGAIN) return 0;
  return errno;
}

// The word alone, for at most ms: 0 woken or changed, ETIMEDOUT, EINTR.
int WaitWordOnly(const std::atomic<uint32_t>& word, uint32_t seen, int32_t ms) {
  timespec relative{ms / 1000, long(ms % 1000) * 1000000L};
  const long rs =
      syscall(SYS_futex, Address(&word), FUTEX_WAIT_PRIVATE, seen, &relative, nullptr, 0);
  if (rs == 0 || errno == EAGAIN) return 0;
  return errno;
}

void WakeAll(const void* word) { syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }

}  // namespace

bool OsWaitWord(const std::atomic<uint32_t>& word, uint32_t seen, int32_t ms) {
  if (word.load() != seen || g_nShutdown.load() != 0) return true;
  if (ms <= 0) return false;
  const timespec until = DeadlineAfter(ms);
  for (;;) {
    int rs;
    if (!g_waitvMissing.load(std::memory_order_relaxed)) {
      rs = WaitBoth(word, seen, until);
      if (rs == ENOSYS) {
        g_waitvMissing.store(true, std::memory_order_relaxed);
        continue;
      }
    } else {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t left = (int64_t(until.tv_sec) - now.tv_sec) * 1000 + (until.tv_nsec - now.tv_nsec) / 1000000;
      rs = left <= 0 ? ETIMEDOUT : WaitWordOnly(word, seen, int32_t(left < kShutdownSliceMs ? left : kShutdownSliceMs));
      if (rs == ETIMEDOUT && left > kShutdownSliceMs) rs = EINTR;  // a slice, not the end
    }
    if (word.load() != seen || g_nShutdown.load() != 0) return true;
    if (rs == 0) return true;  // woken: the waker's change may already be undone
    if (rs == ETIMEDOUT || Passed(until)) return false;
    // EINTR, or a wake that found the word unchanged: the rest of the time.
  }
}

void OsWakeWord(std::atomic<uint32_t>& word) { WakeAll(&word); }

int OsGetShutdownHandle() {
  int handle = g_shutdownHandle.load();
  if (handle >= 0) return handle;
  const int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return -1;
  int expected = -1;
  if (!g_shutdownHandle.compare_exchange_strong(expected, made)) {
    close(made);
    return expected;
  }
  // A shutdown raised before the descriptor existed is not missed: the
  // raiser looked for the descriptor after raising the counter.
  if (g_nShutdown.load() != 0) OsWakeShutdownWaiters();
  return made;
}

void OsWakeShutdownWaiters() {
  WakeAll(&g_nShutdown);
  const int handle = g_shutdownHandle.load();
  if (handle < 0) return;
  // Read only when the counter has been set back to 0: as long as
  // shutdown is asked for, the descriptor stays readable.
  const uint64_t one = 1;
  ssize_t wrote;
  do {
    wrote = write(handle, &one, sizeof one);
  } while (wrote < 0 && errno == EINTR);
  g_shutdownHandleWritten.store(true);
}

void OsRearmShutdownHandle() {
  if (!g_shutdownHandleWritten.load(std::memory_order_relaxed) || g_nShutdown.load() != 0) return;
  const int handle = g_shutdownHandle.load();
  if (handle < 0 || !g_shutdownHandleWritten.exchange(false)) return;
  uint64_t count = 0;
  while (read(handle, &count, sizeof count) < 0 && errno == EINTR) {
  }
  // A shutdown raised meanwhile writes again (its counter comes first).
  if (g_nShutdown.load() != 0) OsWakeShutdownWaiters();
}

bool OsWait(cTaskInfo*, int32_t ms, cWaitable& what) { return GetClock().WaitMs(ms, what); }
