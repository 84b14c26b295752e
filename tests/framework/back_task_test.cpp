#include "framework/link/back_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_system.h"
#include "framework/link/back_proc.h"
#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "tests/framework/link_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kCommFile = "./../config/comm/commlc.cfg";

TEST(BackTaskStartUp, EachFailureAndSuccess) {
  // In this order: the comm system starts only in the last three.
  struct Case {
    const char* name;
    std::string baseInfo;
    bool mainFileGone;
    bool fakeGiven;
    int startResult;
    std::vector<std::string> lines;
    int16_t created;
  };
  const Case cases[] = {
      {"no comm file", "", true, true, 0,
       {std::string("comm startup fatal err from ") + kCommFile + " rs 5 SOCKET_ERR_CFG_FAIL"}, -1},
      {"buffer too small", "CommBufSize = 1000\n", false, true, 0, {"comm init fatal err need more buffer 65536"},
       -1},
      {"no comm task", "", false, false, 0,
       {std::string("comm start form ") + kCommFile, "set local entity e1001", "set snmp name SVR_BASIC",
        "CreateTesselTaskObject fatal err"},
       -1},
      {"start refused", "", false, true, 6,
       {std::string("comm start form ") + kCommFile, "set local entity e1001", "set snmp name SVR_BASIC",
        "comm start fatal err rs 6 SOCKET_ERR_NO_MEM"},
       0},
      {"started", "", false, true, 0,
       {std::string("comm start form ") + kCommFile, "set local entity e1001", "set snmp name SVR_BASIC",
        "tessel start as basic03", "Create BackLock0 success"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cLinkEnv env(c.baseInfo);
    ASSERT_TRUE(env.IsReady());
    if (c.mainFileGone) std::filesystem::remove(env.Root() + "/config/comm/commlc.cfg");
    cFakeCommTask* fake = c.fakeGiven ? new cFakeCommTask : nullptr;
    if (fake) fake->startResult = c.startResult;
    cFakeCommTaskFactory factory(fake);
    cBackTask task("Comm00", "SVR_BASIC");
    EXPECT_EQ(env.Lines(), c.lines);
    EXPECT_EQ(task.IsCreated(), c.created);
    if (c.created == -1) continue;
    EXPECT_EQ(fake->startFile, kCommFile);
    EXPECT_EQ(fake->startClient, nullptr);
    EXPECT_EQ(fake->startService, "basic03");  // the own line's index is 3
    // Locks and callbacks only after a start that succeeded.
    const bool started = c.startResult == 0;
    EXPECT_EQ(fake->locks[0] == &BackLockLink0 && fake->unlocks[0] == &BackUnlockLink0, started);
    EXPECT_EQ(fake->event == &cBackProc::OnCommEvent && fake->text == &cBackProc::OnCommAgentRequest, started);
  }
}

// Each back task of a process starts the comm system anew: with the slots
// of its own main file and on the buffer it gives, none of which stays with
// the comm system once the back task has gone.
TEST(BackTaskStartUp, EveryStartInAProcessStartsTheCommSystemAfresh) {
  struct Case {
    const char* baseInfo;
    int connections;
  };
  for (const Case& c : {Case{"CommBufSize = 65536\n", 8}, Case{"", 3}, Case{"CommBufSize = 65536\n", 5}}) {
    SCOPED_TRACE(std::string(c.baseInfo) + std::to_string(c.connections));
    cLinkEnv env(c.baseInfo);
    env.Files().Write("config/comm/commlc.cfg",
                      "[COMMCFG]\nSERVICE = commsvc.cfg\nHOST = commhost.cfg\nENTITY = entity.cfg\nCONN_CNT = " +
                          std::to_string(c.connections) + "\n");
    cComm00 comm;
    ASSERT_EQ(comm.task->IsCreated(), 0);
    EXPECT_EQ(env.Count("Create BackLock0 success"), 1);
    EXPECT_EQ(COMM_IMPL::GetCommSystemObject().GetConnectionCount(), c.connections);
    int32_t total = 0, used = -1;
    EXPECT_EQ(comm.task->GetHotelUsage(total, used), 0);
  }
  EXPECT_FALSE(COMM_IMPL::GetCommSystemObject().IsStarted());
}

TEST(BackTaskSend, BatchesOfOneDestinationAnd128Listed) {
  cLinkEnv env;
  cComm00 comm;
  const std::vector<uint8_t> data = {1, 2, 3};
  struct Case {
    int32_t count;
    std::vector<int> listLengths;  // of each post, in order
  };
  for (const Case& c : {Case{0, {}}, Case{1, {0}}, Case{129, {128}}, Case{130, {128, 0}},
                        Case{300, {128, 128, 41}}}) {
    SCOPED_TRACE(c.count);
    comm.fake->ClearPosts();
    std::vector<int32_t> entities;
    for (int32_t i = 0; i < c.count; ++i) entities.push_back(3000 + i);
    EXPECT_EQ(comm.task->Send(c.count, entities.data(), data.data(), 3, 77), 0);
    std::vector<int> listLengths;
    int32_t next = 0;
    for (const cFakeCommTask::Post& post : comm.fake->Posts()) {
      listLengths.push_back(post.desc.entity_count);
      EXPECT_EQ(post.desc.dest_entity, entities[size_t(next++)]);
      for (int i = 0; i < post.desc.entity_count; ++i) EXPECT_EQ(post.desc.entity_list[i], entities[size_t(next++)]);
      EXPECT_EQ(post.desc.link, 0);
      EXPECT_EQ(post.desc.source_entity, 77);
      EXPECT_EQ(post.desc.data_len, 3);
      EXPECT_EQ(post.bytes, data);
    }
    EXPECT_EQ(listLengths, c.listLengths);
  }

  comm.fake->ClearPosts();
  // Refused with room, every time it is tried: the link is down.
  comm.fake->postScript = {1, 0, 0, 0};
  std::vector<int32_t> entities(130);
  for (int32_t i = 0; i < 130; ++i) entities[size_t(i)] = 4000 + i;
  env.NewLines();
  EXPECT_EQ(comm.task->Send(130, entities.data(), data.data(), 3, 0), -1);
  EXPECT_EQ(comm.fake->Posts().size(), 1u);  // the first batch stays posted
  EXPECT_THAT(env.NewLines(), ElementsAre("send e4129 len 3 err"));
  comm.fake->postScript = {0, 0, 0};
  EXPECT_EQ(comm.task->Send(129, entities.data(), data.data(), 3, 0), -1);
  EXPECT_THAT(env.NewLines(), ElementsAre("send entity_list count 128 len 3 err"));
}

// A clock of its own time in which, when told to, a pump ends in every
// wait, as the pump's thread would end one while a sender waits: a wait for
// the pump then ends on its ring, the clock unmoved.
class cPumpingClock : public cManualClock {
 public:
  using cManualClock::cManualClock;
  bool WaitMs(int32_t ms, cWaitable& what) override {
    if (pump) pump();
    return cManualClock::WaitMs(ms, what);
  }
  std::function<void()> pump;
};

// A post without room is tried again whenever a pump has ended, not at
// steps of its own: without a pump one wait lasts the whole bound.
TEST(BackTaskSend, APostWithoutRoomWaitsWhileTheLinkIsUp) {
  cLinkEnv env;
  cPumpingClock clock(1000);
  cScopedClock useClock(clock);
  const std::vector<uint8_t> data(900, 7);
  const int32_t entity = 2001;
  // The record takes 31 + 2 + 900 + 2 bytes of the queue.
  struct Case {
    const char* name;
    int used, free;
    std::deque<int> posts;
    bool pumping;  // a pump ends in each wait
    int32_t waitMs;
    int16_t result;
    size_t posted;
    int64_t waitedMs;
    int tries;                   // posts tried
    std::deque<int> frees = {};  // the free bytes of the queue at each look, then free
  };
  const Case cases[] = {
      {"room after three pumps", 1000, 100, {0, 0, 0}, true, cBackTask::kRoomWaitMs, 0, 1, 0, 4},
      // Room it will never have: a queue smaller than the record.
      {"a queue too small", 0, 500, {0}, false, cBackTask::kRoomWaitMs, -1, 0, 0, 1},
      // Room it has, and still refused, again and again: the link is down.
      {"refused with room", 0, 5000, {0, 0, 0}, false, cBackTask::kRoomWaitMs, -1, 0, 0, 3},
      {"refused with room, not waiting", 0, 5000, {0, 0, 0}, false, 0, -1, 0, 0, 3},
      // Refused once with room right after: the pump had drained between.
      {"room came with the refusal", 0, 5000, {0}, false, cBackTask::kRoomWaitMs, 0, 1, 0, 2},
      {"room came with the refusal, not waiting", 0, 5000, {0}, false, 0, 0, 1, 0, 2},
      {"the bound passes without a pump", 1000, 100, std::deque<int>(20000, 0), false, cBackTask::kRoomWaitMs, -1,
       0, cBackTask::kRoomWaitMs, 2},
      {"not waiting", 1000, 100, {0}, false, 0, cBackTask::kSendNoRoom, 0, 0, 1},
      // The pump makes room right after the look that found none: still no
      // room for this post, not a refusal.
      {"room came after the look, not waiting", 1000, 5000, {0}, false, 0, cBackTask::kSendNoRoom, 0, 0, 1, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cComm00 comm;
    comm.fake->sendUsed = c.used;
    comm.fake->sendFree = c.free;
    comm.fake->postScript = c.posts;
    comm.fake->sendFreeScript = c.frees;
    comm.fake->pumpScript = std::deque<int>(8, COMM_PUMP_BUSY);
    int tries = 0;
    comm.fake->afterPost = [&] { ++tries; };
    clock.pump = c.pumping ? std::function<void()>([&] { comm.task->PumpOnce(); }) : nullptr;
    const int64_t before = clock.NowMilliseconds();
    EXPECT_EQ(comm.task->Send(1, &entity, data.data(), int32_t(data.size()), 0, c.waitMs), c.result);
    clock.pump = nullptr;
    EXPECT_EQ(comm.fake->Posts().size(), c.posted);
    EXPECT_EQ(clock.NowMilliseconds() - before, c.waitedMs);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(comm.task->GetPostedBytes(), c.posted * (31 + 2 + 900 + 2));
  }
}

TEST(BackTaskSend, APostWaitingForRoomIsNotMadeOnceTheLinkBroke) {
  cLinkEnv env;
  cManualClock clock(1000);
  cScopedClock useClock(clock);
  cLink link;
  link.Fake().sendUsed = 1000;
  link.Fake().sendFree = 100;
  link.Fake().postScript = {0};  // no room; room for every post after it
  bool broke = false;
  link.Fake().afterPost = [&] {
    if (!broke) link.LinkStatus(0);  // the link breaks while the post waits
    broke = true;
  };
  const std::vector<uint8_t> data(900, 7);
  const int32_t entity = 2001;
  EXPECT_EQ(link.Task().Send(1, &entity, data.data(), int32_t(data.size()), 0), -1);
  EXPECT_TRUE(link.Fake().Posts().empty());
}

// A post is delivered once, after a pump, neither the send queue nor the
// channel and its socket hold bytes that could be of it; a break keeps
// what its connection had delivered and loses the rest.
TEST(BackTaskSend, APostIsDeliveredOnceOutOfTheQueueAndTheSocket) {
  using cDelivery = cConnectInf::cDelivery;
  cLinkEnv env;
  cLink link;
  link.Fake().sendFree = 100000;
  const std::vector<uint8_t> data(100, 7);
  const int32_t entity = 2001;
  ASSERT_EQ(link.Task().Send(1, &entity, data.data(), int32_t(data.size()), 0), 0);
  const uint64_t first = link.Task().GetPostedBytes();
  link.Fake().sendUsed = int(first);  // still queued
  link.Task().PumpOnce();
  EXPECT_EQ(link.Task().GetDelivery(first, 0), cDelivery::kNotYet);
  link.Fake().sendUsed = 0;
  link.Fake().unsent = 40;  // its last wire bytes in the socket
  link.Task().PumpOnce();
  EXPECT_EQ(link.Task().GetDelivery(first, 0), cDelivery::kNotYet);
  link.Fake().unsent = 0;
  link.Task().PumpOnce();
  EXPECT_EQ(link.Task().GetDelivery(first, 0), cDelivery::kDelivered);

  ASSERT_EQ(link.Task().Send(1, &entity, data.data(), int32_t(data.size()), 0), 0);
  const uint64_t second = link.Task().GetPostedBytes();
  link.Fake().unsent = 500;
  link.Task().PumpOnce();
  EXPECT_EQ(link.Task().GetDelivery(second, 0), cDelivery::kNotYet);
  link.LinkStatus(0);  // the link breaks
  EXPECT_EQ(link.Task().GetDelivery(second, 0), cDelivery::kNotYet);  // not looked at yet
  link.Fake().unsent = 0;
  link.Task().PumpOnce();
  EXPECT_EQ(link.Task().GetLinkBreaks(), 1);
  EXPECT_EQ(link.Task().GetDelivery(first, 0), cDelivery::kDelivered);
  EXPECT_EQ(link.Task().GetDelivery(second, 0), cDelivery::kLost);
}

// A comm task that keeps no send queue for the link has what it took
// delivered at once, as an interface without a queue does, until a break.
TEST(BackTaskSend, WithoutASendQueueAPostIsDeliveredAtOnce) {
  using cDelivery = cConnectInf::cDelivery;
  cLinkEnv env;
  cLink link;
  link.Fake().sendFree = 100000;
  link.Fake().usageResult = 0;  // no usage to tell
  const std::vector<uint8_t> data(100, 7);
  const int32_t entity = 2001;
  ASSERT_EQ(link.Task().Send(1, &entity, data.data(), int32_t(data.size()), 0), 0);
  const uint64_t posted = link.Task().GetPostedBytes();
  EXPECT_EQ(link.Task().GetDelivery(posted, 0), cDelivery::kDelivered);  // no pump needed
  link.LinkStatus(0);  // the link breaks
  link.Task().PumpOnce();
  EXPECT_EQ(link.Task().GetDelivery(posted, 0), cDelivery::kLost);
}

// A back processor that only counts its login checks.
class cCountingBackProc : public cBackProc {
 public:
  explicit cCountingBackProc(cBackTask* task) : cBackProc(task, nullptr) {}
  int16_t CheckLogin() override {
    ++checks;
    return -1;
  }
  int checks = 0;
};

TEST(BackTaskPump, WhatEachResultAsksFor) {
  struct Case {
    int result;
    int64_t secondPumpAfterMs;  // -1: no second pump, the loop ended
    int checks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, 5, 1, {}},
      {1, 0, 0, {}},
      {-2, 0, 0, {"comm pump PUMP_STATUS_NETERROR"}},
      {-1, -1, 0, {"comm pump PUMP_STATUS_FATALERROR, try to shutdown"}},
      {7, 5, 0, {"comm pump unknown status 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    cLinkEnv env;
    cComm00 comm;
    auto* proc = new cCountingBackProc(comm.task.get());
    comm.task->SetBackProc(proc);
    comm.fake->pumpScript = {c.result};
    env.NewLines();
    EXPECT_EQ(comm.task->MainProcess(), 0);
    const std::vector<cFakeCommTask::Pumped> pumps = comm.fake->Pumps();
    if (c.secondPumpAfterMs < 0) {
      ASSERT_EQ(pumps.size(), 1u);
      EXPECT_EQ(g_nShutdown.load(), 1);
    } else {
      ASSERT_EQ(pumps.size(), 2u);
      EXPECT_EQ(pumps[1].ms - pumps[0].ms, c.secondPumpAfterMs);
    }
    EXPECT_EQ(proc->checks, c.checks);
    EXPECT_EQ(env.NewLines(), c.lines);
    EXPECT_EQ(comm.task->IsActive(), 0);
  }
}

// A post made while the pump was busy ends the idle wait at once, the
// clock unmoved; without one the wait lasts its 5 ms. The wait watches the
// shutdown's handle.
TEST(BackTaskPump, APostEndsTheIdleWait) {
  cLinkEnv env;
  cComm00 comm;
  EXPECT_EQ(comm.fake->watchHandle, OsGetShutdownHandle());
  comm.fake->pumpScript = {0, 0};
  const int32_t entity = 2001;
  const uint8_t byte = 1;
  ASSERT_EQ(comm.task->Send(1, &entity, &byte, 1, 0), 0);
  EXPECT_EQ(comm.task->MainProcess(), 0);
  const std::vector<cFakeCommTask::Pumped> pumps = comm.fake->Pumps();
  ASSERT_EQ(pumps.size(), 3u);
  EXPECT_EQ(pumps[1].ms - pumps[0].ms, 0);
  EXPECT_EQ(pumps[2].ms - pumps[1].ms, kIdleSleepMs);
  EXPECT_EQ(comm.fake->Wakes(), 1);
}

// A sender that waits for its bytes to leave the send queue looks again
// as soon as a pump has ended, not at the end of its step (here a minute
// of the real clock).
TEST(BackTaskConcurrency, AWaitForThePumpEndsWhenAPumpEnds) {
  cLinkEnv env;
  cComm00 comm;
  comm.fake->pumpScript = {COMM_PUMP_BUSY};
  SetClock(nullptr);
  constexpr int32_t kBoundMs = 60000;
  const auto start = std::chrono::steady_clock::now();
  std::thread sender([&] { comm.task->WaitForPump(kBoundMs); });
  while (comm.task->CountPumpWaiters() == 0) std::this_thread::yield();
  comm.task->PumpOnce();
  sender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
  EXPECT_EQ(comm.task->CountPumpWaiters(), 0);
  SetClock(&env.Clock());
}

TEST(BackTask, QueriesAndTextsGoToTheCommTask) {
  cLinkEnv env;
  cComm00 comm;
  cBackTask comm01("Comm01", comm.task.get(), 1);
  EXPECT_EQ(comm01.GetCommTask(), comm.fake);
  EXPECT_EQ(comm.fake->locks[1], &BackLockLink1);
  EXPECT_EQ(comm.fake->unlocks[1], &BackUnlockLink1);

  struct Usage {
    int16_t rs;
    int32_t total, used;
  };
  auto recv = [](cBackTask& t) {
    Usage u{0, -5, -5};
    u.rs = t.GetRecvQueueUsage(u.total, u.used);
    return u;
  };
  auto send = [](cBackTask& t) {
    Usage u{0, -5, -5};
    u.rs = t.GetSendQueueUsage(u.total, u.used);
    return u;
  };
  auto log = [](cBackTask& t) {
    Usage u{0, -5, -5};
    u.rs = t.GetLogQueueUsage(u.total, u.used);
    return u;
  };
  auto same = [](Usage a, Usage b) { return a.rs == b.rs && a.total == b.total && a.used == b.used; };
  // Link 0 reports its receive queue and link 1 its send queue without
  // asking; the fake has 300 bytes used and 700 free.
  EXPECT_TRUE(same(recv(*comm.task), {0, 1, 0}));
  EXPECT_TRUE(same(recv(comm01), {0, 1000, 300}));
  EXPECT_TRUE(same(send(*comm.task), {0, 1000, 300}));
  EXPECT_TRUE(same(send(comm01), {0, 1, 0}));
  EXPECT_TRUE(same(log(*comm.task), {0, 1000, 300}));
  comm.fake->usageResult = 0;
  EXPECT_EQ(recv(comm01).rs, -1);
  EXPECT_EQ(log(*comm.task).rs, -1);
  EXPECT_TRUE(same(recv(*comm.task), {0, 1, 0}));

  uint32_t counters[4] = {};
  EXPECT_EQ(comm.task->GetLinkStatistics(1, &counters[0], &counters[1], &counters[2], &counters[3]), 1);
  EXPECT_THAT(counters, ElementsAre(11, 12, 13, 14));

  int32_t total = 0, used = -1;
  EXPECT_EQ(comm.task->GetHotelUsage(total, used), 0);  // the comm system started
  EXPECT_EQ(total, 10000);                              // its default MAX_DELAY
  EXPECT_EQ(used, 0);

  EXPECT_EQ(comm.task->LogMessage(1, 0, 0, "100% done"), 0);
  comm.fake->logResult = 0;
  EXPECT_EQ(comm.task->LogMessage(1, 0, 0, nullptr), -1);
  EXPECT_THAT(comm.fake->logTexts, ElementsAre("100% done", ""));

  EXPECT_EQ(comm.task->SendTextReply(3, "127.0.0.1", 4000, "QUEUE 1 2"), 0);
  ASSERT_EQ(comm.fake->replies.size(), 1u);
  EXPECT_EQ(comm.fake->replies[0].address, "127.0.0.1");
  EXPECT_EQ(comm.fake->replies[0].text, "QUEUE 1 2");
  EXPECT_EQ(comm.task->ResetLinks(), 0);
  EXPECT_EQ(comm.fake->Resets(), 1);
}

TEST(BackTask, OnlyTheFirstLinkReleasesTheCommTask) {
  cLinkEnv env;
  int releases = 0;
  bool deleted = false;
  auto* fake = new cFakeCommTask;
  fake->releases = &releases;
  fake->deleted = &deleted;
  cComm00 comm(fake);
  auto comm01 = std::make_unique<cBackTask>("Comm01", comm.task.get(), 1);
  comm01.reset();
  EXPECT_EQ(releases, 0);
  EXPECT_FALSE(deleted);
  // The pump loop's end releases nothing: another thread may still send.
  comm.fake->pumpScript = {1};
  EXPECT_EQ(comm.task->MainProcess(), 0);
  EXPECT_EQ(releases, 0);
  comm.task.reset();
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(deleted);
}

TEST(BackTask, WithoutCommTaskNothingIsPostedOrPumped) {
  cLinkEnv env;
  cFakeCommTaskFactory none(nullptr);
  cBackTask task("Comm00", "SVR_BASIC");
  cBackTask comm01("Comm01", &task, 1);
  const int32_t entity = kPeer;
  EXPECT_EQ(task.Send(1, &entity, "x", 1, 0), -1);
  EXPECT_EQ(task.LogMessage(0, 0, 0, "x"), -1);
  EXPECT_EQ(task.SendTextReply(0, "1.2.3.4", 1, "x"), -1);
  EXPECT_EQ(task.MainProcess(), -1);
  EXPECT_EQ(comm01.IsCreated(), -1);
}

}  // namespace
