#include "app/basic_schd_archive_proc.h"

#include "app/basic_config.h"
#include "framework/msg_task.h"
#include "message/msg_collection.h"
#include "message/msg_login.h"
#include "schedule/msg_schedule_request.h"

cBasicSchdArchiveProc::cBasicSchdArchiveProc(cMsgTask* task)
    : cTgRegister(task, g_pEquipTgList.load(), nullptr), m_schedule(task) {
  if (cBasicConfig* config = g_pBasicConfig.load())
    ScheduleLimits::Set(config->GetRecordCount(), config->GetEngineCount(), ScheduleLimits::kCommentLen,
                        ScheduleLimits::kTextLen);
  cBasicSchdArchiveProc::set_my_msg();
}

cBasicSchdArchiveProc::~cBasicSchdArchiveProc() = default;

void cBasicSchdArchiveProc::set_my_msg() {
  const uint16_t ids[] = {MsgDataStyleReq4::kTypeId};
  append_my_msg(1, ids);
}

int16_t cBasicSchdArchiveProc::Start() {
  if (cTgRegister::Start() == -1) {
    GetOwner()->LogError("register to tg and rt failed");
    return -1;
  }
  if (m_schedule.InitDB() == -1) {
    GetOwner()->LogError("connect to db failed");
    return -1;
  }
  return 0;
}

int16_t cBasicSchdArchiveProc::Stop() { return cTgRegister::Stop(); }

int16_t cBasicSchdArchiveProc::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  // A train-graph server that connects is asked for nothing on this
  // processor's behalf, and its echoes have no request to match.
  if (head.id == MsgEntityConnStatus::kTypeId || head.id == MsgCollectorEcho::kTypeId) return 0;
  return cTgRegister::ProcessMsg(msg, head, sourceEntity);
}

int16_t cBasicSchdArchiveProc::OnTimer(int32_t now) {
  m_schedule.Check();
  return cMsgProcessor::OnTimer(now);
}
