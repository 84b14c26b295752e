// The database access layer: the one door through which the schedule model
// and the application reach the schedule database.
//
// Three levels, each deriving from the one before. cDBAccessIntern keeps the
// state word, the retry counts of Recover and the connection object, and
// offers connect, disconnect and check. cDBAccess adds the link status that
// the watcher reports ("<task>_DBLink") and the connect and close alarms
// (20003, 20004) to the alarm server. cDBTg adds the schedule selected (a
// console and a schedule type), the seven table names, the train and block
// operations of the database agent, and the loaders through which trains
// and blocks are read back.
//
// This form of the system stores nothing: every database operation succeeds
// at once without effect, the loaders of cDBTg have nothing to give, and
// ReadConids lists no console. The application's table object derives from
// cDBTg and loads its trains from the text schedule source.
//
// The loader contract (DBLoadTrain, DBLoadBlock): select the schedule with
// SetConId and SetSchdType, then call the loader again and again with a
// fresh definition and close flag 0: 0 is one train or block written into
// the definition, 1 the end of the sequence, -1 an error that also ends it.
// Begin and end bound what is read (-1 and -1: everything). A caller that
// stops before 1 or -1 calls once more with close flag 1.
//
// An access object is used on the thread of the task that owns it. Two
// values are read from other threads without a lock: the state word (by
// the task that decides whether a reload may go to the database task) and
// the link status (by the watcher).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/link/link_status.h"
#include "framework/os/os_layer.h"
#include "schedule/block_def.h"
#include "schedule/schedule_records.h"
#include "schedule/train_def.h"

class cTaskInfo;

// The state word of an access object. It starts as not connected; the
// task that owns the object makes it ready once it can serve (the
// database task of this form at the end of its start).
enum DBState : int32_t {
  DB_STATE_READY = 0,
  DB_STATE_BUSY = 2,  // while fresh data is copied into the shared group
  DB_STATE_NOT_CONNECTED = 3,
};

// The connection to the database; in this form it holds only its task.
class cDBConnection {
 public:
  explicit cDBConnection(cTaskInfo* owner) : m_pOwner(owner) {}
  cTaskInfo* GetOwner() const { return m_pOwner; }

 private:
  cTaskInfo* m_pOwner;
};

class cDBAccessIntern {
 public:
  static constexpr int32_t kRecoverWaitMs = 15000;

  // The retry counts of Recover; their low 16 bits are used.
  cDBAccessIntern(cTaskInfo* owner, int32_t minTryTimes, int32_t maxTryTimes);

  virtual int16_t Connect() { return 0; }
  virtual int16_t Disconnect() { return 0; }
  // Deletes the connection object and disconnects, without an alarm.
  virtual ~cDBAccessIntern();
  virtual int16_t Check() { return 0; }

  cDBAccessIntern(const cDBAccessIntern&) = delete;
  cDBAccessIntern& operator=(const cDBAccessIntern&) = delete;

  // Logs "no database connect version!!!" and makes the connection object
  // when there is none; the values are not used in this form. 0.
  int16_t Init(const char* dbName, const char* userName, const char* password, const char* host, int32_t port);
  // The answer to a failed database operation with that error code: the
  // state goes to not connected; a code that a reconnect may mend
  // disconnects and tries Connect, waiting 15000 ms on the owner task after
  // each failed try: 0 when one succeeds (state ready), -1 when all fail or
  // the code is not one of those.
  int16_t Recover(int32_t code);
  // -1 (yes) when the state word is ready, else 0.
  int16_t IsReady() const { return GetState() == DB_STATE_READY ? -1 : 0; }
  // 0 when the state word is not connected, else -1.
  int16_t IsDisconnected() const { return GetState() == DB_STATE_NOT_CONNECTED ? 0 : -1; }

  int32_t GetState() const { return m_nState.load(); }
  void SetState(int32_t state);
  // Sets the state to `to` only while it is `from`: true when it did.
  bool ChangeState(int32_t from, int32_t to);
  // Waits on task, for at most ms, until the state word is ready (a change
  // to ready ends the wait at once): true when it is. One thread waits at a
  // time, the one that asks IsReady from outside the owner.
  bool WaitReady(cTaskInfo* task, int32_t ms);
  bool HasReadyWaiter() const { return m_readyWaiter.HasWaiter(); }

  cTaskInfo* GetOwner() const { return m_pOwner; }
  const cDBConnection* GetConnection() const { return m_pConnection.get(); }
  int16_t GetMinTryTimes() const { return m_nMinTryTimes; }
  int16_t GetMaxTryTimes() const { return m_nMaxTryTimes; }

 protected:
  cTaskInfo* m_pOwner;

 private:
  friend class cDBReadyWait;

  std::atomic<int32_t> m_nState{DB_STATE_NOT_CONNECTED};
  cWaiterSlot m_readyWaiter;  // of WaitReady's thread
  int16_t m_nMinTryTimes;
  int16_t m_nMaxTryTimes;
  std::unique_ptr<cDBConnection> m_pConnection;
};

class cDBAccess : public cDBAccessIntern {
 public:
  static constexpr uint16_t kConnectAlarm = 20003;
  static constexpr uint16_t kCloseAlarm = 20004;

  // The retry counts from the database configuration (3 and 10 without
  // one); the link status "<task>_DBLink" registered with the watcher, or
  // "register db linkstatus err" and no watch.
  explicit cDBAccess(cTaskInfo* owner);

  // Init with the database values of the configuration. Virtual so that a
  // test access object can fail it; this form's cannot fail.
  virtual int16_t InitDB();
  // The base's connect, then the link status 3 and the alarm 20003.
  int16_t Connect() override;
  // The link status 0 and the alarm 20004, then the base's disconnect.
  int16_t Disconnect() override;
  // First sends the alarms kept for link 0 once it is logged in; then
  // connects while the link status is 0, and fails (-1) whatever the
  // connect gave; else the base's check.
  int16_t Check() override;

  const cLinkStatus& GetLinkStatus() const { return m_linkStatus; }
  // True while alarms wait for link 0 to log in.
  bool HasKeptAlarms() const { return !m_keptAlarms.empty(); }

 private:
  // At most this many alarms wait for link 0; a further one drops the
  // oldest.
  static constexpr size_t kMaxKeptAlarms = 16;
  // An alarm as SendAlarm was asked for it: its code, the time of its
  // event and what follows the task's name in its text.
  struct KeptAlarm {
    uint16_t code;
    int32_t time;
    const char* what;
  };

  // "pontar <task> <what>" as an alarm of that code to the alarm server,
  // when the configuration names one. While the connection interface's
  // link is not logged in (at start it logs in after the tasks have
  // started), or alarms wait already, the alarm is kept for Check instead;
  // the send's result is not looked at.
  void SendAlarm(uint16_t code, const char* what);
  void SendAlarmNow(const KeptAlarm& alarm);

  cLinkStatus m_linkStatus;
  std::vector<KeptAlarm> m_keptAlarms;  // oldest first
};

class cDBTg : public cDBAccess {
 public:
  static constexpr uint8_t kNoConsole = 255;
  static constexpr int kTableNameSize = 64;

  cDBTg(cTaskInfo* owner, uint8_t conid);

  void SetConId(uint8_t conid) { m_nConId = conid; }
  void SetSchdType(uint8_t schdType) { m_nSchdType = schdType; }
  uint8_t GetConId() const { return m_nConId; }
  uint8_t GetSchdType() const { return m_nSchdType; }

  // Nothing calls these three; each sets its count to 0 and returns 0.
  virtual int16_t QueryCount(const char* table, int16_t& count, const char* condition);
  virtual int16_t QueryList(const char* table, const char* condition, int32_t capacity, int16_t& count,
                            void* rows);
  virtual int16_t Execute(const char* statement, int32_t length, int32_t flags);
  virtual const char* GetTrainInfoTableName();
  virtual const char* GetEngineInfoTableName();
  virtual const char* GetAbsStopTableName();
  virtual const char* GetTrainTextTableName();
  virtual const char* GetScheduleTableName();
  virtual const char* GetBlockTableName();
  virtual const char* GetBlockEleTableName();
  // Called once by the database agent at its start.
  virtual void SetTableName() = 0;
  // The loaders of the contract at the top; these have nothing: 1.
  virtual int16_t DBLoadTrain(int32_t begin, int32_t end, cTrainTextDef& train, int16_t closeFlag);
  virtual int16_t DBLoadBlock(int32_t begin, int32_t end, cBlockDef& block, int16_t closeFlag);

  // The train and block operations, on the console and schedule type
  // selected; 0 in this form. whole is -1 for an update, 0 for a partial
  // one.
  virtual int16_t InsertTrain(const cTrainTextDef& train);
  virtual int16_t DeleteTrain(const cTrainTextDef& train);
  virtual int16_t UpdateTrain(const cTrainTextDef& train);
  virtual int16_t UpdateTrainInfo(int32_t trainIndex, const cTrainTextDef& train);
  virtual int16_t UpdateEngineInfo(int32_t trainIndex, uint16_t count, const EngineRecord* engines);
  virtual int16_t UpdateTrainRecord(int32_t trainIndex, const cTrainTextDef& train, int16_t whole);
  virtual int16_t InsertBlock(const cBlockDef& block);
  virtual int16_t DeleteBlock(const cBlockDef& block);
  virtual int16_t UpdateBlock(const cBlockDef& block, int16_t whole);

  // The distinct consoles that have a schedule of the selected type, at
  // most count (in: the array's capacity, out: the consoles written): none
  // in this form, 0. Virtual for a table object that lists its own.
  virtual int16_t ReadConids(int16_t& count, uint8_t* conids, int32_t flag);

 protected:
  // The names in the order of their getters.
  char m_szTableNames[7][kTableNameSize] = {};

 private:
  uint8_t m_nConId;
  uint8_t m_nSchdType = 0;
};
