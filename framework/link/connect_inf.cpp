/*
 * Carries a task's sends to the back task and reports how far they have gone. A caller reads the
 * break count, sends, then takes a mark; GetDelivery later judges that pair. The base class
 * answers for an interface without a queue, while cCommConnectInf forwards to its back task and
 * falls back to fixed answers when it has none.
 */
#include "framework/link/connect_inf.h"

#include "framework/link/back_task.h"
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

// With breaks 2, a mark that has left the queue is kDelivered while the count is still 2, but
// kLost once it reads 3, even though the queue is empty.
cConnectInf::cDelivery cConnectInf::GetDelivery(uint64_t mark, int32_t breaks) const {
  // The queue is read before the break count: a break that emptied it has
  // been counted by then.
  const bool left = HasLeftQueue(mark);
  if (GetLinkBreaks() != breaks) return cDelivery::kLost;
  return left ? cDelivery::kDelivered : cDelivery::kNotYet;
}

// With a maximum of 1000, 800 held bytes and a next message of 300 give true (1100), while 800 and
// 200 give false, as exactly 1000 still fits. The sum is taken in 64 bits, so a large held count
// cannot wrap. Held bytes past the maximum are only logged here, not refused.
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
  // The back task's own no-room code must become kNoRoom: cHeldSends keeps a send on that value
  // and tries it again, but takes any other nonzero result as a refusal.
  return sent == cBackTask::kSendNoRoom ? kNoRoom : sent;
}

void cCommConnectInf::WarnIfLong(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length) const {
  cConfig* config = g_pConfig.load();
  // Without a configuration the limit reads as -1, which turns the warning off.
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

bool cCommConnectInf::HasLeftQueue(uint64_t mark) const {
  return m_pBackTask == nullptr || m_pBackTask->HasLeftQueue(mark);
}

cConnectInf::cDelivery cCommConnectInf::GetDelivery(uint64_t mark, int32_t breaks) const {
  // Without a back task every send was refused with -1, so nothing can count as delivered,
  // although HasLeftQueue answers true.
  return m_pBackTask ? m_pBackTask->GetDelivery(mark, breaks) : cDelivery::kLost;
}

void cCommConnectInf::WaitForSendProgress(int32_t ms) const {
  if (m_pBackTask)
    m_pBackTask->WaitForPump(ms);
  else
    GetClock().SleepMs(ms);
}

bool cCommConnectInf::IsLoggedIn() const {
  // Null until SetLoginStatus is called; cHeldSends::PostKept tries none of its kept sends while
  // this answers false.
  const cLinkStatus* status = m_pLoginStatus.load();
  return status && status->GetStatus() == cLinkStatus::kLoggedIn;
}
