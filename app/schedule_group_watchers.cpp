/*
 * Reports how full a schedule group is, each watcher giving a total and a used count. Texts,
 * comments and records are counted over the whole group, while trains are limited per slot.
 */
#include "app/schedule_group_watchers.h"

#include "schedule/schedule_group.h"

// Reports the fullest slot, not a sum: slots with 40, 120 and 90 trains give 120 and the capacity
// of the second. When no slot has a train, both values stay 0.
void cScheduleGroupTrainWatcher::GetSpace(int32_t& all, int32_t& used) {
  all = used = 0;
  const int32_t slots = m_pGroup->GetSlotCount();
  for (int32_t slot = 0; slot < slots; ++slot) {
    const int32_t trains = m_pGroup->GetTrainCount(slot);
    if (trains > used) {
      used = trains;
      all = m_pGroup->GetTrainCapacity(slot);
    }
  }
}

void cScheduleGroupTextWatcher::GetSpace(int32_t& all, int32_t& used) {
  all = m_pGroup->GetTextTotal();
  used = m_pGroup->GetTextUsed();
}

void cScheduleGroupCommentWatcher::GetSpace(int32_t& all, int32_t& used) {
  all = m_pGroup->GetCommentTotal();
  used = m_pGroup->GetCommentUsed();
}

void cScheduleGroupRecordWatcher::GetSpace(int32_t& all, int32_t& used) {
  all = m_pGroup->GetRecordTotal();
  used = m_pGroup->GetRecordUsed();
}
