// The operating-system mutex behind every lock of the framework.
//
// A reader-writer lock, recursive, with timed waits, and tolerant of a
// release by a thread that does not hold it. One atomic word holds the
// state: whether a thread holds the lock exclusively, how many threads hold
// it shared, how many writers wait for it, and whether a thread sleeps on
// it. A take is one compare-and-swap on that word, and so is a release that
// meets no sleeper. A thread that must wait spins a little, then sleeps on
// a condition under the state mutex; a release that finds the sleeper flag
// changes the word and wakes the sleepers under that mutex, which the
// deletion of the lock takes too, so that the thread let in may delete the
// lock at once.
//
// A waiting writer keeps new readers out, so that readers whose holds
// overlap cannot starve it, and new writers too: a writer that comes while
// others wait joins them. A release that leaves the lock free while a
// writer sleeps for it hands it to the writers asleep at that moment: the
// word keeps the writer bit, and the first of them to wake takes the hold
// over. So a thread that releases the lock and asks for it again at once
// waits its turn behind them instead of taking it back before they wake.
//
// What a thread holds is known to the thread: the exclusive holder by the
// owner field, the shared holders by a list of their own. So a release by
// a thread that holds nothing fails, a shared holder takes the lock shared
// again at once (a waiting writer does not make it wait for itself), and
// the exclusive holder's takes, shared ones included, nest in its hold. A
// thread that holds the lock shared must not ask for it exclusively: two
// such threads would each wait for the other. A debug build stops the
// process at the ask; another build refuses it at once.
//
// Deadlines are on the steady clock, so a step of the wall clock neither
// lengthens nor shortens a wait.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "framework/os/os_layer.h"

namespace {

constexpr uint32_t kWriter = 1u << 31;
constexpr uint32_t kSleeper = 1u << 30;
constexpr uint32_t kWaitingWriter = 1u << 20;                // one writer waiting
constexpr uint32_t kWaitingWriters = kSleeper - kWaitingWriter;  // how many writers wait
constexpr uint32_t kReaders = kWaitingWriter - 1;               // how many threads hold it shared

// How long a waiter spins before it sleeps: the framework's locks are held
// for microseconds as a rule, and a sleep and its wake-up cost two system
// calls and a trip through the scheduler.
constexpr std::chrono::microseconds kSpin{50};

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Tries again and again, for at most the spin time; true once it worked.
template <class Attempt>
bool Spin(Attempt attempt) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      Relax();
      if (attempt()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

// A thread that holds the lock shared asked for it exclusively.
bool RefuseExclusiveOverShared() {
#ifndef NDEBUG
  std::fprintf(stderr, "a thread that holds a lock shared and asks for it exclusively waits for itself\n");
  std::fflush(stderr);
  std::abort();
#endif
  return false;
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
  cOsMutex() = default;
  // A release that woke sleepers may still be inside the state mutex when
  // the thread it let in deletes the lock: the deletion waits for it.
  ~cOsMutex() { std::lock_guard<std::mutex> releasing(m_state); }
  cOsMutex(const cOsMutex&) = delete;
  cOsMutex& operator=(const cOsMutex&) = delete;

  bool Lock(int32_t timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return true;
    }
    if (FindShared()) return RefuseExclusiveOverShared();
    uint32_t free = 0;
    if (!m_word.compare_exchange_strong(free, kWriter, std::memory_order_acquire, std::memory_order_relaxed) &&
        !TakeExclusive(timeoutMs))
      return false;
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

  // A writer that waits counts itself in the word, which keeps new readers
  // and writers out, and leaves the count as it takes the lock. A sleeper
  // that a hold was handed over to takes it before it looks at its
  // deadline: the release counted on one of them to take it.
  bool TakeExclusive(int32_t timeoutMs) {
    if (TryExclusive(false)) return true;
    if (timeoutMs <= 0) return false;
    m_word.fetch_add(kWaitingWriter, std::memory_order_relaxed);
    if (Spin([&] { return TryExclusive(true); })) return true;

    const auto deadline = Deadline(timeoutMs);
    std::unique_lock<std::mutex> guard(m_state);
    ++m_sleepingWriters;
    const uint64_t ticket = ++m_writerTickets;
    m_word.fetch_or(kSleeper, std::memory_order_relaxed);
    bool taken = false;
    for (;;) {
      if (ticket < m_handedOverBelow) {
        m_handedOverBelow = 0;
        m_word.fetch_sub(kWaitingWriter, std::memory_order_acquire);
        taken = true;
        break;
      }
      taken = TryExclusive(true);
      if (taken || std::chrono::steady_clock::now() >= deadline) break;
      m_writersMayEnter.wait_until(guard, deadline);
    }
    --m_sleepingWriters;
    if (!taken) {
      // The readers this writer kept out may enter now.
      const uint32_t after = m_word.fetch_sub(kWaitingWriter, std::memory_order_relaxed) - kWaitingWriter;
      if (m_sleepingReaders > 0 && (after & (kWriter | kWaitingWriters)) == 0) m_readersMayEnter.notify_all();
    }
    LeaveSleep();
    return taken;
  }

  // The writer bit, when nobody holds the lock. counted: the caller is
  // among the waiting writers and leaves them; else none may wait.
  bool TryExclusive(bool counted) {
    const uint32_t busy = kWriter | kReaders | (counted ? 0 : kWaitingWriters);
    uint32_t word = m_word.load(std::memory_order_relaxed);
    while ((word & busy) == 0) {
      const uint32_t taken = (word | kWriter) - (counted ? kWaitingWriter : 0);
      if (m_word.compare_exchange_weak(word, taken, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    }
    return false;
  }

  bool TakeShared(int32_t timeoutMs) {
    if (TryShared()) return true;
    if (timeoutMs <= 0) return false;
    if (Spin([&] { return TryShared(); })) return true;

    const auto deadline = Deadline(timeoutMs);
    std::unique_lock<std::mutex> guard(m_state);
    ++m_sleepingReaders;
    m_word.fetch_or(kSleeper, std::memory_order_relaxed);
    bool taken = false;
    for (;;) {
      taken = TryShared();
      if (taken || std::chrono::steady_clock::now() >= deadline) break;
      m_readersMayEnter.wait_until(guard, deadline);
    }
    --m_sleepingReaders;
    LeaveSleep();
    return taken;
  }

  // One more reader, when no writer holds the lock or waits for it.
  bool TryShared() {
    uint32_t word = m_word.load(std::memory_order_relaxed);
    while ((word & (kWriter | kWaitingWriters)) == 0)
      if (m_word.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    return false;
  }

  // Subtracts the writer bit or one reader; with sleepers, under the state
  // mutex, and a lock left free goes to a sleeping writer or else lets the
  // sleeping readers in.
  void Release(uint32_t amount) {
    uint32_t word = m_word.load(std::memory_order_relaxed);
    while ((word & kSleeper) == 0)
      if (m_word.compare_exchange_weak(word, word - amount, std::memory_order_release, std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> guard(m_state);
    uint32_t after = 0;
    bool handOver = false;
    word = m_word.load(std::memory_order_relaxed);
    do {
      after = word - amount;
      handOver = m_sleepingWriters > 0 && (after & (kWriter | kReaders)) == 0;
    } while (!m_word.compare_exchange_weak(word, handOver ? after | kWriter : after, std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    if (handOver) {
      m_handedOverBelow = m_writerTickets + 1;
      m_writersMayEnter.notify_all();
    } else if (m_sleepingReaders > 0 && (after & (kWriter | kWaitingWriters)) == 0) {
      m_readersMayEnter.notify_all();
    }
  }

  // Under the state mutex, when a sleeper has left.
  void LeaveSleep() {
    if (m_sleepingWriters == 0 && m_sleepingReaders == 0) m_word.fetch_and(~kSleeper, std::memory_order_relaxed);
  }

  static std::chrono::steady_clock::time_point Deadline(int32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
  // Each writer that goes to sleep draws a ticket. While a hold is handed
  // over, the writer bit is set for a sleeper whose ticket is below this
  // (one asleep at the release) to take; 0 when none is.
  uint64_t m_writerTickets = 0;
  uint64_t m_handedOverBelow = 0;
};

int16_t OsCreateMutex(OsMutex* mutex, const char*) {
  if (!mutex) return -1;
  *mutex = new (std::nothrow) cOsMutex;
  return *mutex ? 0 : -1;
}

int16_t OsCloseMutex(OsMutex mutex) {
  delete mutex;
  return 0;
}

bool OsLock(OsMutex mutex, int32_t timeoutMs) { return mutex && mutex->Lock(timeoutMs); }

bool OsShareLock(OsMutex mutex, int32_t timeoutMs) { return mutex && mutex->ShareLock(timeoutMs); }

int16_t OsUnlock(OsMutex mutex) { return mutex && mutex->Unlock() ? 0 : -1; }
