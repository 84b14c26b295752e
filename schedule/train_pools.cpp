#include "schedule/train_pools.h"

#include <cstring>
#include <new>

#include "schedule/byte_count.h"

// ---------------------------------------------------------------- cTrainRecord

cTrainRecord::cTrainRecord(int32_t slotCount)
    : m_count(slotCount > 0 ? slotCount : 0), m_slots(new (std::nothrow) Storage[size_t(m_count)]) {
  if (!m_slots) m_count = 0;
  Clear();
}

int64_t cTrainRecord::BytesFor(int32_t slotCount) { return BytesTimes(Count(slotCount), sizeof(Storage)); }

void cTrainRecord::Clear() {
  for (int32_t i = 0; i < m_count; ++i) m_slots[size_t(i)].Init();
  m_cursor = 0;
  m_used.store(0, std::memory_order_relaxed);
}

cTrainRecord::Storage* cTrainRecord::slotFor(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) {
  if (CheckHandle(handle) != 0) return nullptr;
  Storage& s = m_slots[size_t(handle)];
  if (s.owner != owner || s.rec_index != uint8_t(recordIndex) || s.tag != tag) return nullptr;
  return &s;
}

// The slot at the cursor when it is free, else the first free slot from 0.
TextHandle cTrainRecord::Alloc(int32_t owner, int32_t recordIndex, const TrainRecord& record, uint8_t tag) {
  if (m_count == 0) return -1;
  int32_t slot = m_cursor;
  if (m_slots[size_t(slot)].owner != 0) {
    slot = -1;
    for (int32_t i = 0; i < m_count; ++i) {
      if (m_slots[size_t(i)].owner == 0) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return -1;
  }
  Storage& s = m_slots[size_t(slot)];
  static_cast<TrainRecord&>(s) = record;
  s.tag = tag;
  s.rec_index = uint8_t(recordIndex);
  s.owner = owner;
  m_cursor = slot + 1 < m_count ? slot + 1 : 0;
  m_used.fetch_add(1, std::memory_order_relaxed);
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
  s->Init();
  m_cursor = handle;
  m_used.fetch_sub(1, std::memory_order_relaxed);
  return 0;
}

cTrainRecord::Storage* cTrainRecord::Get(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) {
  return slotFor(owner, recordIndex, handle, tag);
}

// ---------------------------------------------------------------- cTrainText

cTrainText::cTrainText(int32_t slotCount, int32_t textLen)
    : m_count(slotCount > 0 ? slotCount : 0), m_textLen(textLen > 0 ? textLen : 0) {
  const int64_t textBytes = BytesTimes(m_count, int64_t(m_textLen) + 1);
  if (textBytes >= 0 && uint64_t(textBytes) <= SIZE_MAX) {
    m_slots.reset(new (std::nothrow) TextSlot[size_t(m_count)]);
    m_texts.reset(new (std::nothrow) char[size_t(textBytes)]);
  }
  m_bValid = m_slots && m_texts;
  if (!m_bValid) {
    m_slots.reset();
    m_texts.reset();
    m_count = 0;
  }
  Clear();
}

int64_t cTrainText::BytesFor(int32_t slotCount, int32_t textLen) {
  return BytesTimes(Count(slotCount), BytesPlus(sizeof(TextSlot) + 1, Count(textLen)));
}

void cTrainText::clearSlot(int32_t slot) {
  m_slots[size_t(slot)] = TextSlot{255, 255, 0};
  textOf(slot)[0] = 0;
}

void cTrainText::Clear() {
  for (int32_t i = 0; i < m_count; ++i) clearSlot(i);
  m_used.store(0, std::memory_order_relaxed);
  m_firstFree = 0;
}

void cTrainText::putText(int32_t slot, const char* text) {
  size_t n = strnlen(text, size_t(m_textLen));
  std::memcpy(textOf(slot), text, n);
  textOf(slot)[n] = 0;
}

bool cTrainText::matches(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) const {
  if (CheckHandle(handle) != 0) return false;
  const TextSlot& s = m_slots[size_t(handle)];
  return s.owner == owner && s.rec_index == uint8_t(recordIndex) && s.tag == tag;
}

TextHandle cTrainText::Alloc(int32_t owner, int32_t recordIndex, const char* text, uint8_t tag) {
  if (text == nullptr || text[0] == 0) return -1;
  for (int32_t i = m_firstFree; i < m_count; ++i) {
    if (m_slots[size_t(i)].owner != 0) continue;
    m_slots[size_t(i)] = TextSlot{tag, uint8_t(recordIndex), owner};
    putText(i, text);
    m_used.fetch_add(1, std::memory_order_relaxed);
    m_firstFree = i + 1;
    return i;
  }
  m_firstFree = m_count;
  return -1;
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
  m_used.fetch_sub(1, std::memory_order_relaxed);
  if (handle < m_firstFree) m_firstFree = handle;
  return 0;
}

const char* cTrainText::Get(int32_t owner, int32_t recordIndex, TextHandle handle, uint8_t tag) const {
  return matches(owner, recordIndex, handle, tag) ? textOf(handle) : nullptr;
}
