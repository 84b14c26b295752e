// Doorbells and waiter slots: a ring after the read is never slept past, a
// slot holds one waiter, and the shutdown rings every wait, ending those
// that count it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "comm/tcp_comm_supply.h"
#include "framework/os/os_layer.h"
#include "framework/task/queue.h"
#include "framework/task/task.h"
#include "tests/common/thread_state.h"
#include "tests/framework/eventually.h"

namespace {

// A state that a test sets by hand, waited for through its slot as a
// queue's port is: Set is the waker, Block the sleeper.
class cFlagWait : public cWaitable {
 public:
  explicit cFlagWait(bool countsShutdown = true) : m_bCountsShutdown(countsShutdown) {}
  bool IsSignalled() override { return m_bSet.load() || (m_bCountsShutdown && OsIsShutdown() != 0); }
  bool Block(int32_t ms) override { return slot.Wait(*this, ms); }
  void Set() {
    m_bSet.store(true);
    slot.Ring();
  }

  cWaiterSlot slot;

 private:
  std::atomic<bool> m_bSet{false};
  bool m_bCountsShutdown;
};

// A ring that comes after the doorbell was read ends the wait at once,
// however long it was to last: a waiter that shows its doorbell and then
// looks once more misses no ring in between.
TEST(Doorbell, ARingAfterTheReadEndsTheWaitAtOnce) {
  const int32_t bell = OsGetDoorbell();
  ASSERT_GE(bell, 0);
  EXPECT_EQ(OsGetDoorbell(), bell);  // the thread's, the same each time
  const uint32_t rung = OsReadDoorbell(bell);
  OsRingDoorbell(bell);
  EXPECT_EQ(OsReadDoorbell(bell), rung + 1);
  EXPECT_TRUE(OsWaitDoorbell(bell, rung, 600000));
  // Read after the ring, nothing rings: the time runs out.
  EXPECT_FALSE(OsWaitDoorbell(bell, OsReadDoorbell(bell), 1));
}

// A number that is no doorbell is never read as rung, and a wait on it
// sleeps its time out.
TEST(Doorbell, ANumberThatIsNoDoorbellIsNeitherRungNorWaitedOn) {
  for (const int32_t bell : {-1, INT32_MAX}) {
    SCOPED_TRACE(bell);
    OsRingDoorbell(bell);
    EXPECT_EQ(OsReadDoorbell(bell), 0u);
    EXPECT_FALSE(OsWaitDoorbell(bell, 0, 1));
  }
}

// A waker asks whether the waiter wants the ring only once it has seen one,
// and rings it only then; without a waiter a ring costs nothing.
TEST(WaiterSlot, AWakerAsksAndRingsOnlyAWaiterItSees) {
  cWaiterSlot slot;
  bool asked = false;
  slot.RingIf([&] { return asked = true; });
  EXPECT_FALSE(asked);

  ASSERT_TRUE(slot.Claim());  // the calling thread's doorbell in it
  const int32_t bell = slot.GetBell();
  EXPECT_EQ(bell, OsGetDoorbell());
  const uint32_t rung = OsReadDoorbell(bell);
  slot.RingIf([] { return false; });
  EXPECT_EQ(OsReadDoorbell(bell), rung);
  slot.RingIf([&] { return asked = true; });
  EXPECT_TRUE(asked);
  EXPECT_EQ(OsReadDoorbell(bell), rung + 1);
  slot.Ring();
  EXPECT_EQ(OsReadDoorbell(bell), rung + 2);
}

// What is signalled already is not waited for, and the slot is free after
// every wait.
TEST(WaiterSlot, AWaitForWhatHasComeDoesNotSleep) {
  cFlagWait flag;
  flag.Set();
  EXPECT_TRUE(flag.slot.Wait(flag, 600000));
  EXPECT_FALSE(flag.slot.HasWaiter());
}

// A claimed slot is the claimer's until its Wait ends: another thread's
// claim fails meanwhile (it tries another slot) and succeeds after.
TEST(WaiterSlotConcurrency, AClaimHoldsTheSlotUntilTheClaimersWaitEnds) {
  cFlagWait flag;
  ASSERT_TRUE(flag.slot.Claim());
  bool claimed = true;
  std::thread([&] { claimed = flag.slot.Claim(); }).join();
  EXPECT_FALSE(claimed);
  EXPECT_FALSE(flag.slot.Wait(flag, 1));
  EXPECT_FALSE(flag.slot.HasWaiter());
  std::thread([&] { claimed = flag.slot.Claim(); }).join();
  EXPECT_TRUE(claimed);
}

// A slot has one waiter: a thread that finds another thread's doorbell in
// the slot it would wait in stops, in a debug build, rather than
// overwrite it.
TEST(WaiterSlotConcurrencyDeathTest, ASecondWaiterStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cFlagWait flag;
  ASSERT_GE(OsGetDoorbell(), 0);
  std::thread([&] { flag.slot.Claim(); }).join();  // another thread's
  EXPECT_DEBUG_DEATH(flag.slot.Wait(flag, 1), "one waiter");
}

// The sleeper wakes when the waker changes the state and rings, long
// before its bound.
TEST(WaiterSlotConcurrency, TheWaiterWakesOnTheRing) {
  cFlagWait flag;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = flag.Block(600000) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return flag.slot.HasWaiter(); }));
  flag.Set();
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_FALSE(flag.slot.HasWaiter());
}

// After the shutdown a wait for a state that does not count it sleeps on
// until its own ring, as a queue's destruction waits for its calls.
TEST(WaiterSlotConcurrency, AWaitThatDoesNotCountTheShutdownSleepsOnAfterIt) {
  g_nShutdown.store(0);
  OsShutdown();
  cFlagWait flag(false);
  std::atomic<pid_t> waiting{0};
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread waiter([&] {
    waiting = gettid();
    result = flag.Block(600000);
    returned = true;
  });
  EXPECT_TRUE(Eventually(
      [&] { return flag.slot.HasWaiter() && waiting.load() != 0 && InFutexWait(waiting.load()); }));
  EXPECT_FALSE(returned.load());
  flag.Set();
  waiter.join();
  EXPECT_TRUE(result);
  g_nShutdown.store(0);
  EXPECT_EQ(OsIsShutdown(), 0);
}

// The shutdown ends every wait at once: a reader's, a task's for the
// shutdown alone, and a poll on the shutdown handle (the back task's).
TEST(DoorbellConcurrency, TheShutdownWakesEveryWait) {
  g_nShutdown.store(0);
  ASSERT_EQ(OsIsShutdown(), 0);
  ASSERT_GE(OsGetShutdownHandle(), 0);
  cTaskInfo task{"T", 0, 60};
  cQueue queue{&task, "Q", cQueue::kAnyLength, 65536, 64};
  cQueueHandle reader{&task, &queue};
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  waiters.emplace_back([&] {
    cQueueWriteWait wait(reader, reader.GetWriteCount());
    woken += wait.Block(600000);
  });
  waiters.emplace_back([&] {
    cShutdownWait wait;
    woken += wait.Block(600000);
  });
  COMM_IMPL::CTCPCommSupply transport;
  const COMM_IMPL::SocketHandle handle = OsGetShutdownHandle();
  waiters.emplace_back(
      [&] { woken += transport.WaitReadAny(&handle, 1, COMM_IMPL::kInvalidSocket, 600000); });
  while (!reader.GetPort().waiter.HasWaiter()) std::this_thread::yield();
  OsShutdown();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  // Set back to 0, the counter makes the waits wait again.
  g_nShutdown.store(0);
  EXPECT_EQ(OsIsShutdown(), 0);
  cShutdownWait wait;
  EXPECT_FALSE(wait.Block(1));
  EXPECT_EQ(transport.WaitReadAny(&handle, 1, COMM_IMPL::kInvalidSocket, 0), 0);
}

}  // namespace
