// Doorbells and the shutdown handle, over Linux futexes and an eventfd.
//
// A doorbell is a word of static storage: a futex that its thread sleeps
// on and that a ring changes and wakes. Being static, every doorbell may be
// rung at any time, by the signal handler too, even one whose thread has
// gone (a spurious ring costs its next owner one more look). A thread takes
// its doorbell at its first wait and gives it back when it ends.
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"

namespace {

// More than a process runs threads that wait (a dozen tasks); a thread
// beyond them sleeps its waits out.
constexpr int32_t kDoorbells = 256;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

std::atomic<uint32_t> g_doorbells[kDoorbells];
// Doorbells handed out so far; the shutdown rings those below it.
std::atomic<int32_t> g_doorbellsUsed{0};

// Doorbells given back by threads that ended, for the next threads.
std::mutex g_freeGuard;
std::vector<int32_t>& FreeDoorbells() {
  static std::vector<int32_t> s_free;
  return s_free;
}

// The calling thread's doorbell, given back at the thread's end.
struct cThreadDoorbell {
  int32_t bell = -1;
  ~cThreadDoorbell() {
    if (bell < 0) return;
    std::lock_guard<std::mutex> guard(g_freeGuard);
    FreeDoorbells().push_back(bell);
  }
};
thread_local cThreadDoorbell t_doorbell;

int32_t TakeDoorbell() {
  {
    std::lock_guard<std::mutex> guard(g_freeGuard);
    std::vector<int32_t>& free = FreeDoorbells();
    if (!free.empty()) {
      const int32_t bell = free.back();
      free.pop_back();
      return bell;
    }
  }
  int32_t used = g_doorbellsUsed.load();
  while (used < kDoorbells && !g_doorbellsUsed.compare_exchange_weak(used, used + 1)) {
  }
  return used < kDoorbells ? used : -1;
}

// The shutdown's descriptor for poll(), made on first use; -1 before.
std::atomic<int> g_shutdownHandle{-1};
// Set once the handle was written; cleared when a counter set back to 0
// has the handle read empty again.
std::atomic<bool> g_shutdownHandleWritten{false};

}  // namespace

int32_t OsGetDoorbell() {
  if (t_doorbell.bell < 0) t_doorbell.bell = TakeDoorbell();
  return t_doorbell.bell;
}

uint32_t OsReadDoorbell(int32_t bell) {
  return bell >= 0 && bell < kDoorbells ? g_doorbells[bell].load() : 0;
}

void OsRingDoorbell(int32_t bell) {
  if (bell < 0 || bell >= kDoorbells) return;
  g_doorbells[bell].fetch_add(1);
  syscall(SYS_futex, &g_doorbells[bell], FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool OsWaitDoorbell(int32_t bell, uint32_t rung, int32_t ms) {
  if (ms <= 0) return false;
  const timespec until = MonotonicDeadlineAfter(ms);
  if (bell < 0 || bell >= kDoorbells) {
    SleepUntilMonotonic(until);
    return false;
  }
  std::atomic<uint32_t>& word = g_doorbells[bell];
  for (;;) {
    if (word.load() != rung) return true;
    // An absolute deadline on the steady clock: a signal or a wake that
    // found the word unchanged waits out the rest only.
    const long rs = syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, rung, &until, nullptr,
                            FUTEX_BITSET_MATCH_ANY);
    if (rs != 0 && errno == ETIMEDOUT) return word.load() != rung;
  }
}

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
  const int32_t used = g_doorbellsUsed.load();
  for (int32_t bell = 0; bell < used; ++bell) OsRingDoorbell(bell);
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

// ---------------------------------------------------------------- cWaiterSlot

bool cWaiterSlot::Claim() {
  const int32_t bell = OsGetDoorbell();
  int32_t none = -1;
  return bell >= 0 && m_bell.compare_exchange_strong(none, bell);
}

bool cWaiterSlot::Wait(cWaitable& what, int32_t ms) {
  const int32_t bell = OsGetDoorbell();
  const uint32_t rung = OsReadDoorbell(bell);
  [[maybe_unused]] const int32_t before = m_bell.exchange(bell);
  assert((before == -1 || before == bell) && "a waiter slot holds one waiter");
  if (!what.IsSignalled()) OsWaitDoorbell(bell, rung, ms);
  m_bell.store(-1);
  return what.IsSignalled();
}
