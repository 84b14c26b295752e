#include "framework/link/connect_inf.h"

#include "framework/link/back_task.h"
#include "framework/link/held_sends.h"
#include "framework/link/link_status.h"
#include "framework/os/clock.h"
#include "framework/task/config.h"
#include "framework/task/task.h"
#include "message/basemsg.h"

std::atomic<cConnectInf*> g_pConnectInf{nullptr};

int32_t FirstEntity(int32_t count, const int32_t* entities) {
  return count > 0 && entities != nullptr ? entities[0] : 0;
}

void cConnectInf::WaitForSendProgress(int32_t ms) const { GetClock().SleepMs(ms); }

cConnectInf::cDelivery cConnectInf::GetDelivery(uint64_t mark, int32_t breaks) const {
  // The queue is read before the break count: a break that emptied it has
  // been counted by then.
  const bool left = HasLeftQueue(mark) == 0;
  if (GetLinkBreaks() != breaks) return cDelivery::kLost;
  return left ? cDelivery::kDelivered : cDelivery::kNotYet;
}

int16_t cConnectInf::SendInOrder(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length,
                                 const void* data, int32_t sourceEntity) {
  // Another thread's task (tests send so) has its sends waited for as
  // SendRaw waits.
  if (task == nullptr || !task->IsOwnThread()) return SendRaw(task, count, entities, length, data, sourceEntity);
  WarnIfLong(task, count, entities, length);
  return cHeldSends::Of(*task).Send(this, count, entities, length, data, sourceEntity);
}

int16_t cConnectInf::SendData(cTaskInfo* task, int32_t count, const int32_t* entities, const Archive& ar) {
  return SendInOrder(task, count, entities, int32_t(ar.getPosition()), ar.getBuffer(), 0);
}

int16_t cConnectInf::SendDataTo(cTaskInfo* task, int32_t entity, const Archive& ar) {
  return SendData(task, 1, &entity, ar);
}

int16_t cConnectInf::SendRawTo(cTaskInfo* task, int32_t entity, int32_t length, const void* data) {
  return SendInOrder(task, 1, &entity, length, data, 0);
}

int16_t cConnectInf::SendMsg(cTaskInfo* task, int32_t count, const int32_t* entities, BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  if (msg.serializeWithHead(ar).isFailed()) {
    LogThrough(task, LOG_LEVEL_ERROR, "msg serialize err to entity count %d e%d", count,
               FirstEntity(count, entities));
    return -1;
  }
  return SendData(task, count, entities, ar);
}

int16_t cConnectInf::SendMsgTo(cTaskInfo* task, int32_t entity, BaseMsg& msg) {
  return SendMsg(task, 1, &entity, msg);
}

bool cConnectInf::MustFlush(cTaskInfo* task, int32_t count, const int32_t* entities, int64_t held, int32_t length) {
  if (m_nMaxLength == -1) return false;
  if (held > m_nMaxLength) {
    if (count == 1)
      LogThrough(task, LOG_LEVEL_ERROR, "expand in send message %d %d to e%d", m_nMaxLength, int32_t(held),
                 FirstEntity(count, entities));
    else
      LogThrough(task, LOG_LEVEL_ERROR, "expand in send message %d %d to entity list count %d", m_nMaxLength,
                 int32_t(held), count);
  }
  // Nothing held is never sent: the next message then travels alone.
  return held != 0 && held + length > m_nMaxLength;
}

int16_t cConnectInf::FlushIfFull(cTaskInfo* task, int32_t count, const int32_t* entities, Archive& ar,
                                 int32_t length) {
  if (!MustFlush(task, count, entities, ar.getPosition(), length)) return 0;
  const int16_t sent = SendData(task, count, entities, ar);
  ar.truncate(ar.getCount());
  return sent == 0 ? 1 : -1;
}

int16_t cConnectInf::FlushBeforeMsg(cTaskInfo* task, int32_t count, const int32_t* entities, Archive& ar,
                                    BaseMsg& msg) {
  // One scratch archive per thread, emptied before each use, so that a bulk
  // answer does not ask the heap for one per message.
  thread_local Archive scratch(Archive::store, 256, 32, 10);
  scratch.truncate(scratch.getCount());
  int32_t length = int32_t(msg.getObjectLength());
  if (msg.serializeWithHead(scratch).isSucceeded()) length = int32_t(scratch.getPosition());
  return FlushIfFull(task, count, entities, ar, length);
}

int16_t cConnectInf::FlushIfFullTo(cTaskInfo* task, int32_t entity, Archive& ar, int32_t length) {
  return FlushIfFull(task, 1, &entity, ar, length);
}

int16_t cConnectInf::FlushBeforeMsgTo(cTaskInfo* task, int32_t entity, Archive& ar, BaseMsg& msg) {
  return FlushBeforeMsg(task, 1, &entity, ar, msg);
}

int16_t cCommConnectInf::SendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length,
                                 const void* data, int32_t sourceEntity) {
  WarnIfLong(task, count, entities, length);
  if (m_pBackTask == nullptr) return -1;
  return m_pBackTask->Send(count, entities, data, length, sourceEntity, cBackTask::kRoomWaitMs);
}

int16_t cCommConnectInf::TrySendRaw(cTaskInfo*, int32_t count, const int32_t* entities, int32_t length,
                                    const void* data, int32_t sourceEntity) {
  if (m_pBackTask == nullptr) return -1;
  const int16_t sent = m_pBackTask->Send(count, entities, data, length, sourceEntity, 0);
  return sent == cBackTask::kSendNoRoom ? kNoRoom : sent;
}

void cCommConnectInf::WarnIfLong(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length) const {
  cConfig* config = g_pConfig.load();
  const int32_t commLength = config ? config->GetCommLength() : -1;
  if (commLength != -1 && commLength < length) {
    if (count == 1)
      LogThrough(task, LOG_LEVEL_ERROR, "send msg expand to len %d max %d to e%d", length, commLength,
                 FirstEntity(count, entities));
    else
      LogThrough(task, LOG_LEVEL_ERROR, "send msg expand to len %d max %d to entity list count %d", length,
                 commLength, count);
  }
}

int32_t cCommConnectInf::GetLinkBreaks() const { return m_pBackTask ? m_pBackTask->GetLinkBreaks() : 0; }

uint64_t cCommConnectInf::GetSendMark() const { return m_pBackTask ? m_pBackTask->GetPostedBytes() : 0; }

int16_t cCommConnectInf::HasLeftQueue(uint64_t mark) const {
  return m_pBackTask ? m_pBackTask->HasLeftQueue(mark) : 0;
}

cConnectInf::cDelivery cCommConnectInf::GetDelivery(uint64_t mark, int32_t breaks) const {
  return m_pBackTask ? m_pBackTask->GetDelivery(mark, breaks) : cDelivery::kLost;
}

void cCommConnectInf::WaitForSendProgress(int32_t ms) const {
  if (m_pBackTask)
    m_pBackTask->WaitForPump(ms);
  else
    GetClock().SleepMs(ms);
}

int16_t cCommConnectInf::IsLoggedIn() const {
  const cLinkStatus* status = m_pLoginStatus.load();
  return status && status->GetStatus() == cLinkStatus::kLoggedIn ? 0 : -1;
}
