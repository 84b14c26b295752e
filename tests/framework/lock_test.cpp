#include "framework/task/lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/task/task.h"
#include "tests/common/thread_state.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/eventually.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int32_t kShortWaitMs = 150;

// Asks for a lock on a thread of its own (with the given wait) and holds it,
// once obtained, until told to let go.
class cOtherHolder {
 public:
  cOtherHolder(cLock& lock, bool share, int32_t waitMs = 0) {
    m_thread = std::thread([this, &lock, share, waitMs] {
      if (share) {
        cShareLockCtrl holder(nullptr, lock, waitMs);
        m_taken.set_value(holder.IsLocked() != 0);
        m_letGo.get_future().wait();
      } else {
        cExclusiveLockCtrl holder(nullptr, lock, waitMs);
        m_taken.set_value(holder.IsLocked() != 0);
        m_letGo.get_future().wait();
      }
    });
  }
  ~cOtherHolder() {
    LetGo();
    m_thread.join();
  }
  // Whether the lock was obtained, once the wait has ended.
  bool Taken() { return m_takenFuture.get(); }
  // Whether the wait has ended, without waiting for it.
  bool Resolved() const { return m_takenFuture.wait_for(milliseconds(0)) == std::future_status::ready; }
  void LetGo() {
    if (!m_letGoSet) m_letGo.set_value();
    m_letGoSet = true;
  }

 private:
  std::promise<bool> m_taken;
  std::shared_future<bool> m_takenFuture = m_taken.get_future().share();
  std::promise<void> m_letGo;
  bool m_letGoSet = false;
  std::thread m_thread;
};

// Whether another thread obtains the lock, exclusively or shared, within
// the wait; what it obtains it releases at once.
bool OtherThreadObtains(cLock& lock, int32_t waitMs, bool share = false) {
  return std::async(std::launch::async,
                    [&] {
                      if (share) return cShareLockCtrl(nullptr, lock, waitMs).IsLocked() != 0;
                      return cExclusiveLockCtrl(nullptr, lock, waitMs).IsLocked() != 0;
                    })
      .get();
}

// A reader holds the lock: new readers are kept out only while a writer
// waits for it.
bool WriterWaits(cLock& lock) {
  return Eventually([&] { return !OtherThreadObtains(lock, 0, true); });
}

TEST(LockConcurrency, HolderOfAnotherThreadMakesEveryWaitWithAWriterTimeOut) {
  // A writer excludes everyone; two readers hold the lock at once.
  for (bool otherShares : {true, false}) {
    for (bool share : {true, false}) {
      SCOPED_TRACE(std::string(otherShares ? "share" : "exclusive") + " held, " +
                   (share ? "share" : "exclusive") + " asked");
      cLock lock(nullptr, "Q");
      cOtherHolder other(lock, otherShares);
      ASSERT_TRUE(other.Taken());
      if (otherShares && share) {
        cShareLockCtrl holder(nullptr, lock, 0);
        EXPECT_EQ(holder.IsLocked(), -1);
        EXPECT_FALSE(OtherThreadObtains(lock, 0));
        continue;
      }

      auto begin = steady_clock::now();
      {
        std::unique_ptr<cLockCtrl> holder;
        if (share)
          holder = std::make_unique<cShareLockCtrl>(nullptr, lock, kShortWaitMs);
        else
          holder = std::make_unique<cExclusiveLockCtrl>(nullptr, lock, kShortWaitMs);
        auto waited = steady_clock::now() - begin;
        EXPECT_EQ(holder->IsLocked(), 0);
        EXPECT_GE(waited, milliseconds(kShortWaitMs));
        EXPECT_LT(waited, milliseconds(kShortWaitMs * 20));
      }
      // The timed-out holder released nothing: the other thread still holds.
      EXPECT_FALSE(lock.Lock(nullptr, 0));
      other.LetGo();
      EXPECT_TRUE(OtherThreadObtains(lock, 2000));
    }
  }
}

TEST(LockConcurrency, AWaitingWriterKeepsNewReadersOutButNotAReaderThatTakesItAgain) {
  cLock lock(nullptr, "Q");
  cShareLockCtrl outer(nullptr, lock, 0);
  ASSERT_EQ(outer.IsLocked(), -1);
  cOtherHolder writer(lock, false, 10000);
  ASSERT_TRUE(WriterWaits(lock));
  {
    cShareLockCtrl inner(nullptr, lock, 0);
    EXPECT_EQ(inner.IsLocked(), -1);
  }
  EXPECT_FALSE(writer.Resolved());  // the outer hold still keeps it out
  outer.Release();
  EXPECT_TRUE(writer.Taken());
  EXPECT_FALSE(OtherThreadObtains(lock, 0, true));
  writer.LetGo();
  EXPECT_TRUE(OtherThreadObtains(lock, 2000, true));
}

TEST(LockConcurrency, ReadersThatWaitForAWriterAllEnterWhenItLetsGo) {
  cLock lock(nullptr, "Q");
  cOtherHolder writer(lock, false);
  ASSERT_TRUE(writer.Taken());
  std::atomic<bool> released{false};
  std::atomic<int> inside{0};
  auto read = [&] {
    cShareLockCtrl holder(nullptr, lock, 10000);
    if (holder.IsLocked() == 0 || !released.load()) return false;
    // Both readers hold the lock at the same time.
    inside.fetch_add(1);
    return Eventually([&] { return inside.load() == 2; });
  };
  auto first = std::async(std::launch::async, read);
  auto second = std::async(std::launch::async, read);
  released.store(true);
  writer.LetGo();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
}

TEST(LockConcurrency, AWriterThatGivesUpLetsTheReadersItKeptOutIn) {
  cLock lock(nullptr, "Q");
  cShareLockCtrl reader(nullptr, lock, 0);
  ASSERT_EQ(reader.IsLocked(), -1);
  cOtherHolder writer(lock, false, 1000);
  ASSERT_TRUE(WriterWaits(lock));
  // This reader sleeps behind the writer until the writer's wait ends.
  auto late = std::async(std::launch::async, [&] { return cShareLockCtrl(nullptr, lock, 10000).IsLocked() != 0; });
  EXPECT_FALSE(writer.Taken());
  EXPECT_TRUE(late.get());
  EXPECT_TRUE(OtherThreadObtains(lock, 0, true));
}

// A lock released while a writer sleeps for it goes to that writer, even
// when the thread that released it asks for it again at once: the writer
// holds it before the thread has it back, round after round, whether the
// thread held it exclusively or shared.
TEST(LockConcurrency, ALockReleasedWhileAWriterWaitsGoesToTheWriter) {
  constexpr int kRounds = 20;
  for (bool share : {false, true}) {
    SCOPED_TRACE(share ? "shared holder" : "exclusive holder");
    cLock lock(nullptr, "Q");
    auto take = [&] { return share ? lock.ShareLock(nullptr, 10000) : lock.Lock(nullptr, 10000); };
    int writerFirst = 0;
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_TRUE(take());
      std::atomic<pid_t> waiter{0};
      std::atomic<bool> writerHeld{false};
      std::thread writer([&] {
        waiter = gettid();
        cExclusiveLockCtrl hold(nullptr, lock, 10000);
        writerHeld = hold.IsLocked() != 0;
      });
      EXPECT_TRUE(Eventually([&] { return waiter.load() != 0 && InFutexWait(waiter.load()); }));
      EXPECT_EQ(lock.Unlock(nullptr), 0);
      EXPECT_TRUE(take());
      if (writerHeld.load()) ++writerFirst;
      EXPECT_EQ(lock.Unlock(nullptr), 0);
      writer.join();
      EXPECT_TRUE(writerHeld.load());
    }
    EXPECT_EQ(writerFirst, kRounds);
  }
}

// Two threads that each hold the lock shared and ask for it exclusively
// would each wait for the other: a debug build stops at the first ask.
TEST(LockDeathTest, AThreadThatHoldsItSharedMayNotAskForItExclusively) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cLock lock(nullptr, "Q");
  cShareLockCtrl shared(nullptr, lock, 0);
  ASSERT_EQ(shared.IsLocked(), -1);
  EXPECT_DEBUG_DEATH(cExclusiveLockCtrl(nullptr, lock, 10000), "holds a lock shared and asks for it exclusively");
  EXPECT_DEBUG_DEATH(lock.LockNoTask(10000), "holds a lock shared and asks for it exclusively");
}

TEST(LockConcurrency, SameThreadReentersAndInnerReleaseKeepsTheOuter) {
  cLock lock(nullptr, "Q");
  {
    cExclusiveLockCtrl outer(nullptr, lock, 0);
    ASSERT_EQ(outer.IsLocked(), -1);
    {
      cShareLockCtrl inner(nullptr, lock, 0);
      EXPECT_EQ(inner.IsLocked(), -1);
    }
    EXPECT_FALSE(OtherThreadObtains(lock, 100));
  }
  EXPECT_TRUE(OtherThreadObtains(lock, 0));
}

TEST(LockConcurrency, HolderReleasesOnEveryPath) {
  cLock lock(nullptr, "Q");
  auto leaveEarly = [&](int path) {
    cExclusiveLockCtrl holder(nullptr, lock);
    if (!holder.IsLocked()) return -1;
    if (path == 0) return 0;
    if (path == 1) throw std::runtime_error("failed");
    return 1;
  };
  for (int path : {0, 1, 2}) {
    SCOPED_TRACE(path);
    try {
      leaveEarly(path);
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(OtherThreadObtains(lock, 0));
  }
}

TEST(LockConcurrency, EarlyReleaseReleasesOnce) {
  cLock lock(nullptr, "Q");
  {
    cExclusiveLockCtrl holder(nullptr, lock, 0);
    ASSERT_EQ(holder.IsLocked(), -1);
    holder.Release();
    EXPECT_EQ(holder.IsLocked(), 0);
    EXPECT_TRUE(OtherThreadObtains(lock, 0));
    // Taken again by hand: the holder's end must not release this take.
    ASSERT_TRUE(lock.Lock(nullptr, 0));
  }
  EXPECT_FALSE(OtherThreadObtains(lock, 100));
  EXPECT_EQ(lock.Unlock(nullptr), 0);
  EXPECT_TRUE(OtherThreadObtains(lock, 0));
}

TEST(LockConcurrency, ReleaseByAThreadThatDoesNotHoldItFailsHarmlessly) {
  for (bool otherShares : {false, true}) {
    SCOPED_TRACE(otherShares ? "share held" : "exclusive held");
    cLock lock(nullptr, "Q");
    EXPECT_EQ(lock.Unlock(nullptr), -1);  // held by nobody
    EXPECT_EQ(lock.UnlockNoTask(), -1);
    cOtherHolder other(lock, otherShares);
    ASSERT_TRUE(other.Taken());
    EXPECT_EQ(lock.Unlock(nullptr), -1);
    EXPECT_FALSE(lock.LockNoTask(50));  // still the other thread's
    other.LetGo();
    EXPECT_TRUE(lock.LockNoTask(2000));
    EXPECT_EQ(lock.UnlockNoTask(), 0);
  }
}

TEST(LockConcurrency, EachTakeNeedsItsOwnRelease) {
  cLock lock(nullptr, "Q");
  ASSERT_TRUE(lock.Lock(nullptr, 0));
  ASSERT_TRUE(lock.ShareLock(nullptr, 0));
  EXPECT_EQ(lock.Unlock(nullptr), 0);
  EXPECT_FALSE(OtherThreadObtains(lock, 50));
  EXPECT_EQ(lock.Unlock(nullptr), 0);
  EXPECT_EQ(lock.Unlock(nullptr), -1);
  EXPECT_TRUE(OtherThreadObtains(lock, 0));

  ASSERT_TRUE(lock.ShareLock(nullptr, 0));
  ASSERT_TRUE(lock.ShareLock(nullptr, 0));
  EXPECT_EQ(lock.Unlock(nullptr), 0);
  EXPECT_FALSE(OtherThreadObtains(lock, 0));
  EXPECT_EQ(lock.Unlock(nullptr), 0);
  EXPECT_EQ(lock.Unlock(nullptr), -1);
  EXPECT_TRUE(OtherThreadObtains(lock, 0));
}

// Writers change a pair under the lock, readers check it under a shared
// hold: no reader sees half a change, and (under ThreadSanitizer) every
// hold orders the plain memory it guards.
TEST(LockConcurrency, ReadersNeverSeeAHalfMadeChange) {
  constexpr int kRounds = 20000;
  cLock lock(nullptr, "Q");
  int64_t first = 0;
  int64_t second = 0;
  std::atomic<bool> torn{false};
  std::atomic<int> writersLeft{2};
  auto write = [&] {
    for (int i = 0; i < kRounds; ++i) {
      cExclusiveLockCtrl hold(nullptr, lock);
      if (!hold.IsLocked()) continue;
      ++first;
      ++second;
    }
    writersLeft.fetch_sub(1);
  };
  auto read = [&] {
    while (writersLeft.load() > 0) {
      cShareLockCtrl hold(nullptr, lock);
      if (hold.IsLocked() && first != second) torn.store(true);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(read);
  threads.emplace_back(write);
  threads.emplace_back(write);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(first, 2 * kRounds);
  EXPECT_EQ(second, 2 * kRounds);
}

TEST(Lock, CreationIsLoggedThroughTheOwnerAndANullLockIsNeverHeld) {
  cCapturedLog log;
  cTaskInfo owner("BASIC", 0, 60);
  cLock lock(&owner, "LOGIC_Q");
  EXPECT_STREQ(lock.GetName(), "LOGIC_Q");
  EXPECT_THAT(log.Texts(), testing::ElementsAre("[BASIC]:Create LOGIC_Q success"));

  cShareLockCtrl share(&owner, nullptr);
  cExclusiveLockCtrl exclusive(&owner, nullptr);
  EXPECT_EQ(share.IsLocked(), 0);
  EXPECT_EQ(exclusive.IsLocked(), 0);
}

}  // namespace
