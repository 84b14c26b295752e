#include "app/basic_schd_proc.h"

#include <memory>

#include "app/basic_config.h"
#include "app/basic_schd_db_agent.h"
#include "framework/link/held_sends.h"
#include "framework/os/os_layer.h"
#include "framework/task/lock.h"
#include "framework/task/msg_task.h"
#include "framework/task/new_msg.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/schedule_msg_ids.h"
#include "schedule/schedule_group.h"

namespace {

int32_t OwnEntity() {
  cBasicConfig* config = g_pBasicConfig.load();
  return config ? config->GetLocalEntity() : 0;
}

int32_t ForceReadCount() {
  cBasicConfig* config = g_pBasicConfig.load();
  return config ? config->GetForceReadDBCount() : 5;
}

const char* LogPath() {
  cBasicConfig* config = g_pBasicConfig.load();
  return config ? config->GetLogPath() : "";
}

const char* ReloadName() {
  cBasicConfig* config = g_pBasicConfig.load();
  return config ? config->GetReloadCtrlName() : nullptr;
}

}  // namespace

cBasicSchdProc::cBasicSchdProc(cMsgTask* task, cQueue* bsQueue, cScheduleGroupLock* group, cTgDBItem* items,
                               cBasicSchdDBAgent* database)
    : cSchdGroupProc(task, g_pEquipTgList.load(), bsQueue, group, items, OwnEntity()),
      m_pShared(group),
      m_pDatabase(database),
      m_nOwnEntity(OwnEntity()),
      m_readCounts(ForceReadCount(), LogPath(), ReloadName()) {
  AddSchdType(1, DATA_STYLE_BASIC_TRAIN, DATA_STYLE_BASIC_BLOCK);
  AddSchdType(2, DATA_STYLE_PREV_TRAIN, DATA_STYLE_PREV_BLOCK);
  cBasicSchdProc::set_my_msg();
}

void cBasicSchdProc::set_my_msg() {
  const uint16_t ids[] = {MsgConvertBasicSchd::kTypeId, MsgConvertBasicSchdNew::kTypeId, MsgBasicScheduleSet::kTypeId};
  append_my_msg(3, ids);
}

int16_t cBasicSchdProc::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  cMsgTask* task = GetOwner();
  switch (head.id) {
    case MsgDataStyleReq2::kTypeId: {
      auto request = NewMsg<MsgDataStyleReq2>(task);
      if (!request || DecodeCollectionMsg(task, *request, "MsgDataStyleReq2", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, *request);
    }
    case MsgConvertBasicSchd::kTypeId: {
      MsgConvertBasicSchd convert;
      if (DecodeCollectionMsg(task, convert, "MsgConvertBasicSchd", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, convert);
    }
    case MsgConvertBasicSchdNew::kTypeId: {
      MsgConvertBasicSchdNew convert;
      if (DecodeCollectionMsg(task, convert, "MsgConvertBasicSchdNew", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, convert);
    }
    case MsgBasicScheduleSet::kTypeId: {
      MsgBasicScheduleSet set;
      if (DecodeCollectionMsg(task, set, "MsgBasicScheduleSet", msg, head, sourceEntity) != 0) return -1;
      proc_msg(sourceEntity, set);  // a failed forward is logged there
      return 0;
    }
    default:
      break;
  }
  // Declared before the lock: nothing this task sends waits for the link
  // while it holds the lock, and what the link could not take is sent on
  // once the lock has been released.
  cSendHold hold(task);
  // An edit changes the group and holds its lock alone; the loads only read
  // it and share the lock with BASIC_DB's answers.
  const ScheduleMsgIdList edits;
  std::unique_ptr<cLockCtrl> lock;
  if (edits.IsTrainEdit(head.id) || edits.IsBlockEdit(head.id))
    lock = std::make_unique<cExclusiveLockCtrl>(task, m_pShared->GetLock());
  else
    lock = std::make_unique<cShareLockCtrl>(task, m_pShared->GetLock());
  if (lock->IsLocked() != -1) {
    task->LogError("lock to process train err timeout, msgid %d, source %d", head.id, sourceEntity);
    return -1;
  }
  return cSchdGroupProc::ProcessMsg(msg, head, sourceEntity);
}

int16_t cBasicSchdProc::proc_msg(int32_t sourceEntity, MsgDataStyleReq2& request) {
  cMsgTask* task = GetOwner();
  const uint8_t conid = request.conidOf(0);
  const uint32_t bits = uint32_t(request.data_style[0]);
  uint8_t schdType = 0;
  if (bits & (DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK)) {
    schdType = 1;
  } else if (bits & (DATA_STYLE_PREV_TRAIN | DATA_STYLE_PREV_BLOCK)) {
    schdType = 2;
  } else if (bits & DATA_STYLE_SCHEDULE_NAME) {
    if (ForwardMsg(request, sourceEntity, m_nOwnEntity, "MsgDataStyleReq2") == -1)
      task->LogError("send SCHEDULE_NAME request to db err");
    return RegisterRequest(sourceEntity, request);
  } else {
    return 0;
  }
  task->LogInfo("recv schedule %s conid %d type %d from e%d", request.close[0] != 0 ? "close" : "load", conid,
                schdType, sourceEntity);
  if (request.close[0] == 1) return RegisterRequest(sourceEntity, request);

  // Readiness before the reload check: a control file is taken only by a
  // reload that is sent on. A schedule that memory holds only part of
  // (its last replacement left trains out) is read from the files as one
  // not held is, whatever BASIC_DB's state: the files hold it whole and a
  // read of them answers it whole, where an error end would refuse a
  // schedule that can be given. Each such load reads the files, and tries
  // the replacement again.
  int32_t leftOut = 0;
  const cTrainInfo* store = m_pShared->GetTrainInfoLocked(task, conid, schdType, &leftOut);
  std::string controlFile;
  const bool fromSource = store == nullptr || leftOut > 0 ||
                          (request.count == 1 && WaitDBReady() == -1 && CheckReload(conid, schdType, &controlFile) == 0);
  if (fromSource) {
    ResetReadCount(conid, schdType);
    if (ForwardMsg(request, sourceEntity, m_nOwnEntity, "MsgDataStyleReq2") == -1) {
      task->LogError("send data request to db err conid %d schd_type %d", conid, schdType);
      return 0;
    }
    if (!controlFile.empty() && OsUnlink(controlFile.c_str()) != 0)
      task->LogError("cannot delete %s, it asks for a reload again", controlFile.c_str());
    if (RegisterRequest(sourceEntity, request) == -1)
      task->LogError("register err conid %d schd_type %d", conid, schdType);
    return 0;
  }

  AddReadCount(conid, schdType);
  cSendHold hold(task);  // released after the lock
  cShareLockCtrl lock(task, m_pShared->GetLock());
  if (lock.IsLocked() != -1) {
    task->LogError("lock to load train err timeout, source %d", sourceEntity);
    return -1;
  }
  cSchdGroupProc::proc_msg(sourceEntity, request);
  return 0;
}

int16_t cBasicSchdProc::proc_msg(int32_t sourceEntity, MsgConvertBasicSchd& msg) {
  GetOwner()->LogInfo("recv basic schedule convert msg conid %d flag %d from e%d", msg.conid, msg.flag, sourceEntity);
  ForwardMsg(msg, sourceEntity, m_nOwnEntity, "MsgConvertBasicSchd");
  // Marked whatever the flag: BASIC_DB judges it.
  MarkForceRead(msg.conid, 1);
  return 0;
}

int16_t cBasicSchdProc::proc_msg(int32_t sourceEntity, MsgConvertBasicSchdNew& msg) {
  GetOwner()->LogInfo("recv basic schedule convert new msg conid %d flag %d from e%d", msg.conid, msg.flag,
                      sourceEntity);
  ForwardMsg(msg, sourceEntity, m_nOwnEntity, "MsgConvertBasicSchdNew");
  if (msg.to_schd_type == 1 || msg.to_schd_type == 2) MarkForceRead(msg.conid, msg.to_schd_type);
  return 0;
}

int16_t cBasicSchdProc::proc_msg(int32_t sourceEntity, MsgBasicScheduleSet& msg) {
  GetOwner()->LogInfo("recv basic schedule set msg conid %d scheduleid %d from e%d", msg.conid, msg.schd_type,
                      sourceEntity);
  if (ForwardMsg(msg, sourceEntity, m_nOwnEntity, "MsgBasicScheduleSet") == -1) {
    GetOwner()->LogError("send SCHEDULE_NAME request to db err");
    return -1;
  }
  return 0;
}

int16_t cBasicSchdProc::CheckReload(uint8_t conid, uint8_t schdType, std::string* controlFile) {
  return m_readCounts.CheckReload(GetOwner(), conid, schdType, controlFile);
}

void cBasicSchdProc::ResetReadCount(uint8_t conid, uint8_t schdType) {
  m_readCounts.ResetReadCount(GetOwner(), conid, schdType);
}

void cBasicSchdProc::AddReadCount(uint8_t conid, uint8_t schdType) {
  m_readCounts.AddReadCount(GetOwner(), conid, schdType);
}

void cBasicSchdProc::MarkForceRead(uint8_t conid, uint8_t schdType) {
  m_readCounts.MarkForceRead(GetOwner(), conid, schdType);
}

int16_t cBasicSchdProc::WaitDBReady() {
  if (!m_pDatabase) return 0;
  // Each try ends as soon as BASIC_DB's copy is done, not at its 20 ms.
  for (int i = 0; i < kReadyTries && m_pDatabase->IsDBReady() == 0; ++i)
    m_pDatabase->WaitDBReady(GetOwner(), kReadySleepMs);
  return m_pDatabase->IsDBReady();
}
