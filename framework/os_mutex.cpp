// The operating-system mutex behind every lock of the framework.
//
// Recursive, with timed waits, and tolerant of a release by a thread that
// does not hold it (std::recursive_timed_mutex leaves that undefined): the
// owner and the depth are kept under a plain mutex, and a waiter sleeps on
// a condition until the owner is gone or its deadline has passed. The
// deadline is on the steady clock, so a step of the wall clock neither
// lengthens nor shortens a wait.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "framework/os_layer.h"

class cOsMutex {
 public:
  bool Lock(int32_t timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_state);
    if (m_owner == self) {
      ++m_depth;
      return true;
    }
    const auto free = [this] { return m_owner == std::thread::id(); };
    if (!free()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
      if (!m_free.wait_until(guard, deadline, free)) return false;
    }
    m_owner = self;
    m_depth = 1;
    return true;
  }

  // Notifies under the state mutex: once it is released, the thread that
  // takes the lock next may delete it.
  bool Unlock() {
    std::lock_guard<std::mutex> guard(m_state);
    if (m_owner != std::this_thread::get_id()) return false;
    if (--m_depth > 0) return true;
    m_owner = std::thread::id();
    m_free.notify_one();
    return true;
  }

 private:
  std::mutex m_state;
  std::condition_variable m_free;
  std::thread::id m_owner;  // none while free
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
