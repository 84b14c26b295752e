// The blocks of one schedule slot: kept whole, keyed by block index, in
// insertion order. No locking inside: users of the shared group hold its
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "schedule/block_def.h"
#include "schedule/pool_memory.h"

class cTaskInfo;

class cBlockInfo {
 public:
  // A store whose blocks cannot be had holds none (IsValid false).
  explicit cBlockInfo(int32_t capacity);
  virtual ~cBlockInfo() = default;
  static int64_t BytesFor(int32_t capacity);
  bool IsValid() const { return m_blocks.IsValid(); }
  cBlockInfo(const cBlockInfo&) = delete;
  cBlockInfo& operator=(const cBlockInfo&) = delete;

  virtual int16_t Insert(cTaskInfo* task, const cBlockDef& block) { return InsertBlock(block); }
  virtual int16_t Delete(cTaskInfo* task, const cBlockDef& block) { return DeleteBlock(block); }
  virtual int16_t Update(cTaskInfo* task, const cBlockDef& block) { return UpdateBlock(block); }

  // Upsert by block index; -1 for a new block in a full store.
  int16_t InsertBlock(const cBlockDef& block);
  int16_t DeleteBlock(const cBlockDef& block);
  int16_t UpdateBlock(const cBlockDef& block);
  void RemoveAt(int32_t position);
  // Moves the block at `from` to `to`, those between moving one place
  // towards `from`: -1 for a position out of use.
  int16_t MoveBlock(int32_t from, int32_t to);
  void Clear();

  cBlockDef* FindBlock(int32_t blockIndex, int32_t* position = nullptr);
  cBlockDef* GetBlock(int32_t blockIndex) { return FindBlock(blockIndex); }
  int16_t ReadBlock(int32_t blockIndex, cBlockDef& out);
  cBlockDef* GetBlockAt(int32_t position);
  int16_t ReadBlockAt(int32_t position, cBlockDef& out);
  int32_t GetCount() const { return m_count.load(std::memory_order_relaxed); }
  int32_t GetCapacity() const { return m_capacity; }
  // Removes the blocks whose span does not touch [t, t + 4 days]; writes
  // their indexes while room lasts, then sets the first entry to 0.
  int32_t Purge(int32_t t, int32_t room, int32_t* blockIndexes);

 private:
  int32_t m_capacity;
  // Built as the store first grows to each position; kept built after.
  cPoolArray<cBlockDef> m_blocks;
  std::atomic<int32_t> m_count{0};
};
