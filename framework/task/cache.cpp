/*
 * Keeps variable-length records in a ring inside one memory block and lets cursors read them in
 * the order written. cCache lays out the block and copies its header and slot entries in and out;
 * cCacheHandle does the writing and reading. A write evicts old records, copies the bytes, fills a
 * slot and stores the header last. A read resolves a marker position, has Check compare sequence
 * numbers with the ring, and only then touches the data. The writer knows nothing of the cursors,
 * so a reader finds out by itself that it was overrun.
 */
#include "framework/task/cache.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr cCacheSlot kEmptySlot{0, -1, 0};

// Wraps from INT32_MAX to 0, so no record carries a negative number and -1 stays free for empty
// slots and for cursors without a last record.
int32_t NextSeq(int32_t seq) { return seq == INT32_MAX ? 0 : seq + 1; }

}  // namespace

// ---------------------------------------------------------------- cCache

cCache::cCache(const char* name, void* block, int32_t blockSize, int16_t slotCount)
    : m_strName(name ? name : ""), m_nSlotCount(slotCount) {
  // Noted before block is replaced by an allocation made here: the destructor and GetBlock tell by
  // this flag who frees the memory.
  m_nCallerBlock = block ? 1 : 0;
  if (!block && blockSize > 0) block = new (std::nothrow) uint8_t[size_t(blockSize)];
  m_pBlock = static_cast<uint8_t*>(block);
  m_nBlockSize = blockSize;
  if (!m_pBlock || blockSize <= 0) return;

  // Every step leaves the cache invalid when the rest of the block is too
  // small for what comes next.
  const char* text = GetName();
  // Example: the name "LOG" takes 4 bytes, the header 16 and 10 slots 120, so with the smallest
  // data area of 4096 the block needs 4236 bytes. m_nDataSize stays -1 until the last check has
  // passed, which is what IsInvalid looks at.
  int64_t left = blockSize;
  int64_t nameSize = int64_t(std::strlen(text)) + 1;
  if (nameSize > left) return;
  std::memcpy(m_pBlock, text, size_t(nameSize));
  left -= nameSize;
  if (left < int64_t(sizeof(cCacheHeader))) return;
  m_pHeader = m_pBlock + nameSize;
  left -= int64_t(sizeof(cCacheHeader));
  if (slotCount < kMinSlotCount || left < int64_t(sizeof(cCacheSlot)) * slotCount) return;
  m_pSlots = m_pHeader + sizeof(cCacheHeader);
  left -= int64_t(sizeof(cCacheSlot)) * slotCount;
  if (left < kMinDataSize) return;
  m_pData = m_pSlots + sizeof(cCacheSlot) * size_t(slotCount);
  m_nDataSize = int32_t(left);

  for (int32_t i = 0; i < slotCount; ++i) SetSlot(i, kEmptySlot);
  // With next_seq 0, NewestSeq gives INT32_MAX, so a cursor made on the empty cache expects 0
  // next, the number the first record gets.
  SetHeader({-1, 0, 1, 0});
}

cCache::~cCache() {
  if (!m_nCallerBlock) delete[] m_pBlock;
}

// The header and the slots lie wherever the name's length puts them, so
// they are copied in and out rather than addressed as structures.
cCacheHeader cCache::Header() const {
  cCacheHeader header;
  std::memcpy(&header, m_pHeader, sizeof header);
  return header;
}

void cCache::SetHeader(const cCacheHeader& header) { std::memcpy(m_pHeader, &header, sizeof header); }

cCacheSlot cCache::Slot(int32_t index) const {
  cCacheSlot slot;
  std::memcpy(&slot, m_pSlots + sizeof(cCacheSlot) * size_t(index), sizeof slot);
  return slot;
}

void cCache::SetSlot(int32_t index, const cCacheSlot& slot) {
  std::memcpy(m_pSlots + sizeof(cCacheSlot) * size_t(index), &slot, sizeof slot);
}

int32_t cCache::NewestSeq() const {
  int32_t next = Header().next_seq;
  return next == 0 ? INT32_MAX : next - 1;
}

// With 8 slots, oldest 6 and next 2, the range wraps and takes in 6, 7, 0, 1 and 2.
bool cCache::InHeldRange(const cCacheHeader& header, int32_t index) const {
  if (index < 0 || index >= m_nSlotCount) return false;
  if (header.oldest_slot <= header.next_slot) return header.oldest_slot <= index && index <= header.next_slot;
  return index <= header.next_slot || index >= header.oldest_slot;
}

// ---------------------------------------------------------------- cCacheHandle

cCacheHandle::cCacheHandle(cCache* cache, bool readMany) : m_pCache(cache), m_bReadMany(readMany) { Reset(); }

cCacheHandle::cCacheHandle(const cCacheHandle& other)
    : m_pCache(other.m_pCache),
      m_bReadMany(other.m_bReadMany),
      m_nPosition(other.m_nPosition),
      m_nLastSeq(other.m_nLastSeq) {}

// A cursor of another cache is ignored without a report, since its slot and sequence mean nothing
// here. The read-many flag is not taken over.
cCacheHandle& cCacheHandle::operator=(const cCacheHandle& other) {
  if (this == &other || other.m_pCache != m_pCache) return *this;
  m_nPosition = other.m_nPosition;
  m_nLastSeq = other.m_nLastSeq;
  if (other.m_strError.GetStr())
    m_strError = other.m_strError;
  else
    ClearError();
  return *this;
}

int16_t cCacheHandle::Write(int32_t length, const void* data) { return Write(length, data, 0, nullptr); }

int16_t cCacheHandle::Write(int32_t headLength, const void* head, int32_t bodyLength, const void* body) {
  // Added in 64 bits, so two large lengths cannot overflow before the checks below.
  const int64_t total = int64_t(headLength) + bodyLength;
  if (!m_pCache || m_pCache->IsInvalid()) {
    SetError("write data %d %s init err", int32_t(total), m_pCache ? m_pCache->GetName() : "");
    return -1;
  }
  cCache& cache = *m_pCache;
  const int64_t dataSize = cache.m_nDataSize;
  // An empty record would read as an empty slot and stop every cursor.
  if (headLength < 0 || bodyLength < 0 || total < 1) {
    SetError("write %s empty data %d err", cache.GetName(), int32_t(total));
    return -1;
  }
  // A record as long as the data area is still accepted: it goes to offset 0 and evicts all
  // others.
  if (total > dataSize) {
    SetError("write %s too long data %d max %d err", cache.GetName(), int32_t(total), cache.m_nDataSize);
    return -1;
  }
  const int32_t a = int32_t(total);
  const int32_t n = cache.m_nSlotCount;

  // Making room: evict the oldest record while its bytes start where the
  // new record goes, or while its slot is needed; start again at offset 0
  // when the record does not fit before the end. Each pass evicts a record
  // or wraps, and a wrap happens at most once since the record fits the
  // data area, so the loop ends.
  cCacheHeader h = cache.Header();
  if (h.oldest_slot == -1) h.oldest_slot = 0;
  for (;;) {
    if (h.oldest_slot == h.next_slot) {
      // Nothing held any more: nothing further to evict.
      if (h.write_offset + total > dataSize) h.write_offset = 0;
      break;
    }
    cCacheSlot oldest = cache.Slot(h.oldest_slot);
    // Tested before the wrap, so that old records behind the write offset go first and the oldest
    // one left lies at the start. Example: data size 4096, offset 4000, 200 bytes: records
    // starting at 4000 or later are evicted, the offset becomes 0, then those starting below 200
    // are evicted.
    bool overlaps = oldest.offset >= h.write_offset && oldest.offset < h.write_offset + total;
    // With 8 slots, next 6 and oldest 0, six records are held and (6 + 2) % 8 is 0: one goes, and
    // the write brings the count back to six.
    if (overlaps || (h.next_slot + 2) % n == h.oldest_slot) {
      cache.SetSlot(h.oldest_slot, kEmptySlot);
      h.oldest_slot = (h.oldest_slot + 1) % n;
      continue;
    }
    if (h.write_offset + total > dataSize) {
      h.write_offset = 0;
      continue;
    }
    break;
  }

  uint8_t* target = cache.Data(h.write_offset);
  if (headLength > 0) std::memcpy(target, head, size_t(headLength));
  if (bodyLength > 0) std::memcpy(target + headLength, body, size_t(bodyLength));
  cache.SetSlot(h.next_slot, {a, h.next_seq, h.write_offset});
  h.write_offset = int32_t((int64_t(h.write_offset) + a) % dataSize);
  h.next_slot = (h.next_slot + 1) % n;
  h.next_seq = NextSeq(h.next_seq);
  cache.SetHeader(h);
  return 0;
}

void cCacheHandle::ResolveMarker() {
  if (m_nPosition >= 0 || !m_pCache || m_pCache->IsInvalid()) return;
  int32_t next = m_pCache->Header().next_slot;
  if (next <= 0) return;
  m_nPosition = int16_t(m_nPosition == kNewest ? next - 1 : 0);
  // With -1, Check accepts the record at this position without asking which one came before it.
  m_nLastSeq = -1;
}

int16_t cCacheHandle::Check() {
  if (!m_pCache || m_pCache->IsInvalid() || m_nPosition < 0) return 1;
  const cCache& cache = *m_pCache;
  const cCacheHeader h = cache.Header();
  if (h.oldest_slot == -1) return 1;

  // A last sequence of -1 (a resolved marker) anchors the cursor at its
  // position; any other must be followed by the record at the position, or,
  // at the next slot, be the newest record's. A writer that lapped the
  // cursor by any number of records breaks that chain.
  const int32_t p = m_nPosition;
  const bool anchored = m_nLastSeq != -1;
  // The position alone cannot tell "caught up" from "lapped". Example: with 8 slots, a cursor at
  // slot 3 with last sequence 10 sees next slot 3 again after 8 more writes, but the newest
  // sequence is then 18, so this is an overrun.
  if (p == h.next_slot) {
    if (!anchored || m_nLastSeq == cache.NewestSeq()) return 1;
  } else if (cache.InHeldRange(h, p) && (!anchored || cache.Slot(p).seq == NextSeq(m_nLastSeq))) {
    return 0;
  }

  const int32_t n = cache.m_nSlotCount;
  int32_t before = p < n ? cache.Slot(p == 0 ? n - 1 : p - 1).seq : -1;
  // Built before Reset, which overwrites the position and sequence reported here.
  SetError("read too slow %d in [%d %d] [seq %d last_read %d] %d %d err, so reset handle", p, h.oldest_slot,
           h.next_slot, before, m_nLastSeq, h.write_offset, n);
  Reset();
  return -1;
}

// Needs a record at the position, so it follows a Check that returned 0; Skip likewise belongs
// after a PeekRecord that showed one.
void cCacheHandle::Step() {
  m_nLastSeq = m_pCache->Slot(m_nPosition).seq;
  m_nPosition = int16_t((m_nPosition + 1) % m_pCache->m_nSlotCount);
}

int32_t cCacheHandle::PeekLength() {
  ResolveMarker();
  int16_t check = Check();
  if (check != 0) return check == 1 ? 0 : -1;
  return m_pCache->Slot(m_nPosition).length;
}

const uint8_t* cCacheHandle::PeekRecord(int32_t& length) {
  ResolveMarker();
  const int16_t check = Check();
  length = check == 1 ? 0 : -1;
  if (check != 0) return nullptr;
  const cCacheSlot slot = m_pCache->Slot(m_nPosition);
  length = slot.length;
  if (length == 0) return nullptr;
  // Not cleared earlier, so the text Check sets on an overrun outlasts the failed call.
  ClearError();
  return m_pCache->Data(slot.offset);
}

int16_t cCacheHandle::ReadNext(int32_t& size, void* buffer, cCacheHandle* out) {
  const int32_t room = size;
  size = 0;
  ResolveMarker();
  // Saved after the marker is resolved, so a successful read leaves this cursor at a slot number.
  // After an overrun nothing is restored and the position from Reset stands.
  const int16_t savedPosition = m_nPosition;
  const int32_t savedSeq = m_nLastSeq;
  ClearError();
  int16_t check = Check();
  if (check != 0) return check;

  cCache& cache = *m_pCache;
  const int32_t next = cache.Header().next_slot;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t read = 0;
  for (;;) {
    cCacheSlot slot = cache.Slot(m_nPosition);
    if (slot.length == 0) {
      if (read == 0) return 1;
      break;
    }
    // Example for read-many: with room for 100 bytes and records of 40, 50 and 30, the first two
    // are delivered, size is 90 and the third waits. A first record that is too long is stepped
    // over, or each later call would fail on it again.
    if (slot.length > room - read) {
      if (read > 0) break;  // left for the next call
      SetError("too long %d > %d err", slot.length, room);
      Step();
      return -1;
    }
    // Without a buffer the lengths are still added up, so the caller learns the size only.
    if (bytes) std::memcpy(bytes + read, cache.Data(slot.offset), size_t(slot.length));
    read += slot.length;
    Step();
    if (!m_bReadMany || m_nPosition == next) break;
  }

  // This cursor's old place is put back after out is set, so out must be a different cursor for
  // the advance to last.
  if (out) {
    out->m_nPosition = m_nPosition;
    out->m_nLastSeq = m_nLastSeq;
  }
  m_nPosition = savedPosition;
  m_nLastSeq = savedSeq;
  size = read;
  return 0;
}

// Advances through a copy because ReadNext restores its own cursor. On an error the copy is
// dropped, and this cursor stays where ReadNext moved it.
int16_t cCacheHandle::Read(int32_t& size, void* buffer) {
  cCacheHandle advanced(*this);
  int16_t result = ReadNext(size, buffer, &advanced);
  if (result == 0) {
    m_nPosition = advanced.m_nPosition;
    m_nLastSeq = advanced.m_nLastSeq;
  }
  return result;
}

void cCacheHandle::Reset() {
  if (!m_pCache || m_pCache->IsInvalid()) {
    m_nPosition = 0;
    m_nLastSeq = -1;
    return;
  }
  m_nPosition = int16_t(m_pCache->Header().next_slot);
  m_nLastSeq = m_pCache->NewestSeq();
}

// Affects markers only: a cursor already at a slot stays there. A newest marker that cannot be
// resolved yet turns into the first-slot marker.
void cCacheHandle::SeekStart() {
  ResolveMarker();
  if (m_nPosition < 0) m_nPosition = kFirstSlot;
}

const char* cCacheHandle::GetErrorText() const {
  const char* text = m_strError.GetStr();
  return text ? text : "";
}

// Text beyond 256 characters is cut off.
void cCacheHandle::SetError(const char* format, ...) {
  char text[kMaxErrorText + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_strError = text;
}

void cCacheHandle::ClearError() {
  if (m_strError.GetStr() && m_strError.GetStr()[0]) m_strError = "";
}

void cCacheHandle::GetUsage(int32_t& position, int32_t& nextSlot) const {
  position = m_nPosition;
  nextSlot = m_pCache ? m_pCache->GetNextSlot() : 0;
}
