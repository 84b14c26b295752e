#include "framework/lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "framework/task.h"
#include "tests/framework/captured_log.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int32_t kShortWaitMs = 150;

// Holds a lock on a thread of its own until told to let go.
class cOtherHolder {
 public:
  cOtherHolder(cLock& lock, bool share) {
    m_thread = std::thread([this, &lock, share] {
      if (share) {
        cShareLockCtrl holder(nullptr, lock, 0);
        m_taken.set_value(holder.IsLocked() != 0);
        m_letGo.get_future().wait();
      } else {
        cExclusiveLockCtrl holder(nullptr, lock, 0);
        m_taken.set_value(holder.IsLocked() != 0);
        m_letGo.get_future().wait();
      }
    });
  }
  ~cOtherHolder() {
    LetGo();
    m_thread.join();
  }
  bool Taken() { return m_takenFuture.get(); }
  void LetGo() {
    if (!m_letGoSet) m_letGo.set_value();
    m_letGoSet = true;
  }

 private:
  std::promise<bool> m_taken;
  std::future<bool> m_takenFuture = m_taken.get_future();
  std::promise<void> m_letGo;
  bool m_letGoSet = false;
  std::thread m_thread;
};

// Whether another thread obtains the lock within the wait.
bool OtherThreadObtains(cLock& lock, int32_t waitMs) {
  return std::async(std::launch::async,
                    [&] {
                      cExclusiveLockCtrl holder(nullptr, lock, waitMs);
                      return holder.IsLocked() != 0;
                    })
      .get();
}

TEST(LockConcurrency, HolderOfAnotherThreadMakesEveryWaitTimeOut) {
  // Readers and writers take one mutex: every pairing excludes.
  for (bool otherShares : {true, false}) {
    for (bool share : {true, false}) {
      SCOPED_TRACE(std::string(otherShares ? "share" : "exclusive") + " held, " +
                   (share ? "share" : "exclusive") + " asked");
      cLock lock(nullptr, "Q");
      cOtherHolder other(lock, otherShares);
      ASSERT_TRUE(other.Taken());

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
  cLock lock(nullptr, "Q");
  EXPECT_EQ(lock.Unlock(nullptr), -1);  // held by nobody
  EXPECT_EQ(lock.UnlockNoTask(), -1);
  cOtherHolder other(lock, false);
  ASSERT_TRUE(other.Taken());
  EXPECT_EQ(lock.Unlock(nullptr), -1);
  EXPECT_FALSE(lock.LockNoTask(50));  // still the other thread's
  other.LetGo();
  EXPECT_TRUE(lock.LockNoTask(2000));
  EXPECT_EQ(lock.UnlockNoTask(), 0);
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
