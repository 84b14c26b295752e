// The processor of BASIC_SCHD: the schedule group processor for the basic
// (1) and previous (2) schedule of every console. A load request is
// answered from the shared group when it holds the schedule and no reload
// is due; otherwise it goes through BS_QUEUE to BASIC_DB, which reads the
// text source, replaces the shared copy and answers. Every other message
// goes to the group processor under the group lock.
//
// A reload is due when the request has one entry, BASIC_DB is ready, and
// the schedule's read count reached ForceReadDBCount or its control file
// is there. Readiness is tested first, so that a control file is taken
// (deleted) only by a reload that was really sent on. BASIC_DB is ready
// from the end of its start-up load on, except while it copies a load
// into the group: a due reload then moves to the next single-entry
// request.
#pragma once

#include <cstdint>
#include <string>

#include "app/schedule_read_counts.h"
#include "schedule/schedule_group_proc.h"

class cBasicSchdDBAgent;
class cScheduleGroupLock;
class MsgBasicScheduleSet;
class MsgConvertBasicSchd;
class MsgConvertBasicSchdNew;
class MsgDataStyleReq2;

class cBasicSchdProc : public cSchdGroupProc {
 public:
  // Tries of WaitDBReady and the sleep between them.
  static constexpr int kReadyTries = 3;
  static constexpr int32_t kReadySleepMs = 20;

  // bsQueue: the queue to BASIC_DB; the group, item table and database
  // processor are shared, not owned.
  cBasicSchdProc(cMsgTask* task, cQueue* bsQueue, cScheduleGroupLock* group, cTgDBItem* items,
                 cBasicSchdDBAgent* database);

  // The group processor's ids, then the conversions and the schedule
  // setting, which go on to BASIC_DB.
  void set_my_msg() override;
  // -1 for a message that does not decode or a lock that is not obtained.
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;

  int16_t proc_msg(int32_t sourceEntity, MsgDataStyleReq2& request);
  // Forwarded to BASIC_DB, which answers; a conversion marks the schedule
  // it changes for a forced read, so that its next single-entry load reads
  // the files (a conversion to a type other than 1 and 2 marks nothing).
  int16_t proc_msg(int32_t sourceEntity, MsgConvertBasicSchd& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgConvertBasicSchdNew& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgBasicScheduleSet& msg);

  // 0 when the schedule is to be read from the source, -1 when memory may
  // answer; a control file found is named in *controlFile.
  int16_t CheckReload(uint8_t conid, uint8_t schdType, std::string* controlFile = nullptr);
  void ResetReadCount(uint8_t conid, uint8_t schdType);
  void AddReadCount(uint8_t conid, uint8_t schdType);
  void MarkForceRead(uint8_t conid, uint8_t schdType);
  int16_t GetReadCount(uint8_t conid, uint8_t schdType) const { return m_readCounts.GetReadCount(conid, schdType); }
  // -1 when BASIC_DB's access is ready, else 0.
  int16_t WaitDBReady();

 private:
  cScheduleGroupLock* m_pShared;
  cBasicSchdDBAgent* m_pDatabase;
  int32_t m_nOwnEntity;
  cScheduleReadCounts m_readCounts;
};
