#include "schedule/transfer_pack.h"

#include "framework/config.h"
#include "framework/connect_inf.h"
#include "framework/task.h"
#include "framework/time_utils.h"
#include "message/msg_terminal.h"
#include "schedule/msg_train.h"

cTransferPack::cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities)
    : m_pTask(task), m_nCount(entityCount), m_pEntities(entities), m_pConnect(g_pConnectInf.load()) {}

bool cTransferPack::Begin(const char* kind, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t begin,
                          int32_t end, bool hasStore) {
  if (!m_pConnect) {
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "send %s to elist count %d no connection", kind, m_nCount);
    return false;
  }
  MsgHugeDataCtrl control;
  control.setBegin(dataId, conid, schdType);
  AppendUnflushed(control);
  LogThrough(m_pTask, LOG_LEVEL_INFO, "begin send %s to elist count %d schedule conid %d schd_type %d %d-%d %s", kind,
             m_nCount, conid, schdType, begin, end, hasStore ? "" : "0");
  for (int32_t i = 0; i < m_nCount; ++i)
    LogThrough(m_pTask, LOG_LEVEL_DEBUG, "send %s to %d e%d", kind, i, m_pEntities[i]);
  return true;
}

int16_t cTransferPack::Finish(uint16_t dataId, uint32_t count, uint8_t conid, uint8_t schdType) {
  MsgHugeDataCtrl control;
  control.setEnd(dataId, count, conid, schdType);
  Encode(control);
  Append();
  return Send();
}

int32_t cTransferPack::Encode(BaseMsg& msg) {
  m_scratch.truncate(m_scratch.getCount());
  if (msg.serializeWithHead(m_scratch).isFailed()) return -1;
  return int32_t(m_scratch.getPosition());
}

int16_t cTransferPack::Append() {
  const int32_t length = int32_t(m_scratch.getPosition());
  const int16_t flushed = m_pConnect->FlushIfFull(m_pTask, m_nCount, m_pEntities, m_pack, length);
  m_pack.writeBytes(m_scratch.getBuffer(), uint32_t(length));
  return flushed;
}

int16_t cTransferPack::AppendUnflushed(BaseMsg& msg) {
  if (Encode(msg) < 0) return -1;
  m_pack.writeBytes(m_scratch.getBuffer(), m_scratch.getPosition());
  return 0;
}

int16_t cTransferPack::Send() { return m_pConnect->SendData(m_pTask, m_nCount, m_pEntities, m_pack); }

void StampTransferItem(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index) {
  stamp.conid = conid;
  stamp.schd_type = schdType;
  stamp.index = index;
  stamp.stamp_time = GetCurTime();
  cConfig* config = g_pConfig.load();
  stamp.stamp_entity = config ? config->GetLocalEntity() : 0;
}
