// The database agent: the message processor of a database task.
//
// It owns the task's database access object, connects it when the task
// starts, runs the initial loader, checks the database link while it has
// nothing else to do, and drains the database item table one item per idle
// pass: the oldest item goes back into a train or block definition, the
// matching operation of the access layer runs on the console of the item's
// stamp, and the result goes back to the table, which then removes the item
// or keeps it for another pass. cDBAgent carries the connection side,
// cTgDBAgent the train and block items and the initial loader; the
// application's agent supplies the access object and the loader.
//
// The timer interval of cTgDBAgent is -1, so its task calls OnTimer on
// every pass that found its queue empty; a pass that took an item returns 0
// and the next one follows at once. Messages on the queue always come
// before the next item.
//
// Everything runs on the task's thread; IsDBReady is asked from another
// task's thread and reads the access object's state word.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/msg_processor.h"
#include "schedule/db_access.h"
#include "schedule/db_item.h"

class cMsgTask;
class cQueue;

// The initial loader of a database task, run once by the agent's Start
// with the agent's access object.
class cTgDBInit {
 public:
  explicit cTgDBInit(cTaskInfo* owner) : m_pOwner(owner) {}
  virtual ~cTgDBInit() = default;
  cTgDBInit(const cTgDBInit&) = delete;
  cTgDBInit& operator=(const cTgDBInit&) = delete;

  // 0, or -1 when the load failed.
  virtual int16_t Load() = 0;
  void SetDBAccess(cDBTg* access) { m_pDBAccess = access; }

 protected:
  cTaskInfo* m_pOwner;
  cDBTg* m_pDBAccess = nullptr;
};

class cDBAgent : public cMsgProcessor {
 public:
  static constexpr int32_t kMinCheckItvl = 60;
  // The check interval while the link is not up.
  static constexpr int32_t kUnconnectedCheckItvl = 30;

  // A check interval of 60 or less becomes 60.
  cDBAgent(cMsgTask* task, cQueue* outputQueue, int32_t checkItvl);
  // Deletes the access object.
  ~cDBAgent() override;

  // InitDB of the access object: 0, or -1 with "create resource failed"
  // (no access object) or "connect to db failed".
  int16_t Start() override;
  // Checks the database link, then runs the daily timetable: its result.
  int16_t OnTimer(int32_t now) override;
  // 30 while the access object is not connected, -1 while busy, else the
  // check interval.
  int32_t GetTimerInterval() override;

  // IsReady of the access object (-1 yes), 0 without one.
  int16_t IsDBReady() const { return m_pDBAccess ? m_pDBAccess->IsReady() : 0; }
  // Waits on task for at most ms, ending as soon as the access object is
  // ready (cDBAccessIntern::WaitReady); without one, sleeps the ms.
  void WaitDBReady(cTaskInfo* task, int32_t ms) const;
  // The busy flag: -1 busy, 0 idle.
  void SetBusy() { m_nBusy = -1; }
  void SetIdle() { m_nBusy = 0; }
  bool IsBusy() const { return m_nBusy == -1; }
  int32_t GetCheckItvl() const { return m_nCheckItvl; }
  cDBTg* GetDBAccess() const { return m_pDBAccess.get(); }

 protected:
  // Takes the access object over; the derived agent's constructor sets it.
  void SetDBAccess(cDBTg* access) { m_pDBAccess.reset(access); }

 private:
  int32_t m_nCheckItvl;
  std::unique_ptr<cDBTg> m_pDBAccess;
  int16_t m_nBusy = -1;
};

class cTgDBAgent : public cDBAgent {
 public:
  // The item table is shared, not owned.
  cTgDBAgent(cMsgTask* task, cQueue* outputQueue, int32_t checkItvl, cTgDBItem* items);
  ~cTgDBAgent() override;

  // cDBAgent's start, then the scratch definitions, the access object's
  // table names and the initial loader: 0, or -1 ("load data from db
  // failed" when the loader fails).
  int16_t Start() override;
  // Forgets the loader and frees the scratch definitions.
  int16_t Stop() override;
  // One pass: one item executed (0), or, when there is none, the link
  // check of an idle agent.
  int16_t OnTimer(int32_t now) override;
  // Always -1: a timer call at every idle pass.
  int32_t GetTimerInterval() override { return kEveryIdlePoll; }

 protected:
  // The loader that Start runs; not owned.
  void SetDBInit(cTgDBInit* loader) { m_pDBInit = loader; }

 private:
  // The result of executing a train or block item.
  int16_t ExecuteTrainItem(const cItemData& item);
  int16_t ExecuteBlockItem(const cItemData& item);

  cTgDBItem* m_pItems;
  cTgDBInit* m_pDBInit = nullptr;
  // Made by Start, reused for every item.
  std::unique_ptr<cTrainTextDef> m_pTrain;
  std::unique_ptr<cBlockDef> m_pBlock;
  std::unique_ptr<cItemData> m_pItem;
};
