// The operating-system mutex behind every lock of the framework.
//
// A reader-writer lock, recursive, with timed waits, and tolerant of a
// release by a thread that does not hold it. One atomic word holds the
// state: whether a thread holds the lock exclusively, how many threads hold
// it shared, and two flags, "a thread sleeps on it" and "a writer waits for
// it". A take or release that meets no sleeper is one compare-and-swap on
// that word. A thread that must wait spins a little, then sleeps on a
// condition under the state mutex, and a release that finds the sleeper
// flag wakes the sleepers under that mutex. While the flag is set the lock
// is only taken under the state mutex, so the thread that takes it next,
// and may delete it, cannot do so while a release is still inside.
//
// A waiting writer keeps new readers out, so that readers whose holds
// overlap cannot starve it. What a thread holds is known to the thread: the
// exclusive holder by the owner field, the shared holders by a list of
// their own. So a release by a thread that holds nothing fails, a shared
// holder takes the lock shared again at once (a waiting writer does not
// make it wait for itself), and the exclusive holder's takes, shared ones
// included, nest in its hold. A thread that holds the lock shared, and is
// its only reader, may also take it exclusively; its shared hold stays.
//
// Deadlines are on the steady clock, so a step of the wall clock neither
// lengthens nor shortens a wait.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "framework/os_layer.h"

namespace {

constexpr uint32_t kWriter = 1u << 31;
constexpr uint32_t kSleeper = 1u << 30;
constexpr uint32_t kWriterWaits = 1u << 29;
constexpr uint32_t kReaders = kWriterWaits - 1;  // the number of threads holding it shared

// Tries before a waiter sleeps: holds of the framework's locks last
// microseconds, a sleep and its wake-up two system calls.
constexpr int kSpins = 128;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

std::atomic<uint64_t> g_nextSerial{1};

// A shared hold of the calling thread. The serial tells a mutex from a
// later one at the same address.
struct cSharedHold {
  const void* mutex;
  uint64_t serial;
  int32_t depth;
};
thread_local std::vector<cSharedHold> t_sharedHolds;

}  // namespace

class cOsMutex {
 public:
  bool Lock(int32_t timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (!TakeExclusive(FindShared() ? 1 : 0, timeoutMs)) return false;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
    return true;
  }

  bool ShareLock(int32_t timeoutMs) {
    if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      ++m_depth;
      return true;
    }
    if (cSharedHold* hold = FindShared()) {
      ++hold->depth;
      return true;
    }
    // Noted before the take, so that a failed allocation changes nothing.
    t_sharedHolds.push_back({this, m_serial, 1});
    if (TakeShared(timeoutMs)) return true;
    t_sharedHolds.pop_back();
    return false;
  }

  // The exclusive hold nests over a shared one: it is released first.
  bool Unlock() {
    if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      if (--m_depth > 0) return true;
      m_owner.store(std::thread::id(), std::memory_order_relaxed);
      Release(kWriter);
      return true;
    }
    cSharedHold* hold = FindShared();
    if (!hold) return false;
    if (--hold->depth > 0) return true;
    *hold = t_sharedHolds.back();
    t_sharedHolds.pop_back();
    Release(1);
    return true;
  }

 private:
  cSharedHold* FindShared() {
    for (cSharedHold& hold : t_sharedHolds)
      if (hold.mutex == this && hold.serial == m_serial) return &hold;
    return nullptr;
  }

  // mine is 1 when the caller holds the lock shared: it then needs to be
  // the only reader.
  bool TakeExclusive(uint32_t mine, int32_t timeoutMs) {
    uint32_t expected = mine;
    if (m_word.compare_exchange_strong(expected, mine | kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return true;
    for (int spin = 0; spin < kSpins && timeoutMs > 0; ++spin) {
      Relax();
      expected = mine;
      if (m_word.load(std::memory_order_relaxed) == mine &&
          m_word.compare_exchange_weak(expected, mine | kWriter, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return true;
    }

    const auto deadline = Deadline(timeoutMs);
    std::unique_lock<std::mutex> guard(m_state);
    ++m_sleepingWriters;
    m_word.fetch_or(kSleeper | kWriterWaits, std::memory_order_relaxed);
    bool taken = false;
    for (;;) {
      uint32_t word = m_word.load(std::memory_order_relaxed);
      while (!taken && (word & kWriter) == 0 && (word & kReaders) == mine)
        taken = m_word.compare_exchange_weak(word, word | kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed);
      if (taken || std::chrono::steady_clock::now() >= deadline) break;
      m_writersMayEnter.wait_until(guard, deadline);
    }
    --m_sleepingWriters;
    LeaveSleep();
    return taken;
  }

  bool TakeShared(int32_t timeoutMs) {
    if (TryShared(kWriter | kSleeper | kWriterWaits)) return true;
    for (int spin = 0; spin < kSpins && timeoutMs > 0; ++spin) {
      Relax();
      if (TryShared(kWriter | kSleeper | kWriterWaits)) return true;
    }

    const auto deadline = Deadline(timeoutMs);
    std::unique_lock<std::mutex> guard(m_state);
    ++m_sleepingReaders;
    m_word.fetch_or(kSleeper, std::memory_order_relaxed);
    bool taken = false;
    for (;;) {
      taken = TryShared(kWriter | kWriterWaits);
      if (taken || std::chrono::steady_clock::now() >= deadline) break;
      m_readersMayEnter.wait_until(guard, deadline);
    }
    --m_sleepingReaders;
    LeaveSleep();
    return taken;
  }

  // One more reader unless the word has one of the blocking bits.
  bool TryShared(uint32_t blocking) {
    uint32_t word = m_word.load(std::memory_order_relaxed);
    while ((word & blocking) == 0)
      if (m_word.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    return false;
  }

  // Subtracts the writer bit or one reader; with sleepers, under the state
  // mutex and waking those who may enter now.
  void Release(uint32_t amount) {
    uint32_t word = m_word.load(std::memory_order_relaxed);
    while ((word & kSleeper) == 0)
      if (m_word.compare_exchange_weak(word, word - amount, std::memory_order_release, std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> guard(m_state);
    const uint32_t after = m_word.fetch_sub(amount, std::memory_order_release) - amount;
    // A writer may enter with no reader, or with one that may be itself.
    if (m_sleepingWriters > 0 && (after & kWriter) == 0 && (after & kReaders) <= 1) m_writersMayEnter.notify_all();
    if (m_sleepingReaders > 0 && (after & (kWriter | kWriterWaits)) == 0) m_readersMayEnter.notify_all();
  }

  // Under the state mutex, when a sleeper has left: the flags follow the
  // sleepers that remain, and readers kept out only by a writer that gave
  // up its wait may enter.
  void LeaveSleep() {
    uint32_t clear = 0;
    if (m_sleepingWriters == 0) clear |= kWriterWaits;
    if (m_sleepingWriters == 0 && m_sleepingReaders == 0) clear |= kSleeper;
    if (clear == 0) return;
    const uint32_t before = m_word.fetch_and(~clear, std::memory_order_relaxed);
    if (m_sleepingReaders > 0 && (before & kWriterWaits) != 0 && (before & kWriter) == 0)
      m_readersMayEnter.notify_all();
  }

  static std::chrono::steady_clock::time_point Deadline(int32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  }

  std::atomic<uint32_t> m_word{0};
  std::atomic<std::thread::id> m_owner{};  // none unless held exclusively
  int32_t m_depth = 0;                     // the owner's takes; only the owner touches it
  const uint64_t m_serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
  std::mutex m_state;
  std::condition_variable m_readersMayEnter;
  std::condition_variable m_writersMayEnter;
  int32_t m_sleepingReaders = 0;  // under m_state
  int32_t m_sleepingWriters = 0;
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

bool OsShareLock(cTaskInfo*, OsMutex mutex, int32_t timeoutMs) { return mutex && mutex->ShareLock(timeoutMs); }

int16_t OsUnlock(cTaskInfo*, OsMutex mutex) { return mutex && mutex->Unlock() ? 0 : -1; }
