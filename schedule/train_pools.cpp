#include "schedule/train_pools.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "schedule/byte_count.h"

// ---------------------------------------------------------------- cTrainRecord

cTrainRecord::cTrainRecord(int32_t slotCount) : m_slots(slotCount), m_count(m_slots.Capacity()) {}

int64_t cTrainRecord::BytesFor(int32_t slotCount) { return BytesTimes(Count(slotCount), sizeof(Storage)); }

void cTrainRecord::Clear() {
  m_slots.Reset();
  m_cursor = 0;
  m_used.store(0, std::memory_order_relaxed);
}

// The slot at the cursor when it is free, else the first free slot from 0.
// Slots are built in order, so the first free one is a built slot or the
// next to build.
TextHandle cTrainRecord::Alloc(int32_t owner, int32_t recordIndex, const TrainRecord& record, uint8_t tag,
                               const int16_t* textHandles) {
  if (m_count == 0) return -1;
  int32_t slot = m_cursor;
  if (!isFree(slot)) {
    slot = 0;
    while (slot < m_slots.Built() && !isFree(slot)) ++slot;
    if (slot == m_count) return -1;
  }
  const bool built = slot < m_slots.Built();
  // A slot is built with the record in it; it asks for no memory of its own.
  Storage& s = built ? m_slots[slot] : *m_slots.Build(record);
  if (built) static_cast<TrainRecord&>(s) = record;
  if (textHandles) std::copy_n(textHandles, TrainRecord::kTexts, s.text_handles);
  s.tag = tag;
  s.rec_index = uint8_t(recordIndex);
  s.owner = owner;
  m_cursor = slot + 1 < m_count ? slot + 1 : 0;
  MoveUsedCount(m_used, 1);
  return slot;
}

int16_t cTrainRecord::Write(int32_t owner, int32_t recordIndex, TextHandle handle, const TrainRecord& record,
                            uint8_t tag) {
  Storage* s = slotFor(owner, recordIndex, handle, tag);
  if (s == nullptr) return -1;
  static_cast<TrainRecord&>(*s) = record;
  return 0;
}

int16_t cTrainRecord::Free(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) {
  Storage* s = slotFor(owner, recordIndex, handle, tag);
  if (s == nullptr) return -1;
  // Only the owner marks a slot as free: nothing reads a free slot's
  // record, and Alloc writes the whole of it again.
  s->tag = 255;
  s->rec_index = 255;
  s->owner = 0;
  m_cursor = handle;
  MoveUsedCount(m_used, -1);
  return 0;
}

// ---------------------------------------------------------------- cTrainText

cTrainText::cTrainText(int32_t slotCount, int32_t textLen)
    : m_count(slotCount > 0 ? slotCount : 0), m_textLen(textLen > 0 ? textLen : 0) {
  const int64_t textBytes = BytesTimes(m_count, int64_t(m_textLen) + 1);
  if (textBytes >= 0 && uint64_t(textBytes) <= SIZE_MAX) {
    m_heads = cPoolBlock(BytesTimes(m_count, sizeof(TextSlot)));
    m_texts = cPoolBlock(textBytes);
  }
  m_bValid = m_heads.IsValid() && m_texts.IsValid();
  if (!m_bValid) {
    m_heads = cPoolBlock();
    m_texts = cPoolBlock();
    m_count = 0;
  }
}

int64_t cTrainText::BytesFor(int32_t slotCount, int32_t textLen) {
  return BytesTimes(Count(slotCount), BytesPlus(sizeof(TextSlot) + 1, Count(textLen)));
}

void cTrainText::clearSlot(int32_t slot) {
  headOf(slot) = TextSlot{255, 255, 0};
  textOf(slot)[0] = 0;
}

// The slots below m_end keep what they held: nothing reads a slot from
// m_end on before Alloc has written it.
void cTrainText::Clear() {
  m_used.store(0, std::memory_order_relaxed);
  m_firstFree = 0;
  m_end = 0;
}

void cTrainText::putText(int32_t slot, const char* text) {
  size_t n = strnlen(text, size_t(m_textLen));
  std::memcpy(textOf(slot), text, n);
  textOf(slot)[n] = 0;
}

// First fit; every slot from m_end on is free and untouched.
TextHandle cTrainText::Alloc(int32_t owner, int32_t recordIndex, const char* text, uint8_t tag) {
  if (text == nullptr || text[0] == 0) return -1;
  int32_t slot = m_firstFree;
  while (slot < m_end && headOf(slot).owner != 0) ++slot;
  if (slot == m_count) {
    m_firstFree = m_count;
    return -1;
  }
  headOf(slot) = TextSlot{tag, uint8_t(recordIndex), owner};
  putText(slot, text);
  MoveUsedCount(m_used, 1);
  m_firstFree = slot + 1;
  if (slot == m_end) ++m_end;
  return slot;
}

int16_t cTrainText::Store(int32_t owner, int32_t recordIndex, TextHandle handle, const char* text, uint8_t tag) {
  if (text == nullptr || text[0] == 0) return Free(owner, recordIndex, handle, tag);
  if (!matches(owner, recordIndex, handle, tag)) return -1;
  putText(handle, text);
  return 0;
}

int16_t cTrainText::Free(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) {
  if (!matches(owner, recordIndex, handle, tag)) return -1;
  clearSlot(handle);
  MoveUsedCount(m_used, -1);
  if (handle < m_firstFree) m_firstFree = handle;
  return 0;
}
