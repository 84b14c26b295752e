// The item table: a small, locked, fixed table of pending work items
// shared between the task that queues work and the task that carries it
// out.
//
// An item is named by its data type and its key (key_count 32-bit words,
// at most 14) and carries an operation and a block of data. Adding an item
// whose type and key are pending merges it into the pending entry by the
// derived table's MergeItem, which may also cancel it; the worker takes the
// oldest entry by its time of last change and reports the outcome through
// SetExecStatus, upon which the derived table's CheckExecStatus decides
// whether the entry is done.
//
// Every data buffer, of every table and every cItemData, has the
// process-wide item size: that of the first table built in the process. A
// later table with a larger item size is unusable. A table takes its
// entries and their buffers as one block, asked for before anything is
// filled, so that a table too large for memory is refused whole (state -1);
// it never allocates after its creation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class cLock;
class cTaskInfo;

class cItemData {
 public:
  static constexpr int32_t kMaxKeys = 14;

  // A data buffer of its own, of the process-wide item size.
  cItemData();
  virtual ~cItemData() = default;
  // Deep copies: every field and the whole buffer (as far as the buffer
  // copied into reaches).
  cItemData(const cItemData& other);
  cItemData& operator=(const cItemData& other);

  void CopyFrom(const cItemData& other) { *this = other; }
  uint8_t* GetData() { return m_pData; }
  const uint8_t* GetData() const { return m_pData; }
  int32_t GetDataSize() const { return m_nDataSize; }

  uint8_t data_type = 0;
  uint8_t oper_type = 0;
  uint8_t key_count = 0;  // words of keys that name the item
  int32_t keys[kMaxKeys] = {};
  uint16_t data_len = 0;
  // Filled by GetOldestItem from the entry.
  uint32_t add_time = 0;
  uint8_t add_count = 0;

 protected:
  // A buffer that the caller keeps (an entry's, in its table's block).
  cItemData(uint8_t* area, int32_t size) : m_pData(area), m_nDataSize(size) {}

 private:
  std::vector<uint8_t> m_own;  // empty when the buffer is the caller's
  uint8_t* m_pData = nullptr;
  int32_t m_nDataSize = 0;
};

// Items for the edits a thread makes one after another, given back when
// the edit is done: an item's buffer is made once, not for every edit. An
// item taken holds what its last edit left; whoever fills it writes all
// that names and carries it. One of another process-wide item size than
// the present one is not handed out again.
std::unique_ptr<cItemData> TakeSpareItem();
void GiveBackSpareItem(std::unique_ptr<cItemData> item);

// One pending item of a table; its buffer lies in the table's block.
class cItemEntry : public cItemData {
 public:
  cItemEntry(uint8_t* area, int32_t size) : cItemData(area, size) {}
  cItemEntry(const cItemEntry&) = delete;
  cItemEntry& operator=(const cItemEntry&) = default;

  // Failed executions so far; kept by the derived table, cleared and moved
  // with the entry by the table itself.
  uint8_t fail_count = 0;
};

class cItem {
 public:
  // Capacity entries of the given item size; see the file comment for the
  // process-wide size. GetState tells whether the table is usable: -1 also
  // when the block of the entries and their buffers cannot be had.
  cItem(cTaskInfo* owner, const char* name, int32_t capacity, int32_t itemSize);
  virtual ~cItem();
  cItem(const cItem&) = delete;
  cItem& operator=(const cItem&) = delete;

  // Validity checks of an item's operation and type, answered for the
  // table's callers; the table itself does not call them.
  virtual int16_t CheckOper(const cItemData& item) = 0;
  virtual int16_t CheckType(const cItemData& item) = 0;
  // What an add does to the pending entry (an empty one, add_count 0, for a
  // new key): -1 cancels it, any other value lets the item (which it may
  // rewrite) replace the entry's contents. Runs under the table's lock.
  virtual int16_t MergeItem(cItemEntry& entry, cItemData& item) = 0;
  // After a worker's report on the item it took: -1 removes the entry, any
  // other value keeps it. Runs under the table's lock.
  virtual int16_t CheckExecStatus(cItemEntry& entry, const cItemData& item, int16_t status) = 0;

  // 0, or -1 when the table is full for a new key, the item's data is
  // longer than the item size, or the lock was not had.
  int16_t AddItem(cTaskInfo* task, const cItemData& item);
  // A copy of the entry changed longest ago (the first created among equal
  // times), which stays in the table; -1 when there is none.
  int16_t GetOldestItem(cTaskInfo* task, cItemData& item);
  // -1 when the item is not pending.
  int16_t SetExecStatus(cTaskInfo* task, const cItemData& item, int16_t status);

  // Moves every later entry down by one; -1 for an index out of use.
  int16_t RemoveEntry(int32_t index);
  // 0 when type, key count and key words are equal, else -1.
  static int16_t IsSameItem(const cItemData& entry, const cItemData& item);
  static void ClearEntry(cItemEntry& entry);

  // Safe from any thread: the watcher reads it while tasks add and execute.
  int32_t GetCount() const { return m_nCount.load(std::memory_order_relaxed); }
  int32_t GetCapacity() const { return m_nCapacity; }
  int32_t GetItemSize() const { return m_nItemSize; }
  // 0 usable, -1 not.
  int16_t GetState() const { return m_nState; }

  // The item size that every data buffer has; 0 until a table exists.
  static int32_t GetProcessItemSize();

 private:
  // The index of the pending entry of the item, or -1.
  int32_t Find(const cItemData& item) const;
  cTaskInfo* LogTask(cTaskInfo* task) const { return task ? task : m_pOwner; }

  cTaskInfo* m_pOwner;
  int32_t m_nCapacity;
  std::atomic<int32_t> m_nCount{0};  // written under the lock only
  // The block: m_nCapacity entries, then their buffers.
  void* m_pBlock = nullptr;
  cItemEntry* m_entries = nullptr;
  std::unique_ptr<cLock> m_pLock;
  int32_t m_nItemSize;
  int16_t m_nState = -1;
  std::unique_ptr<cItemData> m_pScratch;  // the merged copy of an add, under the lock
};
