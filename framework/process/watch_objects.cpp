/*
 * Turns the state of watched objects into pairs of integers, capacity first and use second. Each
 * reading asks the watched object afresh, except a link's status, which is the value kept by the
 * last change test. A null watched pointer is allowed throughout: it gives zeros, an empty name,
 * no change, or 1 and 1 for the back task queues. Event and link objects carry state between
 * calls, so asking them for a change also consumes it.
 */
#include "framework/process/watch_objects.h"

#include <string>

#include "framework/link/back_task.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/link_status.h"
#include "framework/task/item.h"
#include "framework/task/msg_task.h"
#include "framework/task/task.h"
#include "framework/task/time_utils.h"

namespace {

// A null name counts as empty, since building a std::string from a null pointer is undefined.
std::string Suffixed(const char* name, const char* suffix) { return std::string(name ? name : "") + suffix; }

}  // namespace

// ---------------------------------------------------------------- task

cTaskStatusWatcher::cTaskStatusWatcher(cTaskInfo* task, const char* name, int32_t limit)
    : cDataSpaceWatcher(Suffixed(name, "_Task").c_str()),
      m_pTask(task),
      m_nLimit(limit > 0 ? limit : kDefaultLimit) {}

int32_t cTaskStatusWatcher::SinceHeartbeat() const {
  if (!m_pTask) return 0;
  // Subtracting in 64 bits and clamping below keeps a far-off heartbeat from wrapping. With the
  // clock at 1000 and a heartbeat of 880 the result is 120; a heartbeat ahead of the clock gives a
  // negative figure.
  const int64_t elapsed = int64_t(GetCurTime()) - m_pTask->GetHeartbeat();
  if (elapsed > INT32_MAX) return INT32_MAX;
  if (elapsed < INT32_MIN) return INT32_MIN;
  return int32_t(elapsed);
}

void cTaskStatusWatcher::GetSpace(int32_t& all, int32_t& used) {
  all = m_nLimit;
  used = SinceHeartbeat();
}

int32_t cTaskStatusWatcher::GetNotGoodTime() {
  const int32_t elapsed = SinceHeartbeat();
  // With a limit of 100, 100 seconds gives 0 and 101 gives 101. The constructor keeps the limit
  // above 0, so 0 can't be a late figure.
  return elapsed > m_nLimit ? elapsed : 0;
}

// ---------------------------------------------------------------- queues

cQueueSpeedWatcher::cQueueSpeedWatcher(cMsgTask* task, const char* name)
    : cProcessSpeedWatcher(Suffixed(name, "_Queue").c_str()), m_pTask(task) {}

void cQueueSpeedWatcher::GetSpeed(int32_t& all, int32_t& wait) {
  all = 0;
  wait = 0;
  if (m_pTask) m_pTask->GetInputUsage(all, wait);
}

void cDBItemSpeedWatcher::GetSpeed(int32_t& all, int32_t& wait) {
  all = m_pItems ? m_pItems->GetCapacity() : 0;
  wait = m_pItems ? m_pItems->GetCount() : 0;
}

// ---------------------------------------------------------------- links

void cBackSpaceWatcher::GetSpace(int32_t& all, int32_t& used) {
  all = m_pEntities ? m_pEntities->GetCapacity() : 0;
  used = m_pEntities ? m_pEntities->GetCount() : 0;
}

namespace {

using BackTaskQuery = int16_t (cBackTask::*)(int32_t& total, int32_t& used);

// 1 and 1 unless the back task answers the query.
void BackTaskUsage(cBackTask* backTask, BackTaskQuery query, int32_t& all, int32_t& wait) {
  all = 1;
  wait = 1;
  int32_t total = 0, used = 0;
  // The query writes to locals, so whatever a failed call leaves there doesn't reach the caller.
  if (backTask && (backTask->*query)(total, used) == 0) {
    all = total;
    wait = used;
  }
}

}  // namespace

void cTesselQueueSpeedWatcher::GetSpeed(int32_t& all, int32_t& wait) {
  BackTaskUsage(m_pBackTask, &cBackTask::GetRecvQueueUsage, all, wait);
}

void cTesselLogQueueSpeedWatcher::GetSpeed(int32_t& all, int32_t& wait) {
  BackTaskUsage(m_pBackTask, &cBackTask::GetLogQueueUsage, all, wait);
}

void cTesselHotelItemSpeedWatcher::GetSpeed(int32_t& all, int32_t& wait) {
  BackTaskUsage(m_pBackTask, &cBackTask::GetHotelUsage, all, wait);
}

// ---------------------------------------------------------------- events

cEventCounter* cEventStatusWatcher::GetChanged() {
  if (!m_pCounter) return nullptr;
  int32_t count = 0;
  m_pCounter->GetCount(&count, nullptr);
  // The test is for difference, not growth, so a count that falls is reported too. Several events
  // between two calls make one report.
  if (count == m_nLastCount) return nullptr;
  m_nLastCount = count;
  return m_pCounter;
}

void cEventStatusWatcher::GetCount(int32_t& count, int32_t& time) {
  count = 0;
  time = 0;
  if (m_pCounter) m_pCounter->GetCount(&count, &time);
}

const char* cEventStatusWatcher::GetName() const { return m_pCounter ? m_pCounter->GetName() : ""; }

cLinkStatus* cCommStatusWatcher::GetChanged() {
  if (!m_pStatus) return nullptr;
  // Read once, so that the value compared is also the value remembered.
  const int32_t status = m_pStatus->GetStatus();
  if (status == m_nLastStatus) return nullptr;
  m_nLastStatus = status;
  return m_pStatus;
}

void cCommStatusWatcher::GetStatus(int32_t& all, int32_t& used) const {
  all = 1;
  // Gives the remembered status, not a new reading: it is -1 until GetChanged has run, and matches
  // the change that GetChanged just reported.
  used = m_nLastStatus;
}

const char* cCommStatusWatcher::GetName() const { return m_pStatus ? m_pStatus->GetName() : ""; }
