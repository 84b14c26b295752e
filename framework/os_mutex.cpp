// The operating-system mutex behind every lock of the framework.
//
// Recursive, with timed waits, and tolerant of a release by a thread that
// does not hold it (std::recursive_timed_mutex leaves that undefined): a
// plain POSIX mutex does the excluding, and the owner and the depth are
// kept beside it. Only the holder writes them; another thread reads the
// owner only to learn that it is not itself, so the owner is atomic and
// the depth is touched by the holder alone.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <thread>

#include "framework/os_layer.h"

namespace {

int64_t NowNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

class cOsMutex {
 public:
  cOsMutex() { pthread_mutex_init(&m_mutex, nullptr); }
  ~cOsMutex() { pthread_mutex_destroy(&m_mutex); }
  cOsMutex(const cOsMutex&) = delete;
  cOsMutex& operator=(const cOsMutex&) = delete;

  bool Lock(int32_t timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (pthread_mutex_trylock(&m_mutex) != 0 && !WaitFor(timeoutMs)) return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
  }

  bool Unlock() {
    if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    if (--m_depth == 0) {
      m_owner.store(std::thread::id(), std::memory_order_relaxed);
      pthread_mutex_unlock(&m_mutex);
    }
    return true;
  }

 private:
  // The wait is measured on the steady clock; the mutex's own deadline is
  // on the wall clock, so a wait that a clock step cut short goes on.
  bool WaitFor(int32_t timeoutMs) {
    const int64_t deadline = NowNs(CLOCK_MONOTONIC) + int64_t(timeoutMs > 0 ? timeoutMs : 0) * 1000000;
    for (;;) {
      int64_t left = deadline - NowNs(CLOCK_MONOTONIC);
      if (left <= 0) return false;
      int64_t wall = NowNs(CLOCK_REALTIME) + left;
      timespec until{time_t(wall / 1000000000), long(wall % 1000000000)};
      int result = pthread_mutex_timedlock(&m_mutex, &until);
      if (result == 0) return true;
      if (result != ETIMEDOUT) return false;
    }
  }

  pthread_mutex_t m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int32_t m_depth = 0;
};

int16_t OsCreateMutex(cTaskInfo*, OsMutex* mutex, const char*) {
  if (!mutex) return -1;
  *mutex = new (std::nothrow) cOsMutex;
  return *mutex ? 0 : -1;
}

int16_t OsCloseMutex(cTaskInfo*, OsMutex mutex) {
  delete mutex;
  return 0;
}

bool OsLock(cTaskInfo*, OsMutex mutex, int32_t timeoutMs) { return mutex && mutex->Lock(timeoutMs); }

bool OsShareLock(cTaskInfo* task, OsMutex mutex, int32_t timeoutMs) { return OsLock(task, mutex, timeoutMs); }

int16_t OsUnlock(cTaskInfo*, OsMutex mutex) { return mutex && mutex->Unlock() ? 0 : -1; }
