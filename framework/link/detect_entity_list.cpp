/*
 * Keeps the peer entities in three parallel arrays, where one index names the id, probe time and
 * state of an entry. Add fills the next free index and then publishes it through the count, which
 * bounds every lookup and scan. SetActive and SetInactive move the states, and GetDueEntity picks
 * out the unknown entries whose probe interval has run out.
 */
#include "framework/link/detect_entity_list.h"

#include <new>

std::atomic<cDetectEntityList*> g_pDetectEntityList{nullptr};

cDetectEntityList::cDetectEntityList(int32_t capacity) : m_nCapacity(0) {
  if (capacity < 0) return;
  m_pIds.reset(new (std::nothrow) int32_t[size_t(capacity)]);
  m_pProbeTimes.reset(new (std::nothrow) std::atomic<int32_t>[size_t(capacity)]);
  m_pStates.reset(new (std::nothrow) std::atomic<int16_t>[size_t(capacity)]);
  // If an array is missing the capacity stays 0, so Add refuses before it touches a null pointer.
  if (IsCreated() == 0) m_nCapacity = capacity;
}

cDetectEntityList::~cDetectEntityList() = default;

int32_t cDetectEntityList::Find(int32_t entity) const {
  const int32_t count = GetCount();
  const int32_t* ids = m_pIds.get();
  for (int32_t i = 0; i < count; ++i)
    if (ids[i] == entity) return i;
  return -1;
}

int16_t cDetectEntityList::Add(int32_t entity) {
  std::lock_guard<std::mutex> appending(m_appending);
  if (m_appended.count(entity) != 0) return 1;
  const int32_t count = GetCount();
  if (count >= m_nCapacity) return -1;
  try {
    // The only step that can throw comes before the arrays are written, so a failure leaves the
    // table as it was.
    m_appended.insert(entity);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  m_pIds[count] = entity;
  m_pProbeTimes[count].store(-1);
  m_pStates[count].store(kUnknown);
  // The release store pairs with the acquire in GetCount: a reader that sees the new count also
  // sees the entry written above.
  m_nCount.store(count + 1, std::memory_order_release);
  m_nChanged.store(0);
  return 0;
}

int16_t cDetectEntityList::GetState(int32_t entity) const {
  const int32_t i = Find(entity);
  return i >= 0 ? m_pStates[i].load() : -1;
}

int16_t cDetectEntityList::SetActive(int32_t entity) {
  const int32_t i = Find(entity);
  if (i < 0) return -1;
  m_pStates[i].store(kActive);
  return 0;
}

int16_t cDetectEntityList::SetInactive(int32_t entity) {
  if (entity == 0) {
    const int32_t count = GetCount();
    // Unknown rather than inactive, because GetDueEntity passes over entries in any other state.
    for (int32_t i = 0; i < count; ++i) m_pStates[i].store(kUnknown);
    return 0;
  }
  const int32_t i = Find(entity);
  if (i < 0) return -1;
  m_pStates[i].store(kInactive);
  return 0;
}

int16_t cDetectEntityList::IsActive(int32_t entity) const { return GetState(entity) == kActive ? 0 : -1; }

int16_t cDetectEntityList::IsNotActive(int32_t entity) const {
  const int16_t state = GetState(entity);
  return state != -1 && state != kActive ? 0 : -1;
}

int32_t cDetectEntityList::GetDueEntity(int32_t index, int32_t now) {
  if (index < 0 || index >= GetCount()) return 0;
  if (m_pStates[index].load() != kUnknown) return 0;
  const int32_t probed = m_pProbeTimes[index].load();
  // Asked at 100, an entity is not due at 400 (300 s) but is at 401. Widening to 64 bits keeps the
  // subtraction from overflowing.
  if (probed != -1 && int64_t(now) - probed < kProbeInterval) return 0;
  m_pProbeTimes[index].store(now);
  return m_pIds[index];
}
