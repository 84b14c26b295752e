// The comm task's posts through the stand-in communication server over
// loopback: what arrives where, acknowledgements, sequence numbers, a post
// that finds no room and the numbers a peer sends. Time is the manual
// clock's.
#include "tests/comm/tessel_links.h"

namespace COMM_IMPL {
namespace {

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

// A pass that sent what was queued leaves its next look at the socket to
// the wait, which ends at once for what came meanwhile; a pass that left
// records queued lets the next pass look, so that a long transfer reads
// between its sends.
TEST_F(TesselPosting, APassThatSentAllLeavesTheNextLookToTheWait) {
  PumpRounds({&a, &b}, 20);
  const Bytes data = Pattern(100, 5);
  MSG_PARA_STRUCT toA = Post(0, kEntityA, kPostPlain, 100);
  ASSERT_EQ(b.Task().PostMessage(&toA, data.data()), 1);
  int used = 1, free = 0;
  for (int pass = 0; pass < 10 && (b.Task().GetSendQueueUsage(0, &used, &free), used > 0); ++pass)
    b.Task().Pump(0);
  ASSERT_EQ(used, 0);
  int looks = b.Transport().Looks();
  EXPECT_EQ(b.Task().Pump(0), 0);
  EXPECT_EQ(b.Transport().Looks(), looks);

  MSG_PARA_STRUCT toB = Post(0, kEntityB, kPostPlain, 100);
  ASSERT_EQ(a.Task().PostMessage(&toB, data.data()), 1);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return RoutesTo(kEntityB).size() == 1; }));
  EXPECT_EQ(b.Task().Wait(0, 5000), 1);
  EXPECT_TRUE(PumpUntil({&b}, [&] { return b.Count(EVT_MSG_ARRIVED) == 1; }));

  PumpRounds({&a, &b}, 20);
  for (int i = 0; i < CTesselTask::kSendBatch + 1; ++i) ASSERT_EQ(b.Task().PostMessage(&toA, data.data()), 1);
  ASSERT_EQ(b.Task().Pump(0), 1);
  looks = b.Transport().Looks();
  EXPECT_EQ(b.Task().Pump(0), 1);
  EXPECT_EQ(b.Transport().Looks(), looks + 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.Count(EVT_MSG_ARRIVED) == CTesselTask::kSendBatch + 2; }));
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

}  // namespace
}  // namespace COMM_IMPL
