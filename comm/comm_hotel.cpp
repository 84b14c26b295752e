/*
 * Recognises repeated packet heads in a table laid over memory the caller supplies. Attach must
 * come first; until then lookups report no hotel and the other calls do nothing. A stored time of
 * 0 marks a free entry, and no used entry lies above the header's highest index, which lets walks
 * stop early.
 */
#include "comm/comm_hotel.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace COMM_IMPL {
namespace {

bool SameMessage(const PACKET_HEAD_STRUCT& a, const PACKET_HEAD_STRUCT& b) {
  return a.msg_id == b.msg_id && a.data_len == b.data_len && a.source_entity == b.source_entity &&
         a.sequence == b.sequence;
}

}  // namespace

void CCommHotel::Attach(void* area, int length) {
  m_header = nullptr;
  m_entries = nullptr;
  if (area == nullptr || length < kHeaderSize) return;
  std::memset(area, 0, size_t(length));
  auto* bytes = static_cast<uint8_t*>(area);
  m_header = new (bytes) Header{uint32_t((length - kHeaderSize) / kEntrySize), -1, kDefaultExpiry};
  uint8_t* first = bytes + kHeaderSize;
  for (uint32_t i = 0; i < m_header->capacity; ++i) new (first + i * kEntrySize) Entry{};
  m_entries = std::launder(reinterpret_cast<Entry*>(first));
}

void CCommHotel::SetExpiry(uint32_t seconds) {
  if (m_header != nullptr) m_header->expiry = seconds;
}

// Times are compared as signed distances: an entry "stored in the future"
// (the clock went back) is young, not expired.
bool CCommHotel::Expired(const Entry& entry, uint32_t now, uint32_t age) const {
  // Widened to 64 bits so the difference can go negative. With age 120, an entry stored at 880
  // still counts at 1000 and expires at 1001.
  return int64_t(now) - int64_t(entry.time) > int64_t(age);
}

void CCommHotel::LowerHighest() {
  while (m_header->highest >= 0 && m_entries[m_header->highest].time == 0) --m_header->highest;
}

int CCommHotel::CheckAndAdd(const PACKET_HEAD_STRUCT& head, uint32_t now) {
  if (m_header == nullptr) return -1;
  const int capacity = int(m_header->capacity);
  // Starting from now means only an entry stored before now can be picked for replacement.
  uint32_t oldestTime = now;
  int oldest = -1;
  int freeIndex = -1;
  for (int i = 0; i < capacity; ++i) {
    // Past the highest index every entry is free, so once a slot is found no duplicate can follow.
    // The walk doesn't stop at the free slot itself, since a match may sit behind it.
    if (freeIndex >= 0 && i > m_header->highest) break;
    Entry& entry = m_entries[i];
    if (entry.time != 0 && Expired(entry, now, m_header->expiry)) entry.time = 0;
    if (entry.time == 0) {
      if (freeIndex < 0) freeIndex = i;
      continue;
    }
    if (entry.time < oldestTime) {
      oldestTime = entry.time;
      oldest = i;
    }
    if (SameMessage(entry.head, head)) return 0;
  }

  int chosen = freeIndex;
  if (chosen < 0) {
    if (oldest < 0) {
      std::fputs("Hotel full, can not add more\n", stderr);
      return -1;
    }
    chosen = oldest;
  }
  m_entries[chosen].head = head;
  m_entries[chosen].time = now;
  // The walk may have expired entries at the top, so the index is lowered here; a duplicate
  // returns earlier and can leave it too high, which costs only a longer walk.
  if (chosen > m_header->highest) m_header->highest = chosen;
  else LowerHighest();
  return 1;
}

int CCommHotel::GetTimeRange(uint32_t* oldest, uint32_t* newest) const {
  *oldest = *newest = 0;
  if (m_header == nullptr) return 0;
  int used = 0;
  for (uint32_t i = 0; i < m_header->capacity; ++i) {
    const uint32_t t = m_entries[i].time;
    if (t == 0) continue;
    if (used == 0 || t < *oldest) *oldest = t;
    if (used == 0 || t > *newest) *newest = t;
    ++used;
  }
  return used;
}

void CCommHotel::ExpireEntries(uint32_t now, uint32_t age) {
  if (m_header == nullptr) return;
  if (age == 0) age = m_header->expiry;
  for (int i = 0; i <= m_header->highest; ++i)
    if (m_entries[i].time != 0 && Expired(m_entries[i], now, age)) m_entries[i].time = 0;
  LowerHighest();
}

int CCommHotel::GetHighestIndex() const { return m_header != nullptr ? m_header->highest : -1; }
int CCommHotel::GetCapacity() const { return m_header != nullptr ? int(m_header->capacity) : 0; }

}  // namespace COMM_IMPL
