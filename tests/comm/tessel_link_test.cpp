// The comm task against the stand-in communication server over loopback:
// connecting and breaking, sequences over both links, losses, detection,
// and a soak of both directions. Time is the manual clock's.
#include "tests/comm/tessel_links.h"

namespace COMM_IMPL {
namespace {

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
