// The pools that every slot of a schedule group shares: station records and
// texts, in slots handed out by handle.
//
// A handle is honoured only while the slot it names is in range and carries
// the owner (the train's index), the record index and the tag the caller
// gives; otherwise the slot counts as missing and nothing is written to it.
// An owner of 0 marks a free slot. Used counts are kept as atomics so that
// the watcher can read them while the pool's users work under the group lock.
//
// A pool's memory comes zero-filled from the system and is untouched until
// its slots are used. No slot in use lies beyond the slots used since
// construction or the last Clear: those beyond are free without being
// looked at, and those never used take no memory. Clear touches no slot; it
// forgets how far the pool was used.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "schedule/pool_memory.h"
#include "schedule/schedule_records.h"

// A handle into a pool; -1 none.
using TextHandle = int32_t;

inline constexpr uint8_t kPoolTag = 255;

// Moves a pool's used count. A pool has one writer at a time (the users of
// the shared group hold its lock, a private group is its task's), so the
// count is read and stored again, not added to in place: a locked add
// would wait for every store before it, the slot's bytes among them, to
// reach memory.
inline void MoveUsedCount(std::atomic<int32_t>& used, int32_t by) {
  used.store(used.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

class cTrainRecord {
 public:
  struct Storage final : TrainRecord {
    Storage() = default;
    explicit Storage(const TrainRecord& record) : TrainRecord(record) {}
    int Init() override {
      TrainRecord::Init();
      tag = 255;
      rec_index = 255;
      owner = 0;
      return 0;
    }
    uint8_t tag = 255;
    uint8_t rec_index = 255;
    int32_t owner = 0;
  };

  // A pool whose slots cannot be had has none (IsValid false).
  explicit cTrainRecord(int32_t slotCount);
  virtual ~cTrainRecord() = default;
  // The bytes a pool of that many slots takes; -1 beyond 63 bits.
  static int64_t BytesFor(int32_t slotCount);
  bool IsValid() const { return m_slots.IsValid(); }

  // Every slot free again, touching none of them.
  void Clear();
  // A slot holding the record; with textHandles, those three in place of
  // the record's own.
  TextHandle Alloc(int32_t owner, int32_t recordIndex, const TrainRecord& record, uint8_t tag,
                   const int16_t* textHandles = nullptr);
  int16_t Write(int32_t owner, int32_t recordIndex, TextHandle handle, const TrainRecord& record, uint8_t tag);
  int16_t Free(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag);
  // Inline, as the ones below: a train's read looks up each of its records
  // and their texts.
  Storage* Get(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) {
    return slotFor(owner, recordIndex, handle, tag);
  }
  int16_t CheckHandle(TextHandle handle) const { return handle >= 0 && handle < m_count ? 0 : -1; }
  int32_t GetUsedCount() const { return m_used.load(std::memory_order_relaxed); }
  int32_t GetTotalCount() const { return m_count; }
  // The pool's memory, for a look at what of it is in use.
  const cPoolBlock& GetBlock() const { return m_slots.Block(); }

 private:
  Storage* slotFor(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) {
    if (CheckHandle(handle) != 0 || handle >= m_slots.Built()) return nullptr;
    Storage& s = m_slots[handle];
    if (s.owner != owner || s.rec_index != uint8_t(recordIndex) || s.tag != tag) return nullptr;
    return &s;
  }
  bool isFree(int32_t slot) const { return slot >= m_slots.Built() || m_slots[slot].owner == 0; }

  cPoolArray<Storage> m_slots;
  int32_t m_count;
  // At or below the slots built: a slot beyond them is never the first
  // free one.
  int32_t m_cursor = 0;
  std::atomic<int32_t> m_used{0};
};
// Slots are ended by being given back with their pages.
static_assert(std::is_trivially_destructible_v<cTrainRecord::Storage>);

class cTrainText {
 public:
  // A pool whose slots cannot be had has none (IsValid false).
  cTrainText(int32_t slotCount, int32_t textLen);
  virtual ~cTrainText() = default;
  static int64_t BytesFor(int32_t slotCount, int32_t textLen);
  bool IsValid() const { return m_bValid; }

  // Every slot free again, touching none of them.
  void Clear();
  // -1 for an empty text or a full pool; the text is cut to the text length.
  TextHandle Alloc(int32_t owner, int32_t recordIndex, const char* text, uint8_t tag);
  // An empty text frees the slot.
  int16_t Store(int32_t owner, int32_t recordIndex, TextHandle handle, const char* text, uint8_t tag);
  int16_t Free(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag);
  const char* Get(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) const {
    return matches(owner, recordIndex, handle, tag) ? textOf(handle) : nullptr;
  }
  int16_t CheckHandle(TextHandle handle) const { return handle >= 0 && handle < m_count ? 0 : -1; }
  int32_t GetUsedCount() const { return m_used.load(std::memory_order_relaxed); }
  int32_t GetTotalCount() const { return m_count; }
  int32_t GetTextLen() const { return m_textLen; }
  // The pool's memory: slot heads, then texts.
  const cPoolBlock& GetHeads() const { return m_heads; }
  const cPoolBlock& GetTexts() const { return m_texts; }

 private:
  // Zero bytes, as a slot comes from the system, are a free slot with an
  // empty text.
  struct TextSlot {
    uint8_t tag;
    uint8_t rec_index;
    int32_t owner;
  };
  bool matches(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) const {
    if (CheckHandle(handle) != 0 || handle >= m_end) return false;
    const TextSlot& s = headOf(handle);
    return s.owner == owner && s.rec_index == uint8_t(recordIndex) && s.tag == tag;
  }
  TextSlot& headOf(int32_t slot) { return reinterpret_cast<TextSlot*>(m_heads.Data())[slot]; }
  const TextSlot& headOf(int32_t slot) const { return reinterpret_cast<const TextSlot*>(m_heads.Data())[slot]; }
  char* textOf(int32_t slot) { return reinterpret_cast<char*>(m_texts.Data()) + textOffset(slot); }
  const char* textOf(int32_t slot) const { return reinterpret_cast<const char*>(m_texts.Data()) + textOffset(slot); }
  size_t textOffset(int32_t slot) const { return size_t(slot) * (size_t(m_textLen) + 1); }
  void clearSlot(int32_t slot);
  void putText(int32_t slot, const char* text);

  int32_t m_count;
  int32_t m_textLen;
  cPoolBlock m_heads;  // m_count TextSlot
  cPoolBlock m_texts;  // m_count texts of m_textLen + 1 bytes
  bool m_bValid = false;
  std::atomic<int32_t> m_used{0};
  // No slot below this one is free: first fit starts here, not at 0.
  int32_t m_firstFree = 0;
  // No slot from this one on has been used since the last Clear.
  int32_t m_end = 0;
};
