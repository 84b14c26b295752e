// The comm task on its own: start-up and its figures, the queue records,
// the sequence judge, the entity table, the text service and the log
// queue. Nothing here needs a communication server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "comm/comm_log.h"
#include "comm/comm_result.h"
#include "comm/tessel_task_impl.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/tessel_test_env.h"
#include "tests/comm/test_log_server.h"

namespace COMM_IMPL {
namespace {

using testing::HasSubstr;
using testing::Not;

// 2024-05-01 13:04:05 in CST-8, the zone the test binaries run in.

struct StartCase {
  const char* name;
  std::string commtask;  // lines ahead of the defaults
  int result;
  int queueBytes;
};

class TesselStart : public testing::TestWithParam<StartCase> {};

TEST_P(TesselStart, QueueSizesAndRefusals) {
  const StartCase& c = GetParam();
  cTempFolder folder;
  TesselProcess a;
  const int result = a.Start(WriteProcessFiles(folder, "a", kEntityA, 3000, ClientSections(2, c.commtask)));
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(a.Task().GetQueueBytes(), c.queueBytes);
  // Every queue has the size, one byte of it always free.
  const int free = c.queueBytes > 0 ? c.queueBytes - 1 : 0;
  int used = -1, left = -1;
  for (int link = 0; link < 2; ++link) {
    ASSERT_EQ(a.Task().GetSendQueueUsage(link, &used, &left), 1);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(left, free);
    ASSERT_EQ(a.Task().GetRecvQueueUsage(link, &used, &left), 1);
    EXPECT_EQ(left, free);
  }
  ASSERT_EQ(a.Task().GetLogQueueUsage(&used, &left), 1);
  EXPECT_EQ(left, free);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TesselStart,
    testing::Values(StartCase{"Kilobytes", "", 0, 65536},
                    StartCase{"Zero", "QUEUE_SIZE = 0\n", 0, 2000000},
                    StartCase{"Missing", "; QUEUE_SIZE left out\n", 0, 2000000},
                    // 2097152 KiB is 2^31 bytes: no 32-bit size holds it.
                    StartCase{"BeyondThirtyTwoBits", "QUEUE_SIZE = 2097152\n", SOCKET_ERR_CFG_FAIL, 0},
                    StartCase{"Huge", "QUEUE_SIZE = 99999999\n", SOCKET_ERR_CFG_FAIL, 0}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(TesselStart, KeysOfCommTask) {
  cTempFolder folder;
  TesselProcess a;
  ASSERT_EQ(a.Start(WriteProcessFiles(folder, "a", kEntityA, 3000,
                                      ClientSections(1, "ENABLE_LOG = -5\nNETBR_TIME = 0\nINT_NAME = LINKS\n"))),
            0);
  EXPECT_TRUE(a.Task().IsRemoteLogOn());
  EXPECT_EQ(a.Task().LogMessage(1, 1, 0, "%s", "on"), 1);
  EXPECT_EQ(a.Task().GetBreakWindow(), 0);
  EXPECT_EQ(a.Task().GetReconnectWait(), 10);
  EXPECT_STREQ(a.Task().GetName(), "LINKS");
  EXPECT_EQ(a.Task().GetServerEntity(0), kServerEntity);
  // Without CLIENT_SOCKET2 link 1 never connects; its pump has nothing to
  // deliver either.
  EXPECT_TRUE(a.Task().HasLink(0));
  EXPECT_FALSE(a.Task().HasLink(1));
  EXPECT_EQ(a.Task().Pump(1), 0);
  EXPECT_EQ(a.Task().GetLinkState(1), 0);
  EXPECT_EQ(a.Task().Pump(2), PUMP_STATUS_FATALERROR);
  EXPECT_EQ(a.Task().Pump(-1), PUMP_STATUS_FATALERROR);
  EXPECT_EQ(a.Task().GetLinkState(5), 0);
  EXPECT_EQ(a.Task().GetSendQueueUsage(2, nullptr, nullptr), 0);

  TesselProcess off;
  ASSERT_EQ(off.Start(WriteProcessFiles(folder, "off", kEntityA, 3000, ClientSections(1, "ENABLE_LOG = 0\n"))), 0);
  EXPECT_EQ(off.Task().LogMessage(1, 1, 0, "%s", "off"), 0);
}

TEST(TesselStart, FileThatDoesNotOpen) {
  cTempFolder folder;
  TesselProcess a;
  const std::string main = WriteProcessFiles(folder, "a", kEntityA, 3000, ClientSections(2));
  ASSERT_EQ(a.System().Startup(main.c_str(), 1), 0);
  EXPECT_EQ(a.Task().Start((folder / "missing.cfg").c_str(), nullptr, nullptr), SOCKET_ERR_CFG_FAIL);
  EXPECT_EQ(a.Task().GetQueueBytes(), 0);
}

TEST(TesselStart, OnlyClientLinksBecomeLinks) {
  cTempFolder folder;
  TesselProcess a;
  // commlink is a server link here: the first section that names it wins.
  const std::string main = WriteProcessFiles(
      folder, "a", kEntityA, 3000, "[SERVER]\ncommlink = comm_tcp access.cfg\n" + ClientSections(2));
  ASSERT_EQ(a.Start(main), 0);
  EXPECT_FALSE(a.Task().HasLink(0));
  EXPECT_TRUE(a.Task().HasLink(1));
  EXPECT_EQ(a.Task().Pump(0), 0);
  EXPECT_EQ(a.Task().GetLinkState(0), 0);

  // A socket name given to Start names link 0, and with "_2" link 1.
  TesselProcess b;
  ASSERT_EQ(b.System().Startup(main.c_str(), 1), 0);
  ASSERT_EQ(b.Task().Start(main.c_str(), "commlink", nullptr), 0);
  EXPECT_FALSE(b.Task().HasLink(0));
  EXPECT_TRUE(b.Task().HasLink(1));
}

// ---- records and sequence numbers ------------------------------------------

TEST(TesselRecords, HeadListAndDataRoundTrip) {
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.source_entity = kEntityA;
  head.dest_entity = kEntityB;
  head.msg_id = 0x01020304;
  head.data_len = 3;
  head.sequence = 7;
  const int32_t ids[] = {2002, 2003};
  std::vector<uint8_t> record(kRecordHeadSize + 8 + 3);
  ASSERT_EQ(WriteQueueRecordHead(head, ids, 2, record.data()), kRecordHeadSize + 8);
  record[kRecordHeadSize + 8] = 'a';
  record[kRecordHeadSize + 9] = 'b';
  record[kRecordHeadSize + 10] = 'c';

  QueueRecord read;
  ASSERT_EQ(ReadQueueRecord(record.data(), int(record.size()), &read), 0);
  EXPECT_EQ(read.head.msg_id, 0x01020304u);
  EXPECT_EQ(read.head.sequence, 7);
  ASSERT_EQ(read.count, 2);
  EXPECT_EQ(read.ids[1], 2003);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data), 3), "abc");

  // Lengths that do not add up, and a count beyond 128.
  EXPECT_EQ(ReadQueueRecord(record.data(), int(record.size()) - 1, &read), -1);
  EXPECT_EQ(ReadQueueRecord(record.data(), kRecordHeadSize - 1, &read), -1);
  record[kPacketHeadSize] = 129;
  record[kPacketHeadSize + 1] = 0;
  EXPECT_EQ(ReadQueueRecord(record.data(), int(record.size()), &read), -1);
}

TEST(TesselRecords, ABadRecordIsRefusedByTheDeliverStep) {
  cTempFolder folder;
  CTesselTask task;
  task.SetTraceFile((folder / "trace.txt").c_str());
  const uint8_t junk[40] = {};
  EXPECT_EQ(task.DeliverRecord(0, junk, sizeof junk), PUMP_STATUS_FATALERROR);
  task.SetTraceFile(nullptr);
  EXPECT_THAT(ReadFileText(folder / "trace.txt"), HasSubstr("Fatal error:datelen cau error in ToDeliverReceivedData()!"));
}

TEST(TesselSequence, Successor) {
  EXPECT_EQ(NextSequence(0), 1);
  EXPECT_EQ(NextSequence(125), 126);
  EXPECT_EQ(NextSequence(126), 1);
  EXPECT_EQ(NextSequence(128), 129);
  EXPECT_EQ(NextSequence(254), 129);
}

// What a peer's numbers, each over link 0 or 1, make of a slot's streams.
struct Arrival {
  int link;
  uint8_t s;
};
struct Judged {
  int gaps = 0;
  uint8_t stored1 = kNoSequence;
  uint8_t stored2 = kNoSequenceSecondStream;
};
Judged JudgeAll(const std::vector<Arrival>& arrivals) {
  Judged j;
  SequenceWindow window1, window2;
  for (const Arrival& a : arrivals) {
    const bool first = a.s < 128;
    j.gaps += JudgeSequence(first ? j.stored1 : j.stored2, first ? window1 : window2, a.link, a.s) ==
              SequenceVerdict::kGap;
  }
  return j;
}
// The numbers over link 0 alone.
std::vector<Arrival> OverLink0(std::initializer_list<uint8_t> numbers) {
  std::vector<Arrival> arrivals;
  for (uint8_t s : numbers) arrivals.push_back({0, s});
  return arrivals;
}

TEST(TesselSequence, GapsAreWhatCameOverNeitherLink) {
  // 1 to 60 over link 0, then the same over link 1.
  std::vector<Arrival> lateCopies;
  for (int link = 0; link < 2; ++link)
    for (int s = 1; s <= 60; ++s) lateCopies.push_back({link, uint8_t(s)});
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
    int gaps;
    uint8_t stored1, stored2;
  } cases[] = {
      {"the first", OverLink0({7}), 0, 7, 255},
      {"in order", OverLink0({3, 4}), 0, 4, 255},
      {"one lost", OverLink0({3, 5}), 1, 5, 255},
      {"seventy lost, then one", OverLink0({10, 81, 82, 84}), 2, 84, 255},
      {"a peer restarted without 0", OverLink0({50, 1, 2, 3, 5}), 2, 5, 255},
      {"repeated over one link", OverLink0({5, 5}), 1, 5, 255},
      {"behind over one link", OverLink0({5, 4}), 1, 4, 255},
      {"after the top", OverLink0({125, 126, 1, 2}), 0, 2, 255},
      {"lost across the top", OverLink0({126, 2}), 1, 2, 255},
      {"a restart", OverLink0({50, 0, 1}), 0, 1, 255},
      {"a restart is followed by 1", OverLink0({0, 2}), 1, 2, 255},
      {"no number", OverLink0({5, 127, 6, 255}), 0, 6, 255},
      {"the second stream after its top", OverLink0({253, 254, 129}), 0, 127, 129},
      {"the second stream's gap", OverLink0({130, 132}), 1, 127, 132},
      {"the second stream's restart", OverLink0({200, 128, 129}), 0, 127, 129},
      {"two streams apart", OverLink0({5, 130, 6, 131}), 0, 6, 131},
      {"over both links", {{0, 5}, {0, 6}, {1, 5}, {0, 7}, {1, 6}, {1, 7}}, 0, 7, 255},
      {"copies that come 60 numbers late", lateCopies, 0, 60, 255},
      {"repeated over one link of two", {{0, 5}, {1, 5}, {0, 5}}, 1, 5, 255},
      {"lost over both links", {{0, 5}, {1, 5}, {0, 7}, {1, 7}}, 1, 7, 255},
      // Link 0 loses 6: none is lost once link 1 brought it first; when 7
      // comes first, 6 is missing then, and link 1's 6 fills it later.
      {"lost over one link, brought by the other first", {{0, 5}, {1, 5}, {1, 6}, {0, 7}, {1, 7}}, 0, 7, 255},
      {"lost over one link, brought by the other later", {{0, 5}, {1, 5}, {0, 7}, {1, 6}, {1, 7}, {0, 8}}, 1, 8,
       255},
      {"a restart over both links", {{0, 50}, {1, 50}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}}, 0, 2, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Judged j = JudgeAll(c.arrivals);
    EXPECT_EQ(j.gaps, c.gaps);
    EXPECT_EQ(j.stored1, c.stored1);
    EXPECT_EQ(j.stored2, c.stored2);
  }
}

// Both links bring the same packets, each in its order: whatever way the
// two orders interleave, nothing is lost, and the newest number is stored.
TEST(TesselSequence, TheSamePacketsOverBothLinksInAnyInterleaving) {
  for (const std::vector<uint8_t>& numbers : {std::vector<uint8_t>{125, 126, 1, 2}, {253, 254, 129, 130}}) {
    const int n = int(numbers.size());
    int interleavings = 0;
    for (unsigned mask = 0; mask < 1u << (2 * n); ++mask) {
      if (__builtin_popcount(mask) != n) continue;  // bit i set: arrival i comes over link 1
      std::vector<Arrival> arrivals;
      int next[2] = {0, 0};
      for (int i = 0; i < 2 * n; ++i) {
        const int link = (mask >> i) & 1;
        arrivals.push_back({link, numbers[size_t(next[link]++)]});
      }
      const Judged j = JudgeAll(arrivals);
      EXPECT_EQ(j.gaps, 0) << "interleaving " << mask;
      EXPECT_EQ(numbers[0] < 128 ? j.stored1 : j.stored2, numbers.back()) << "interleaving " << mask;
      ++interleavings;
    }
    EXPECT_EQ(interleavings, 70);
  }
}

// ---- the entity table ------------------------------------------------------

TEST(TesselEntities, SlotsAndOutgoingSequences) {
  CTesselTask task;
  EXPECT_EQ(task.GetEntityStatus(kEntityB), kEntityFree);
  EXPECT_EQ(task.GetEntitySequence(kEntityB), -1);
  EXPECT_EQ(task.SetEntitySequence(kEntityB, 5), 0);
  ASSERT_EQ(task.AddEntity(kEntityB, kEntitySequence), 1);
  EXPECT_EQ(task.GetEntityStatus(kEntityB), kEntityInactive);
  EXPECT_EQ(task.GetEntitySequence(kEntityB), 0);

  // Posting takes the numbers even when no link takes the packet.
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.dest_entity = kEntityB;
  desc.kind = kPostSequenced;
  for (int i = 0; i <= 126; ++i) task.PostMessage(&desc, nullptr);
  EXPECT_EQ(task.GetEntitySequence(kEntityB), 1);  // 0 to 126 went; after 126 comes 1
  desc.kind = kPostRestartSequence;
  task.PostMessage(&desc, nullptr);
  EXPECT_EQ(task.GetEntitySequence(kEntityB), 1);  // restarted at 0, which went out
  task.SetSequenceStream(1);
  task.PostMessage(&desc, nullptr);
  EXPECT_EQ(task.GetEntitySequence(kEntityB), 129);

  ASSERT_EQ(task.AddEntity(kEntityB, 0), 1);
  EXPECT_EQ(task.GetEntityStatus(kEntityB), kEntityFree);
}

TEST(TesselEntities, AFullTable) {
  CTesselTask task;
  for (int i = 0; i < CTesselTask::kEntitySlots; ++i) ASSERT_EQ(task.AddEntity(5000 + i, kEntitySequence), 1);
  EXPECT_EQ(task.AddEntity(9999, kEntitySequence), 0);
  // An entity in the table keeps its slot.
  EXPECT_EQ(task.AddEntity(5000, kEntitySequence | kEntityDetect), 1);
  ASSERT_EQ(task.AddEntity(5001, 0), 1);
  EXPECT_EQ(task.AddEntity(9999, kEntitySequence), 1);
}

// Every entity of a full table is found by its own slot, through removals
// and slots taken again.
TEST(TesselEntities, ManyEntitiesRemovedAndAddedAgain) {
  constexpr int kSlots = CTesselTask::kEntitySlots;
  CTesselTask task;
  for (int i = 0; i < kSlots; ++i) {
    ASSERT_EQ(task.AddEntity(5000 + i, kEntitySequence), 1);
    ASSERT_EQ(task.SetEntitySequence(5000 + i, i % 120 + 1), 1);
  }
  for (int i = 0; i < kSlots; i += 2) ASSERT_EQ(task.AddEntity(5000 + i, 0), 1);
  for (int i = 0; i < kSlots; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(task.GetEntityStatus(5000 + i), kEntityFree) << i;
      EXPECT_EQ(task.GetEntitySequence(5000 + i), -1) << i;
    } else {
      EXPECT_EQ(task.GetEntityStatus(5000 + i), kEntityInactive) << i;
      EXPECT_EQ(task.GetEntitySequence(5000 + i), i % 120 + 1) << i;
    }
  }
  // The freed half takes new entities, and then the table is full again.
  for (int i = 0; i < kSlots / 2; ++i) ASSERT_EQ(task.AddEntity(20000 + i, kEntitySequence), 1) << i;
  EXPECT_EQ(task.AddEntity(9999, kEntitySequence), 0);
  for (int i = 0; i < kSlots / 2; ++i) EXPECT_EQ(task.GetEntitySequence(20000 + i), 0) << i;
  for (int i = 1; i < kSlots; i += 2) EXPECT_EQ(task.GetEntitySequence(5000 + i), i % 120 + 1) << i;
  // One removed comes back with a fresh slot.
  ASSERT_EQ(task.AddEntity(5001, 0), 1);
  ASSERT_EQ(task.AddEntity(5001, kEntitySequence), 1);
  EXPECT_EQ(task.GetEntitySequence(5001), 0);
  EXPECT_EQ(task.AddEntity(9999, kEntitySequence), 0);
}

TEST(TesselEntities, PostsThatAreRefusedBeforeAnyLink) {
  cTempFolder folder;
  CTesselTask task;
  task.SetTraceFile((folder / "trace.txt").c_str());
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.dest_entity = kEntityB;
  desc.entity_count = 129;  // more than the descriptor holds
  EXPECT_EQ(task.PostMessage(&desc, nullptr), 0);
  desc.entity_count = 0;
  desc.data_len = -1;
  EXPECT_EQ(task.PostMessage(&desc, nullptr), 0);
  desc.data_len = 10;  // no data behind a length
  EXPECT_EQ(task.PostMessage(&desc, nullptr), 0);
  EXPECT_EQ(task.PostMessage(nullptr, nullptr), 0);
  task.SetTraceFile(nullptr);
  EXPECT_THAT(ReadFileText(folder / "trace.txt"), HasSubstr("invalid para in PostMessage(count=129,len=0)"));
}

// ---- the text service ------------------------------------------------------

class TesselText : public testing::Test {
 protected:
  void SetUp() override {
    textPort = FreeDatagramPort();
    ASSERT_GT(textPort, 0);
    main = WriteProcessFiles(folder, "a", kEntityA, 3000, ClientSections(0),
                             "txt_a = " + std::to_string(textPort) + " 512 0\n");
    ASSERT_EQ(a.Start(main, "txt_a"), 0);
    a.Task().SetTraceFile((folder / "trace.txt").c_str());
  }

  // Sends a datagram and pumps link 0 until the text callback saw it.
  void Deliver(const void* bytes, int length) {
    const size_t before = a.Texts().size();
    ASSERT_TRUE(peer.Send(textPort, bytes, length));
    ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Texts().size() > before; }));
  }
  void Deliver(const std::string& text) { Deliver(text.c_str(), int(text.size()) + 1); }

  CManualCommClock clock{kMay1};
  cTempFolder folder;
  std::string main;
  int textPort = 0;
  TesselProcess a;
  DatagramPeer peer;
};

TEST_F(TesselText, Help) {
  Deliver("HELP me");
  std::string reply;
  ASSERT_TRUE(peer.Receive(&reply));
  EXPECT_EQ(reply, std::string("<---EntityID=1001  CurrentTime=1714539845,2024-05-01  13:04:05! --->\n"
                               " HELP-show this message.\n STATUS-show commtask&entity status.\n\n") +
                       '\0');
  // The callback got it too, with the sender's address and port.
  ASSERT_EQ(a.Texts().size(), 1u);
  EXPECT_EQ(a.Texts()[0].text, "HELP me");
  EXPECT_EQ(a.Texts()[0].address, "127.0.0.1");
  EXPECT_EQ(a.Texts()[0].port, peer.Port());
  a.Task().SetTraceFile(nullptr);
  const std::string trace = ReadFileText(folder / "trace.txt");
  EXPECT_THAT(trace, HasSubstr("13: 4:05 >>Txt command: HELP me\n"));
  EXPECT_THAT(trace, HasSubstr(">>Txt reply: <---EntityID=1001"));
}

TEST_F(TesselText, CommandsAndOtherTexts) {
  const struct {
    const char* text;
    const char* reply;  // null: none
  } cases[] = {
      {"STATUSX", "commtask->0  0\n"},
      {"STAT", nullptr},
      {"#XML_DATA# CMD_QUERYSTATUS=1", "#XML_DATA#  #TYPE#=1 RP_ACTIVE=1"},
      {"#XML_DATA# CMD_QUERYSTATUS=2", nullptr},
      {"#XML_DATA# CMD_QUERYSTATUS 1", nullptr},
      {"CMD_QUERYSTATUS=1", nullptr},
      {"QUEUE", nullptr},
  };
  for (const auto& c : cases) {
    Deliver(c.text);
    std::string reply;
    if (c.reply == nullptr) {
      EXPECT_FALSE(peer.Receive(&reply, 50)) << c.text << " got " << reply;
    } else {
      ASSERT_TRUE(peer.Receive(&reply)) << c.text;
      EXPECT_EQ(reply, std::string(c.reply) + '\0') << c.text;
    }
    EXPECT_EQ(a.Texts().back().text, c.text);
  }
}

TEST_F(TesselText, StatusOfManyEntitiesInSeveralDatagrams) {
  for (int i = 0; i < 40; ++i) ASSERT_EQ(a.Task().AddEntity(3000 + i, kEntityDetect), 1);
  Deliver("STATUS");
  std::string all;
  std::string datagram;
  int datagrams = 0;
  while (peer.Receive(&datagram, 200)) {
    ++datagrams;
    ASSERT_EQ(datagram.back(), '\0');
    datagram.pop_back();
    // Each goes out once the text gathered is longer than 512.
    if (datagrams == 1) {
      EXPECT_GT(datagram.size(), 512u);
    }
    EXPECT_LT(datagram.size(), 512u + 100u);
    all += datagram;
  }
  EXPECT_GE(datagrams, 4);
  size_t at = all.find("commtask->0  0\n");
  EXPECT_EQ(at, 0u);
  for (int i = 0; i < 40; ++i) {
    const std::string line =
        "[ " + std::to_string(3000 + i) + "]->1  LastRecvTime=0 LastSendTime=0 LastDetectTime=0 \n";
    const size_t next = all.find(line);
    ASSERT_NE(next, std::string::npos) << line;
    EXPECT_GT(next, at);  // in index order
    at = next;
  }
}

// The listing follows the slots: an entity added after a removal stands
// in the slot that was freed.
TEST_F(TesselText, StatusListsTheSlotsInOrderAfterARemoval) {
  for (int32_t entity : {3001, 3002, 3003}) ASSERT_EQ(a.Task().AddEntity(entity, kEntityDetect), 1);
  ASSERT_EQ(a.Task().AddEntity(3001, 0), 1);
  ASSERT_EQ(a.Task().AddEntity(3004, kEntityDetect), 1);
  Deliver("STATUS");
  std::string reply;
  ASSERT_TRUE(peer.Receive(&reply));
  const size_t first = reply.find("[ 3004]"), second = reply.find("[ 3002]"), third = reply.find("[ 3003]");
  ASSERT_NE(first, std::string::npos) << reply;
  EXPECT_LT(first, second) << reply;
  EXPECT_LT(second, third) << reply;
  EXPECT_EQ(reply.find("[ 3001]"), std::string::npos) << reply;
}

TEST_F(TesselText, ALongDatagramIsCutInsideTheBuffer) {
  std::string text(600, 'x');
  text.replace(0, 6, "STATUS");
  Deliver(text.data(), int(text.size()));  // no zero
  ASSERT_EQ(a.Texts().back().text.size(), 509u);
  EXPECT_EQ(a.Texts().back().text, text.substr(0, 509));
  std::string reply;
  EXPECT_TRUE(peer.Receive(&reply));  // still a command
}

TEST_F(TesselText, ReplyOfTheApplication) {
  EXPECT_EQ(a.Task().SendTextReply(0, "127.0.0.1", peer.Port(), "QUEUE 3"), 1);
  std::string reply;
  ASSERT_TRUE(peer.Receive(&reply));
  EXPECT_EQ(reply, std::string("QUEUE 3") + '\0');

  CTesselTask none;  // without text service
  EXPECT_EQ(none.SendTextReply(0, "127.0.0.1", peer.Port(), "QUEUE 3"), 0);
}

// ---- the log queue ---------------------------------------------------------

// Runs the log step, link 0's pump when it has nothing else to do, until
// the log queue is empty.
void DrainLog(TesselProcess& p) {
  int used = 1;
  for (int i = 0; i < 100 && used > 0; ++i) {
    p.Task().Pump(0);
    p.Task().GetLogQueueUsage(&used, nullptr);
  }
  ASSERT_EQ(used, 0);
}

class TesselLog : public testing::Test {
 protected:
  void SetUp() override {
    folder.AddFolder("logs/sys");
    folder.AddFolder("logs/debug");
    const std::string logcfg = "[LOGCFG]\nROOT_PATH = " + (folder / "logs") + "\nLOCAL = 1\n";
    ASSERT_EQ(a.Start(WriteProcessFiles(folder, "a", kEntityA, 3000, logcfg + ClientSections(0))), 0);
    a.Task().SetTraceFile((folder / "trace.txt").c_str());
  }
  std::string SysFile() { return ReadFileText(folder / "logs/sys/sys.1001.240501.log"); }
  void Drain() { DrainLog(a); }

  CManualCommClock clock{kMay1};
  cTempFolder folder;
  TesselProcess a;
};

// The level given to LogMessage is the kind the comm log files a line
// under; a finished text stays as it is.
TEST_F(TesselLog, LinesAreFiledByTheirLevel) {
  ASSERT_EQ(a.Task().LogMessage(1, 2, 0, "%s", "link up"), 1);
  Drain();
  EXPECT_THAT(SysFile(), testing::EndsWith("link up\n"));
  ASSERT_EQ(a.Task().LogMessage(0, 1, 0, "%s", "level zero"), 1);
  Drain();
  EXPECT_THAT(ReadFileText(folder / "logs/debug/debug.1001.240501_.log"), testing::EndsWith("level zero\n"));
  EXPECT_THAT(SysFile(), Not(HasSubstr("level zero")));
  ASSERT_EQ(a.Task().LogMessage(1, 1, 0, "%s", "%d%s%n"), 1);
  Drain();
  EXPECT_THAT(SysFile(), testing::EndsWith("%d%s%n\n"));
  a.Task().SetTraceFile(nullptr);
  EXPECT_THAT(ReadFileText(folder / "trace.txt"), HasSubstr(">>Log:link up\n"));
}

// A line logged at each level lands in the file of that kind and reaches
// the syslog receiver of that kind; a log server gets every record with
// the level as its kind and the kind given as its level.
TEST(TesselLogKinds, EachLevelReachesTheFileAndTheReceiversOfItsKind) {
  CManualCommClock clock{kMay1};
  cTempFolder folder;
  for (const char* kind : {"logs/debug", "logs/sys", "logs/train"}) folder.AddFolder(kind);
  CTCPCommSupply transport;
  const std::string logService = "logsvc = " + std::to_string(FreeLoopbackPort(transport, kStreamSocket)) +
                                 " 1024 3\n";
  // The log server's pool holds its 16 TRANS channels and the peer's.
  CommSystemUnderTest serverSystem(transport, kLogServerEntity, "CHECK_GW = 0\n[SERVER]\nin = logsvc none.cfg\n",
                                   {{"commsvc.cfg", "[SERVICE]\n" + logService}}, 24);
  ASSERT_EQ(serverSystem.startup, 0);
  RunningLogServer logServer(serverSystem.system, "in");
  ASSERT_TRUE(logServer.WaitAccepting());

  // Receivers of the kinds D, S and T, at the levels 0, 1 and 2.
  DatagramPeer peers[3];
  const char* kinds[] = {"D", "S", "T"};
  std::string services = logService, links = "[UDPCLIENT]\n", clients;
  for (int level = 0; level < 3; ++level) {
    const std::string n = std::to_string(level);
    services += "rx" + n + " = " + std::to_string(peers[level].Port()) + " 1024 0\n";
    links += "rx" + n + " = rx" + n + " lo 1000\n";
    clients += "LOG_CLIENT" + n + " = rx" + n + " " + kinds[level] + " rfc\n";
  }
  const std::string main = links + "[CLIENT]\nlogsrv = logsvc lo 1000\n[LOGCFG]\nROOT_PATH = " +
                           (folder / "logs") + "\nLOCAL = 1\n" + clients + "LOG_CLIENT3 = logsrv A\n" +
                           ClientSections(0);
  TesselProcess a;
  ASSERT_EQ(a.Start(WriteProcessFiles(folder, "a", kEntityA, 3000, main, services)), 0);
  ASSERT_NE(a.System().GetLogClient(3).data, nullptr);  // the log server took it

  // Two rounds, so that what a receiver takes second shows it took nothing
  // of another level in between.
  for (int round = 0; round < 2; ++round)
    for (int level = 0; level < 3; ++level)
      ASSERT_EQ(a.Task().LogMessage(level, 5 + level, 0, "level %d round %d", level, round), 1);
  DrainLog(a);

  const char* files[] = {"logs/debug/debug.1001.240501_.log", "logs/sys/sys.1001.240501.log",
                         "logs/train/train.0.240501.log"};
  const char* syslog[] = {"<15>2024-05-01 01:04:05[1001]debug: ", "<13>2024-05-01 01:04:05[1001]sys: ",
                          "<14>2024-05-01 01:04:05[1001]train: "};
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    const std::string line = "level " + std::to_string(level) + " round ";
    const std::string file = ReadFileText(folder / files[level]);
    EXPECT_EQ(CountOf(file, "level "), 2u);
    EXPECT_EQ(CountOf(file, line), 2u);
    for (int round = 0; round < 2; ++round) {
      std::string datagram;
      ASSERT_TRUE(peers[level].Receive(&datagram));
      EXPECT_EQ(datagram, syslog[level] + line + std::to_string(round));
    }
  }
  ASSERT_TRUE(logServer.server.WaitReceived(6));
  const auto received = logServer.server.GetReceived();
  ASSERT_EQ(received.size(), 6u);
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].record.kind, i % 3);
    EXPECT_EQ(received[i].record.level, 5 + i % 3);
  }
}

TEST_F(TesselLog, ALongTextIsCut) {
  const std::string text = std::string(150, 'a') + std::string(150, 'b');
  ASSERT_EQ(a.Task().LogMessage(1, 1, 0, "%s", text.c_str()), 1);
  Drain();
  // The comm log's record holds 127 characters of it.
  EXPECT_THAT(SysFile(), testing::EndsWith(">" + text.substr(0, 127) + "\n"));
  a.Task().SetTraceFile(nullptr);
  EXPECT_THAT(ReadFileText(folder / "trace.txt"), Not(HasSubstr("datasend")));
  EXPECT_THAT(ReadFileText(folder / "trace.txt"), HasSubstr("Log:" + text.substr(0, 206) + "\n"));
}

TEST_F(TesselLog, AFullQueue) {
  const std::string text(200, 'x');
  int accepted = 0;
  int answer = 0;
  while ((answer = a.Task().LogMessage(1, 1, 0, "%s", text.c_str())) == 1) ++accepted;
  // 65536 bytes of records of 2 + 4 + 201 bytes; the one that finds no room
  // is refused with 0.
  EXPECT_EQ(accepted, 65535 / 207);
  EXPECT_EQ(answer, 0);
  a.Task().SetTraceFile(nullptr);
  EXPECT_THAT(ReadFileText(folder / "trace.txt"), HasSubstr("No ava space in queue, error in LogMessage(len=200) !\n"));
}

}  // namespace
}  // namespace COMM_IMPL
