/*
 * Keeps blocks in an array whose first GetCount() places are in use, without gaps and in insertion
 * order. Lookups by index walk that range; a removal closes the gap by copying the later blocks
 * down. Pointers handed out lead into the array, so after a removal or a move they may show a
 * different block.
 */
#include "schedule/block_store.h"

#include <utility>

#include "schedule/byte_count.h"

// The capacity is cleaned before the array is sized from it, which depends on m_capacity being
// declared ahead of m_blocks.
cBlockInfo::cBlockInfo(int32_t capacity) : m_capacity(capacity > 0 ? capacity : 0), m_blocks(m_capacity) {
  if (!m_blocks.IsValid()) m_capacity = 0;
}

int64_t cBlockInfo::BytesFor(int32_t capacity) {
  return BytesPlus(sizeof(cBlockInfo), BytesTimes(Count(capacity), sizeof(cBlockDef)));
}

cBlockDef* cBlockInfo::FindBlock(int32_t blockIndex, int32_t* position) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (m_blocks[i].block_index == blockIndex) {
      if (position) *position = i;
      return &m_blocks[i];
    }
  }
  return nullptr;
}

int16_t cBlockInfo::InsertBlock(const cBlockDef& block) {
  cBlockDef* stored = FindBlock(block.block_index);
  if (stored == nullptr) {
    const int32_t count = GetCount();
    if (count + 1 > m_capacity) return -1;
    // A place freed by a removal is still built and is used again; a new one is built only when
    // the store grows past its highest count so far.
    stored = count < m_blocks.Built() ? &m_blocks[count] : m_blocks.Build();  // a block asks for no memory of its own
    m_count.store(count + 1, std::memory_order_relaxed);
  }
  stored->CopyFrom(block);
  // CopyFrom leaves the spare word out, so it is set here, for an existing block as well as a new
  // one.
  stored->spare = -1;
  return 0;
}

int16_t cBlockInfo::DeleteBlock(const cBlockDef& block) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (m_blocks[i].block_index == block.block_index) {
      RemoveAt(i);
      return 0;
    }
  }
  return -1;
}

int16_t cBlockInfo::UpdateBlock(const cBlockDef& block) {
  cBlockDef* stored = FindBlock(block.block_index);
  if (stored == nullptr) return -1;
  stored->CopyFrom(block);
  return 0;
}

void cBlockInfo::RemoveAt(int32_t position) {
  const int32_t count = GetCount();
  if (position < 0 || position >= count) return;
  for (int32_t i = position; i + 1 < count; ++i) m_blocks[i].CopyFrom(m_blocks[i + 1]);
  m_blocks[count - 1].Init();
  m_count.store(count - 1, std::memory_order_relaxed);
}

int16_t cBlockInfo::MoveBlock(int32_t from, int32_t to) {
  const int32_t count = GetCount();
  if (from < 0 || from >= count || to < 0 || to >= count) return -1;
  // Swapping step by step keeps the order of the blocks in between. Only one of the two loops
  // runs, and neither does when from equals to.
  for (; from < to; ++from) std::swap(m_blocks[from], m_blocks[from + 1]);
  for (; from > to; --from) std::swap(m_blocks[from], m_blocks[from - 1]);
  return 0;
}

void cBlockInfo::Clear() {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) m_blocks[i].Init();
  m_count.store(0, std::memory_order_relaxed);
}

int16_t cBlockInfo::ReadBlock(int32_t blockIndex, cBlockDef& out) {
  cBlockDef* stored = FindBlock(blockIndex);
  if (stored == nullptr) return -1;
  out.CopyFrom(*stored);
  return 0;
}

cBlockDef* cBlockInfo::GetBlockAt(int32_t position) {
  return position >= 0 && position < GetCount() ? &m_blocks[position] : nullptr;
}

int16_t cBlockInfo::ReadBlockAt(int32_t position, cBlockDef& out) {
  cBlockDef* stored = GetBlockAt(position);
  if (stored == nullptr) return -1;
  out.CopyFrom(*stored);
  return 0;
}

int32_t cBlockInfo::Purge(int32_t t, int32_t room, int32_t* blockIndexes) {
  int32_t written = 0;
  // The count is read again on each pass, because removals shrink it.
  for (int32_t i = 0; i < GetCount();) {
    const cBlockDef& block = m_blocks[i];
    if (block.IsInWindow(t, t + kPurgeWindowSeconds) == 0) {
      ++i;
      continue;
    }
    // Read before the removal: block is a reference to the place, which holds the next block
    // afterwards. For the same reason i does not advance.
    int32_t index = block.block_index;
    RemoveAt(i);
    if (written < room) {
      blockIndexes[written++] = index;
    } else if (room > 0) {
      // Marks a list that is too short. With room 2 and blocks 7, 8, 9 removed, the list ends as
      // 0, 8 and the result is 2. With room 0 nothing is written, yet the blocks are still
      // removed.
      blockIndexes[0] = 0;
    }
  }
  return written;
}
