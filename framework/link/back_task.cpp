#include "framework/link/back_task.h"

#include <algorithm>
#include <new>

#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/wire_codec.h"
#include "framework/link/back_proc.h"
#include "framework/link/comm_task_port.h"
#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/config.h"
#include "framework/task/lock.h"

std::atomic<cBackTask*> g_pCommBackTask{nullptr};

namespace {

// "BackLock0" and "BackLock1", made by the back task of their link and
// deleted by that of link 0.
std::atomic<cLock*> g_backLocks[2];

int LockLink(int link) {
  if (cLock* lock = g_backLocks[link].load()) lock->LockNoTask(cBackTask::kLinkLockWaitMs);
  return 0;
}

int UnlockLink(int link) {
  if (cLock* lock = g_backLocks[link].load()) lock->UnlockNoTask();
  return 0;
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

int BackLockLink0(uint32_t) { return LockLink(0); }
int BackUnlockLink0(uint32_t) { return UnlockLink(0); }
int BackLockLink1(uint32_t) { return LockLink(1); }
int BackUnlockLink1(uint32_t) { return UnlockLink(1); }

cBackTask::cBackTask(const char* name, const char* agentName)
    : cTaskInfo(name, kPriority, kPollSleepMs), m_nLink(0) {
  StartUp(agentName);
}

cBackTask::cBackTask(const char* name, cBackTask* first, int32_t link)
    : cTaskInfo(name, kPriority, kPollSleepMs), m_nLink(link) {
  m_pCommTask = first ? first->m_pCommTask : nullptr;
  if (!m_pCommTask || link != 1) return;
  g_backLocks[1].store(new (std::nothrow) cLock(this, "BackLock1"));
  m_pCommTask->SetLockFunction(1, BackLockLink1);
  m_pCommTask->SetUnlockFunction(1, BackUnlockLink1);
}

cBackTask::~cBackTask() {
  if (m_nLink == 0) {
    if (m_pCommTask) {
      m_pCommTask->ReleaseLinks();
      delete m_pCommTask;
    }
    if (m_bCommStarted || m_pCommBuffer) COMM_IMPL::GetCommSystemObject().Cleanup();
    delete g_backLocks[0].exchange(nullptr);
    delete g_backLocks[1].exchange(nullptr);
  }
  m_pCommTask = nullptr;
  m_pBreaks.store(nullptr);
  m_pBackProc.reset();
}

void cBackTask::StartUp(const char* agentName) {
  COMM_IMPL::ICommSystem* system = COMM_IMPL::GetCommSystem(0);
  if (!system) {
    LogError("GetCommSystem NULL fatal err");
    return;
  }
  cConfig* config = g_pConfig.load();
  const char* commFile = config ? config->GetCommFile() : nullptr;
  const int32_t bufferSize = config ? config->GetCommBufSize() : 0;
  // A size of 0 or below leaves the comm system its own block.
  if (bufferSize > 0) {
    m_pCommBuffer.reset(new (std::nothrow) uint8_t[size_t(bufferSize) + kBufferExtra]);
    if (!m_pCommBuffer) {
      LogError("comm alloc buffer %d fatal err", bufferSize);
      return;
    }
    const int rs = system->SetBuffer(m_pCommBuffer.get(), bufferSize);
    if (rs != 0) {
      LogError("comm init fatal err need more buffer %d", rs);
      m_pCommBuffer.reset();
      return;
    }
    LogInfo("comm set buffer size %d", bufferSize);
  }
  if (const int rs = system->Startup(commFile, 1); rs != 0) {
    LogError("comm startup fatal err from %s rs %d %s", TextOrEmpty(commFile), rs,
             COMM_IMPL::GetCommErrorName(rs));
    return;
  }
  m_bCommStarted = true;
  LogInfo("comm start form %s", TextOrEmpty(commFile));
  const int32_t localEntity = config ? config->GetLocalEntity() : 0;
  system->SetLocalEntity(localEntity);
  LogInfo("set local entity e%d", localEntity);
  system->SetName(agentName);
  LogInfo("set snmp name %s", TextOrEmpty(agentName));

  m_pCommTask = CreateCommTaskPort();
  if (!m_pCommTask) {
    LogError("CreateTesselTaskObject fatal err");
    return;
  }
  const char* processName = config ? config->GetProcessName() : nullptr;
  if (const int rs = m_pCommTask->Start(commFile, nullptr, processName); rs != 0) {
    // The comm task stays: the main task sees a back task with comm task.
    LogError("comm start fatal err rs %d %s", rs, COMM_IMPL::GetCommErrorName(rs));
    return;
  }
  LogInfo("tessel start as %s", TextOrEmpty(processName));
  g_backLocks[0].store(new (std::nothrow) cLock(this, "BackLock0"));
  m_pCommTask->SetLockFunction(0, BackLockLink0);
  m_pCommTask->SetUnlockFunction(0, BackUnlockLink0);
  m_pCommTask->SetEventCallback(cBackProc::OnCommEvent);
  m_pCommTask->SetTextCallback(cBackProc::OnCommAgentRequest);
  m_pCommTask->SetWatchHandle(OsGetShutdownHandle());
}

namespace {

// The wait after an idle pump: for the link to have work, or the shutdown.
class cLinkWait : public cWaitable {
 public:
  cLinkWait(cCommTaskPort& port, int32_t link) : m_port(port), m_nLink(link) {}
  bool IsSignalled() override { return OsIsShutdown() != 0 || m_port.Wait(m_nLink, 0) == 1; }
  bool Block(int32_t ms) override { return m_port.Wait(m_nLink, ms) == 1 || OsIsShutdown() != 0; }

 private:
  cCommTaskPort& m_port;
  int32_t m_nLink;
};

}  // namespace

int16_t cBackTask::MainProcess() {
  if (!m_pCommTask || cTaskInfo::MainProcess() == -1) return -1;
  while (!IsShutdown()) PumpOnce();
  return 0;
}

// WaitForPump's wait, the sleeper: signalled once a pump has ended since
// it was made, or shutdown is asked for. The waker is PumpOnce, which
// rings every pump waiter's slot when a pump has ended.
class cPumpWait : public cWaitable {
 public:
  explicit cPumpWait(cBackTask& task) : m_task(task), m_nSeen(task.m_nPumps.load()) {}
  bool IsSignalled() override { return m_task.m_nPumps.load() != m_nSeen || OsIsShutdown() != 0; }
  bool Block(int32_t ms) override {
    for (cWaiterSlot& slot : m_task.m_pumpWaiters)
      if (slot.Claim()) return slot.Wait(*this, ms);
    // Every slot taken: a slot that no pump rings, only the shutdown.
    cWaiterSlot unrung;
    return unrung.Wait(*this, ms);
  }

 private:
  cBackTask& m_task;
  uint32_t m_nSeen;
};

void cBackTask::WaitForPump(int32_t ms) {
  cPumpWait wait(*this);
  GetClock().WaitMs(ms, wait);
}

int cBackTask::CountPumpWaiters() const {
  int count = 0;
  for (const cWaiterSlot& slot : m_pumpWaiters) count += slot.HasWaiter();
  return count;
}

void cBackTask::PumpOnce() {
  if (!m_pCommTask) return;
  const int rs = m_pCommTask->Pump(m_nLink);
  NoteDelivered(rs == COMM_PUMP_BUSY);
  m_nPumps.fetch_add(1);
  for (const cWaiterSlot& slot : m_pumpWaiters) slot.Ring();
  switch (rs) {
    case COMM_PUMP_IDLE:
      if (!m_pBackProc || m_pBackProc->CheckLogin() != 0) {
        cLinkWait wait(*m_pCommTask, m_nLink);
        WaitFor(kIdleSleepMs, wait);
      }
      break;
    case COMM_PUMP_BUSY:
      break;
    case COMM_IMPL::PUMP_STATUS_NETERROR:
      LogError("comm pump PUMP_STATUS_NETERROR");
      break;
    case COMM_IMPL::PUMP_STATUS_FATALERROR:
      LogError("comm pump PUMP_STATUS_FATALERROR, try to shutdown");
      OsShutdown();
      Sleep(kIdleSleepMs);
      break;
    default:
      LogError("comm pump unknown status %d", rs);
      Sleep(kIdleSleepMs);
      break;
  }
}

int16_t cBackTask::Send(int32_t count, const int32_t* entities, const void* data, int32_t length,
                        int32_t sourceEntity, int32_t roomWaitMs) {
  if (!m_pCommTask) return -1;
  if (count <= 0 || !entities) return 0;
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(m_nLink);
  desc.data_len = length;
  desc.source_entity = sourceEntity;
  // Only this task's own thread drains the queue: there a wait would wait
  // for itself.
  const bool mayWait = roomWaitMs > 0 && GetThreadHandle() != OsGetThreadId();
  const int64_t deadline = GetClock().NowMilliseconds() + (mayWait ? roomWaitMs : 0);
  const int32_t breaks = GetLinkBreaks();
  for (int32_t next = 0; next < count;) {
    const bool first = next == 0;
    desc.dest_entity = entities[next++];
    desc.entity_count = 0;
    while (next < count && desc.entity_count < MSG_PARA_STRUCT::kMaxEntities)
      desc.entity_list[desc.entity_count++] = entities[next++];
    const int posted = PostWaiting(desc, data, deadline, breaks);
    if (posted != 1) {
      // Told by the post's own look at the room: a second look could find
      // the room that the pump made meanwhile and call the post refused.
      if (first && roomWaitMs == 0 && posted == kNoRoomYet) return kSendNoRoom;
      if (desc.entity_count > 0)
        LogError("send entity_list count %d len %d err", desc.entity_count, length);
      else
        LogError("send e%d len %d err", desc.dest_entity, length);
      return -1;
    }
  }
  cBackProc::RecordNetLog(desc, data, true);
  return 0;
}

namespace {

// What a post takes in the send queue: the record (the packet head, the
// entity count and list, the data) behind its two bytes of length.
int64_t QueueBytesOf(const MSG_PARA_STRUCT& desc) {
  return int64_t(COMM_IMPL::kPacketHeadSize) + 2 + 4 * int64_t(desc.entity_count) + desc.data_len + 2;
}

}  // namespace

cBackTask::cRoom cBackTask::RoomFor(const MSG_PARA_STRUCT& desc) const {
  int used = 0, free = 0;
  if (m_pCommTask->GetSendQueueUsage(m_nLink, &used, &free) != 1) return cRoom::kNever;
  const int64_t needed = QueueBytesOf(desc);
  if (needed <= free) return cRoom::kNow;
  return needed <= int64_t(used) + free ? cRoom::kOnceDrained : cRoom::kNever;
}

int cBackTask::PostWaiting(const MSG_PARA_STRUCT& desc, const void* data, int64_t deadline, int32_t breaks) {
  int32_t refusedWithRoom = 0;
  for (;;) {
    // After a break the queue holds nothing of what was posted before it:
    // a post now would go out on the next connection, cut off from them.
    if (GetLinkBreaks() != breaks) return 0;
    if (m_pCommTask->PostMessage(&desc, data) == 1) {
      m_nPostedBytes.fetch_add(uint64_t(QueueBytesOf(desc)));
      return 1;
    }
    if (IsShutdown()) return 0;
    // The queue is looked at after the refusal: room there now may have
    // come since, as the pump took what the refusal found.
    const cRoom room = RoomFor(desc);
    if (room == cRoom::kNever) return 0;
    if (room == cRoom::kNow) {
      if (++refusedWithRoom >= kRefusalsWithRoom) return 0;
      continue;
    }
    refusedWithRoom = 0;
    const int64_t now = GetClock().NowMilliseconds();
    if (now >= deadline) return kNoRoomYet;
    // Room comes, and so does a break, only with a pump, which rings.
    WaitForPump(int32_t(deadline - now));
  }
}

int32_t cBackTask::GetLinkBreaks() const {
  int32_t breaks = 0;
  if (const cEventCounter* counter = m_pBreaks.load()) counter->GetCount(&breaks, nullptr);
  return breaks;
}

bool cBackTask::HasLeftQueue(uint64_t mark) const {
  if (!m_pCommTask) return false;
  // Read in this order, a post between the two reads makes the figure
  // smaller, never larger.
  const uint64_t posted = m_nPostedBytes.load();
  int used = 0, free = 0;
  if (m_pCommTask->GetSendQueueUsage(m_nLink, &used, &free) != 1) return false;
  return posted - uint64_t(used) >= mark;
}

void cBackTask::NoteDelivered(bool busy) {
  const int32_t breaks = GetLinkBreaks();
  // Read before the queue: a post between the two reads makes the figure
  // smaller, never larger. Only this thread takes records from the queue.
  const uint64_t posted = m_nPostedBytes.load();
  std::lock_guard guard(m_deliveryGuard);
  if (breaks != m_nDeliveryBreaks) {
    for (int32_t b = m_nDeliveryBreaks; b != breaks && b - m_nDeliveryBreaks < kBreaksKept; ++b)
      m_atBreak[b % kBreaksKept] = {b, m_nDelivered};
    m_nDeliveryBreaks = breaks;
  }
  if (posted == m_nDelivered) return;
  // A busy link's queue and socket are looked at every few milliseconds,
  // not after every pump: each look asks the kernel.
  const int64_t now = GetClock().NowMilliseconds();
  if (busy && now - m_nLastDeliveryLookMs < kDeliveryLookMs && now >= m_nLastDeliveryLookMs) return;
  m_nLastDeliveryLookMs = now;
  int used = 0, free = 0;
  if (m_pCommTask->GetSendQueueUsage(m_nLink, &used, &free) != 1) return;
  // Within one connection: what a break dropped lies before every mark
  // posted since, and wire bytes count for no less than queue bytes.
  const uint64_t unsent = uint64_t(std::max(used, 0)) + uint64_t(std::max(m_pCommTask->GetUnsentBytes(m_nLink), 0));
  if (posted > unsent) m_nDelivered = std::max(m_nDelivered, posted - unsent);
}

bool cBackTask::TellsSendQueue() const {
  int8_t tells = m_nTellsSendQueue.load();
  if (tells < 0) {
    int used = 0, free = 0;
    tells = m_pCommTask && m_pCommTask->GetSendQueueUsage(m_nLink, &used, &free) == 1 ? 1 : 0;
    m_nTellsSendQueue.store(tells);
  }
  return tells == 1;
}

cConnectInf::cDelivery cBackTask::GetDelivery(uint64_t mark, int32_t breaks) const {
  using cDelivery = cConnectInf::cDelivery;
  if (m_pCommTask && !TellsSendQueue())
    return GetLinkBreaks() == breaks ? cDelivery::kDelivered : cDelivery::kLost;
  std::lock_guard guard(m_deliveryGuard);
  if (breaks == m_nDeliveryBreaks) return m_nDelivered >= mark ? cDelivery::kDelivered : cDelivery::kNotYet;
  // A break the pump has not looked at yet.
  if (breaks > m_nDeliveryBreaks) return cDelivery::kNotYet;
  const cAtBreak& at = m_atBreak[breaks % kBreaksKept];
  return at.breaks == breaks && at.delivered >= mark ? cDelivery::kDelivered : cDelivery::kLost;
}

int16_t cBackTask::SendTo(int32_t entity, const void* data, int32_t length, int32_t sourceEntity) {
  return Send(1, &entity, data, length, sourceEntity);
}

int16_t cBackTask::LogMessage(uint8_t level, uint8_t kind, uint16_t code, const char* text) {
  if (!m_pCommTask) return -1;
  return m_pCommTask->LogMessage(level, kind, code, TextOrEmpty(text)) == 1 ? 0 : -1;
}

int16_t cBackTask::SendTextReply(int reserved, const char* address, int port, const char* text) {
  if (!m_pCommTask) return -1;
  return m_pCommTask->SendTextReply(reserved, address, port, TextOrEmpty(text)) == 1 ? 0 : -1;
}

int16_t cBackTask::ResetLinks() {
  if (m_pCommTask) m_pCommTask->ResetLinks();
  return 0;
}

int16_t cBackTask::GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                                     uint32_t* sent) {
  if (!m_pCommTask) return 0;
  return int16_t(m_pCommTask->GetLinkStatistics(link, delayed, duplicates, received, sent));
}

namespace {

// A queue's used and free bytes as the watcher reads them: its total and
// used bytes; -1 when the comm task refused.
template <class Query>
int16_t QueueUsage(Query query, int32_t& total, int32_t& used) {
  int usedBytes = 0, freeBytes = 0;
  if (query(&usedBytes, &freeBytes) != 1) return -1;
  total = usedBytes + freeBytes;
  used = usedBytes;
  return 0;
}

// What a link reports for the queue it does not watch.
int16_t NotWatched(int32_t& total, int32_t& used) {
  total = 1;
  used = 0;
  return 0;
}

}  // namespace

int16_t cBackTask::GetRecvQueueUsage(int32_t& total, int32_t& used) {
  if (m_nLink == 0) return NotWatched(total, used);
  if (!m_pCommTask) return -1;
  return QueueUsage([this](int* u, int* f) { return m_pCommTask->GetRecvQueueUsage(m_nLink, u, f); }, total, used);
}

int16_t cBackTask::GetSendQueueUsage(int32_t& total, int32_t& used) {
  if (m_nLink != 0) return NotWatched(total, used);
  if (!m_pCommTask) return -1;
  return QueueUsage([this](int* u, int* f) { return m_pCommTask->GetSendQueueUsage(m_nLink, u, f); }, total, used);
}

int16_t cBackTask::GetLogQueueUsage(int32_t& total, int32_t& used) {
  if (!m_pCommTask) return -1;
  return QueueUsage([this](int* u, int* f) { return m_pCommTask->GetLogQueueUsage(u, f); }, total, used);
}

int16_t cBackTask::GetHotelUsage(int32_t& total, int32_t& used) {
  COMM_IMPL::ICommSystem* system = COMM_IMPL::GetCommSystem(0);
  int32_t maxDelay = 0;
  if (!system || !system->GetConnectionStats(&maxDelay, nullptr, nullptr)) return -1;
  uint32_t oldest = 0, newest = 0;
  system->GetHotelTimeRange(&oldest, &newest);
  total = maxDelay;
  const int64_t age = int64_t(oldest) - system->GetTime(nullptr);
  used = int32_t(std::max<int64_t>(0, std::min<int64_t>(age, maxDelay)));
  return 0;
}

void cBackTask::SetBackProc(cBackProc* backProc) {
  m_pBreaks.store(nullptr);
  m_pBackProc.reset(backProc);
  if (backProc) m_pBreaks.store(backProc->GetEventCounter(0));
}
