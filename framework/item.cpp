/*
 * Holds a bounded table of keyed items behind one lock, the used entries packed at the front below
 * m_nCount. AddItem merges an item into the entry with the same keys or into a fresh one,
 * GetOldestItem copies out the entry added longest ago and leaves it in place, and SetExecStatus
 * removes an entry when CheckExecStatus answers -1. These three refuse to work unless m_nState is
 * 0, which the constructor sets as its last step.
 */
#include "framework/item.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "framework/lock.h"
#include "framework/task.h"
#include "framework/time_utils.h"

namespace {

std::atomic<int32_t> g_nProcessItemSize{0};

int32_t KeyWords(const cItemData& item) { return std::min<int32_t>(item.key_count, cItemData::kMaxKeys); }

// Copies what names and carries an item, its data by its data length.
void CopyContent(cItemData& to, const cItemData& from) {
  to.data_type = from.data_type;
  to.oper_type = from.oper_type;
  to.key_count = from.key_count;
  std::copy(std::begin(from.keys), std::end(from.keys), std::begin(to.keys));
  to.data_len = from.data_len;
  // The buffer only grows, so an entry that is reused keeps its storage.
  if (to.data.size() < from.data_len) to.data.resize(from.data_len);
  std::copy_n(from.data.begin(), from.data_len, to.data.begin());
}

}  // namespace

cItemData::cItemData() : data(size_t(g_nProcessItemSize.load())) {}

int32_t cItem::GetProcessItemSize() { return g_nProcessItemSize.load(); }

cItem::cItem(cTaskInfo* owner, const char* name, int32_t capacity, int32_t itemSize)
    : m_pOwner(owner), m_nCapacity(capacity), m_nItemSize(itemSize) {
  if (capacity < 0 || itemSize < 0) return;
  int32_t unset = 0;
  // The first table with a nonzero size fixes the item size for the process. After a first table
  // of 512, one of 256 goes on with 512-byte buffers, while one of 1024 returns below and stays
  // unusable.
  g_nProcessItemSize.compare_exchange_strong(unset, itemSize);
  if (itemSize > g_nProcessItemSize.load()) return;

  m_pLock.reset(new (std::nothrow) cLock(owner, name));
  try {
    m_entries.resize(size_t(capacity));
    // The member was built before this body ran, perhaps while the process size was still 0; it is
    // made anew to get a full buffer.
    m_scratch = cItemData();
  } catch (const std::bad_alloc&) {
    m_entries.clear();
    return;
  }
  for (cItemEntry& entry : m_entries) ClearEntry(entry);
  m_nCount = 0;
  if (m_pLock) m_nState = 0;
}

cItem::~cItem() = default;

void cItem::ClearEntry(cItemEntry& entry) {
  entry.add_count = 0;
  entry.fail_count = 0;
  entry.key_count = 0;
  entry.data_len = 0;
}

// Type and keys alone make two items the same; operation and data may differ. Returns 0 for the
// same, -1 otherwise.
int16_t cItem::IsSameItem(const cItemData& entry, const cItemData& item) {
  if (entry.data_type != item.data_type || entry.key_count != item.key_count) return -1;
  return std::equal(entry.keys, entry.keys + KeyWords(entry), item.keys) ? 0 : -1;
}

int32_t cItem::Find(const cItemData& item) const {
  for (int32_t i = 0; i < m_nCount; ++i)
    if (IsSameItem(m_entries[size_t(i)], item) == 0) return i;
  return -1;
}

// Keeps the order of the rest: removing index 1 from A B C D gives A C D, with B's cleared buffer
// at index 3 for the next add.
int16_t cItem::RemoveEntry(int32_t index) {
  if (index < 0 || index >= m_nCount) return -1;
  // The removed entry, buffer and all, goes to the end and is cleared.
  std::rotate(m_entries.begin() + index, m_entries.begin() + index + 1, m_entries.begin() + m_nCount);
  ClearEntry(m_entries[size_t(--m_nCount)]);
  return 0;
}

int16_t cItem::AddItem(cTaskInfo* task, const cItemData& item) {
  if (m_nState != 0) return -1;
  if (item.data_len > m_nItemSize || item.data_len > item.data.size()) return -1;
  cExclusiveLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked()) {
    if (cTaskInfo* log = LogTask(task)) log->LogError("lock dbitem for add err timeout");
    return -1;
  }
  int32_t index = Find(item);
  if (index < 0) {
    if (m_nCount >= m_nCapacity) return -1;
    index = m_nCount++;
  }
  cItemEntry& entry = m_entries[size_t(index)];
  // MergeItem works on a copy, so the caller's item stays as it was. The scratch item is shared by
  // all callers and must be used only under the lock.
  m_scratch.CopyFrom(item);
  // -1 from the merge means that nothing is left to keep: the entry goes, even one just claimed,
  // and the add still counts as done.
  if (MergeItem(entry, m_scratch) == -1) {
    RemoveEntry(index);
    return 0;
  }
  // The merge may have changed the length, so the limit is applied again.
  if (m_scratch.data_len > m_nItemSize) m_scratch.data_len = uint16_t(m_nItemSize);
  CopyContent(entry, m_scratch);
  // 0 marks a fresh entry, so the count skips it when it wraps.
  entry.add_count = entry.add_count == UINT8_MAX ? 1 : uint8_t(entry.add_count + 1);
  entry.add_time = uint32_t(GetCurTime());
  return 0;
}

int16_t cItem::GetOldestItem(cTaskInfo* task, cItemData& item) {
  if (m_nState != 0) return -1;
  cExclusiveLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked()) {
    if (cTaskInfo* log = LogTask(task)) log->LogError("lock dbitem to read err timeout");
    return -1;
  }
  if (m_nCount == 0) return -1;
  // Among equal times the lowest index wins.
  auto oldest =
      std::min_element(m_entries.begin(), m_entries.begin() + m_nCount,
                       [](const cItemEntry& a, const cItemEntry& b) { return a.add_time < b.add_time; });
  CopyContent(item, *oldest);
  item.add_time = oldest->add_time;
  item.add_count = oldest->add_count;
  return 0;
}

int16_t cItem::SetExecStatus(cTaskInfo* task, const cItemData& item, int16_t status) {
  if (m_nState != 0) return -1;
  cExclusiveLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked()) {
    if (cTaskInfo* log = LogTask(task)) log->LogError("lock dbitem to set execute status err timeout");
    return -1;
  }
  int32_t index = Find(item);
  if (index < 0) return -1;
  if (CheckExecStatus(m_entries[size_t(index)], item, status) == -1) RemoveEntry(index);
  return 0;
}
