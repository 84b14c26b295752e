// Bulk transfers of trains and blocks through a recording connection
// interface, with a fixed clock and a configuration that names the own
// entity.
#include "schedule/bulk_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/link/connect_inf.h"
#include "framework/link/held_sends.h"
#include "framework/os/clock.h"
#include "framework/task/config.h"
#include "framework/task/task.h"
#include "message/msg_terminal.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "schedule/stored_train_data.h"
#include "schedule/transfer_pack.h"
#include "tests/framework/captured_log.h"
#include "tests/schedule/recording_connect.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int32_t kOwnEntity = 1100;
constexpr int32_t kTransferNow = 1700000000;

class BulkTransfer : public testing::Test {
 protected:
  void SetUp() override {
    g_pConnectInf.store(&connect);
    g_pConfig.store(&config);
  }
  void TearDown() override {
    g_pConnectInf.store(nullptr);
    g_pConfig.store(nullptr);
  }
  // A group of one slot holding trains 11, 12, 13 of 3 records, an hour
  // apart from 1000, 20000 and 40000.
  void FillTrains(int count = 3) {
    group.PrepareSlot(3, 1);
    cTrainTextDef train;
    for (int i = 0; i < count; ++i) {
      schedule_test::makeTrain(train, 11 + i, 3, 1000 + 19000 * i);
      ASSERT_EQ(group.InsertTrain(3, train, 1), 0);
    }
  }
  std::vector<std::vector<uint8_t>> AllMessages() { return connect.Messages(); }
  std::vector<int32_t> TrainIndexes() {
    std::vector<int32_t> indexes;
    for (const auto& m : AllMessages()) {
      if (IdOfMessage(m) != MsgTrainData::kTypeId) continue;
      auto train = std::make_unique<MsgTrainData>();
      EXPECT_TRUE(DecodeMessage(m, *train));
      indexes.push_back(train->stamp.index);
    }
    return indexes;
  }

  cCapturedLog log;
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cManualClock clock{kTransferNow};
  cScopedClock useClock{clock};
  cRecordingConnect connect{4096};
  cOwnEntityConfig config{kOwnEntity};
  cScheduleGroup group{&task, 1, 64, 16, 64, 16, schedule_test::kRecords, schedule_test::kEngines, 2048, 256, 8};
};

TEST_F(BulkTransfer, ThreeTrainsToOneReceiver) {
  FillTrains();
  ASSERT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
  ASSERT_EQ(connect.sends.size(), 1u);
  EXPECT_THAT(connect.sends[0].entities, ElementsAre(2001));
  const auto messages = AllMessages();
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], (std::vector<uint8_t>{0x0C, 0x00, 0x4B, 0x00, 0xAD, 0x01, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00}));
  for (int i = 0; i < 3; ++i) {
    auto train = std::make_unique<MsgTrainData>();
    ASSERT_TRUE(DecodeMessage(messages[size_t(1 + i)], *train));
    EXPECT_EQ(train->stamp.index, 11 + i);
    EXPECT_EQ(train->stamp.conid, 3);
    EXPECT_EQ(train->stamp.schd_type, 1);
    EXPECT_EQ(train->stamp.stamp_time, kTransferNow);
    EXPECT_EQ(train->stamp.stamp_entity, kOwnEntity);
    EXPECT_EQ(train->stamp.reserved, 0);
    EXPECT_STREQ(train->info.train_id, ("T" + std::to_string(11 + i)).c_str());
    EXPECT_EQ(train->record_count, 3);
  }
  const MsgHugeDataCtrl end = ControlOf(messages[4]);
  EXPECT_EQ(end.data_id, 429);
  EXPECT_EQ(end.phase, 1);
  EXPECT_EQ(end.key, 3 << 16 | 3 << 8 | 1);
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:end send train to elist count 1 schedule conid 3 schd_type 1 send_count 3"));
}

TEST_F(BulkTransfer, WindowsChooseTrains) {
  FillTrains();
  struct Case {
    int32_t begin, end;
    std::vector<int32_t> trains;
  };
  const Case cases[] = {
      {-1, -1, {11, 12, 13}},
      {-1, 5000, {11, 12, 13}},      // one side -1: no window
      {100000, 200000, {}},          // no train touches it
      {25000, 26000, {12}},          // inside train 12's span
      {0, 20000, {11, 12}},          // train 12's first arrival on the edge
  };
  for (const Case& c : cases) {
    connect.sends.clear();
    ASSERT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), c.begin, c.end, 0, nullptr), 0);
    EXPECT_EQ(TrainIndexes(), c.trains) << c.begin << ".." << c.end;
    EXPECT_EQ(ControlOf(AllMessages().back()).getCount(), c.trains.size());
  }
  // With stations, a train must touch the window at one of them.
  connect.sends.clear();
  const uint16_t station = 102;  // the third record: 1000 + 7200 for train 11
  ASSERT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), 8000, 9000, 1, &station), 0);
  EXPECT_THAT(TrainIndexes(), ElementsAre(11));
}

TEST_F(BulkTransfer, NoStoreIsAStartAndAnEndInOneSend) {
  ASSERT_EQ(send_trains_to(&task, 2001, 4, 2, nullptr, -1, -1, 0, nullptr), 0);
  ASSERT_EQ(connect.sends.size(), 1u);
  ASSERT_EQ(connect.sends[0].messages.size(), 2u);
  EXPECT_EQ(ControlOf(connect.sends[0].messages[0]).key, 4 << 8 | 2);
  EXPECT_EQ(ControlOf(connect.sends[0].messages[1]).key, 4 << 8 | 2);
  EXPECT_THAT(log.Texts(), testing::Contains(
      "[BASIC_SCHD]:begin send train to elist count 1 schedule conid 4 schd_type 2 -1--1 0"));
}

TEST_F(BulkTransfer, SendsStayWithinCommLength) {
  FillTrains();
  auto probe = std::make_unique<MsgTrainData>();
  Archive ar(Archive::store, 256, 32, 10);
  cTrainTextDef train;
  group.GetTrainInfo(3, 1)->ReadTrainAt(0, train);
  train_def_to_msg(*probe, train);
  ASSERT_FALSE(probe->serializeWithHead(ar).isFailed());
  const int32_t trainBytes = int32_t(ar.getPosition());
  cRecordingConnect narrow(trainBytes + 20);  // a train and a control, never two trains
  g_pConnectInf.store(&narrow);
  ASSERT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
  ASSERT_EQ(narrow.sends.size(), 3u);
  std::vector<std::vector<uint16_t>> ids;
  for (const cRecordedSend& s : narrow.sends) {
    EXPECT_LE(s.bytes, size_t(trainBytes + 20));
    std::vector<uint16_t> sendIds;
    for (const auto& m : s.messages) sendIds.push_back(IdOfMessage(m));
    ids.push_back(sendIds);
  }
  EXPECT_THAT(ids, ElementsAre(ElementsAre(75, 429), ElementsAre(429), ElementsAre(429, 75)));
}

TEST_F(BulkTransfer, FailedSendsEndTheTransfer) {
  FillTrains();
  cRecordingConnect narrow(100);  // every train flushes what is before it
  g_pConnectInf.store(&narrow);
  narrow.failFrom = 1;
  EXPECT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), -1);
  // The start, the first train's flush that failed, and the end that says
  // so: count 0xFFFF.
  ASSERT_EQ(narrow.sends.size(), 3u);
  ASSERT_EQ(narrow.sends[2].messages.size(), 1u);
  const MsgHugeDataCtrl failedEnd = ControlOf(narrow.sends[2].messages[0]);
  EXPECT_EQ(failedEnd.phase, MsgHugeDataCtrl::kEnd);
  EXPECT_EQ(failedEnd.key, 0xFFFFu << 16 | 3u << 8 | 1u);
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:send train to elist count 1 schedule snap err t12"));

  narrow.sends.clear();
  narrow.failFrom = 0;
  cRecordingConnect wide(-1);
  wide.failFrom = 0;
  g_pConnectInf.store(&wide);
  EXPECT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), -1);
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:send to elist count 1 schedule snap err with last package"));
  ASSERT_EQ(wide.sends.size(), 2u);
  EXPECT_EQ(ControlOf(wide.sends[1].messages.back()).key, 0xFFFFu << 16 | 3u << 8 | 1u);
}

// The ids of each send's messages, and the key of every control message.
std::vector<std::vector<uint16_t>> SendIds(const cRecordingConnect& connect) {
  std::vector<std::vector<uint16_t>> ids;
  for (const cRecordedSend& s : connect.sends) {
    ids.emplace_back();
    for (const auto& m : s.messages) ids.back().push_back(IdOfMessage(m));
  }
  return ids;
}
std::vector<uint32_t> ControlKeys(const cRecordingConnect& connect) {
  std::vector<uint32_t> keys;
  for (const auto& m : connect.MessagesOf(MsgHugeDataCtrl::kTypeId)) keys.push_back(ControlOf(m).key);
  return keys;
}

TEST_F(BulkTransfer, APieceWithoutRoomAndAllBehindItAreKeptInOrderWhileHeld) {
  FillTrains();
  cRecordingConnect narrow(100);  // every train its own send
  g_pConnectInf.store(&narrow);
  narrow.tryScript = {0};  // the start goes, then nothing finds room
  narrow.noRoom = true;
  {
    cSendHold hold(&task);
    ASSERT_EQ(send_trains_to(&task, 2001, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
    // A second transfer goes behind what is kept.
    ASSERT_EQ(send_trains_to(&task, 2002, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
    EXPECT_THAT(SendIds(narrow), ElementsAre(ElementsAre(75)));
    narrow.noRoom = false;
  }
  // Start, three trains and the end, each a send of its own, for each.
  ASSERT_EQ(narrow.sends.size(), 10u);
  std::vector<std::vector<uint16_t>> one = {{75}, {429}, {429}, {429}, {75}};
  std::vector<std::vector<uint16_t>> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(SendIds(narrow), both);
  EXPECT_EQ(narrow.sends[4].entities, std::vector<int32_t>{2001});
  EXPECT_EQ(narrow.sends[5].entities, std::vector<int32_t>{2002});
  EXPECT_THAT(ControlKeys(narrow), ElementsAre(3u << 8 | 1, 3u << 16 | 3u << 8 | 1, 3u << 8 | 1, 3u << 16 | 3u << 8 | 1));
  // The kept pieces hold their trains whole.
  std::vector<int32_t> indexes;
  for (const auto& m : narrow.MessagesOf(MsgTrainData::kTypeId)) {
    auto train = std::make_unique<MsgTrainData>();
    ASSERT_TRUE(DecodeMessage(m, *train));
    indexes.push_back(train->stamp.index);
  }
  EXPECT_THAT(indexes, ElementsAre(11, 12, 13, 11, 12, 13));
  EXPECT_EQ(cHeldSends::Of(task).GetKeptBytes(), 0);
}

// A transfer ends once: with its end when its bytes stay queued on a link
// that does not break, however long they wait, or with the end of count
// 0xFFFF in place of it, behind a start of its own after a break.
TEST_F(BulkTransfer, ABrokenLinkEndsWith0xFFFFAndAQueueThatDoesNotDrainDoesNot) {
  FillTrains();
  constexpr uint32_t kStart = 3u << 8 | 1, kWhole = 3u << 16 | kStart, kFailed = 0xFFFFu << 16 | kStart;
  struct Case {
    const char* name;
    int32_t breakAfter;
    bool drains;
    bool held;
    std::vector<uint32_t> keys;  // of the control messages sent, or tried
    int32_t failFrom = -1, failTo = -1;
    bool breakLater = false;  // the link breaks after the transfer, before its bytes left the queue
  };
  const Case cases[] = {
      // After a break the receiver may have missed the start: the error end
      // comes behind a start of its own.
      {"break between pieces", 2, true, false, {kStart, kStart, kFailed}},
      {"break between pieces, held", 2, true, true, {kStart, kStart, kFailed}},
      // The end was queued, but the link broke before it left.
      {"break after the end", 5, true, false, {kStart, kWhole, kStart, kFailed}},
      {"a queue that does not drain", -1, false, false, {kStart, kWhole}},
      {"a queue that does not drain, held", -1, false, true, {kStart, kWhole}},
      {"a queue that does not drain, then a break", -1, false, false, {kStart, kWhole, kStart, kFailed}, -1, -1, true},
      // A train refused as the link goes down, before the break is counted:
      // the end tried at once fails too, and goes again, behind a start,
      // once the break is counted.
      {"refused before the break is counted", 3, true, false, {kStart, kFailed, kStart, kFailed}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cTaskInfo sender("BASIC_SCHD", 0, 60);
    cRecordingConnect narrow(100);
    g_pConnectInf.store(&narrow);
    narrow.breakAfter = c.breakAfter;
    narrow.queueDrains = c.drains;
    narrow.failFrom = c.failFrom;
    narrow.failTo = c.failTo;
    {
      std::unique_ptr<cSendHold> hold(c.held ? new cSendHold(&sender) : nullptr);
      send_trains_to(&sender, 2001, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr);
    }
    sender.Sleep(1);  // an idle pass: nothing more
    if (c.breakLater) {
      narrow.breakAfter = 0;
      sender.Sleep(1);
    }
    EXPECT_EQ(ControlKeys(narrow), c.keys);
  }
}

// BASIC_DB's answer and BASIC_SCHD's load from memory, to one terminal at
// once, of one console: the same data id and key, so the terminal could not
// tell their trains apart. Each transfer's pieces go together, the later
// one's after the first one's end.
TEST_F(BulkTransfer, TwoTasksTransfersToOneReceiverDoNotInterleave) {
  FillTrains();
  cTaskInfo other{"BASIC_DB", 0, 60};
  cRecordingConnect narrow(100);  // every train a send of its own
  g_pConnectInf.store(&narrow);
  constexpr int32_t kReceiver = 2001;
  cTransferPack first(&task, 1, &kReceiver), second(&other, 1, &kReceiver);
  ASSERT_TRUE(first.Begin("train", MsgTrainData::kTypeId, 3, 1, -1, -1, true));
  ASSERT_TRUE(second.Begin("train", MsgTrainData::kTypeId, 3, 1, -1, -1, true));
  cStoredTrainData msg;
  cTrainInfo* store = group.GetTrainInfo(3, 1);
  for (int32_t i = 0; i < 3; ++i) {
    for (auto [pack, base] : {std::pair{&first, 100}, std::pair{&second, 200}}) {
      ASSERT_EQ(msg.ReadAt(*store, i), 0);
      StampTransferItem(msg.stamp, 3, 1, base + i);
      ASSERT_EQ(pack->Append(msg), 0);
    }
  }
  ASSERT_EQ(first.Finish(3), 0);
  ASSERT_EQ(second.Finish(3), 0);
  // The trains' indexes, a start as -1 and an end as -2, as they went.
  std::vector<int32_t> order;
  for (const auto& m : narrow.Messages()) {
    if (IdOfMessage(m) == MsgHugeDataCtrl::kTypeId) {
      order.push_back(ControlOf(m).phase == MsgHugeDataCtrl::kBegin ? -1 : -2);
      continue;
    }
    auto train = std::make_unique<MsgTrainData>();
    ASSERT_TRUE(DecodeMessage(m, *train));
    order.push_back(train->stamp.index);
  }
  EXPECT_THAT(order, ElementsAre(-1, 100, 101, 102, -2, -1, 200, 201, 202, -2));
}

// The recording interface for senders on several threads.
class cLockedRecordingConnect : public cRecordingConnect {
 public:
  using cRecordingConnect::cRecordingConnect;
  int16_t SendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length, const void* data,
                  int32_t source) override {
    std::lock_guard guard(m_guard);
    return cRecordingConnect::SendRaw(task, count, entities, length, data, source);
  }

 private:
  std::mutex m_guard;
};

class BulkTransferConcurrency : public BulkTransfer {};

// Two tasks on threads of their own send transfers to one receiver at
// once: each arrives whole, its pieces together.
TEST_F(BulkTransferConcurrency, TransfersOfTwoThreadsToOneReceiverDoNotInterleave) {
  FillTrains();
  cLockedRecordingConnect narrow(100);  // every train a send of its own
  g_pConnectInf.store(&narrow);
  constexpr int kTransfers = 20;
  cTrainInfo* store = group.GetTrainInfo(3, 1);
  auto sendAll = [&](cTaskInfo* sender) {
    for (int i = 0; i < kTransfers; ++i) send_trains_to(sender, 2001, 3, 1, store, -1, -1, 0, nullptr);
    // What is still kept goes on the task's idle passes.
    while (cHeldSends::Of(*sender).HasWork()) sender->Sleep(1);
  };
  cTaskInfo schd{"BASIC_SCHD", 0, 60}, db{"BASIC_DB", 0, 60};
  std::thread first(sendAll, &schd), second(sendAll, &db);
  first.join();
  second.join();
  // Start, the three trains, end: each transfer in a run of its own.
  std::vector<uint16_t> ids;
  for (const auto& m : narrow.Messages()) ids.push_back(IdOfMessage(m));
  ASSERT_EQ(ids.size(), size_t(2 * kTransfers * 5));
  for (size_t at = 0; at < ids.size(); at += 5) {
    SCOPED_TRACE(at);
    EXPECT_THAT(std::vector<uint16_t>(ids.begin() + long(at), ids.begin() + long(at) + 5),
                ElementsAre(75, 429, 429, 429, 75));
  }
}

TEST_F(BulkTransfer, BlocksOutsideTheWindowStayBehind) {
  group.PrepareSlot(3, 1);
  cBlockDef block;
  schedule_test::makeBlock(block, 5, 1000, 2000);
  group.InsertBlock(3, block, 1);
  schedule_test::makeBlock(block, 6, 50000, 60000);
  group.InsertBlock(3, block, 1);
  ASSERT_EQ(send_blocks_to(&task, 2001, 3, 1, group.GetBlockInfo(3, 1), 0, 10000), 0);
  const auto messages = AllMessages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(ControlOf(messages[0]).data_id, 436);
  MsgSchdBlockData data;
  ASSERT_TRUE(DecodeMessage(messages[1], data));
  EXPECT_EQ(data.stamp.index, 5);
  EXPECT_EQ(data.stamp.stamp_entity, kOwnEntity);
  EXPECT_EQ(ControlOf(messages[2]).key, 1 << 16 | 3 << 8 | 1);
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:send block to elist count 1 schedule conid 3 schd_type 1 count 1"));
}

TEST_F(BulkTransfer, AListOfReceiversGetsEverySendAtOnce) {
  FillTrains(2);
  const int32_t receivers[] = {2001, 2002};
  cRecordingConnect narrow(100);
  g_pConnectInf.store(&narrow);
  ASSERT_EQ(send_trains(&task, 2, receivers, 3, 1, group.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
  ASSERT_EQ(narrow.sends.size(), 4u);  // the start, each train, the end
  for (const cRecordedSend& s : narrow.sends) EXPECT_THAT(s.entities, ElementsAre(2001, 2002));
}

// The station records of trains of 10 records at station 0x0104 between
// 1000 and 29800 (the ninth record's arrival).
TEST_F(BulkTransfer, StationRecordsOfEachTrainAtTheStation) {
  constexpr uint16_t kStation = 0x0104;
  cScheduleGroup tens(&task, 1, 64, 8, 64, 8, 10, 1, 2048, 256, 1);
  ASSERT_EQ(tens.GetState(), 0);
  tens.PrepareSlot(3, 1);
  cTrainTextDef train;
  struct Fill {
    int32_t index;
    std::vector<int> atStation;  // positions of the records at the station
  };
  const Fill fills[] = {
      {31, {2, 7, 9}},     // 9 lies after the window
      {32, {}},            // never there
      {33, {0, 1, 2, 3}},  // four visits: room for three
  };
  const std::string longText(300, 'y');
  for (const Fill& f : fills) {
    schedule_test::makeTrain(train, f.index, 10);
    for (int at : f.atStation) train.records[size_t(at)].station = kStation;
    train.SetRecordText(7, 1, "second of 7");
    train.SetRecordText(7, 2, longText.c_str());
    ASSERT_EQ(tens.InsertTrain(3, train, 1), 0);
  }
  ASSERT_EQ(send_train_records_to(&task, 2001, 3, 1, tens.GetTrainInfo(3, 1), 1000, 29800, 1, &kStation), 0);
  schedule_test::setTestLimits();

  const auto messages = AllMessages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(ControlOf(messages[0]).data_id, 441);
  const MsgHugeDataCtrl end = ControlOf(messages[3]);
  EXPECT_EQ(end.data_id, 441);
  EXPECT_EQ(end.key, 2 << 16 | 3 << 8 | 1);

  auto first = std::make_unique<MsgTrainRecordData>();
  ASSERT_TRUE(DecodeMessage(messages[1], *first));
  EXPECT_EQ(first->stamp.index, 31);
  EXPECT_EQ(first->stamp.stamp_entity, kOwnEntity);
  EXPECT_STREQ(first->train_info.train_id, "T31");
  ASSERT_EQ(first->record_count, 2);
  EXPECT_EQ(first->record_index[0], 2);
  EXPECT_EQ(first->record_index[1], 7);
  EXPECT_EQ(first->records[0].station, kStation);
  EXPECT_EQ(first->records[1].arrive_time, 1000 + 7 * 3600);
  EXPECT_STREQ(first->records[0].texts[0], "text 31/2");
  EXPECT_STREQ(first->records[0].texts[1], "");
  EXPECT_STREQ(first->records[1].texts[0], "text 31/7");
  EXPECT_STREQ(first->records[1].texts[1], "second of 7");
  EXPECT_EQ(std::string(first->records[1].texts[2]), std::string(255, 'y'));

  auto third = std::make_unique<MsgTrainRecordData>();
  ASSERT_TRUE(DecodeMessage(messages[2], *third));
  EXPECT_EQ(third->stamp.index, 33);
  ASSERT_EQ(third->record_count, 3);
  EXPECT_EQ(third->record_index[2], 2);
}

// A train whose message would pass what a head can say is left out with a
// line; the trains around it go, and the count is theirs.
TEST_F(BulkTransfer, ATrainTooLargeForAMessageIsLeftOut) {
  constexpr int32_t kRecordsEach = 100;
  cScheduleGroup big(&task, 1, 4 * kRecordsEach, 4, 4 * kRecordsEach, 4, kRecordsEach, 1, 2048, 256, 1);
  ASSERT_EQ(big.GetState(), 0);
  big.PrepareSlot(3, 1);
  const std::string longText(250, 'x');
  cTrainTextDef train;
  for (int32_t index : {21, 22, 23}) {
    const int records = index == 22 ? kRecordsEach : 2;
    schedule_test::makeTrain(train, index, records);
    if (index == 22)
      for (int r = 0; r < records; ++r)
        for (int t = 0; t < 3; ++t) train.SetRecordText(r, t, longText.c_str());
    ASSERT_EQ(big.InsertTrain(3, train, 1), 0);
  }
  connect.sends.clear();
  ASSERT_EQ(send_trains_to(&task, 2001, 3, 1, big.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
  EXPECT_THAT(TrainIndexes(), ElementsAre(21, 23));
  EXPECT_EQ(ControlOf(AllMessages().back()).getCount(), 2);
  auto loggedTooLong = [&] {
    int lines = 0;
    for (const std::string& line : log.Texts()) lines += line.find("send train t22 len ") != std::string::npos;
    return lines;
  };
  EXPECT_EQ(loggedTooLong(), 1);

  // The station records of every record of the train are as large.
  connect.sends.clear();
  ASSERT_EQ(send_train_records_to(&task, 2001, 3, 1, big.GetTrainInfo(3, 1), -1, -1, 0, nullptr), 0);
  std::vector<int32_t> indexes;
  for (const auto& m : connect.MessagesOf(MsgTrainRecordData::kTypeId)) {
    auto data = std::make_unique<MsgTrainRecordData>();
    ASSERT_TRUE(DecodeMessage(m, *data));
    indexes.push_back(data->stamp.index);
  }
  EXPECT_THAT(indexes, ElementsAre(21, 23));
  EXPECT_EQ(ControlOf(AllMessages().back()).getCount(), 2);
  EXPECT_EQ(loggedTooLong(), 2);
  schedule_test::setTestLimits();
}

}  // namespace
