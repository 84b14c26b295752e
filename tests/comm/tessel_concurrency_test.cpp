// The comm task under threads, as a process runs it: both links pumped on
// threads of their own, posters and the log call on others, resets from
// another, sequenced packets coming in from a peer on both links; then
// ReleaseLinks while the posters go on. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/tessel_task_impl.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/tessel_test_env.h"
#include "tests/framework/eventually.h"

namespace COMM_IMPL {
namespace {

TEST(TesselConcurrency, PumpsPostersLogResetsThenRelease) {
  CManualCommClock clock{1700000000};
  cTempFolder folder;
  CStandInServer server;
  std::string error;
  ASSERT_TRUE(server.Start(WriteStandInFiles(folder).c_str(), "commsvr", &error)) << error;
  const int port = server.GetPort();
  TesselProcess a, b;
  ASSERT_EQ(a.Start(WriteProcessFiles(folder, "a", kEntityA, port, ClientSections(2, "QUEUE_SIZE = 256\n"))), 0);
  ASSERT_EQ(b.Start(WriteProcessFiles(folder, "b", kEntityB, port, ClientSections(2, "QUEUE_SIZE = 256\n"))), 0);
  ASSERT_EQ(a.Task().AddEntity(kEntityB, kEntitySequence), 1);
  ASSERT_EQ(b.Task().AddEntity(kEntityA, kEntitySequence), 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
    return a.Task().GetLinkState(0) == 2 && a.Task().GetLinkState(1) == 2 && b.Task().GetLinkState(0) == 2 &&
           b.Task().GetLinkState(1) == 2;
  }));

  std::atomic<bool> stop{false};
  std::atomic<bool> released{false};
  std::atomic<int> postedAfterRelease{0};
  std::vector<std::thread> threads;
  auto pump = [&](TesselProcess& p, int link) {
    while (!stop)
      if (p.Task().Pump(link) != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  for (int link = 0; link < 2; ++link) {
    threads.emplace_back(pump, std::ref(a), link);
    threads.emplace_back(pump, std::ref(b), link);
  }
  // A post that is taken after ReleaseLinks returned is a fault.
  auto post = [&](TesselProcess& p, int32_t to, int32_t kind, int link) {
    const Bytes data = Pattern(200, uint32_t(to + kind));
    MSG_PARA_STRUCT desc = zeroDescriptor();
    desc.link = uint8_t(link);
    desc.dest_entity = to;
    desc.kind = kind;
    desc.data_len = 200;
    while (!stop) {
      const bool after = released && &p == &a;
      if (p.Task().PostMessage(&desc, data.data()) == 1 && after) ++postedAfterRelease;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  };
  threads.emplace_back(post, std::ref(a), kEntityB, kPostSequenced, 255);
  threads.emplace_back(post, std::ref(a), kEntityB, kPostAcknowledged, 0);
  threads.emplace_back(post, std::ref(b), kEntityA, kPostSequenced, 255);
  threads.emplace_back([&] {
    for (int i = 0; !stop; ++i) {
      const bool after = released;
      if (a.Task().LogMessage(1, 1, 0, "line %d", i) == 1 && after) ++postedAfterRelease;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      a.Task().ResetLinks();
      int used, free;
      a.Task().GetSendQueueUsage(0, &used, &free);
      a.Task().GetRecvQueueUsage(1, &used, &free);
      a.Task().HasLink(1);
    }
  });

  // Traffic flows both ways through the resets.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline &&
         (a.Count(EVT_MSG_ARRIVED) < 300 || b.Count(EVT_MSG_ARRIVED) < 300 || a.Count(EVT_CONNECT_STATUS) < 8))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(a.Count(EVT_MSG_ARRIVED), 300);
  EXPECT_GE(b.Count(EVT_MSG_ARRIVED), 300);
  EXPECT_GE(a.Count(EVT_CONNECT_STATUS), 8);

  EXPECT_EQ(a.Task().ReleaseLinks(), 1);
  released = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(a.Task().PostData(0, kEntityB, "x", 1), 0);
  EXPECT_EQ(a.Task().LogMessage(1, 1, 0, "%s", "late"), 0);
  EXPECT_EQ(a.Task().Pump(0), 0);
  EXPECT_FALSE(a.Task().HasLink(0));
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(postedAfterRelease, 0);
}

// Whether a thread of this process is blocked in poll() now: the system
// call its /proc entry names.
bool InPoll(pid_t thread) {
  std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  call >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

// A wait blocked on the pumping thread ends for a post from another, and
// for the release.
TEST(TesselConcurrency, APostAndTheReleaseEndABlockedWait) {
  CManualCommClock clock{1700000000};
  cTempFolder folder;
  CStandInServer server;
  std::string error;
  ASSERT_TRUE(server.Start(WriteStandInFiles(folder).c_str(), "commsvr", &error)) << error;
  TesselProcess a;
  ASSERT_EQ(a.Start(WriteProcessFiles(folder, "a", kEntityA, server.GetPort(), ClientSections(1))), 0);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Task().GetLinkState(0) == 2; }));
  PumpRounds({&a}, 50);
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "release" : "post");
    std::atomic<int> result{-1};
    std::atomic<pid_t> waiting{0};
    std::thread waiter([&] {
      waiting = gettid();
      result = a.Task().Wait(0, 600000);
    });
    // The post or the release comes once the waiter blocks in its poll.
    EXPECT_TRUE(Eventually([&] { return waiting.load() != 0 && InPoll(waiting.load()); }));
    if (release) {
      a.Task().ReleaseLinks();
    } else {
      const Bytes data = Pattern(20, 1);
      EXPECT_EQ(a.Task().PostData(0, 0, data.data(), 20), 1);
    }
    waiter.join();
    EXPECT_EQ(result.load(), 1);
  }
}

}  // namespace
}  // namespace COMM_IMPL
