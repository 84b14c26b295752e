/*
 * Checks cTgDBAgent, which takes queued edits of trains and blocks from a cTgDBItem table and
 * executes them through its database access object. Here that object is a cRecordingDB, so a test
 * queues items, calls OnTimer once per pass and compares the recorded calls, the log lines and
 * what is left in the table. The first tests drive the agent by hand on a manual clock. The last
 * ones let a real task run it, and there the order of shutdown and destruction matters.
 */
#include "schedule/db_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/msg_task.h"
#include "framework/task/queue.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/eventually.h"
#include "tests/framework/test_item.h"
#include "tests/schedule/db_edits.h"
#include "tests/schedule/db_test_env.h"

namespace {

using namespace schedule_test;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

class cTestInit : public cTgDBInit {
 public:
  explicit cTestInit(cTaskInfo* owner, int16_t result) : cTgDBInit(owner), m_nResult(result) {}
  // Keeps the access object as it stands at the time of the call, so a test can tell that the
  // agent had passed it on before loading.
  int16_t Load() override {
    seen = m_pDBAccess;
    return m_nResult;
  }
  cDBTg* seen = nullptr;

 private:
  int16_t m_nResult;
};

// The agent with a recording access object (or none) and a loader (or
// none).
class cTestAgent : public cTgDBAgent {
 public:
  cTestAgent(cMsgTask* task, cTgDBItem* items, bool withAccess = true, cTgDBInit* loader = nullptr,
             int32_t checkItvl = 300)
      : cTgDBAgent(task, nullptr, checkItvl, items) {
    // The access object is handed to the agent and not deleted here. The loader stays with the
    // caller: the tests declare it before the agent, so that it outlives it.
    if (withAccess) SetDBAccess(new cRecordingDB(task));
    SetDBInit(loader);
  }
  // The cast is unchecked and holds only for an agent built with withAccess true.
  cRecordingDB& DB() { return static_cast<cRecordingDB&>(*GetDBAccess()); }
};

struct DBAgentFixture : testing::Test {
  // An insert of a train of console conid with train number `number`.
  void QueueInsert(int32_t index, const char* number, uint8_t conid = 3) {
    cTrainTextDef train;
    makeEditTrain(train, index, 2);
    snprintf(train.info.train_id, sizeof train.info.train_id, "%s", number);
    MsgTrainAdd add;
    wholeTrainEdit(add, train, conid);
    ASSERT_EQ(items.AddInsertTrain(&task, index, add, train), 0);
    // A second between inserts gives the items different times, which is what makes oldest first a
    // testable order.
    clock.AdvanceSeconds(1);
  }
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> found;
    // The 11 characters cut off are "[BASIC_DB]:", so the strings returned still begin with the
    // prefix asked for.
    for (const std::string& line : log.Texts())
      if (line.rfind("[BASIC_DB]:" + prefix, 0) == 0) found.push_back(line.substr(11));
    return found;
  }

  // Written as a member so that the limits are set before the table and the agent below are
  // constructed. It has to stay first.
  const bool limits = (setTestLimits(), true);
  cCapturedLog log;
  cManualClock clock{kNow};
  cScopedClock useClock{clock};
  cMsgTask task{"BASIC_DB", nullptr, nullptr};
  cTgDBItem items{&task, "BASICITEM", 8};
  cTestAgent agent{&task, &items};
};

TEST_F(DBAgentFixture, IntervalsAndStart) {
  EXPECT_EQ(cTestAgent(&task, &items, true, nullptr, 20).GetCheckItvl(), 60);
  EXPECT_EQ(cTestAgent(&task, &items, true, nullptr, 61).GetCheckItvl(), 61);

  cTestInit loader(&task, 0);
  cTestAgent started(&task, &items, true, &loader);
  EXPECT_EQ(started.GetTimerInterval(), -1);
  // Naming the base class gets past the override, which gives -1. The base interval is 30 while
  // the database is not ready, -1 while the agent is busy, and the check interval of 300 when it
  // is idle.
  EXPECT_EQ(started.cDBAgent::GetTimerInterval(), 30);  // not connected
  EXPECT_EQ(started.IsDBReady(), 0);
  ASSERT_EQ(started.Start(), 0);
  EXPECT_EQ(loader.seen, started.GetDBAccess());
  EXPECT_EQ(started.DB().tableNamesSet, 1);
  EXPECT_THAT(Lines("no database"), ElementsAre("no database connect version!!!"));
  started.GetDBAccess()->SetState(DB_STATE_READY);
  EXPECT_EQ(started.IsDBReady(), -1);
  EXPECT_EQ(started.cDBAgent::GetTimerInterval(), -1);  // busy from the start
  started.SetIdle();
  EXPECT_EQ(started.cDBAgent::GetTimerInterval(), 300);
  EXPECT_EQ(started.Stop(), 0);
}

TEST_F(DBAgentFixture, StartFailures) {
  struct Case {
    const char* what;
    bool withAccess;
    int16_t loadResult;
    const char* line;
  };
  const Case cases[] = {
      {"no access object", false, 0, "create resource failed"},
      {"a loader that fails", true, -1, "load data from db failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cTestInit loader(&task, c.loadResult);
    cTestAgent failing(&task, &items, c.withAccess, &loader);
    EXPECT_EQ(failing.Start(), -1);
    EXPECT_EQ(log.Texts().back(), std::string("[BASIC_DB]:") + c.line);
    EXPECT_EQ(failing.IsDBReady(), 0);
  }

  // InitDB failing.
  class cNoConnect : public cRecordingDB {
   public:
    using cRecordingDB::cRecordingDB;
    int16_t InitDB() override { return -1; }
  };
  // cTestAgent would install a plain cRecordingDB, so the failing InitDB needs an agent class of
  // its own.
  class cUnconnectedAgent : public cTgDBAgent {
   public:
    cUnconnectedAgent(cMsgTask* task, cTgDBItem* items) : cTgDBAgent(task, nullptr, 300, items) {
      SetDBAccess(new cNoConnect(task));
    }
  } unconnected(&task, &items);
  EXPECT_EQ(unconnected.Start(), -1);
  EXPECT_EQ(log.Texts().back(), "[BASIC_DB]:connect to db failed");
}

TEST_F(DBAgentFixture, AnEmptyTableChecksTheLink) {
  cAlarmServerConfig config;
  cRecordingConnectInf sent;
  ASSERT_EQ(agent.Start(), 0);
  EXPECT_EQ(agent.OnTimer(int32_t(kNow)), -1);  // no timetable
  EXPECT_FALSE(agent.IsBusy());
  EXPECT_EQ(agent.OnTimer(int32_t(kNow)), -1);
  EXPECT_THAT(sent.Alarms(),
              ElementsAre(SentAlarm{1004, 1, 1, 20003, int32_t(kNow), "pontar BASIC_DB connect to database"}));
  EXPECT_EQ(agent.GetDBAccess()->GetLinkStatus().GetStatus(), 3);
}

TEST_F(DBAgentFixture, ItemsOldestFirstOnePerPass) {
  ASSERT_EQ(agent.Start(), 0);
  QueueInsert(102, "K2");  // the oldest
  QueueInsert(101, "K1");
  QueueInsert(103, "K3");
  // OnTimer returns 0 after a pass that took an item and -1 when the table had none. The agent
  // therefore stays busy after the third item and turns idle only in the fourth pass.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(agent.OnTimer(int32_t(kNow)), 0) << pass;
  EXPECT_TRUE(agent.IsBusy());
  EXPECT_EQ(agent.OnTimer(int32_t(kNow)), -1);
  EXPECT_FALSE(agent.IsBusy());
  EXPECT_EQ(items.GetCount(), 0);
  // A DBCall holds the operation, the console, the index, the number of records or engines (-1
  // where the call has none) and the flag argument. The order follows the times of queueing, 102
  // first, not the indexes.
  EXPECT_THAT(agent.DB().Calls(), ElementsAre(DBCall{"InsertTrain", 3, 102, 2, 0}, DBCall{"InsertTrain", 3, 101, 2, 0},
                                              DBCall{"InsertTrain", 3, 103, 2, 0}));
  EXPECT_THAT(Lines("insert"), ElementsAre("insert conid 3 t102 K2 into db", "insert conid 3 t101 K1 into db",
                                           "insert conid 3 t103 K3 into db"));
}

TEST_F(DBAgentFixture, EveryKindOfItem) {
  ASSERT_EQ(agent.Start(), 0);
  cTrainTextDef train;
  // Train 7 gets 3 records and 2 engines, E7-0 and E7-1; the numbers 3 and 2 come back in the
  // expected calls.
  makeEditTrain(train, 7, 3, 2);
  cBlockDef block;
  makeBlock(block, 9, 1000, 2000);
  MsgTrainDelete del;
  MsgTrainUpdate update;
  MsgTrainUpdateInfo info;
  MsgTrainUpdateEngine engines;
  MsgTrainUpdateRecord records;
  MsgSchdBlockAdd blockAdd;
  MsgSchdBlockDelete blockDelete;
  MsgSchdBlockUpdate blockUpdate;
  // The edits carry different console numbers, 1 to 9, so an expected call shows that the console
  // was taken from the stamp of the right message.
  wholeTrainEdit(del, train, 1);
  wholeTrainEdit(update, train, 2);
  trainInfoEdit(info, train, 4);
  engineEdit(engines, train, 5);
  recordEdit(records, train, 6);
  blockEdit(blockAdd, block, 7);
  blockEdit(blockDelete, block, 8);
  blockEdit(blockUpdate, block, 9);

  struct Case {
    const char* what;
    // Queueing is deferred to the loop, so an item enters the table only after the one before it
    // has left. Several cases edit the same train 7 and would otherwise meet in the table.
    std::function<int16_t()> add;
    DBCall call;   // name empty: nothing executed
    std::string line;
  };
  cTaskInfo* t = &task;
  const Case cases[] = {
      {"delete", [&] { return items.AddDeleteTrain(t, 7, del, train); }, {"DeleteTrain", 1, 7, 3, 0},
       "delete conid 1 t7 from db"},
      {"whole update", [&] { return items.AddUpdateTrain(t, 7, update, train); }, {"UpdateTrain", 2, 7, 3, 0},
       "update conid 2 whole t7 K7 from db"},
      {"header", [&] { return items.AddUpdateTrainInfo(t, 7, info, train); }, {"UpdateTrainInfo", 4, 7, -1, 0},
       "update conid 4 traininfo t7 from db"},
      {"engines", [&] { return items.AddUpdateEngineInfo(t, 7, engines, train); },
       {"UpdateEngineInfo", 5, 7, 2, 0}, "update conid 5 engineinfo t7 from db"},
      {"records", [&] { return items.AddUpdateTrainRecord(t, 7, records, -1, train); },
       {"UpdateTrainRecord", 6, 7, 3, -1}, "update conid 6 record t7 from db"},
      {"some records", [&] { return items.AddUpdateTrainRecord(t, 7, records, 0, train); },
       {"UpdateTrainRecord", 6, 7, 3, 0}, "update conid 6 t7 into db"},
      {"block insert", [&] { return items.AddInsertBlock(t, 9, blockAdd, block); }, {"InsertBlock", 7, 9, -1, 0},
       "insert conid 7 block b9 into db"},
      {"block delete", [&] { return items.AddDeleteBlock(t, 9, blockDelete, block); }, {"DeleteBlock", 8, 9, -1, 0},
       "delete conid 8 block b9 into db"},
      {"block update", [&] { return items.AddUpdateBlock(t, 9, blockUpdate, 1, block); },
       {"UpdateBlock", 9, 9, -1, -1}, "update conid 9 block b9 into db"},
      {"partial block update", [&] { return items.AddUpdateBlock(t, 9, blockUpdate, 0, block); },
       {"UpdateBlock", 9, 9, -1, 0}, "update conid 9 block b9 into db"},
      {"a partial update of a header", [&] {
         // The table accepts this pair, but the agent has no operation for it: the item is removed
         // with no call and no log line of its own to compare.
         return items.AddMsgItem(t, "update traininfo", DB_DATA_TRAIN_INFO, DB_OPER_PARTIAL, 7, train, info);
       },
       {}, ""},
      {"an update of data type 15", [&] {
         return items.AddMsgItem(t, "update", 15, DB_OPER_UPDATE, 7, train, update);
       },
       {}, ""},
      {"an insert of a header", [&] {
         return items.AddMsgItem(t, "insert", DB_DATA_TRAIN_INFO, DB_OPER_INSERT, 7, train, info);
       },
       {}, "convert train item insert err"},
      {"data type 7", [&] { return items.AddItem(t, TestItem(7, 5, 2, "x")); }, {}, "get unkown lang data type 7"},
      {"a block item that does not convert", [&] {
         // The message is a train update under a block's data type, so the conversion fails and
         // UpdateBlock or InsertBlock is not reached.
         return items.AddMsgItem(t, "insert", DB_DATA_BLOCK, DB_OPER_INSERT, 9, block, update);
       },
       {}, "convert lang into block err"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t calls = agent.DB().Calls().size();
    ASSERT_EQ(c.add(), 0);
    EXPECT_EQ(agent.OnTimer(int32_t(kNow)), 0);
    EXPECT_EQ(items.GetCount(), 0);
    const std::vector<DBCall> after = agent.DB().Calls();
    if (c.call.name.empty()) {
      EXPECT_EQ(after.size(), calls);
    } else {
      ASSERT_EQ(after.size(), calls + 1);
      EXPECT_EQ(after.back(), c.call);
    }
    if (!c.line.empty()) {
      EXPECT_EQ(log.Texts().back(), "[BASIC_DB]:" + c.line);
    }
  }
  // The engines themselves reach the access layer.
  EXPECT_THAT(agent.DB().Texts(), Contains("E7-1"));
}

TEST_F(DBAgentFixture, AFailingCallIsTriedDBTryCountTimes) {
  ASSERT_EQ(agent.Start(), 0);
  agent.DB().result = -1;
  QueueInsert(101, "K1");
  // The item is still there before passes 0, 1 and 2, and gone after the third failure: it is then
  // given up, not kept for later. A failed pass returns 0 like a successful one.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(items.GetCount(), 1) << pass;
    EXPECT_EQ(agent.OnTimer(int32_t(kNow)), 0);
  }
  EXPECT_EQ(items.GetCount(), 0);
  EXPECT_EQ(agent.DB().Calls().size(), 3u);
  EXPECT_THAT(Lines("insert t101"), ElementsAre("insert t101 K1 into db err", "insert t101 K1 into db err",
                                                "insert t101 K1 into db err"));
}

TEST_F(DBAgentFixture, ItemsThatChangeWhileTheyAreExecuted) {
  ASSERT_EQ(agent.Start(), 0);
  cTrainTextDef train;
  makeEditTrain(train, 101, 2);
  MsgTrainUpdate update;
  wholeTrainEdit(update, train, 3);
  {
    SCOPED_TRACE("merged meanwhile: executed again with the new content");
    QueueInsert(101, "K1");
    // The hook runs inside the access call, when the agent has already read the item. The clock
    // moves on first, so that the merged edit is later than the insert being executed.
    agent.DB().during = [&] {
      clock.AdvanceSeconds(1);
      ASSERT_EQ(items.AddUpdateTrain(&task, 101, update, train), 0);
    };
    EXPECT_EQ(agent.OnTimer(int32_t(kNow)), 0);
    EXPECT_EQ(items.GetCount(), 1);
    // The insert has already reached the database, so the second pass must execute an update;
    // another insert would repeat the train.
    EXPECT_EQ(agent.OnTimer(int32_t(kNow)), 0);
    EXPECT_EQ(items.GetCount(), 0);
    EXPECT_THAT(agent.DB().Calls(),
                ElementsAre(DBCall{"InsertTrain", 3, 101, 2, 0}, DBCall{"UpdateTrain", 3, 101, 2, 0}));
  }
  {
    SCOPED_TRACE("cancelled meanwhile by a delete");
    QueueInsert(102, "K2");
    MsgTrainDelete del;
    wholeTrainEdit(del, train, 3);
    // The delete removes the queued item while its insert is being executed. When the agent then
    // wants to mark the item as done it finds none, which is the log line expected below.
    agent.DB().during = [&] {
      ASSERT_EQ(items.AddDeleteTrain(&task, 102, del, train), 0);
    };
    EXPECT_EQ(agent.OnTimer(int32_t(kNow)), 0);
    EXPECT_EQ(items.GetCount(), 0);
    EXPECT_EQ(log.Texts().back(), "[BASIC_DB]:set db proc err rs 0 data_type 11 oper_type 0");
  }
}

// ------------------------------------------------------------ on a real task

struct DBAgentConcurrency : DBAgentFixture {
  DBAgentConcurrency() { g_nShutdown.store(0); }
  // The task's thread uses the table and the agent, which are destroyed right after this body, so
  // it must be stopped and joined here. The shutdown flag is global and is cleared again for the
  // next test.
  ~DBAgentConcurrency() override {
    OsShutdown();
    runner->Join(5000);
    g_nShutdown.store(0);
  }
  // An insert of train `index` of console conid, from the test's thread.
  void AddInsert(int32_t index, uint8_t conid) {
    cTrainTextDef train;
    makeEditTrain(train, index, 2);
    MsgTrainAdd add;
    wholeTrainEdit(add, train, conid);
    ASSERT_EQ(shared.AddInsertTrain(&main, index, add, train), 0);
  }

  cTaskInfo main{"BASIC", 0, 60};
  cQueue queue{&main, "BS_QUEUE", cQueue::kAnyLength, 65536, 64};
  // Declared before the table and the agent, which hold its pointer, and so destroyed after them.
  std::unique_ptr<cMsgTask> runner{new cMsgTask("BASIC_DB", &queue, nullptr)};
  cTgDBItem shared{runner.get(), "BASICITEM", 64};
  cTestAgent processor{runner.get(), &shared};
};

TEST_F(DBAgentConcurrency, TheTableDrainsWithoutSleepsBetweenItems) {
  // The twenty items are in the table before the task starts, so the agent has work from its first
  // pass.
  for (int32_t index = 1; index <= 20; ++index) AddInsert(index, 3);
  runner->SetProcessor(&processor);
  ASSERT_EQ(runner->Start(&main), 0);
  // Both conditions are needed: a call is recorded while the item is still in the table, so the
  // count of calls alone could be reached too early.
  ASSERT_TRUE(Eventually([&] { return processor.DB().Calls().size() == 20 && shared.GetCount() == 0; }));
  // Every sleep of the task moves the manual clock: none came between the
  // items.
  const std::vector<int64_t> times = processor.DB().Times();
  EXPECT_EQ(std::count(times.begin(), times.end(), times.front()), 20);
  EXPECT_EQ(processor.DB().Calls().front().index, 1);

  // Items added while the agent runs are executed as well.
  for (int32_t index = 21; index <= 60; ++index) AddInsert(index, 4);
  ASSERT_TRUE(Eventually([&] { return processor.DB().Calls().size() == 60 && shared.GetCount() == 0; }));
  EXPECT_EQ(processor.DB().Calls().back().conid, 4);
}

TEST_F(DBAgentConcurrency, AStartThatFailsEndsTheTask) {
  cTestInit loader(runner.get(), -1);
  cTestAgent failing(runner.get(), &shared, true, &loader);
  runner->SetProcessor(&failing);
  EXPECT_EQ(runner->Start(&main), -1);
  // The join must come before the end of the test body, because the task's thread may still use
  // the local agent and loader until then.
  EXPECT_EQ(runner->Join(5000), 0);
  EXPECT_EQ(runner->GetStatus(), TASK_DEAD);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:load data from db failed"));
}

}  // namespace
