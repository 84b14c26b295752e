// BASIC_DB's loads: a real private group and shared group, the text source
// over the example's files.
#include "app/basic_schd_db_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/db_basic_schedule.h"
#include "framework/task/lock.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/app/app_fixture.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using testing::Contains;
using testing::ElementsAre;

std::unique_ptr<MsgDataStyleReq2> Request(uint8_t conid, int32_t bits, int32_t begin = -1, int32_t end = -1) {
  auto request = std::make_unique<MsgDataStyleReq2>();
  request->count = 1;
  request->id[0] = conid;
  request->data_style[0] = bits;
  request->begin_time = begin;
  request->end_time = end;
  return request;
}

class DBAgent : public testing::Test {
 protected:
  explicit DBAgent(std::initializer_list<std::pair<const char*, const char*>> keys = {}) : app(keys) {}
  void SetUp() override {
    ASSERT_EQ(app.InitResult(), 0);
    shared = std::make_unique<cScheduleGroupLock>(&task, 8, 2, 1, 8192, 64, 64, 1, 2048, 256, 16);
    items = std::make_unique<cTgDBItem>(&task, "BASICITEM", 16, 65535);
    agent = std::make_unique<cBasicSchdDBAgent>(&task, 300, items.get(), shared.get());
    ASSERT_EQ(agent->Start(), 0);
  }
  void TearDown() override { agent->Stop(); }

  // The transfers sent: data id, schedule type and count of each end.
  std::vector<std::vector<uint32_t>> Ends() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& m : app.connect.MessagesOf(MsgHugeDataCtrl::kTypeId)) {
      const MsgHugeDataCtrl control = ControlOf(m);
      if (control.phase == 1) out.push_back({control.data_id, control.getSchdType(), control.getCount()});
    }
    return out;
  }

  cAppFixture app;
  cMsgTask task{"BASIC_DB", nullptr, nullptr};
  std::unique_ptr<cScheduleGroupLock> shared;
  std::unique_ptr<cTgDBItem> items;
  std::unique_ptr<cBasicSchdDBAgent> agent;
};

int32_t g_stateDuringCopy = -1;

// Ready once the start-up load is done, before any load of its own; busy
// while it copies.
TEST_F(DBAgent, ALoadReplacesTheSharedTrainsAndStreamsThem) {
  EXPECT_EQ(agent->GetSchedule()->GetSchdType(), 2);
  EXPECT_EQ(agent->GetSchedule()->GetState(), DB_STATE_READY);
  agent->SetCopyHook([](cBasicSchdDBAgent* a) { g_stateDuringCopy = a->GetSchedule()->GetState(); });
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), 0);
  EXPECT_EQ(g_stateDuringCopy, DB_STATE_BUSY);
  EXPECT_EQ(agent->GetSchedule()->GetState(), DB_STATE_READY);
  EXPECT_EQ(agent->GetSchedule()->GetSchdType(), 2);
  ASSERT_NE(shared->GetTrainInfo(3, 1), nullptr);
  EXPECT_EQ(shared->GetTrainInfo(3, 1)->GetCount(), 48);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 48)));
  EXPECT_EQ(app.connect.MessagesOf(MsgTrainData::kTypeId).size(), 48u);
  EXPECT_EQ(agent->GetPrivateGroup()->GetTrainInfo(3, 1), nullptr);  // cleared between requests
}

// The basic train bit with the previous block bit: the basic schedule's
// trains, then its (empty) blocks.
TEST_F(DBAgent, TheFirstTypeDecidesForBoth) {
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN | DATA_STYLE_PREV_BLOCK)), 0);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 48), ElementsAre(436, 1, 0)));
  EXPECT_EQ(agent->GetSchedule()->GetSchdType(), 2);
}

// A window chooses the trains of a files load as it does from memory.
TEST_F(DBAgent, TheWindowOfTheRequestApplies) {
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN, 8 * 3600, 9 * 3600)), 0);
  const auto ends = Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_GT(ends[0][2], 0u);
  EXPECT_LT(ends[0][2], 48u);
  EXPECT_EQ(shared->GetTrainInfo(3, 1)->GetCount(), 48);  // the copy is whole
}

// Files that cannot be read: the error end for each asked kind, twice in a
// row, the shared copy as it was, and an access that was not ready is
// still not.
TEST_F(DBAgent, AConsoleWithoutFilesGetsTheErrorEnd) {
  agent->GetSchedule()->SetState(DB_STATE_NOT_CONNECTED);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(agent->proc_msg(kTerminal, *Request(9, DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK)), -1);
    EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 0xFFFF), ElementsAre(436, 1, 0xFFFF)));
    app.connect.sends.clear();
  }
  EXPECT_EQ(shared->GetTrainInfo(9, 1), nullptr);
  EXPECT_NE(agent->GetSchedule()->GetState(), DB_STATE_READY);
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:load train of conid 9 schd_type 1 for e2001 err"));
}

// A console of more trains than a schedule of the shared group holds (64
// here): refused once its info file is counted, with the error end.
TEST_F(DBAgent, AConsoleOfMoreTrainsThanTheGroupHoldsGetsTheErrorEnd) {
  app.Run().Write("input/bsinfo05.txt", CountedInfoFile(65));
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(5, DATA_STYLE_BASIC_TRAIN)), -1);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 0xFFFF)));
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:Error get_train_count 65 above limit 64 file " +
                                        app.InputFile("bsinfo05.txt") + " con 5"));
}

// No slot in the private group (another schedule holds its one slot):
// the requester gets a start and the error end for each asked kind, the
// shared group is untouched; the failed load gives the slot back.
TEST_F(DBAgent, NoPrivateSlotGivesTheErrorEnd) {
  agent->GetSchedule()->SetState(DB_STATE_NOT_CONNECTED);
  ASSERT_EQ(agent->GetPrivateGroup()->PrepareSlot(4, 1), 0);
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK)), -1);
  std::vector<std::vector<uint32_t>> controls;
  for (const auto& m : app.connect.MessagesOf(MsgHugeDataCtrl::kTypeId)) {
    const MsgHugeDataCtrl control = ControlOf(m);
    controls.push_back({control.data_id, uint32_t(control.phase), uint32_t(control.key)});
  }
  constexpr uint32_t kKey = 3 << 8 | 1, kErrorEnd = 0xFFFFu << 16 | kKey;
  EXPECT_THAT(controls, ElementsAre(ElementsAre(429, 0, kKey), ElementsAre(429, 1, kErrorEnd),
                                    ElementsAre(436, 0, kKey), ElementsAre(436, 1, kErrorEnd)));
  for (const auto& send : app.connect.sends) EXPECT_THAT(send.entities, ElementsAre(kTerminal));
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:load schedule from db err conid 3 schd_type 1"));
  EXPECT_EQ(shared->GetTrainInfo(3, 1), nullptr);
  EXPECT_NE(agent->GetSchedule()->GetState(), DB_STATE_READY);
  EXPECT_EQ(agent->GetSchedule()->GetSchdType(), 2);

  app.connect.sends.clear();
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), 0);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 48)));
}

// A schedule file with a line that cannot be parsed: the error end, and
// the shared copy of the last good read stays.
TEST_F(DBAgent, AFileThatCannotBeParsedGetsTheErrorEnd) {
  ASSERT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), 0);
  std::string schedule = app.Run().Read("input/tntime03.txt");
  schedule.insert(schedule.find('\n') + 1, "A=1=2\n");
  app.Run().Write("input/tntime03.txt", schedule);
  app.connect.sends.clear();
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), -1);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 0xFFFF)));
  EXPECT_TRUE(app.connect.MessagesOf(MsgTrainData::kTypeId).empty());
  EXPECT_EQ(shared->GetTrainInfo(3, 1)->GetCount(), 48);
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:load train of conid 3 schd_type 1 for e2001 err"));
}

// The text source gives no block: a reload answers with the blocks the
// shared group keeps (made by edits), as later memory answers do, and
// leaves them there.
TEST_F(DBAgent, AReloadAnswersTheBlocksTheGroupKeeps) {
  cBlockDef block;
  schedule_test::makeBlock(block, 5, 3600, 7200);
  ASSERT_EQ(shared->PrepareSlot(3, 1), 0);
  ASSERT_EQ(shared->InsertBlock(3, block, 1), 0);
  schedule_test::makeBlock(block, 6, 0, 60);
  ASSERT_EQ(shared->PrepareSlot(3, 2), 0);
  ASSERT_EQ(shared->InsertBlock(3, block, 2), 0);  // another schedule's

  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK)), 0);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 48), ElementsAre(436, 1, 1)));
  const auto blocks = app.connect.MessagesOf(MsgSchdBlockData::kTypeId);
  ASSERT_EQ(blocks.size(), 1u);
  MsgSchdBlockData data;
  ASSERT_TRUE(DecodeMessage(blocks[0], data));
  EXPECT_EQ(data.stamp.index, 5);
  EXPECT_EQ(data.start_time, 3600);
  EXPECT_STREQ(data.text1, "B5");
  EXPECT_EQ(shared->GetBlockInfo(3, 1)->GetCount(), 1);
  EXPECT_EQ(agent->GetSchedule()->GetState(), DB_STATE_READY);

  // Blocks only, and a window that leaves the block out.
  app.connect.sends.clear();
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_BLOCK, 8000, 9000)), 0);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(436, 1, 0)));
}

// The group lock held elsewhere past the group's wait: the block answer
// is the error end, logged, and nothing of the group changes.
TEST_F(DBAgent, ABlockAnswerWaitsForTheGroupLock) {
  cBlockDef block;
  schedule_test::makeBlock(block, 5, 3600, 7200);
  ASSERT_EQ(shared->PrepareSlot(3, 1), 0);
  ASSERT_EQ(shared->InsertBlock(3, block, 1), 0);
  shared->SetLockWait(50);
  std::atomic<int> step{0};
  std::thread holder([&] {
    cExclusiveLockCtrl hold(nullptr, shared->GetLock());
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_BLOCK)), -1);
  step = 2;
  holder.join();
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(436, 1, 0xFFFF)));
  EXPECT_TRUE(app.connect.MessagesOf(MsgSchdBlockData::kTypeId).empty());
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:lock for send blockinfo of conid 3 schd_type 1 err timeout"));
  EXPECT_EQ(shared->GetBlockInfo(3, 1)->GetCount(), 1);
}

TEST_F(DBAgent, ScheduleNamesAreAnEmptyTransfer) {
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_SCHEDULE_NAME)), 0);
  const auto controls = app.connect.MessagesOf(MsgHugeDataCtrl::kTypeId);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(ControlOf(controls[0]).data_id, 184);
  EXPECT_EQ(ControlOf(controls[0]).key, 3 << 8);
  EXPECT_EQ(ControlOf(controls[1]).key, 3 << 8);
  EXPECT_EQ(ControlOf(controls[1]).phase, 1);
}

// A private group of 10 trains: the console's 48 do not fit.
class SmallPrivateGroup : public DBAgent {
 protected:
  SmallPrivateGroup() : DBAgent({{"TrainCount", "10"}}) {}
};

TEST_F(SmallPrivateGroup, ATrainThatDoesNotFitKeepsTheSharedCopy) {
  agent->GetSchedule()->SetState(DB_STATE_NOT_CONNECTED);
  cTrainTextDef train;
  train.Init();
  train.train_index = train.info.train_index = 777;
  train.info.rec_count = train.record_count = 1;
  shared->PrepareSlot(3, 1);
  ASSERT_EQ(shared->InsertTrain(3, train, 1), 0);
  EXPECT_EQ(agent->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), -1);
  EXPECT_THAT(Ends(), ElementsAre(ElementsAre(429, 1, 0xFFFF)));
  EXPECT_EQ(shared->GetTrainInfo(3, 1)->GetCount(), 1);
  bool logged = false;
  for (const std::string& line : app.log.Texts())
    logged = logged || line.find("load train into mem t") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_NE(agent->GetSchedule()->GetState(), DB_STATE_READY);
}

// A private group that memory cannot give fails the start, with the key
// that asks for the most of it named.
TEST(DBAgentStart, APrivateGroupMemoryCannotGiveNamesItsKey) {
  cAppFixture app({{"TrainCount", "2000000000"}});
  ASSERT_EQ(app.InitResult(), 0);
  cMsgTask task{"BASIC_DB", nullptr, nullptr};
  cScheduleGroupLock shared(&task, 8, 2, 1, 8192, 64, 64, 1, 2048, 256, 16);
  cTgDBItem items(&task, "BASICITEM", 16, 65535);
  cBasicSchdDBAgent agent(&task, 300, &items, &shared);
  EXPECT_EQ(agent.Start(), -1);
  agent.Stop();
  EXPECT_THAT(app.log.Texts(),
              Contains(testing::AllOf(
                  testing::StartsWith("[BASIC_DB]:config SCHD_GROUP-TrainCount: 2000000000 asks for "),
                  testing::EndsWith(" bytes of BASIC_DB's schedule group of one schedule, which could not be built"))));
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:create resource failed"));
}

// The echoes of the conversions and of the schedule setting, each to the
// requester alone.
TEST_F(DBAgent, ConversionsAndSettingsAreEchoed) {
  struct Case {
    int32_t flag;
    int32_t echo;
  };
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{5, 3}}) {
    app.connect.sends.clear();
    MsgConvertBasicSchd convert(7);
    convert.conid = 3;
    convert.flag = c.flag;
    EXPECT_EQ(agent->proc_msg(kTerminal, convert), 0);
    ASSERT_EQ(app.connect.sends.size(), 1u);
    EXPECT_THAT(app.connect.sends[0].entities, ElementsAre(kTerminal));
    MsgConvertBasicSchd echo;
    ASSERT_TRUE(DecodeMessage(app.connect.sends[0].messages.at(0), echo));
    EXPECT_EQ(echo.conid, 3);
    EXPECT_EQ(echo.flag, c.echo) << c.flag;
  }
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_DB]:recv invalid convert basic schedule flag 5 conid 3 from e2001"));

  for (const Case& c : {Case{0, 1}, Case{1, 2}}) {
    app.connect.sends.clear();
    MsgConvertBasicSchdNew convert;
    convert.conid = 3;
    convert.from_schd_type = 1;
    convert.to_schd_type = 2;
    convert.flag = c.flag;
    EXPECT_EQ(agent->proc_msg(kTerminal, convert), 0);
    MsgConvertBasicSchdNew echo;
    ASSERT_TRUE(DecodeMessage(app.connect.sends.at(0).messages.at(0), echo));
    EXPECT_EQ(echo.from_schd_type, 1);
    EXPECT_EQ(echo.to_schd_type, 2);
    EXPECT_EQ(echo.flag, c.echo) << c.flag;
  }

  app.connect.sends.clear();
  MsgBasicScheduleSet set;
  set.conid = 3;
  set.schd_type = 2;
  set.int2 = 5;
  std::snprintf(set.name, sizeof set.name, "summer");
  EXPECT_EQ(agent->proc_msg(kTerminal, set), 0);
  MsgBasicScheduleSet echo;
  ASSERT_TRUE(DecodeMessage(app.connect.sends.at(0).messages.at(0), echo));
  EXPECT_EQ(echo.result, 0);
  EXPECT_EQ(echo.int2, 5);
  EXPECT_STREQ(echo.name, "summer");
}

}  // namespace
