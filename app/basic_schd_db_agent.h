// The processor of BASIC_DB: loads one schedule at a time from the text
// source into a private one-slot group, replaces the shared copy with it
// and streams it to the requester; answers schedule-name requests; and,
// as the database agent it derives from, applies the edit items.
//
// BASIC_DB is ready for reloads once its start-up load is done, and busy
// while it copies a load into the shared group and streams it.
//
// A load that cannot be completed (the files cannot be read, no slot in
// the private group, a train that does not fit it) answers the requester
// all the same: a start and an end whose count part is 0xFFFF, for the
// trains and, when they were asked, for the blocks. The shared copy and
// the state word then stay as they were.
//
// The loads apply the request's time window, as an answer from memory
// does, so that one request gets one answer whichever way it is served.
#pragma once

#include <cstdint>
#include <memory>

#include "schedule/db_agent.h"

class cBsTgDBInit;
class cDBAccessIntern;
class cDBBasicSchedule;
class cScheduleGroup;
class cScheduleGroupLock;
class MsgBasicScheduleSet;
class MsgConvertBasicSchd;
class MsgConvertBasicSchdNew;
class MsgDataStyleReq2;

// Marks an access object busy for its life: DB_STATE_BUSY at construction,
// DB_STATE_READY at the end when it is still busy.
class cDBBusyMark {
 public:
  explicit cDBBusyMark(cDBAccessIntern* access);
  ~cDBBusyMark();
  cDBBusyMark(const cDBBusyMark&) = delete;
  cDBBusyMark& operator=(const cDBBusyMark&) = delete;

 private:
  cDBAccessIntern* m_pMarked;
};

// The scope BASIC_DB holds while it copies into the shared group and
// streams the result.
class cDBBusyGuard : public cDBBusyMark {
 public:
  explicit cDBBusyGuard(cDBAccessIntern* access) : cDBBusyMark(access), m_pAccess(access) {}
  cDBAccessIntern* GetAccess() const { return m_pAccess; }

 private:
  cDBAccessIntern* m_pAccess;
};

class cBasicSchdDBAgent : public cTgDBAgent {
 public:
  // The group is shared, not owned; the access object is the text source.
  cBasicSchdDBAgent(cMsgTask* task, int32_t checkItvl, cTgDBItem* items, cScheduleGroupLock* sharedGroup);
  ~cBasicSchdDBAgent() override;

  void set_my_msg() override;
  // The agent's start with the start-up load, then the private group
  // ("create resource failed"), schedule type 2 selected, and the access
  // object ready: 0 or -1.
  int16_t Start() override;
  int16_t Stop() override;
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;

  // A load (or schedule-name request) decided on entry 0: 0, or -1 when
  // the load could not be completed.
  int16_t proc_msg(int32_t sourceEntity, const MsgDataStyleReq2& request);
  int16_t LoadTrain(int32_t requester, uint8_t conid, uint8_t schdType, int32_t begin, int32_t end);
  // Blocks the source gives replace the shared ones and are streamed; when
  // it gives none the shared blocks stay and the stream is theirs, read
  // under the group lock (-1 when it times out).
  int16_t LoadBlock(int32_t requester, uint8_t conid, uint8_t schdType, int32_t begin, int32_t end);
  // Start, one MsgBasicScheduleSet per name, end (data id 184).
  int16_t SendScheduleName(int32_t requester, uint8_t conid);
  // The conversions and the schedule setting, each echoed to the requester
  // alone: MsgConvertBasicSchd with flag 2 done or 3 refused (a request
  // flag other than 0 and 1, or a failed conversion); MsgConvertBasicSchdNew
  // as a copy with flag 1 done or 2 refused (a request flag other than 0);
  // MsgBasicScheduleSet as sent, result -1 when the setting was not stored.
  int16_t proc_msg(int32_t sourceEntity, const MsgConvertBasicSchd& msg);
  int16_t proc_msg(int32_t sourceEntity, const MsgConvertBasicSchdNew& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgBasicScheduleSet& msg);
  void ResetSchdType();

  cDBBasicSchedule* GetSchedule() const { return m_pSchedule; }
  cScheduleGroup* GetPrivateGroup() const { return m_pPrivate.get(); }

  // Called with the access object busy, before the copy into the shared
  // group: tests see the state word there.
  void SetCopyHook(void (*hook)(cBasicSchdDBAgent*)) { m_pCopyHook = hook; }

 private:
  // The start and the error end of a load that failed.
  void SendFailedLoad(int32_t requester, uint16_t dataId, uint8_t conid, uint8_t schdType);

  cScheduleGroupLock* m_pShared;
  cDBBasicSchedule* m_pSchedule;  // owned by the agent's base
  std::unique_ptr<cBsTgDBInit> m_pDBInit;
  std::unique_ptr<cScheduleGroup> m_pPrivate;
  void (*m_pCopyHook)(cBasicSchdDBAgent*) = nullptr;
};
