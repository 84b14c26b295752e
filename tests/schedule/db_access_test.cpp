/*
 * Checks the database access object cDBTg through a thin subclass that counts its connects and can
 * make them fail. The tests follow the state word, the link status, the alarms raised on connect
 * and close, the base operations, and the recovery from database error codes. The fixture runs on
 * a manual clock, so alarm times and waits are compared exactly; the test with a waiting thread
 * uses the real clock instead.
 */
#include "schedule/db_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/clock.h"
#include "framework/process/watch_objects.h"
#include "framework/process/watcher.h"
#include "framework/task/msg_task.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"
#include "tests/schedule/db_test_env.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// An access object whose connect can be made to fail, counting its calls.
class cTestDB : public cDBTg {
 public:
  explicit cTestDB(cTaskInfo* owner) : cDBTg(owner, kNoConsole) {}
  void SetTableName() override {}
  // The call is counted before the failure is decided, so failed tries count too. A failing try
  // returns -1 without reaching cDBTg::Connect and so raises no connect alarm.
  int16_t Connect() override {
    ++connects;
    return connectFails ? -1 : cDBTg::Connect();
  }
  int16_t Disconnect() override {
    ++disconnects;
    return cDBTg::Disconnect();
  }

  bool connectFails = false;
  int connects = 0;
  int disconnects = 0;
};

// The limits are set after the members exist, which is early enough because the tests build their
// access objects later, in the test body.
struct DBAccessFixture : testing::Test {
  DBAccessFixture() { setTestLimits(); }

  cCapturedLog log;
  cManualClock clock{kNow};
  cScopedClock useClock{clock};
  cTaskInfo task{"BASIC_DB", 0, 60};
};

TEST_F(DBAccessFixture, AFreshObject) {
  cAlarmServerConfig config;
  cRecordingConnectInf sent;
  cTestDB db(&task);
  // Yes and no are -1 and 0 here: IsReady gives 0 now and -1 once the state is DB_STATE_READY.
  EXPECT_EQ(db.IsReady(), 0);
  EXPECT_EQ(db.IsDisconnected(), 0);
  EXPECT_EQ(db.GetState(), DB_STATE_NOT_CONNECTED);
  EXPECT_EQ(db.GetLinkStatus().GetStatus(), 0);
  EXPECT_STREQ(db.GetLinkStatus().GetName(), "BASIC_DB_DBLink");
  EXPECT_EQ(db.GetConId(), 255);
  EXPECT_EQ(db.GetMinTryTimes(), 3);
  EXPECT_EQ(db.GetMaxTryTimes(), 10);
  EXPECT_EQ(db.GetConnection(), nullptr);
  // Without a watcher the object works on, unwatched.
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:register db linkstatus err"));
  EXPECT_THAT(sent.Alarms(), IsEmpty());

  db.SetState(DB_STATE_READY);
  EXPECT_EQ(db.IsReady(), -1);
  EXPECT_EQ(db.IsDisconnected(), -1);
  // ChangeState is a compare and set. With the state at ready, a change from busy is refused and
  // leaves it alone, so the change from ready that follows still succeeds.
  EXPECT_FALSE(db.ChangeState(DB_STATE_BUSY, DB_STATE_NOT_CONNECTED));
  EXPECT_TRUE(db.ChangeState(DB_STATE_READY, DB_STATE_BUSY));
  EXPECT_EQ(db.IsReady(), 0);
}

// BASIC_SCHD waits for BASIC_DB's copy to end: the change to ready ends
// the wait then, not at its bound (here a minute of the real clock).
TEST(DBAccessConcurrency, AWaitForReadinessEndsWhenTheStateTurnsReady) {
  cCapturedLog log;
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cTestDB db(&task);
  db.SetState(DB_STATE_BUSY);
  constexpr int32_t kBoundMs = 60000;
  std::atomic<bool> ready{false};
  const auto start = std::chrono::steady_clock::now();
  // The main thread spins until the waiter has registered. Otherwise the state could turn ready
  // before WaitReady is entered, and the test would pass without a wait being woken.
  std::thread waiter([&] { ready = db.WaitReady(&task, kBoundMs); });
  while (!db.HasReadyWaiter()) std::this_thread::yield();
  EXPECT_TRUE(db.ChangeState(DB_STATE_BUSY, DB_STATE_READY));
  waiter.join();
  EXPECT_TRUE(ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
  EXPECT_FALSE(db.HasReadyWaiter());
}

// A started watcher whose table of link objects a test can read.
class cLinkTableWatcher : public cWatcher {
 public:
  using cWatcher::cWatcher;
  // The lock covers only the copying. The pointers still belong to m_links, so they are good just
  // as long as the watcher keeps those entries.
  std::vector<cCommStatusWatcher*> Links() {
    std::lock_guard<std::mutex> hold(m_tablesLock);
    std::vector<cCommStatusWatcher*> links;
    for (auto& link : m_links) links.push_back(link.get());
    return links;
  }
};

TEST_F(DBAccessFixture, TheLinkStatusIsWatchedWhenAWatcherRuns) {
  cMsgTask watcherTask{"Watcher", nullptr, nullptr};
  cLinkTableWatcher watcher{&watcherTask, nullptr, "SVR_BASIC", "basic"};
  // The watcher has to run before the access object is built, since construction is when the link
  // gets registered; in the other order the register error would be logged.
  ASSERT_EQ(watcher.Start(), 0);
  {
    cTestDB db(&task);
    EXPECT_THAT(log.Texts(), Not(Contains("[BASIC_DB]:register db linkstatus err")));
    const std::vector<cCommStatusWatcher*> links = watcher.Links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_STREQ(links[0]->GetName(), "BASIC_DB_DBLink");
    // The watcher sees the object's own record: closed, then logged in
    // after the first check.
    ASSERT_NE(links[0]->GetChanged(), nullptr);
    // Reading a change uses it up: the first call returned the record, the second finds nothing
    // new until Check alters the status.
    EXPECT_EQ(links[0]->GetChanged(), nullptr);
    db.Check();
    const cLinkStatus* changed = links[0]->GetChanged();
    ASSERT_EQ(changed, &db.GetLinkStatus());
    EXPECT_EQ(changed->GetStatus(), cLinkStatus::kLoggedIn);
  }
  watcher.Stop();
}

TEST_F(DBAccessFixture, TheFirstCheckConnectsAndSendsTheAlarm) {
  cAlarmServerConfig config;
  ASSERT_EQ(config.AlarmEntity(), 1004);
  cRecordingConnectInf sent;
  cTestDB db(&task);
  // The pass that makes the connection returns -1; the next one finds the link up, returns 0 and
  // sends nothing more.
  EXPECT_EQ(db.Check(), -1);
  EXPECT_EQ(db.GetLinkStatus().GetStatus(), 3);
  EXPECT_THAT(sent.Alarms(),
              ElementsAre(SentAlarm{1004, 1, 1, 20003, int32_t(kNow), "pontar BASIC_DB connect to database"}));
  EXPECT_EQ(db.Check(), 0);
  EXPECT_EQ(sent.Alarms().size(), 1u);
  // The state word is not the link's.
  EXPECT_EQ(db.GetState(), DB_STATE_NOT_CONNECTED);
}

// Before the process's link has logged in, an alarm would be refused: it
// waits, with the time of its event, for the first check after the login.
TEST_F(DBAccessFixture, AnAlarmWaitsForTheLinkToLogIn) {
  cAlarmServerConfig config;
  cRecordingConnectInf sent;
  sent.loggedIn = false;
  cTestDB db(&task);
  EXPECT_EQ(db.Check(), -1);
  EXPECT_EQ(db.GetLinkStatus().GetStatus(), 3);
  EXPECT_TRUE(db.HasKeptAlarms());
  // Ten seconds pass in two steps before the alarm goes out, yet it must carry kNow, the time of
  // the connect, and not kNow + 10.
  clock.AdvanceSeconds(5);
  EXPECT_EQ(db.Check(), 0);
  EXPECT_THAT(sent.Alarms(), IsEmpty());

  sent.loggedIn = true;
  clock.AdvanceSeconds(5);
  EXPECT_EQ(db.Check(), 0);
  EXPECT_THAT(sent.Alarms(),
              ElementsAre(SentAlarm{1004, 1, 1, 20003, int32_t(kNow), "pontar BASIC_DB connect to database"}));
  EXPECT_FALSE(db.HasKeptAlarms());
  EXPECT_EQ(db.Check(), 0);
  EXPECT_EQ(sent.Alarms().size(), 1u);

  // Alarms kept while the link is down again go in their order, the
  // oldest dropped beyond the sixteen kept.
  sent.loggedIn = false;
  // Nine rounds give 18 alarms, a close and a connect each. The oldest two fall out of the sixteen
  // kept, and with the one sent earlier the total is 1 + 16 = 17.
  for (int i = 0; i < 9; ++i) {
    db.Disconnect();
    db.Connect();
  }
  sent.loggedIn = true;
  db.Check();
  const std::vector<SentAlarm> alarms = sent.Alarms();
  ASSERT_EQ(alarms.size(), 17u);
  // As a whole pair was dropped, the kept alarms still begin with a close: odd places hold 20004,
  // even ones 20003. Place 0 is the connect sent earlier.
  for (size_t i = 1; i < alarms.size(); ++i) EXPECT_EQ(alarms[i].code, i % 2 == 1 ? 20004 : 20003) << i;
}

TEST_F(DBAccessFixture, WithoutAnAlarmServerNothingIsSent) {
  cAlarmServerConfig config(false);
  ASSERT_EQ(config.AlarmEntity(), 0);
  cRecordingConnectInf sent;
  cTestDB db(&task);
  EXPECT_EQ(db.Check(), -1);
  EXPECT_EQ(db.GetLinkStatus().GetStatus(), 3);
  EXPECT_THAT(sent.Alarms(), IsEmpty());
}

TEST_F(DBAccessFixture, InitAndTheOperationsOfThisForm) {
  cTestDB db(&task);
  EXPECT_EQ(db.InitDB(), 0);
  const cDBConnection* connection = db.GetConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->GetOwner(), &task);
  // A second InitDB keeps the same connection object but logs its line again, hence the count of 2
  // below.
  EXPECT_EQ(db.InitDB(), 0);
  EXPECT_EQ(db.GetConnection(), connection);
  const std::vector<std::string> lines = log.Texts();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[BASIC_DB]:no database connect version!!!"), 2);

  uint8_t conids[128] = {7};
  int16_t count = 128;
  EXPECT_EQ(db.ReadConids(count, conids, 0), 0);
  EXPECT_EQ(count, 0);

  cTrainTextDef train;
  cBlockDef block;
  makeTrain(train, 5, 2);
  EngineRecord engine;
  for (uint8_t conid : {0, 3, 255}) {
    for (uint8_t type : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(conid) + " " + std::to_string(type));
      db.SetConId(conid);
      db.SetSchdType(type);
      EXPECT_EQ(db.GetConId(), conid);
      EXPECT_EQ(db.GetSchdType(), type);
      // The base loaders have nothing, whatever the window.
      EXPECT_EQ(db.cDBTg::DBLoadTrain(-1, -1, train, 0), 1);
      // The loaders answer 1 where the other operations answer 0. Naming cDBTg pins the base
      // version, whatever a subclass overrides.
      EXPECT_EQ(db.cDBTg::DBLoadTrain(2026031101, 2026031102, train, 0), 1);
      EXPECT_EQ(db.cDBTg::DBLoadBlock(-1, -1, block, 0), 1);
      EXPECT_EQ(db.InsertTrain(train), 0);
      EXPECT_EQ(db.DeleteTrain(train), 0);
      EXPECT_EQ(db.UpdateTrain(train), 0);
      EXPECT_EQ(db.UpdateTrainInfo(5, train), 0);
      EXPECT_EQ(db.UpdateEngineInfo(5, 1, &engine), 0);
      EXPECT_EQ(db.UpdateTrainRecord(5, train, -1), 0);
      EXPECT_EQ(db.UpdateTrainRecord(5, train, 0), 0);
      EXPECT_EQ(db.InsertBlock(block), 0);
      EXPECT_EQ(db.DeleteBlock(block), 0);
      EXPECT_EQ(db.UpdateBlock(block, -1), 0);
      EXPECT_EQ(db.UpdateBlock(block, 0), 0);
    }
  }
  // Starting from 9 shows that the call itself writes the 0.
  int16_t rows = 9;
  EXPECT_EQ(db.QueryCount("BASIC_TRAIN_INFO", rows, ""), 0);
  EXPECT_EQ(rows, 0);
  rows = 9;
  EXPECT_EQ(db.QueryList("BASIC_TRAIN_INFO", "", 4, rows, nullptr), 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(db.Execute("", 0, 0), 0);
  EXPECT_STREQ(db.GetTrainInfoTableName(), "");
  EXPECT_STREQ(db.GetBlockEleTableName(), "");
}

TEST_F(DBAccessFixture, Recover) {
  cAlarmServerConfig config;
  cRecordingConnectInf sent;
  const SentAlarm closed{1004, 1, 1, 20004, int32_t(kNow), "pontar BASIC_DB close connect to database"};
  const SentAlarm connected{1004, 1, 1, 20003, int32_t(kNow), "pontar BASIC_DB connect to database"};
  {
    SCOPED_TRACE("a code that no reconnect mends");
    cTestDB db(&task);
    db.SetState(DB_STATE_READY);
    const size_t lines = log.Texts().size();
    // For such a code Recover only resets the state: the link is not closed, so there is no alarm,
    // and nothing is logged.
    EXPECT_EQ(db.Recover(-1), -1);
    EXPECT_EQ(db.GetState(), DB_STATE_NOT_CONNECTED);
    EXPECT_EQ(db.disconnects, 0);
    EXPECT_THAT(sent.Alarms(), IsEmpty());
    EXPECT_EQ(log.Texts().size(), lines);
  }
  {
    SCOPED_TRACE("-12154: no tries");
    cTestDB db(&task);
    EXPECT_EQ(db.Recover(-12154), -1);
    EXPECT_EQ(db.GetState(), DB_STATE_NOT_CONNECTED);
    EXPECT_EQ(db.connects, 0);
    EXPECT_THAT(sent.Alarms(), ElementsAre(closed));
    EXPECT_EQ(log.Texts().back(), "[BASIC_DB]:get unrecoveried database code, so quit");
    // The clock has not moved, so giving up on this code involves no wait.
    EXPECT_EQ(clock.NowMilliseconds(), kNow * 1000);
  }
  {
    SCOPED_TRACE("-1017: a reconnect");
    // A recorder of its own starts empty, so the close alarm of the block before does not count
    // here.
    cRecordingConnectInf again;
    cTestDB db(&task);
    EXPECT_EQ(db.Recover(-1017), 0);
    EXPECT_EQ(db.GetState(), DB_STATE_READY);
    EXPECT_EQ(db.GetLinkStatus().GetStatus(), 3);
    EXPECT_THAT(again.Alarms(), ElementsAre(closed, connected));
    EXPECT_EQ(log.Texts().back(), "[BASIC_DB]:recovery by reconnect database");
  }
  {
    SCOPED_TRACE("-10545 with a connect that fails: DBMinTryTimes tries, 15 s after each");
    cRecordingConnectInf again;
    cTestDB db(&task);
    db.connectFails = true;
    EXPECT_EQ(db.Recover(-10545), -1);
    EXPECT_EQ(db.connects, 3);
    // The wait follows the last try as well: 3 tries of 15 s put the clock at kNow + 45. The
    // heartbeat reads the same second, so the long wait does not make the task look dead.
    EXPECT_EQ(clock.NowMilliseconds(), kNow * 1000 + 3 * 15000);
    EXPECT_EQ(task.GetHeartbeat(), int32_t(kNow + 45));
    EXPECT_THAT(again.Alarms(), ElementsAre(closed));
    EXPECT_EQ(log.Texts().back(), "[BASIC_DB]:get unrecoveried database code, so quit");
    EXPECT_EQ(db.GetState(), DB_STATE_NOT_CONNECTED);
  }
  // These codes get the larger number of tries, 10 where -10545 got 3.
  for (int32_t code : {-1012, -3113, -3114, -3135}) {
    cRecordingConnectInf again;
    cTestDB db(&task);
    db.connectFails = true;
    EXPECT_EQ(db.Recover(code), -1);
    EXPECT_EQ(db.connects, 10) << code;  // DBMaxTryTimes
  }
}

}  // namespace
