/*
 * Supplies the readings behind three watchers: the age of a task's heartbeat, and how full a
 * task's input or an item store is. Each keeps a bare pointer and asks its object anew at every
 * reading, and a null pointer reads as zero use.
 */
#include "framework/watch_objects.h"

#include <string>

#include "framework/item.h"
#include "framework/msg_task.h"
#include "framework/task.h"
#include "framework/time_utils.h"

namespace {

std::string Suffixed(const char* name, const char* suffix) { return std::string(name ? name : "") + suffix; }

}  // namespace

// ---------------------------------------------------------------- task

cTaskStatusWatcher::cTaskStatusWatcher(cTaskInfo* task, const char* name, int32_t limit)
    : cDataSpaceWatcher(Suffixed(name, "_Task").c_str()),
      m_pTask(task),
      m_nLimit(limit > 0 ? limit : kDefaultLimit) {}

int32_t cTaskStatusWatcher::SinceHeartbeat() const {
  if (!m_pTask) return 0;
  // Subtracted in 64 bits and then clamped, so no pair of times overflows. The result is negative
  // if the clock was set back.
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
  // The limit itself is still good: with a limit of 60, 60 seconds give 0 and 61 give 61.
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
