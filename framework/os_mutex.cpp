// The operating-system mutex behind every lock of the framework.
//
// Recursive, with timed waits, and tolerant of a release by a thread that
// does not hold it (std::recursive_timed_mutex leaves that undefined): a
// plain timed mutex does the excluding, and the owner and the depth are
// kept beside it. Only the holder writes them; another thread reads the
// owner only to learn that it is not itself, so the owner is atomic and
// the depth is touched by the holder alone.
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "framework/os_layer.h"

class cOsMutex {
 public:
  bool Lock(int32_t timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (!m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0))) return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
  }

  bool Unlock() {
    if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    if (--m_depth == 0) {
      m_owner.store(std::thread::id(), std::memory_order_relaxed);
      m_mutex.unlock();
    }
    return true;
  }

 private:
  std::timed_mutex m_mutex;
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
