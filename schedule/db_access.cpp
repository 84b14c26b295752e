/*
 * Runs the life of a database link with no database behind it: connect, check and recovery move a
 * state word and a link status and raise alarms, while reads come back empty and writes succeed at
 * once. Recover calls Connect and Disconnect virtually, so a reconnect through cDBAccess also
 * changes the link status and raises its alarms. Connect alone does not make the state word ready;
 * Recover does, or a caller of SetState or ChangeState.
 */
#include "schedule/db_access.h"

#include <new>
#include <string>

#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/process/watch_objects.h"
#include "framework/process/watcher.h"
#include "framework/task/config.h"
#include "framework/task/task.h"
#include "framework/task/time_utils.h"
#include "message/msg_alarm.h"
#include "schedule/db_config.h"

namespace {

constexpr const char* kProcessName = "pontar";

// How many reconnects a database error code is worth; -1 for a code that a
// reconnect does not mend.
int32_t TriesFor(int32_t code, int16_t minTries, int16_t maxTries) {
  // With counts of 3 and 10, code -3113 gives 10 tries, -10545 gives 3 and -12154 gives 0. Both 0
  // and -1 make Recover fail, but with 0 it disconnects first.
  switch (code) {
    case -1017:  // invalid login
    case -1012:  // not logged on
    case -3113:  // end of file on the channel
    case -3114:  // not connected
    case -3135:  // connection lost
      return maxTries;
    case -10545:
      return minTries;
    case -12154:  // the service name does not resolve: nothing to retry
      return 0;
    default:
      return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------- cDBAccessIntern

// WaitReady's wait, the sleeper: signalled once the state word is ready,
// or shutdown is asked for. The wakers are SetState and ChangeState, which
// ring the slot after a change to ready.
class cDBReadyWait : public cWaitable {
 public:
  explicit cDBReadyWait(cDBAccessIntern& access) : m_access(access) {}
  bool IsSignalled() override { return m_access.GetState() == DB_STATE_READY || OsIsShutdown() != 0; }
  bool Block(int32_t ms) override { return m_access.m_readyWaiter.Wait(*this, ms); }

 private:
  cDBAccessIntern& m_access;
};

void cDBAccessIntern::SetState(int32_t state) {
  // The store comes before the ring, because a woken sleeper tests the word again and must find
  // the new value.
  m_nState.store(state);
  if (state == DB_STATE_READY) m_readyWaiter.Ring();
}

bool cDBAccessIntern::ChangeState(int32_t from, int32_t to) {
  // Compare and exchange are one atomic step, so a state set by another thread in the meantime is
  // not overwritten: a change from busy to ready fails once the word says not connected.
  if (!m_nState.compare_exchange_strong(from, to)) return false;
  if (to == DB_STATE_READY) m_readyWaiter.Ring();
  return true;
}

bool cDBAccessIntern::WaitReady(cTaskInfo* task, int32_t ms) {
  cDBReadyWait wait(*this);
  if (wait.IsSignalled()) return GetState() == DB_STATE_READY;
  // The wait can also end by timeout or shutdown, so the answer comes from the state word and not
  // from the wait.
  task->WaitFor(ms, wait);
  return GetState() == DB_STATE_READY;
}

cDBAccessIntern::cDBAccessIntern(cTaskInfo* owner, int32_t minTryTimes, int32_t maxTryTimes)
    : m_pOwner(owner), m_nMinTryTimes(int16_t(minTryTimes)), m_nMaxTryTimes(int16_t(maxTryTimes)) {}

cDBAccessIntern::~cDBAccessIntern() {
  m_pConnection.reset();
  // The derived parts, link status and kept alarms included, are already destroyed here, so the
  // call names this class's own Disconnect.
  cDBAccessIntern::Disconnect();
}

int16_t cDBAccessIntern::Init(const char* dbName, const char* userName, const char* password, const char* host,
                              int32_t port) {
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "no database connect version!!!");
  if (!m_pConnection) m_pConnection.reset(new (std::nothrow) cDBConnection(m_pOwner));
  return 0;
}

int16_t cDBAccessIntern::Recover(int32_t code) {
  // The state leaves ready before anything else, so other threads that ask IsReady see it during
  // the retries; it stays not connected if Recover fails.
  SetState(DB_STATE_NOT_CONNECTED);
  const int32_t tries = TriesFor(code, m_nMinTryTimes, m_nMaxTryTimes);
  if (tries < 0) return -1;
  Disconnect();
  // The wait follows each failed try, the last one too: 10 failed tries at 15000 ms hold the owner
  // task for about 150 seconds, 3 tries for about 45.
  for (int32_t i = 0; i < tries; ++i) {
    if (Connect() == 0) {
      LogThrough(m_pOwner, LOG_LEVEL_ERROR, "recovery by reconnect database");
      SetState(DB_STATE_READY);
      return 0;
    }
    if (m_pOwner)
      m_pOwner->Sleep(kRecoverWaitMs);
    else
      GetClock().SleepMs(kRecoverWaitMs);
  }
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "get unrecoveried database code, so quit");
  return -1;
}

// ---------------------------------------------------------------- cDBAccess

namespace {

int32_t ConfiguredTries(bool minimum) {
  if (cDBConfig* config = g_pDBConfig.load())
    return minimum ? config->GetDBMinTryTimes() : config->GetDBMaxTryTimes();
  return minimum ? cDBConfigData::kDefaultMinTryTimes : cDBConfigData::kDefaultMaxTryTimes;
}

// Hands the link status to the process's watcher, which reports it to the
// maintenance system: 0, or -1 when it is not watched (no watcher started,
// or its table refused the object). The watcher reads the status from its
// own thread until it ends, so an access object outlives the watcher's
// walks: the process joins its watcher before it releases its tasks.
int16_t RegisterLinkStatus(cLinkStatus& status) {
  cWatcher* watcher = g_pWatcher.load();
  if (!watcher) return -1;
  auto* object = new (std::nothrow) cCommStatusWatcher(&status);
  if (!object) return -1;
  return watcher->Register(object);
}

std::string LinkName(cTaskInfo* owner) {
  // A missing owner or name gives just "_DBLink", since a std::string must not be built from a
  // null pointer.
  const char* task = owner && owner->GetName().GetStr() ? owner->GetName().GetStr() : "";
  return std::string(task) + "_DBLink";
}

}  // namespace

cDBAccess::cDBAccess(cTaskInfo* owner)
    : cDBAccessIntern(owner, ConfiguredTries(true), ConfiguredTries(false)), m_linkStatus(LinkName(owner).c_str()) {
  if (RegisterLinkStatus(m_linkStatus) != 0) LogThrough(m_pOwner, LOG_LEVEL_ERROR, "register db linkstatus err");
}

int16_t cDBAccess::InitDB() {
  cDBConfig* config = g_pDBConfig.load();
  if (!config) return Init(nullptr, nullptr, nullptr, nullptr, 0);
  return Init(config->GetDBName(), config->GetDBUserName(), config->GetDBPwd(), config->GetDBHost(),
              config->GetDBPort());
}

void cDBAccess::SendAlarm(uint16_t code, const char* what) {
  cConfig* config = g_pConfig.load();
  cConnectInf* connection = g_pConnectInf.load();
  // Without an alarm entity or a connection interface the alarm is dropped, not kept.
  if (!config || config->GetAlarmEntity() == 0 || !connection) return;
  // The time is taken now, so an alarm sent later still carries the moment of its event. Only the
  // pointer to the text is kept, so the text must outlive the wait; Connect and Disconnect pass
  // literals.
  const KeptAlarm alarm{code, int32_t(GetCurTime()), what};
  // While older alarms wait, a new one joins them even if the link is logged in, which keeps the
  // alarms in the order of their events.
  if (m_keptAlarms.empty() && connection->IsLoggedIn()) {
    SendAlarmNow(alarm);
    return;
  }
  if (m_keptAlarms.size() == kMaxKeptAlarms) m_keptAlarms.erase(m_keptAlarms.begin());
  m_keptAlarms.push_back(alarm);
}

void cDBAccess::SendAlarmNow(const KeptAlarm& kept) {
  MsgAlarm alarm;
  alarm.kind = MsgAlarm::kAlarm;
  alarm.level = 1;
  alarm.code = kept.code;
  alarm.time = kept.time;
  const char* task = m_pOwner && m_pOwner->GetName().GetStr() ? m_pOwner->GetName().GetStr() : "";
  alarm.setText((std::string(kProcessName) + " " + task + kept.what).c_str());
  // Both are read again because Check may send a kept alarm long after SendAlarm looked at them.
  cConfig* config = g_pConfig.load();
  cConnectInf* connection = g_pConnectInf.load();
  const int32_t alarmEntity = config ? config->GetAlarmEntity() : 0;
  if (alarmEntity != 0 && connection) cOrderedSends(*connection).SendMsgTo(m_pOwner, alarmEntity, alarm);
}

int16_t cDBAccess::Connect() {
  if (cDBAccessIntern::Connect() == -1) return -1;
  m_linkStatus.SetStatus(cLinkStatus::kLoggedIn);
  SendAlarm(kConnectAlarm, " connect to database");
  return 0;
}

int16_t cDBAccess::Disconnect() {
  m_linkStatus.SetStatus(cLinkStatus::kBroken);
  SendAlarm(kCloseAlarm, " close connect to database");
  return cDBAccessIntern::Disconnect();
}

int16_t cDBAccess::Check() {
  if (!m_keptAlarms.empty()) {
    cConnectInf* connection = g_pConnectInf.load();
    if (connection && connection->IsLoggedIn()) {
      // SendAlarmNow does not touch the list, so the loop can walk it and clear it afterwards.
      // Sending these before the Connect below lets the connect alarm go out after them.
      for (const KeptAlarm& alarm : m_keptAlarms) SendAlarmNow(alarm);
      m_keptAlarms.clear();
    }
  }
  if (m_linkStatus.GetStatus() != cLinkStatus::kBroken) return cDBAccessIntern::Check();
  // A successful connect ends the broken status, so this call still gives -1 and the next one
  // reaches the base check.
  Connect();
  return -1;
}

// ---------------------------------------------------------------- cDBTg

cDBTg::cDBTg(cTaskInfo* owner, uint8_t conid) : cDBAccess(owner), m_nConId(conid) {}

int16_t cDBTg::QueryCount(const char* table, int16_t& count, const char* condition) {
  count = 0;
  return 0;
}

int16_t cDBTg::QueryList(const char* table, const char* condition, int32_t capacity, int16_t& count, void* rows) {
  count = 0;
  return 0;
}

int16_t cDBTg::Execute(const char* statement, int32_t length, int32_t flags) { return 0; }

// The names are empty until a derived class writes them, and the pointers lead into this object,
// so they last only as long as it does.
const char* cDBTg::GetTrainInfoTableName() { return m_szTableNames[0]; }
const char* cDBTg::GetEngineInfoTableName() { return m_szTableNames[1]; }
const char* cDBTg::GetAbsStopTableName() { return m_szTableNames[2]; }
const char* cDBTg::GetTrainTextTableName() { return m_szTableNames[3]; }
const char* cDBTg::GetScheduleTableName() { return m_szTableNames[4]; }
const char* cDBTg::GetBlockTableName() { return m_szTableNames[5]; }
const char* cDBTg::GetBlockEleTableName() { return m_szTableNames[6]; }

// The 1 ends a loader sequence at its first call, with the definition left untouched.
int16_t cDBTg::DBLoadTrain(int32_t begin, int32_t end, cTrainTextDef& train, int16_t closeFlag) { return 1; }
int16_t cDBTg::DBLoadBlock(int32_t begin, int32_t end, cBlockDef& block, int16_t closeFlag) { return 1; }

// The 0 of these operations makes cTgDBAgent report the item as executed.
int16_t cDBTg::InsertTrain(const cTrainTextDef& train) { return 0; }
int16_t cDBTg::DeleteTrain(const cTrainTextDef& train) { return 0; }
int16_t cDBTg::UpdateTrain(const cTrainTextDef& train) { return 0; }
int16_t cDBTg::UpdateTrainInfo(int32_t trainIndex, const cTrainTextDef& train) { return 0; }
int16_t cDBTg::UpdateEngineInfo(int32_t trainIndex, uint16_t count, const EngineRecord* engines) { return 0; }
int16_t cDBTg::UpdateTrainRecord(int32_t trainIndex, const cTrainTextDef& train, int16_t whole) { return 0; }
int16_t cDBTg::InsertBlock(const cBlockDef& block) { return 0; }
int16_t cDBTg::DeleteBlock(const cBlockDef& block) { return 0; }
int16_t cDBTg::UpdateBlock(const cBlockDef& block, int16_t whole) { return 0; }

int16_t cDBTg::ReadConids(int16_t& count, uint8_t* conids, int32_t flag) {
  count = 0;
  return 0;
}
