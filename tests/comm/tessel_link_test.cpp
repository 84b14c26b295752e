// The comm task against the stand-in communication server over loopback:
// connecting and breaking, posting, acknowledgements, sequence numbers,
// detection, and a soak of both directions. Time is the manual clock's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "comm/tessel_task_impl.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/tessel_test_env.h"

namespace COMM_IMPL {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr int32_t kLinkStart = 1700000000;
constexpr int32_t kLoginSourceLink1 = 1 << 24 | kEntityA;  // 16778217

class TesselLinks : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(WriteStandInFiles(folder).c_str(), "commsvr", &error)) << error;
    port = server.GetPort();
  }

  std::string Main(const std::string& name, int32_t entity, int links, const std::string& commtask = "") {
    return WriteProcessFiles(folder, name, entity, port, ClientSections(links, commtask));
  }
  // Starts the process and pumps until its links are connected.
  void Connect(TesselProcess& p, const std::string& main, int links) {
    ASSERT_EQ(p.Start(main), 0);
    ASSERT_TRUE(PumpUntil({&p}, [&] { return Connected(p, links); }));
  }
  static bool Connected(TesselProcess& p, int links) {
    return p.Task().GetLinkState(0) == 2 && (links < 2 || p.Task().GetLinkState(1) == 2);
  }
  int LinkLogins(int32_t entity, int link) {
    int n = 0;
    for (const StandInEvent& e : EventsOf(server, StandInEventKind::kLinkLogin)) n += e.entity == entity && e.link == link;
    return n;
  }
  std::vector<StandInEvent> RoutesTo(int32_t target) {
    std::vector<StandInEvent> out;
    for (const StandInEvent& e : server.Events())
      if ((e.kind == StandInEventKind::kRoute || e.kind == StandInEventKind::kRouteDrop) && e.target == target)
        out.push_back(e);
    return out;
  }
  std::string Trace() { return ReadFileText(folder / "trace.txt"); }

  CManualCommClock clock{kLinkStart};
  cTempFolder folder;
  CStandInServer server;
  int port = 0;
};

MSG_PARA_STRUCT Post(int link, int32_t dest, int32_t kind, int length) {
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(link);
  desc.dest_entity = dest;
  desc.kind = kind;
  desc.data_len = length;
  return desc;
}

// ---- links -----------------------------------------------------------------

TEST_F(TesselLinks, FirstPumpsConnectBothLinks) {
  TesselProcess a;
  ASSERT_EQ(a.Start(Main("a", kEntityA, 2)), 0);
  a.Task().SetTraceFile((folder / "trace.txt").c_str());
  const Bytes data = Pattern(10, 1);
  EXPECT_EQ(a.Task().Pump(0), 1);  // the connect begins
  EXPECT_EQ(a.Task().PostData(0, kEntityB, data.data(), 10), 0);
  EXPECT_THAT(Trace(), HasSubstr("Fatal error:Socket err! so ignore PostMessage!\n"));

  ASSERT_TRUE(PumpUntil({&a}, [&] { return Connected(a, 2); }));
  PumpRounds({&a}, 20);
  EXPECT_THAT(a.LinkStatuses(0), ElementsAre(2));
  EXPECT_THAT(a.LinkStatuses(1), ElementsAre(2));
  const std::string trace = Trace();
  EXPECT_THAT(trace, HasSubstr(">>Begin to connect ...\n"));
  EXPECT_THAT(trace, HasSubstr(">>Connected!\n"));

  ASSERT_TRUE(server.WaitFor([](const StandInEvent& e) { return e.kind == StandInEventKind::kLinkLogin && e.link == 1; }));
  std::vector<std::pair<int, int32_t>> logins;
  for (const StandInEvent& e : EventsOf(server, StandInEventKind::kLinkLogin)) {
    EXPECT_EQ(e.entity, kEntityA);
    logins.emplace_back(e.link, e.value);
  }
  EXPECT_THAT(logins, testing::UnorderedElementsAre(std::make_pair(0, kEntityA), std::make_pair(1, kLoginSourceLink1)));
}

TEST_F(TesselLinks, ASecondBreakWithinTheWindowWaits) {
  clock.Set(90);
  TesselProcess a;
  Connect(a, Main("a", kEntityA, 1, "NETBR_TIME = 5\nNETRC_TIME = 10\n"), 1);

  clock.Set(100);
  server.Disconnect(kEntityA);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.LinkStatuses(0).size() == 3; }));
  EXPECT_THAT(a.LinkStatuses(0), ElementsAre(2, 0, 2));  // a first break reconnects at once
  ASSERT_TRUE(PumpUntil({&a}, [&] { return LinkLogins(kEntityA, 0) == 2; }));

  clock.Set(103);
  server.Disconnect(kEntityA);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.LinkStatuses(0).size() == 4; }));
  for (int32_t t = 103; t < 113; ++t) {
    clock.Set(t);
    PumpRounds({&a}, 30);
    ASSERT_EQ(LinkLogins(kEntityA, 0), 2) << "at " << t;
  }
  clock.Set(113);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return LinkLogins(kEntityA, 0) == 3 && Connected(a, 1); }));
  EXPECT_THAT(a.LinkStatuses(0), ElementsAre(2, 0, 2, 0, 2));
}

TEST_F(TesselLinks, AFailedConnectCountsAsABreak) {
  clock.Set(200);
  TesselProcess a;
  Connect(a, Main("a", kEntityA, 1), 1);
  a.Task().SetTraceFile((folder / "trace.txt").c_str());
  server.Stop();
  ASSERT_TRUE(PumpUntil({&a}, [&] { return Trace().find("Fail to connect NRC=4!\n") != std::string::npos; }));
  EXPECT_THAT(a.LinkStatuses(0), ElementsAre(2, 0));
  // The application hears of the address that failed, and why.
  const std::vector<RecordedEvent> failed = a.Events(EVT_CONNECT_FAILED);
  ASSERT_EQ(failed.size(), 1u);
  CLIENT_ADDR_STRUCT address;
  ASSERT_EQ(failed[0].data.size(), sizeof address);
  std::memcpy(&address, failed[0].data.data(), sizeof address);
  EXPECT_STREQ(address.address, "127.0.0.1");
  EXPECT_EQ(address.port, port);
  EXPECT_EQ(failed[0].desc.kind, WSAECONNREFUSED);
  EXPECT_EQ(failed[0].desc.link, 0);

  // The break and the failed connect within the window: the link waits
  // NETRC_TIME before it tries again.
  StandInOptions samePort;
  samePort.port = port;
  CStandInServer again(samePort);
  std::string error;
  ASSERT_TRUE(again.Start((folder / "svr/commlc.cfg").c_str(), "commsvr", &error)) << error;
  for (int32_t t = 200; t < 210; ++t) {
    clock.Set(t);
    PumpRounds({&a}, 30);
    ASSERT_TRUE(EventsOf(again, StandInEventKind::kLinkLogin).empty()) << "at " << t;
  }
  clock.Set(210);
  // The stand-in notes the login on its own thread, maybe after the link
  // counts as connected.
  ASSERT_TRUE(PumpUntil(
      {&a}, [&] { return Connected(a, 1) && !EventsOf(again, StandInEventKind::kLinkLogin).empty(); }));
  EXPECT_EQ(EventsOf(again, StandInEventKind::kLinkLogin).size(), 1u);
}

TEST_F(TesselLinks, ResetKeepsTheQueueABreakDropsIt) {
  TesselProcess a;
  Connect(a, Main("a", kEntityA, 1), 1);
  const Bytes data = Pattern(77, 2);
  ASSERT_EQ(a.Task().PostData(0, 4242, data.data(), 77), 1);
  a.Task().ResetLinks();
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !RoutesTo(4242).empty(); }));
  EXPECT_THAT(a.LinkStatuses(0), ElementsAre(2, 0, 2));  // reconnected without waiting
  EXPECT_EQ(RoutesTo(4242)[0].data_len, 77);

  ASSERT_EQ(a.Task().PostData(0, 4243, data.data(), 77), 1);
  server.Disconnect(kEntityA);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.LinkStatuses(0).size() == 5 && Connected(a, 1); }));
  PumpRounds({&a}, 50);
  EXPECT_TRUE(RoutesTo(4243).empty());
}

// ---- posting ---------------------------------------------------------------

class TesselPosting : public TesselLinks {
 protected:
  void SetUp() override {
    TesselLinks::SetUp();
    Connect(a, Main("a", kEntityA, 2, "QUEUE_SIZE = 128\nCOMSVR_ID2 = 0\n"), 2);
    Connect(b, Main("b", kEntityB, 2), 2);
    a.Task().SetTraceFile((folder / "trace.txt").c_str());
  }
  // Pumps until the stand-in has routed count copies to target.
  std::vector<StandInEvent> Routed(int32_t target, size_t count) {
    EXPECT_TRUE(PumpUntil({&a, &b}, [&] { return RoutesTo(target).size() >= count; }));
    return RoutesTo(target);
  }

  TesselProcess a;
  TesselProcess b;
};

TEST_F(TesselPosting, ToTheServerOfTheLink) {
  const Bytes data = Pattern(20, 3);
  clock.Set(kLinkStart + 7);
  EXPECT_EQ(a.Task().PostData(1, 0, data.data(), 20), 0);  // link 1 has no server entity
  ASSERT_EQ(a.Task().PostData(0, 0, data.data(), 20), 1);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !EventsOf(server, StandInEventKind::kOwn).empty(); }));
  PumpRounds({&a}, 10);
  const std::vector<StandInEvent> own = EventsOf(server, StandInEventKind::kOwn);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].link, 0);
  EXPECT_EQ(own[0].target, kServerEntity);
  EXPECT_EQ(own[0].source, kEntityA);
  EXPECT_EQ(own[0].sequence, kNoSequence);
  EXPECT_EQ(own[0].flags, 0);
  EXPECT_EQ(own[0].send_time, uint32_t(kLinkStart + 7));
  // A wrong data sum would have closed the channel.
  EXPECT_TRUE(EventsOf(server, StandInEventKind::kClose).empty());
}

// The idle wait: it ends for bytes that reach the link's socket, and for
// what gives the pump work (a post to the link, a log line to link 0, a
// reset to both); with nothing of that it is not signalled.
TEST_F(TesselPosting, TheWaitEndsForArrivingBytesAndForWorkGiven) {
  PumpRounds({&a, &b}, 50);
  EXPECT_EQ(a.Task().Wait(0, 0), 0);
  EXPECT_EQ(a.Task().Wait(1, 0), 0);
  const Bytes data = Pattern(30, 6);
  MSG_PARA_STRUCT toA = Post(0, kEntityA, kPostPlain, 30);
  ASSERT_EQ(b.Task().PostMessage(&toA, data.data()), 1);
  ASSERT_TRUE(PumpUntil({&b}, [&] { return RoutesTo(kEntityA).size() == 1; }));
  EXPECT_EQ(a.Task().Wait(0, 600000), 1);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(EVT_MSG_ARRIVED) == 1; }));
  PumpRounds({&a}, 10);

  MSG_PARA_STRUCT onLink1 = Post(1, kEntityB, kPostPlain, 30);
  struct Case {
    const char* name;
    std::function<void()> give;
    bool link0, link1;
  };
  const Case cases[] = {
      {"a post on link 1", [&] { ASSERT_EQ(a.Task().PostMessage(&onLink1, data.data()), 1); }, false, true},
      {"a log line", [&] { ASSERT_EQ(a.Task().LogMessage(1, 1, 0, "%s", "line"), 1); }, true, false},
      {"a reset", [&] { a.Task().ResetLinks(); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.give();
    EXPECT_EQ(a.Task().Wait(0, c.link0 ? 600000 : 0), c.link0 ? 1 : 0);
    EXPECT_EQ(a.Task().Wait(1, c.link1 ? 600000 : 0), c.link1 ? 1 : 0);
    // Taken: the next wait is not signalled until the pump has run.
    EXPECT_EQ(a.Task().Wait(0, 0), 0);
    EXPECT_EQ(a.Task().Wait(1, 0), 0);
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return Connected(a, 2); }));
    PumpRounds({&a, &b}, 50);
  }
}

TEST_F(TesselPosting, APlainMessageArrives) {
  const Bytes data = Pattern(300, 4);
  MSG_PARA_STRUCT desc = Post(0, kEntityB, kPostPlain, 300);
  ASSERT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 1; }));
  const RecordedEvent got = b.Events(EVT_MSG_ARRIVED)[0];
  const StandInEvent route = Routed(kEntityB, 1)[0];
  EXPECT_EQ(got.desc.link, 0);
  EXPECT_EQ(got.desc.source_entity, kEntityA);
  EXPECT_EQ(got.desc.dest_entity, kEntityB);
  EXPECT_EQ(got.desc.msg_id, route.msg_id);
  EXPECT_EQ(got.desc.data_len, 300);
  EXPECT_EQ(got.data, data);
  EXPECT_EQ(got.desc.time, kLinkStart);
  EXPECT_EQ(got.desc.entity_count, 0);
  ASSERT_EQ(b.Count(EVT_PACKET_RECEIVED), 1);
  EXPECT_EQ(b.Events(EVT_PACKET_RECEIVED)[0].desc.kind, kEntityA);
  ASSERT_GE(a.Count(EVT_PACKET_SENT), 1);
  EXPECT_EQ(a.Events(EVT_PACKET_SENT)[0].desc.kind, kEntityB);
}

// Records queued behind each other go out in one send step, each packet
// whole and in its order, each with its event; a task that traces sends
// one a step.
TEST_F(TesselPosting, QueuedRecordsGoTogetherUnlessTraced) {
  PumpRounds({&a, &b}, 20);
  constexpr int kPackets = 15;  // 45 kB in a queue of 64
  for (int i = 0; i < kPackets; ++i) {
    const Bytes data = Pattern(3000, uint32_t(i));
    MSG_PARA_STRUCT desc = Post(0, kEntityA, kPostPlain, 3000);
    ASSERT_EQ(b.Task().PostMessage(&desc, data.data()), 1);
  }
  int used = -1, free = 0;
  int steps = 0;
  for (; steps < kPackets && (b.Task().GetSendQueueUsage(0, &used, &free), used > 0); ++steps) b.Task().Pump(0);
  EXPECT_EQ(used, 0);
  EXPECT_LE(steps, 3);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Count(EVT_MSG_ARRIVED) == kPackets; }));
  const std::vector<RecordedEvent> arrived = a.Events(EVT_MSG_ARRIVED);
  for (int i = 0; i < kPackets; ++i) EXPECT_EQ(arrived[size_t(i)].data, Pattern(3000, uint32_t(i))) << i;
  std::vector<RecordedEvent> sent = b.Events(EVT_PACKET_SENT);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const RecordedEvent& e) { return e.desc.kind == kEntityA; }),
            kPackets);

  // a traces: a step sends one.
  for (int i = 0; i < 3; ++i) {
    MSG_PARA_STRUCT desc = Post(0, kEntityB, kPostPlain, 100);
    ASSERT_EQ(a.Task().PostMessage(&desc, Pattern(100, 7).data()), 1);
  }
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Task().GetSendQueueUsage(0, &used, &free), used < 3 * (100 + 35); }));
  EXPECT_GT(used, 0);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 3; }));
}

// Held bytes pass the socket's hold while the batch is made, so its second
// record sends the first; when that send fails, neither counts as sent.
TEST_F(TesselLinks, ABatchWhoseSendFailedReportsNoneOfItsPacketsSent) {
  TesselProcess a, b;
  Connect(a, Main("a", kEntityA, 2), 2);
  Connect(b, Main("b", kEntityB, 2, "QUEUE_SIZE = 256\n"), 2);
  PumpRounds({&a, &b}, 20);
  b.ClearEvents();
  for (const int size : {40000, 25000}) {
    MSG_PARA_STRUCT desc = Post(0, kEntityA, kPostPlain, size);
    ASSERT_EQ(b.Task().PostMessage(&desc, Pattern(size, uint32_t(size)).data()), 1);
  }
  b.Transport().FailSendsFrom(0);
  EXPECT_LT(b.Task().Pump(0), 0);
  for (const RecordedEvent& e : b.Events(EVT_PACKET_SENT)) EXPECT_NE(e.desc.kind, kEntityA);
  b.Transport().FailSendsFrom(-1);
}

TEST_F(TesselPosting, AnAcknowledgedMessageIsReportedDelivered) {
  const Bytes data = Pattern(40, 5);
  MSG_PARA_STRUCT desc = Post(0, kEntityB, kPostAcknowledged, 40);
  ASSERT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Count(EVT_MSG_DELIVERED) == 1; }));
  const StandInEvent route = Routed(kEntityB, 1)[0];
  EXPECT_EQ(route.flags, HEAD_FLAG_ACK_REQUIRED);
  const RecordedEvent delivered = a.Events(EVT_MSG_DELIVERED)[0];
  EXPECT_EQ(delivered.desc.msg_id, route.msg_id);
  EXPECT_EQ(delivered.desc.data_len, 0);
  EXPECT_EQ(delivered.desc.source_entity, kEntityB);
}

TEST_F(TesselPosting, SequenceNumbers) {
  const Bytes data = Pattern(8, 6);
  ASSERT_EQ(a.Task().AddEntity(kEntityB, kEntitySequence), 1);
  auto post = [&](int link, int32_t dest, int32_t kind) {
    MSG_PARA_STRUCT desc = Post(link, dest, kind, 8);
    return a.Task().PostMessage(&desc, data.data());
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(post(0, kEntityB, kPostSequenced), 1);
  ASSERT_EQ(post(0, kEntityB, kPostRestartSequence), 1);
  ASSERT_EQ(post(0, 7777, kPostSequenced), 1);  // no slot
  std::vector<uint8_t> sequences;
  for (const StandInEvent& e : Routed(kEntityB, 4)) sequences.push_back(e.sequence);
  EXPECT_THAT(sequences, ElementsAre(0, 1, 2, 0));
  ASSERT_EQ(Routed(7777, 1)[0].sequence, kNoSequence);

  // Both links carry the same number.
  ASSERT_EQ(post(255, kEntityB, kPostSequenced), 1);
  std::vector<std::pair<int, int>> copies;
  for (const StandInEvent& e : Routed(kEntityB, 6)) copies.emplace_back(e.link, e.sequence);
  EXPECT_THAT(std::vector(copies.begin() + 4, copies.end()),
              testing::UnorderedElementsAre(std::make_pair(0, 1), std::make_pair(1, 1)));

  ASSERT_EQ(a.Task().AddEntity(kEntityB, kEntityDetect), 1);  // sequences off
  ASSERT_EQ(post(0, kEntityB, kPostSequenced), 1);
  EXPECT_EQ(Routed(kEntityB, 7)[6].sequence, kNoSequence);
}

TEST_F(TesselPosting, Refusals) {
  MSG_PARA_STRUCT desc = Post(0, kEntityB, kPostPlain, 8);
  desc.entity_count = 129;
  const Bytes data = Pattern(65503, 7);
  EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 0);
  int used = -1;
  a.Task().GetSendQueueUsage(0, &used, nullptr);
  EXPECT_EQ(used, 0);

  // 31 + 2 + 65503 bytes: more than a record holds.
  desc = Post(0, kEntityB, kPostPlain, 65503);
  EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 0);
  EXPECT_THAT(Trace(), HasSubstr("PutToQueue error in PostMessage(len=65503) !\n"));

  desc = Post(0, kEntityB, kPostPlain, 60000);
  EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 0);
  EXPECT_THAT(Trace(), HasSubstr("No ava space in queue, error in PostMessage(len=60000) !\n"));
}

TEST_F(TesselPosting, AListReachesEveryEntityOfIt) {
  const Bytes data = Pattern(16, 8);
  MSG_PARA_STRUCT desc = Post(0, kEntityB, kPostPlain, 16);
  desc.entity_count = 2;
  desc.entity_list[0] = kEntityA;
  desc.entity_list[1] = 5555;
  ASSERT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  // The stand-in notes the copy it cannot route after the copies it sent.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
    return a.Count(EVT_MSG_ARRIVED) == 1 && b.Count(EVT_MSG_ARRIVED) == 1 && !RoutesTo(5555).empty();
  }));
  EXPECT_EQ(b.Events(EVT_MSG_ARRIVED)[0].data, data);
  EXPECT_EQ(a.Events(EVT_MSG_ARRIVED)[0].desc.dest_entity, kEntityA);  // each copy addressed to its target
  EXPECT_EQ(RoutesTo(5555)[0].kind, StandInEventKind::kRouteDrop);
}

// ---- what arrives ----------------------------------------------------------

Bytes AckBody(uint32_t msgId, int32_t status) {
  Bytes body(kAckSize);
  body[0] = CONTROL_ACK;
  WriteAckBody(msgId, status, body.data() + 1);
  return body;
}

TEST_F(TesselPosting, AcknowledgementsOfDuplicatesAndLateMessages) {
  StandInInjection ack;
  ack.source = kEntityB;
  ack.flags = HEAD_FLAG_CONTROL;
  ASSERT_EQ(server.Inject(kEntityA, ack, AckBody(0x4711, ACK_DUPLICATE)), 0);
  ASSERT_EQ(server.Inject(kEntityA, ack, AckBody(0x4712, ACK_DELAYED)), 0);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(EVT_MSG_DUPLICATE) == 1 && a.Count(EVT_MSG_DELAYED) == 1; }));
  EXPECT_EQ(a.Events(EVT_MSG_DUPLICATE)[0].desc.msg_id, 0x4711u);
  EXPECT_EQ(a.Events(EVT_MSG_DUPLICATE)[0].desc.data_len, 0);
  EXPECT_EQ(a.Events(EVT_MSG_DELAYED)[0].desc.msg_id, 0x4712u);
  EXPECT_EQ(a.Events(EVT_MSG_DELAYED)[0].desc.data_len, 0);
  EXPECT_EQ(a.Count(EVT_MSG_ARRIVED), 0);
}

// A packet the receive queue cannot take is lost alone: not acknowledged,
// raised as EVT_MSG_LOST and written to the comm log, the link kept. The
// sender hears of the packet behind it, never of the lost one.
struct UnqueuedCase {
  const char* name;
  const char* queueSize;  // of the receiver, in kilobytes
  int length;
  int listIds;
};

class TesselUnqueued : public TesselLinks, public testing::WithParamInterface<UnqueuedCase> {};

TEST_P(TesselUnqueued, IsLostUnacknowledged) {
  const UnqueuedCase& c = GetParam();
  TesselProcess a, b;
  Connect(a, Main("a", kEntityA, 1), 1);
  folder.AddFolder("logs_b/sys");
  const std::string logcfg = "[LOGCFG]\nROOT_PATH = " + (folder / "logs_b") + "\nLOCAL = 1\n";
  Connect(b, WriteProcessFiles(folder, "b", kEntityB, port,
                               logcfg + ClientSections(1, std::string("QUEUE_SIZE = ") + c.queueSize + "\n")),
          1);
  b.Task().SetTraceFile((folder / "trace_b.txt").c_str());

  StandInInjection lost;
  lost.source = kEntityA;
  lost.flags = HEAD_FLAG_ACK_REQUIRED;
  lost.msg_id = 0x5001;
  for (int i = 0; i < c.listIds; ++i) lost.entities.push_back(kEntityB);
  ASSERT_EQ(server.Inject(kEntityB, lost, Pattern(c.length, 9)), 0);
  StandInInjection next;
  next.source = kEntityA;
  next.flags = HEAD_FLAG_ACK_REQUIRED;
  next.msg_id = 0x5002;
  ASSERT_EQ(server.Inject(kEntityB, next, Pattern(12, 10)), 0);

  // Acknowledgements go back in the order the packets came.
  bool fatal = false;
  ASSERT_TRUE(PumpUntil({&a}, [&] {
    fatal = fatal || b.Task().Pump(0) == PUMP_STATUS_FATALERROR;
    return a.Count(EVT_MSG_DELIVERED) > 0;
  }));
  EXPECT_FALSE(fatal);
  ASSERT_EQ(a.Count(EVT_MSG_DELIVERED), 1);
  EXPECT_EQ(a.Events(EVT_MSG_DELIVERED)[0].desc.msg_id, 0x5002u);
  EXPECT_EQ(a.Count(EVT_MSG_DUPLICATE) + a.Count(EVT_MSG_DELAYED), 0);

  ASSERT_EQ(b.Count(EVT_MSG_ARRIVED), 1);
  EXPECT_EQ(b.Events(EVT_MSG_ARRIVED)[0].data, Pattern(12, 10));
  ASSERT_EQ(b.Count(EVT_MSG_LOST), 1);
  EXPECT_EQ(b.Events(EVT_MSG_LOST)[0].desc.link, 0);
  EXPECT_EQ(b.Events(EVT_MSG_LOST)[0].desc.source_entity, kEntityA);
  EXPECT_EQ(b.Task().GetLinkState(0), 2);
  EXPECT_THAT(b.LinkStatuses(0), ElementsAre(2));
  // 1700000000 is 2023-11-15 in CST-8.
  EXPECT_THAT(ReadFileText(folder / "logs_b/sys/sys.2001.231115.log"),
              HasSubstr(",2001,<01>Recv queue refused a packet (len=" + std::to_string(c.length) +
                        ", source=1001) on link 0, packet lost!\n"));
  b.Task().SetTraceFile(nullptr);
  EXPECT_THAT(ReadFileText(folder / "trace_b.txt"), HasSubstr("Fatal error: fail to PutToQueue in ToReceive()!\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TesselUnqueued,
    // 33 + 4 x 10 + 65500 bytes pass the 65535 of a record. A queue of 1024
    // bytes keeps one free and two for a record's length: 33 + 988 bytes
    // fit, one more does not.
    testing::Values(UnqueuedCase{"TooLongForARecord", "128", 65500, 10},
                    UnqueuedCase{"LongerThanTheRoomLeft", "1", 989, 0}),
    [](const testing::TestParamInfo<UnqueuedCase>& info) { return std::string(info.param.name); });

TEST_F(TesselLinks, APacketThatJustFitsTheRoomLeftArrives) {
  TesselProcess b;
  Connect(b, Main("b", kEntityB, 1, "QUEUE_SIZE = 1\n"), 1);
  StandInInjection head;
  head.source = kEntityA;
  ASSERT_EQ(server.Inject(kEntityB, head, Pattern(988, 11)), 0);
  ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 1; }));
  EXPECT_EQ(b.Events(EVT_MSG_ARRIVED)[0].data, Pattern(988, 11));
  EXPECT_EQ(b.Count(EVT_MSG_LOST), 0);
}

// ---- sequence check --------------------------------------------------------

struct SequenceCase {
  const char* name;
  bool slot;  // AddEntity(1001, sequences) first
  std::vector<uint8_t> received;
  int lost;
  uint8_t stored1, stored2;
};

class TesselSequenceCheck : public TesselLinks, public testing::WithParamInterface<SequenceCase> {};

TEST_P(TesselSequenceCheck, NumbersFromAPeer) {
  const SequenceCase& c = GetParam();
  TesselProcess b;
  Connect(b, Main("b", kEntityB, 1), 1);
  if (c.slot) {
    ASSERT_EQ(b.Task().AddEntity(kEntityA, kEntitySequence), 1);
  }
  for (size_t i = 0; i < c.received.size(); ++i) {
    StandInInjection head;
    head.source = kEntityA;
    head.sequence = c.received[i];
    ASSERT_EQ(server.Inject(kEntityB, head, Pattern(8, uint32_t(i))), 0);
  }
  ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(EVT_MSG_ARRIVED) == int(c.received.size()); }));
  EXPECT_EQ(b.Count(EVT_MSG_LOST), c.lost);
  for (const RecordedEvent& lost : b.Events(EVT_MSG_LOST)) {
    EXPECT_EQ(lost.desc.link, 0);
    EXPECT_EQ(lost.desc.source_entity, kEntityA);
  }
  CTesselTask::ENTITY_SLOT_STRUCT slot;
  ASSERT_TRUE(b.Task().GetEntitySlot(kEntityA, &slot));
  EXPECT_TRUE(slot.sequence_on);
  EXPECT_EQ(slot.last_seq1, c.stored1);
  EXPECT_EQ(slot.last_seq2, c.stored2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TesselSequenceCheck,
    testing::Values(SequenceCase{"FirstFromAnEntityWithoutSlot", false, {7}, 0, 7, 255},
                    SequenceCase{"InOrder", true, {3, 4}, 0, 4, 255},
                    SequenceCase{"AfterTheTop", true, {126, 1}, 0, 1, 255},
                    SequenceCase{"Restart", true, {50, 0}, 0, 0, 255},
                    SequenceCase{"Gap", true, {3, 5}, 1, 5, 255},
                    SequenceCase{"SeventyLostThenOne", true, {10, 81, 82, 84}, 2, 84, 255},
                    SequenceCase{"RestartWithoutZero", true, {50, 1, 2, 3, 5}, 2, 5, 255},
                    SequenceCase{"Repeated", true, {5, 5}, 1, 5, 255},
                    SequenceCase{"Behind", true, {5, 4}, 1, 4, 255},
                    SequenceCase{"SecondStreamGap", true, {130, 132}, 1, 127, 132},
                    SequenceCase{"NoNumber", true, {127, 255}, 0, 127, 255}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// Pumps link alone until one more packet of it was delivered.
bool PumpOnePacket(TesselProcess& p, int link) {
  auto arrived = [&] {
    int n = 0;
    for (const RecordedEvent& e : p.Events(EVT_MSG_ARRIVED)) n += e.desc.link == link;
    return n;
  };
  const int before = arrived();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (arrived() == before) {
    if (std::chrono::steady_clock::now() > until) return false;
    p.Task().Pump(link);
  }
  return true;
}

// The peer sends every packet over both links: what one link brings after
// the other is no loss, nor is what one link lost and the other brought;
// what neither brought is.
TEST_F(TesselLinks, SequencesOverBothLinks) {
  TesselProcess b;
  Connect(b, Main("b", kEntityB, 2), 2);
  ASSERT_EQ(b.Task().AddEntity(kEntityA, kEntitySequence), 1);
  const struct {
    int link;
    uint8_t s;
  } arrivals[] = {
      {0, 5}, {0, 6}, {1, 5}, {0, 7}, {1, 6}, {1, 7},  // copies
      {1, 8}, {0, 8}, {1, 9}, {1, 10}, {0, 10},       // link 0 lost 9
      {0, 12}, {1, 12},                              // both lost 11
      {1, 80}, {0, 80}, {0, 81}, {1, 81},            // both lost 13 to 79
  };
  uint32_t seed = 0;
  for (const auto& a : arrivals) {
    StandInInjection head;
    head.source = kEntityA;
    head.sequence = a.s;
    ASSERT_EQ(server.Inject(kEntityB, head, Pattern(8, seed++), a.link), 0);
  }
  for (const auto& a : arrivals) ASSERT_TRUE(PumpOnePacket(b, a.link)) << int(a.s);
  ASSERT_EQ(b.Count(EVT_MSG_LOST), 2);
  EXPECT_EQ(b.Events(EVT_MSG_LOST)[0].desc.link, 0);
  EXPECT_EQ(b.Events(EVT_MSG_LOST)[1].desc.link, 1);
  for (const RecordedEvent& lost : b.Events(EVT_MSG_LOST)) EXPECT_EQ(lost.desc.source_entity, kEntityA);
  CTesselTask::ENTITY_SLOT_STRUCT slot;
  ASSERT_TRUE(b.Task().GetEntitySlot(kEntityA, &slot));
  EXPECT_EQ(slot.last_seq1, 81);
}

TEST_F(TesselLinks, AFullTableLeavesANewPeerUnchecked) {
  TesselProcess b;
  Connect(b, Main("b", kEntityB, 1), 1);
  for (int i = 0; i < CTesselTask::kEntitySlots; ++i) ASSERT_EQ(b.Task().AddEntity(5000 + i, kEntitySequence), 1);
  StandInInjection head;
  head.source = 9999;
  head.sequence = 9;
  ASSERT_EQ(server.Inject(kEntityB, head, Pattern(8, 1)), 0);
  ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 1; }));
  EXPECT_EQ(b.Task().GetEntityStatus(9999), kEntityFree);
}

TEST_F(TesselLinks, ARawPacketIsDeliveredUnchecked) {
  TesselProcess b;
  Connect(b, Main("b", kEntityB, 1), 1);
  StandInInjection raw;
  raw.flags = HEAD_FLAG_RAW;
  ASSERT_EQ(server.Inject(kEntityB, raw, Pattern(30, 1)), 0);
  ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 1; }));
  const RecordedEvent got = b.Events(EVT_MSG_ARRIVED)[0];
  EXPECT_EQ(got.desc.source_entity, 0);  // no head came
  EXPECT_EQ(got.data, Pattern(30, 1));
  EXPECT_EQ(got.desc.entity_count, 0);
  EXPECT_FALSE(b.Task().GetEntitySlot(0, nullptr));
  EXPECT_EQ(b.Count(EVT_MSG_LOST), 0);
}

// A posts 200 sequenced messages; counts B's reports of lost ones.
int LostOf200(CStandInServer& server, TesselProcess& a, TesselProcess& b, int linkOfPost, int copies,
              bool dropOne) {
  const Bytes data = Pattern(24, 11);
  MSG_PARA_STRUCT desc = Post(linkOfPost, kEntityB, kPostSequenced, 24);
  EXPECT_EQ(a.Task().AddEntity(kEntityB, kEntitySequence), 1);
  // The first number, 0, is a restart: its second copy must not come after
  // later numbers, so the burst waits for both copies of it.
  EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  EXPECT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(EVT_PACKET_RECEIVED) == copies; }));
  for (int i = 1; i < 200; ++i) {
    if (dropOne && i == 100) server.DropNext(kEntityA, kEntityB, 1);
    EXPECT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  }
  const int expected = (200 - (dropOne ? 1 : 0)) * copies;
  EXPECT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(EVT_PACKET_RECEIVED) == expected; }, 10000));
  return b.Count(EVT_MSG_LOST);
}

// A's two links send every message twice. B's two links bring one copy
// each: no loss. With one link B gets both copies over it, and a number
// repeated over one link is a gap.
TEST_F(TesselLinks, CopiesOverTwoLinksAreNotLosses) {
  for (int linksOfB : {1, 2}) {
    SCOPED_TRACE(linksOfB);
    server.ClearEvents();
    TesselProcess a, b;
    Connect(a, Main("a", kEntityA, 2), 2);
    Connect(b, Main("b", kEntityB, linksOfB), linksOfB);
    const int lost = LostOf200(server, a, b, 255, 2, false);
    if (linksOfB == 2) {
      EXPECT_EQ(lost, 0);
    } else {
      EXPECT_GT(lost, 0);
    }
  }
}

TEST_F(TesselLinks, ADroppedMessageIsALoss) {
  TesselProcess a, b;
  Connect(a, Main("a", kEntityA, 1), 1);
  Connect(b, Main("b", kEntityB, 1), 1);
  EXPECT_EQ(LostOf200(server, a, b, 0, 1, true), 1);
}

// ---- detection -------------------------------------------------------------

TEST_F(TesselLinks, DetectionAndEntityStatus) {
  TesselProcess a, b;
  Connect(a, Main("a", kEntityA, 1), 1);
  Connect(b, Main("b", kEntityB, 1), 1);
  const Bytes data = Pattern(8, 12);
  const Bytes detect = {0x04, 0x00, 0x9F, 0x00};
  auto detectsToB = [&] {
    std::vector<StandInEvent> out;
    for (const StandInEvent& e : RoutesTo(kEntityB))
      if (e.data_len == 4) out.push_back(e);
    return out;
  };
  const int32_t t = kLinkStart;
  ASSERT_EQ(a.Task().AddEntity(kEntityB, kEntityDetect), 1);
  // B's last packet at t, A's last send to B at t + 9 (to a list).
  ASSERT_EQ(b.Task().PostData(0, kEntityA, data.data(), 8), 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Count(EVT_MSG_ARRIVED) == 1; }));
  clock.Set(t + 9);
  MSG_PARA_STRUCT desc = Post(0, kEntityB, kPostPlain, 8);
  desc.entity_count = 1;
  desc.entity_list[0] = 5555;
  ASSERT_EQ(a.Task().PostMessage(&desc, data.data()), 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 1; }));
  a.Task().SetDetectData(0, detect.data(), 4);
  PumpRounds({&a, &b}, 20);
  EXPECT_TRUE(detectsToB().empty());

  // 11 s after B's last packet: a detect packet, whose acknowledgement is lost.
  server.DropNext(kEntityB, kEntityA, 1);
  clock.Set(t + 11);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return detectsToB().size() == 1; }));
  const StandInEvent first = detectsToB()[0];
  EXPECT_EQ(first.source, kEntityA);
  EXPECT_EQ(first.flags, HEAD_FLAG_ACK_REQUIRED);  // no list
  EXPECT_EQ(first.sequence, kNoSequence);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 2; }));
  EXPECT_EQ(b.Events(EVT_MSG_ARRIVED)[1].data, detect);
  const std::vector<RecordedEvent> sent = a.Events(EVT_PACKET_SENT);
  EXPECT_EQ(sent.back().desc.link, 0);
  EXPECT_EQ(sent.back().desc.kind, kEntityB);

  // Without a reply, another one more than 5 s later.
  clock.Set(t + 16);
  PumpRounds({&a, &b}, 30);
  EXPECT_EQ(detectsToB().size(), 1u);
  EXPECT_EQ(a.Count(EVT_ENTITY_STATUS), 0);
  clock.Set(t + 17);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Count(EVT_ENTITY_STATUS) == 1; }));
  PumpRounds({&a, &b}, 20);
  ASSERT_EQ(detectsToB().size(), 2u);
  const RecordedEvent status = a.Events(EVT_ENTITY_STATUS)[0];
  EXPECT_EQ(status.desc.source_entity, kEntityB);
  EXPECT_EQ(status.desc.kind, kEntityActive);
  EXPECT_EQ(a.Count(EVT_ENTITY_STATUS), 1);
  EXPECT_EQ(a.Task().GetEntityStatus(kEntityB), kEntityActive);

  // A second acknowledgement of the same packet is an ordinary one.
  StandInInjection ack;
  ack.source = kEntityB;
  ack.flags = HEAD_FLAG_CONTROL;
  ASSERT_EQ(server.Inject(kEntityA, ack, AckBody(detectsToB()[1].msg_id, ACK_DELIVERED)), 0);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(EVT_MSG_DELIVERED) == 1; }));
  EXPECT_EQ(a.Events(EVT_MSG_DELIVERED)[0].desc.msg_id, detectsToB()[1].msg_id);

  // A data packet that carries the outstanding token's id is data.
  server.DropNext(kEntityB, kEntityA, 100);
  clock.Set(t + 17 + 11);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return detectsToB().size() == 3; }));
  StandInInjection sameId;
  sameId.source = kEntityB;
  sameId.msg_id = detectsToB()[2].msg_id;
  const int arrived = a.Count(EVT_MSG_ARRIVED);
  ASSERT_EQ(server.Inject(kEntityA, sameId, data), 0);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(EVT_MSG_ARRIVED) == arrived + 1; }));
  EXPECT_EQ(a.Events(EVT_MSG_ARRIVED).back().desc.msg_id, sameId.msg_id);
  EXPECT_EQ(a.Count(EVT_ENTITY_STATUS), 1);

  // Silent for 31 s: inactive at the next idle pump of link 0.
  clock.Set(t + 17 + 11 + 30);
  PumpRounds({&a}, 20);
  EXPECT_EQ(a.Count(EVT_ENTITY_STATUS), 1);
  clock.Set(t + 17 + 11 + 31);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(EVT_ENTITY_STATUS) == 2; }));
  EXPECT_EQ(a.Events(EVT_ENTITY_STATUS)[1].desc.kind, kEntityInactive);
  EXPECT_EQ(a.Task().GetEntityStatus(kEntityB), kEntityInactive);
}

// ---- soak ------------------------------------------------------------------

// Both directions at once, each process pumped on a thread of its own while
// a thread per side posts. Every accepted post arrives once, intact, in
// order; a refused one is retried.
TEST_F(TesselLinks, SoakBothWays) {
  constexpr int kMessages = 10000;
  TesselProcess a, b;
  Connect(a, Main("a", kEntityA, 1, "QUEUE_SIZE = 1024\n"), 1);
  Connect(b, Main("b", kEntityB, 1, "QUEUE_SIZE = 1024\n"), 1);
  std::atomic<bool> stop{false};
  auto pump = [&](TesselProcess& p) {
    while (!stop)
      if (p.Task().Pump(0) != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  // Message i carries its number in its first four bytes.
  auto message = [](int32_t from, int i) {
    std::mt19937 random(uint32_t(from * 100003 + i));
    Bytes data = Pattern(4 + int(random() % 8192), uint32_t(from + i));
    std::memcpy(data.data(), &i, 4);
    return data;
  };
  std::atomic<int> refused{0};
  auto post = [&](TesselProcess& p, int32_t from, int32_t to) {
    for (int i = 0; i < kMessages && !stop; ++i) {
      const Bytes data = message(from, i);
      while (!stop && p.Task().PostData(0, to, data.data(), int(data.size())) != 1) {
        ++refused;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(pump, std::ref(a));
  threads.emplace_back(pump, std::ref(b));
  threads.emplace_back(post, std::ref(a), kEntityA, kEntityB);
  threads.emplace_back(post, std::ref(b), kEntityB, kEntityA);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline &&
         (a.Count(EVT_MSG_ARRIVED) < kMessages || b.Count(EVT_MSG_ARRIVED) < kMessages))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (std::thread& t : threads) t.join();

  for (auto [receiver, from] : {std::pair{&b, kEntityA}, std::pair{&a, kEntityB}}) {
    const std::vector<RecordedEvent> got = receiver->Events(EVT_MSG_ARRIVED);
    ASSERT_EQ(got.size(), size_t(kMessages));
    for (int i = 0; i < kMessages; ++i) {
      ASSERT_EQ(got[size_t(i)].desc.source_entity, from);
      ASSERT_EQ(got[size_t(i)].data, message(from, i)) << "message " << i << " from e" << from;
    }
  }
  EXPECT_THAT(a.LinkStatuses(0), ElementsAre(2));
  EXPECT_THAT(b.LinkStatuses(0), ElementsAre(2));
  RecordProperty("refused_posts", refused.load());
}

}  // namespace
}  // namespace COMM_IMPL
