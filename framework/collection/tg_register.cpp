/*
 * Asks other servers for message types and keeps asking until each request is echoed. Start opens
 * the input filter, enters the servers into the peer table and counts the own ids, which later
 * sizes the request list. A status message then makes OnConnStatus send the requests and record
 * them in cCollectRequestList, OnEcho marks them off, and the timer repeats the rest. m_nEchoed
 * links these steps: a status sets it to -1, which selects the short timer interval, and a timer
 * pass that finds nothing outstanding sets it to 0.
 */
#include "framework/collection/tg_register.h"

#include <algorithm>
#include <cstring>

#include "framework/collection/entity_group_list.h"
#include "framework/link/connect_inf.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/config.h"
#include "framework/task/msg_task.h"
#include "message/msg_login.h"

bool IsTrustedStatusSource(int32_t sourceEntity) {
  cConfig* config = g_pConfig.load();
  if (!config) return false;
  // An entity of 0 means no communication server is set, so a message from source 0 must not match
  // it.
  const int32_t commSvr = config->GetCommSvrEntity();
  return (commSvr != 0 && sourceEntity == commSvr) || sourceEntity == config->GetLocalEntity();
}

int16_t DecodeCollectionMsg(cTaskInfo* task, BaseMsg& msg, const char* className, const uint8_t* bytes,
                            const MsgHead& head, int32_t sourceEntity) {
  Archive ar(Archive::load, head.len, const_cast<uint8_t*>(bytes));
  if (msg.serializeWithHead(ar).isSucceeded()) return 0;
  LogThrough(task, LOG_LEVEL_ERROR, "%s serialize err msgid %d msglen %d from e%d", className, head.id, head.len,
             sourceEntity);
  return -1;
}

// ---------------------------------------------------------------- request list

cCollectRequestList::cCollectRequestList(int32_t capacity) : m_nCapacity(std::max(capacity, 0)) {
  // Reserving the full capacity up front means that push_back never moves the entries, since
  // SetRequested adds none beyond it.
  m_entries.reserve(size_t(m_nCapacity));
}

bool cCollectRequestList::SameRequest(const MsgCollector& a, const MsgCollector& b) {
  return a.source == b.source && a.receiver == b.receiver && a.msg_id == b.msg_id &&
         std::memcmp(a.key, b.key, MsgCollector::kKeySize) == 0;
}

// The destination is part of an entry's identity: the same request sent to two servers takes two
// entries.
int32_t cCollectRequestList::Find(const MsgCollector& request, int32_t destination) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].destination == destination && SameRequest(m_entries[i].request, request)) return int32_t(i);
  return -1;
}

int32_t cCollectRequestList::SetRequested(const MsgCollector& request, int32_t destination) {
  int32_t index = Find(request, destination);
  if (index < 0) {
    // Only a new entry needs room; one already listed is set to requested again even when the list
    // is full.
    if (GetCount() >= m_nCapacity) return -1;
    Entry entry;
    entry.request.source = request.source;
    entry.request.receiver = request.receiver;
    entry.request.msg_id = request.msg_id;
    std::memcpy(entry.request.key, request.key, MsgCollector::kKeySize);
    entry.destination = destination;
    m_entries.push_back(entry);
    index = GetCount() - 1;
  }
  // Sent again (a server that restarted may have lost it): wait for its
  // echo again.
  m_entries[size_t(index)].state = kRequested;
  return index;
}

// ---------------------------------------------------------------- processor

cTgRegister::cTgRegister(cMsgTask* owner, const cEntityGroupList* groupList, cQueue* outputQueue)
    : cMsgProcessor(owner, outputQueue), m_pGroupList(groupList), m_pOwnerTask(owner) {
  // A virtual call from a constructor does not reach a derived override, so a derived class has to
  // run its own set_my_msg to append its ids.
  cTgRegister::set_my_msg();
}

cTgRegister::~cTgRegister() = default;

void cTgRegister::set_my_msg() {
  const uint16_t ids[] = {MsgEntityConnStatus::kTypeId, MsgCollectorEcho::kTypeId};
  append_my_msg(2, ids);
  // Everything appended from here on counts as an own id: with an empty list before, the two ids
  // above take indexes 0 and 1 and the own ids start at 2.
  m_nFirstOwnId = GetMsgIdCount();
}

int16_t cTgRegister::Register() {
  for (int32_t i = 0; i < GetMsgIdCount(); ++i) {
    const uint16_t id = m_pMsgId[size_t(i)];
    // Filters added before a failure stay in place; without an owner task nothing is added and the
    // result is 0.
    if (m_pOwnerTask && m_pOwnerTask->AddFilter(cQueueTag(id, 0)) != 0) {
      m_pOwnerTask->LogError("cannot register msgid %d", id);
      return -1;
    }
  }
  return 0;
}

int32_t cTgRegister::GroupCount() const {
  // The state has to be checked because a failed read can leave members behind, as an overfull
  // group does.
  return m_pGroupList && m_pGroupList->GetState() == 0 ? m_pGroupList->GetCount() : 0;
}

int16_t cTgRegister::Start() {
  if (Register() != 0) return -1;
  int16_t result = 0;
  int32_t count = 0;
  // A list that was never read leaves only the transfer server; one that
  // was read, or failed to be, must name members.
  const bool tried = m_pGroupList && (m_pGroupList->IsReady() == -1 || m_pGroupList->GetState() == -1);
  if (tried) {
    count = GroupCount();
    if (count == 0) {
      LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "cannot get tg entity list");
      return -1;
    }
    LogThrough(m_pOwnerTask, LOG_LEVEL_INFO, "get tg entity list count %d", count);
  }
  // One slot more than the group, for the transfer server: with 5 members they fill slots 0 to 4
  // and it takes slot 5.
  std::vector<int32_t> entities(size_t(count) + 1, 0);
  int32_t capacity = count;
  if (count > 0 && m_pGroupList->GetList(capacity, entities.data(), nullptr) != 0) {
    LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "get tg entity list count %d fatal err", count);
    result = -1;
  } else {
    cConfig* config = g_pConfig.load();
    entities[size_t(count)] = config ? config->GetTransferEntity() : 0;
    cDetectEntityList* table = g_pDetectEntityList.load();
    for (int32_t entity : entities) {
      if (!table || table->Add(entity) == -1) {
        LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "fatal err max entity overflow to hold count %d", count + 1);
        result = -1;
        break;
      }
    }
  }
  if (m_nFirstOwnId == -1) m_nFirstOwnId = 1;
  // Counted here because derived classes have appended their ids by now; ids added after Start
  // would not enter the capacity of the request list.
  m_nOwnIdCount = GetMsgIdCount() - m_nFirstOwnId;
  return result;
}

int16_t cTgRegister::IsCollectId(uint16_t msgId) const {
  if (m_nFirstOwnId < 0) return -1;
  for (int32_t i = m_nFirstOwnId; i < GetMsgIdCount(); ++i)
    if (m_pMsgId[size_t(i)] == msgId) return 0;
  return -1;
}

bool cTgRegister::IsCollectedServer(int32_t entity) const {
  if (m_pGroupList && m_pGroupList->GetState() == 0 && m_pGroupList->Contains(entity) == 0) return true;
  cConfig* config = g_pConfig.load();
  return config && entity == config->GetTransferEntity();
}

int16_t cTgRegister::GetCollectKey(MsgCollector& request, uint16_t msgId, int32_t& cursor) {
  request.source = 0;
  request.receiver = 0;
  request.msg_id = msgId;
  std::memset(request.key, 0, MsgCollector::kKeySize);
  cursor = -1;
  return 0;
}

// A derived class that overrides this must pass on the ids it does not handle, or statuses and
// echoes go unseen. Of the handlers' results only 1 survives: the -1 of OnEcho for an unknown echo
// becomes 0, while a decoding failure stays -1.
int16_t cTgRegister::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  if (head.id == MsgEntityConnStatus::kTypeId) {
    MsgEntityConnStatus status;
    if (DecodeCollectionMsg(m_pOwnerTask, status, "MsgEntityConnStatus", msg, head, sourceEntity) != 0) return -1;
    return OnConnStatus(status, sourceEntity) == 1 ? 1 : 0;
  }
  if (head.id == MsgCollectorEcho::kTypeId) {
    MsgCollectorEcho echo;
    if (DecodeCollectionMsg(m_pOwnerTask, echo, "MsgCollectorEcho", msg, head, sourceEntity) != 0) return -1;
    return OnEcho(echo, sourceEntity) == 1 ? 1 : 0;
  }
  return cMsgProcessor::ProcessMsg(msg, head, sourceEntity);
}

int16_t cTgRegister::OnConnStatus(const MsgEntityConnStatus& status, int32_t sourceEntity) {
  if (!IsTrustedStatusSource(sourceEntity)) return 0;
  if (!m_pRequests) {
    // Room for two keys per own id and server on average: 5 group members and 3 own ids give (5 +
    // 1) * 3 * 2 = 36 entries. The count of own ids is -1 before Start, hence the lower bound of
    // 0, and the 64-bit product is capped before it is narrowed.
    const int64_t capacity = int64_t(GroupCount() + 1) * std::max(m_nOwnIdCount, 0) * 2;
    m_pRequests = std::make_unique<cCollectRequestList>(int32_t(std::min<int64_t>(capacity, INT32_MAX)));
  }
  // A closed connection leaves the entries and m_nEchoed as they are; every other status goes on,
  // so a server with lost data is asked again too.
  if (status.status == MsgEntityConnStatus::kClosed) return 0;
  const char* what = status.status == MsgEntityConnStatus::kConnected ? "connect"
                     : status.status == MsgEntityConnStatus::kLost    ? "data lost"
                                                                      : "fatal err";
  const int32_t entity = status.entity;
  LogThrough(m_pOwnerTask, LOG_LEVEL_INFO, "recv e%d connect status %s from e%d", entity, what, sourceEntity);
  if (IsCollectedServer(entity)) {
    Archive ar(Archive::store, 256, 32, 10);
    int32_t requests = 0;
    for (int32_t i = m_nFirstOwnId; m_nFirstOwnId >= 0 && i < GetMsgIdCount(); ++i) {
      const uint16_t id = m_pMsgId[size_t(i)];
      int32_t cursor = 0;
      do {
        MsgCollector request;
        // A failure ends the keys of this id only: those already written are still sent, and the
        // next id follows.
        if (GetCollectKey(request, id, cursor) == -1) {
          LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "get msg collecter for msgid %d to e%d err", id, entity);
          break;
        }
        if (request.serializeWithHead(ar).isSucceeded()) ++requests;
        // Recorded whether or not the send below succeeds, so that the timer repeats a request
        // that did not get out.
        if (m_pRequests->SetRequested(request, entity) == -1)
          LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "register msg collecter of msgid %d to e%d err", id, entity);
      } while (cursor != -1);
    }
    if (requests > 0) {
      cConnectInf* inf = g_pConnectInf.load();
      if (inf && cOrderedSends(*inf).SendDataTo(m_pOwnerTask, entity, ar) == 0)
        LogThrough(m_pOwnerTask, LOG_LEVEL_INFO, "send request msgid count %d to e%d", requests, entity);
      else
        LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "send request msgid count %d to e%d err", requests, entity);
    }
  }
  // Brings back the short interval even if nothing was sent; the next pass resets it when all
  // entries are echoed.
  m_nEchoed = -1;
  return 0;
}

int16_t cTgRegister::OnEcho(const MsgCollector& echo, int32_t sourceEntity) {
  if (IsCollectId(echo.msg_id) != 0 || !m_pRequests) return 0;
  // The sender is looked up as the destination, so an echo counts only when it comes from the
  // server that was asked.
  const int32_t index = m_pRequests->Find(echo, sourceEntity);
  if (index < 0) {
    LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "set msgid %d collect echo from e%d err", echo.msg_id, sourceEntity);
    return -1;
  }
  m_pRequests->At(index).state = cCollectRequestList::kEchoed;
  LogThrough(m_pOwnerTask, LOG_LEVEL_INFO, "recv msgid %d collect echo success from e%d", echo.msg_id,
             sourceEntity);
  return 0;
}

// Sends one archive per run of outstanding entries with the same destination. With unechoed
// entries for e7, e7, e9, e7 it makes three sends: entries 0 and 1, then 2, then 3. Echoed entries
// are skipped and do not break a run.
void cTgRegister::ResendUnechoed() {
  const int32_t count = m_pRequests ? m_pRequests->GetCount() : 0;
  int32_t next = 0;
  while (true) {
    Archive ar(Archive::store, 256, 32, 10);
    int32_t destination = 0;
    bool any = false;
    int32_t i = next;
    for (; i < count; ++i) {
      cCollectRequestList::Entry& entry = m_pRequests->At(i);
      if (entry.state == cCollectRequestList::kEchoed) continue;
      if (!any) {
        destination = entry.destination;
        any = true;
      } else if (entry.destination != destination) {
        break;
      }
      entry.request.serializeWithHead(ar);
    }
    // Reached only in the first round, when no entry is outstanding: a later round starts at the
    // unechoed entry that ended the previous run.
    if (!any) {
      m_nEchoed = 0;
      return;
    }
    cConnectInf* inf = g_pConnectInf.load();
    const int32_t length = int32_t(ar.getPosition());
    if (inf && cOrderedSends(*inf).SendDataTo(m_pOwnerTask, destination, ar) == 0)
      LogThrough(m_pOwnerTask, LOG_LEVEL_INFO, "send collect request to e%d success len %d", destination, length);
    else
      LogThrough(m_pOwnerTask, LOG_LEVEL_ERROR, "send collect request to e%d err len %d", destination, length);
    // Without this return another round would start at the end, find nothing and clear m_nEchoed
    // while requests still wait for their echo.
    if (i >= count) return;
    next = i;
  }
}

int16_t cTgRegister::OnTimer(int32_t now) {
  ResendUnechoed();
  return cMsgProcessor::OnTimer(now);
}

int32_t cTgRegister::GetTimerInterval() {
  // An echo does not change the interval by itself; the 15 s last until a timer pass has found
  // every entry echoed.
  return m_nEchoed == -1 ? kResendSeconds : cMsgProcessor::GetTimerInterval();
}
