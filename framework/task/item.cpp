/*
 * Keeps pending work in a fixed array whose first m_nCount entries are in use, in order of
 * creation. AddItem finds or opens an entry, lets MergeItem decide on a scratch copy and stores
 * the result. GetOldestItem hands out a copy and leaves the entry in place. SetExecStatus finds
 * the entry again by type and keys and lets CheckExecStatus keep or remove it. These three work
 * under the table's lock, which also guards the one scratch copy they share.
 */
#include "framework/task/item.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/task/lock.h"
#include "framework/task/task.h"
#include "framework/task/time_utils.h"

namespace {

std::atomic<int32_t> g_nProcessItemSize{0};

// key_count can hold up to 255, so the words compared are cut to the 14 that the array has.
int32_t KeyWords(const cItemData& item) { return std::min<int32_t>(item.key_count, cItemData::kMaxKeys); }

// Copies what names and carries an item, its data by its data length (as
// far as the buffer copied into reaches).
void CopyContent(cItemData& to, const cItemData& from) {
  to.data_type = from.data_type;
  to.oper_type = from.oper_type;
  to.key_count = from.key_count;
  std::copy(std::begin(from.keys), std::end(from.keys), std::begin(to.keys));
  to.data_len = uint16_t(std::min<int32_t>(from.data_len, to.GetDataSize()));
  std::copy_n(from.GetData(), to.data_len, to.GetData());
}

// The bytes of a table's block: its entries, then their buffers; -1 when
// that does not fit the address space at all.
int64_t BlockBytes(int32_t capacity, int32_t bufferSize) {
  int64_t bytes = 0;
  if (__builtin_mul_overflow(int64_t(capacity), int64_t(sizeof(cItemEntry)) + bufferSize, &bytes)) return -1;
  return uint64_t(bytes) > SIZE_MAX ? -1 : bytes;
}

}  // namespace

// The size is read at creation, so an item made before a table has set it gets a buffer of 0
// bytes.
cItemData::cItemData()
    : m_own(size_t(g_nProcessItemSize.load())), m_pData(m_own.data()), m_nDataSize(int32_t(m_own.size())) {}

cItemData::cItemData(const cItemData& other)
    : m_own(size_t(other.GetDataSize())), m_pData(m_own.data()), m_nDataSize(int32_t(m_own.size())) {
  *this = other;
}

// Only contents are copied; the target keeps its own buffer pointer. An entry therefore stays tied
// to its place in the block when RemoveEntry moves its neighbour's contents into it.
cItemData& cItemData::operator=(const cItemData& other) {
  if (this == &other) return *this;
  data_type = other.data_type;
  oper_type = other.oper_type;
  key_count = other.key_count;
  std::copy(std::begin(other.keys), std::end(other.keys), std::begin(keys));
  data_len = other.data_len;
  add_time = other.add_time;
  add_count = other.add_count;
  std::copy_n(other.GetData(), std::min(GetDataSize(), other.GetDataSize()), GetData());
  return *this;
}

int32_t cItem::GetProcessItemSize() { return g_nProcessItemSize.load(); }

namespace {
constexpr size_t kSpareItems = 4;
thread_local std::vector<std::unique_ptr<cItemData>> t_spareItems;
}  // namespace

std::unique_ptr<cItemData> TakeSpareItem() {
  while (!t_spareItems.empty()) {
    std::unique_ptr<cItemData> item = std::move(t_spareItems.back());
    t_spareItems.pop_back();
    // One of another size is dropped here and the search goes on.
    if (item->GetDataSize() == g_nProcessItemSize.load()) return item;
  }
  return std::make_unique<cItemData>();
}

void GiveBackSpareItem(std::unique_ptr<cItemData> item) {
  if (item && t_spareItems.size() < kSpareItems) t_spareItems.push_back(std::move(item));
}

// m_nState stays -1 through each early return and becomes 0 only once block, scratch item and lock
// exist. A smaller item size still gets full-size buffers: with 512 set for the process and 200
// asked for, each entry's buffer takes 512.
cItem::cItem(cTaskInfo* owner, const char* name, int32_t capacity, int32_t itemSize)
    : m_pOwner(owner), m_nCapacity(capacity), m_nItemSize(itemSize) {
  if (capacity < 0 || itemSize < 0) return;
  const int32_t processSize = g_nProcessItemSize.load();
  const int32_t bufferSize = processSize != 0 ? processSize : itemSize;
  if (itemSize > bufferSize) return;

  // Everything at once, before anything is filled: a table too large for
  // memory is refused whole rather than found out entry by entry.
  const int64_t bytes = BlockBytes(capacity, bufferSize);
  if (bytes < 0) return;
  m_pBlock = ::operator new(size_t(bytes), std::nothrow);
  if (!m_pBlock) return;
  // The first table built fixes the size of every buffer.
  int32_t unset = 0;
  g_nProcessItemSize.compare_exchange_strong(unset, bufferSize);

  m_entries = static_cast<cItemEntry*>(m_pBlock);
  uint8_t* buffers = static_cast<uint8_t*>(m_pBlock) + size_t(capacity) * sizeof(cItemEntry);
  for (int32_t i = 0; i < capacity; ++i)
    new (&m_entries[i]) cItemEntry(buffers + size_t(i) * size_t(bufferSize), bufferSize);
  // Made after the process size is set, since its buffer takes that size.
  m_pScratch.reset(new (std::nothrow) cItemData);
  m_pLock.reset(new (std::nothrow) cLock(owner, name));
  if (m_pLock && m_pScratch) m_nState = 0;
}

cItem::~cItem() {
  // The entries were built in place in the raw block, so each is destroyed by hand before the
  // block is released.
  for (int32_t i = 0; m_entries && i < m_nCapacity; ++i) m_entries[i].~cItemEntry();
  ::operator delete(m_pBlock);
}

// Type, keys and data bytes stay; add_count 0 is what shows MergeItem a fresh entry when the slot
// is used again.
void cItem::ClearEntry(cItemEntry& entry) {
  entry.add_count = 0;
  entry.fail_count = 0;
  entry.key_count = 0;
  entry.data_len = 0;
}

// oper_type is left out, so items with different operations on one key meet in the same entry.
int16_t cItem::IsSameItem(const cItemData& entry, const cItemData& item) {
  if (entry.data_type != item.data_type || entry.key_count != item.key_count) return -1;
  return std::equal(entry.keys, entry.keys + KeyWords(entry), item.keys) ? 0 : -1;
}

int32_t cItem::Find(const cItemData& item) const {
  for (int32_t i = 0; i < m_nCount; ++i)
    if (IsSameItem(m_entries[i], item) == 0) return i;
  return -1;
}

// Takes no lock itself; AddItem and SetExecStatus call it under theirs.
int16_t cItem::RemoveEntry(int32_t index) {
  const int32_t count = m_nCount;
  if (index < 0 || index >= count) return -1;
  // Each later entry, fields and data, moves down by one; the last is cleared.
  for (int32_t i = index; i + 1 < count; ++i) m_entries[i] = m_entries[i + 1];
  ClearEntry(m_entries[count - 1]);
  m_nCount = count - 1;
  return 0;
}

int16_t cItem::AddItem(cTaskInfo* task, const cItemData& item) {
  if (m_nState != 0) return -1;
  if (item.data_len > m_nItemSize || item.data_len > item.GetDataSize()) return -1;
  cExclusiveLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked()) {
    if (cTaskInfo* log = LogTask(task)) log->LogError("lock dbitem for add err timeout");
    return -1;
  }
  int32_t index = Find(item);
  if (index < 0) {
    if (m_nCount >= m_nCapacity) return -1;
    // The slot counts as used before the merge, so that RemoveEntry, which refuses an index at or
    // above the count, can take a cancelled new key off again.
    index = m_nCount++;
  }
  cItemEntry& entry = m_entries[index];
  cItemData& merged = *m_pScratch;
  // What names and carries the item, its data by its length: all that the
  // merge and the entry take of it.
  CopyContent(merged, item);
  merged.add_time = item.add_time;
  merged.add_count = item.add_count;
  if (MergeItem(entry, merged) == -1) {
    RemoveEntry(index);
    return 0;
  }
  if (merged.data_len > m_nItemSize) merged.data_len = uint16_t(m_nItemSize);
  // fail_count is not copied, so it survives an add unless MergeItem changes it.
  CopyContent(entry, merged);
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
  const cItemEntry* oldest =
      std::min_element(m_entries, m_entries + m_nCount.load(),
                       [](const cItemEntry& a, const cItemEntry& b) { return a.add_time < b.add_time; });
  CopyContent(item, *oldest);
  item.add_time = oldest->add_time;
  // Lets CheckExecStatus tell whether the entry was added to again while the worker held its copy,
  // as when the item says 3 and the entry 4.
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
  // Searched anew, as removals may have moved the entry since it was taken.
  int32_t index = Find(item);
  if (index < 0) return -1;
  if (CheckExecStatus(m_entries[index], item, status) == -1) RemoveEntry(index);
  return 0;
}
