/*
 * Keeps a fixed-capacity table of entities, each with a state and the time it was last probed.
 * Entries are appended and not taken out again, so an index keeps naming the same entity. Add runs
 * under a mutex; the other methods take no lock and look only at entries below the published
 * count.
 */
#include "framework/detect_entity_list.h"

#include <new>

std::atomic<cDetectEntityList*> g_pDetectEntityList{nullptr};

cDetectEntityList::cDetectEntityList(int32_t capacity) : m_nCapacity(capacity < 0 ? 0 : capacity) {
  if (capacity < 0) return;
  m_pEntries.reset(new (std::nothrow) Entry[size_t(capacity)]);
  if (!m_pEntries) m_nCapacity = 0;
}

cDetectEntityList::~cDetectEntityList() = default;

int32_t cDetectEntityList::Find(int32_t entity) const {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i)
    if (m_pEntries[i].entity == entity) return i;
  return -1;
}

int16_t cDetectEntityList::Add(int32_t entity) {
  std::lock_guard<std::mutex> appending(m_appending);
  if (Find(entity) >= 0) return 1;
  const int32_t count = GetCount();
  if (!m_pEntries || count >= m_nCapacity) return -1;
  Entry& entry = m_pEntries[count];
  entry.entity = entity;
  entry.probeTime.store(-1);
  entry.state.store(kUnknown);
  // Stored after the entry is filled; an earlier store would let Find read an entity that is not
  // set yet.
  m_nCount.store(count + 1, std::memory_order_release);
  m_nChanged.store(0);
  return 0;
}

int16_t cDetectEntityList::GetState(int32_t entity) const {
  const int32_t i = Find(entity);
  return i >= 0 ? m_pEntries[i].state.load() : -1;
}

int16_t cDetectEntityList::SetActive(int32_t entity) {
  const int32_t i = Find(entity);
  if (i < 0) return -1;
  m_pEntries[i].state.store(kActive);
  return 0;
}

int16_t cDetectEntityList::SetInactive(int32_t entity) {
  // Entity 0 stands for the whole table: every state goes back to kUnknown, the only state
  // GetDueEntity hands out.
  if (entity == 0) {
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) m_pEntries[i].state.store(kUnknown);
    return 0;
  }
  const int32_t i = Find(entity);
  if (i < 0) return -1;
  m_pEntries[i].state.store(kInactive);
  return 0;
}

int16_t cDetectEntityList::IsActive(int32_t entity) const { return GetState(entity) == kActive ? 0 : -1; }

// An absent entity gives -1 here and in IsActive alike; kUnknown counts as not active.
int16_t cDetectEntityList::IsNotActive(int32_t entity) const {
  const int16_t state = GetState(entity);
  return state != -1 && state != kActive ? 0 : -1;
}

int32_t cDetectEntityList::GetDueEntity(int32_t index, int32_t now) {
  if (index < 0 || index >= GetCount()) return 0;
  Entry& entry = m_pEntries[index];
  if (entry.state.load() != kUnknown) return 0;
  const int32_t probed = entry.probeTime.load();
  if (probed != -1 && int64_t(now) - probed < kProbeInterval) return 0;
  // Asking uses up the turn: once stamped, the entity is not due again until kProbeInterval has
  // passed.
  entry.probeTime.store(now);
  return entry.entity;
}
