/*
 * Implements a byte archive that stores and loads numbers, texts and messages, cursor helpers for
 * plain buffers, and a hash map from 16-bit keys to pointers. Archive writes ask reserveBuffer for
 * room, which may go on to grow and allocate; a write or read that fails clears m_ok, so a caller
 * can check once after many fields. The map takes its associations from Plex blocks, recycles them
 * through a free list and gives everything back when the last key goes. Broken preconditions end
 * the process through qorinAssertFailed.
 */
#include "message/qorin_utility.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/basemsg.h"

void qorinAssertFailed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
  // abort need not flush open streams, so the message has to go out first.
  std::fflush(stderr);
  std::abort();
}

// ---------------------------------------------------------------- Archive

namespace {

// What a growable archive points at before its first write: no content and
// no room, so that every write takes the way that allocates. Read-only, so
// that a write that bypassed the room faults at once.
const uint8_t kNoBuffer[1] = {};

}  // namespace

// The buffer comes with the first write or reservation, at the size that
// needs: a frame reserved for its measured length is allocated once.
Archive::Archive(int mode, int firstSize, int growStep, int growPercent)
    : m_mode(mode), m_capacity(firstSize), m_fixed(0), m_ok(1),
      m_growStep(growStep), m_growPercent(growPercent) {
  // m_capacity holds firstSize before anything is allocated, so tests for room must look at
  // m_unallocated as well.
  QORIN_ASSERT(firstSize > 0);
  m_lpBufStart = m_lpBufCur = m_lpBufMax = const_cast<uint8_t*>(kNoBuffer);
  m_unallocated = 1;
  setStoreEnd();
}

// Before the first allocation m_lpBufStart points at the static kNoBuffer, which must not reach
// free.
void Archive::freeBuffer() {
  if (!m_unallocated) std::free(m_lpBufStart);
}

// Makes room for `needed` bytes from the start. A growable buffer grows to
// needed + ceil(capacity * percent / 100) + 2 * step, in 32-byte units, and
// keeps its content; a fixed one cannot grow and goes invalid.
// A growth that cannot be allocated fails the write too: later fields must
// not land at shifted places.
bool Archive::reserveBuffer(uint64_t needed) {
  // Sums are made in 64 bits, so a position near the 32-bit limit can't wrap and pass as small.
  QORIN_ASSERT(isStoring());
  if (uint64_t(m_capacity) >= needed && !m_unallocated) return true;
  if (m_fixed || !grow(needed)) {
    m_ok = 0;
    return false;
  }
  return true;
}

// Only prepares room: a failed grow leaves m_ok alone, and the write that needs the room tries
// again and reports it. Does nothing on a loading or fixed archive.
void Archive::reserve(uint32_t nBytes) {
  const uint64_t needed = uint64_t(getPosition()) + nBytes;
  if (isStoring() && !m_fixed && (needed > uint64_t(m_capacity) || m_unallocated)) grow(needed);
}

// The first buffer is the first size where that is enough; beyond it, the
// buffer is what growing from the first size gives, so capacities and
// growths come out as though the first size had been allocated up front.
bool Archive::grow(uint64_t needed) {
  // This first allocation does not count in m_growCount.
  if (m_unallocated && needed <= uint64_t(m_capacity)) return allocate(uint64_t(m_capacity));
  // With capacity 100, 50 percent, step 16 and 101 bytes needed: 101 + 50 + 32 = 183, rounded up
  // to 192.
  uint64_t grown = (needed + (uint64_t(m_capacity) * uint64_t(m_growPercent) + 99) / 100 +
                    2 * uint64_t(m_growStep) + 31) & ~uint64_t(31);
  // m_capacity is an int, so a larger buffer could not be recorded.
  if (grown > uint64_t(INT_MAX) || !allocate(grown)) return false;
  ++m_growCount;
  return true;
}

bool Archive::allocate(uint64_t size) {
  auto* p = static_cast<uint8_t*>(std::malloc(size_t(size)));
  // Nothing has changed yet, so a failed allocation leaves the old buffer and its content usable.
  if (p == nullptr) return false;
  // Nothing beyond the content can be read again: only it moves.
  const size_t content = size_t(m_lpBufMax - m_lpBufStart);
  if (content > 0) std::memcpy(p, m_lpBufStart, content);
  m_growCopied += content;
  // The cursor moves as an offset, which has to be taken while m_lpBufStart still names the old
  // buffer.
  m_lpBufCur = p + (m_lpBufCur - m_lpBufStart);
  m_lpBufMax = p + content;
  // Must come before the next two lines, as it reads both m_unallocated and the old m_lpBufStart.
  freeBuffer();
  m_unallocated = 0;
  m_lpBufStart = p;
  m_capacity = int(size);
  setStoreEnd();
  return true;
}

// Writes the low byte first: 0x1234 in two bytes becomes 34 12. Without room nothing is written.
Archive& Archive::writeNumberSlow(uint32_t value, int nBytes) {
  QORIN_ASSERT(isStoring());
  QORIN_ASSERT(m_lpBufStart != 0 && m_lpBufCur != 0 && m_lpBufMax != 0);
  if (!reserveBuffer(uint64_t(getPosition()) + uint64_t(nBytes))) return *this;
  for (int i = 0; i < nBytes; ++i) {
    *m_lpBufCur++ = uint8_t(value);
    value >>= 8;
  }
  // After a seek back, a write replaces bytes inside the content; the end moves only when the
  // cursor passes it.
  if (m_lpBufCur > m_lpBufMax) m_lpBufMax = m_lpBufCur;
  return *this;
}

uint32_t Archive::writeBytesSlow(const void* lpBuf, uint32_t n) {
  // Stands before the assertions, so a null buffer with length 0 is accepted.
  if (n == 0) return 0;
  QORIN_ASSERT(lpBuf != 0 && m_lpBufStart != 0 && m_lpBufCur != 0 && m_lpBufMax != 0);
  QORIN_ASSERT(isStoring());
  if (!reserveBuffer(uint64_t(getPosition()) + n)) return 0;
  std::memcpy(m_lpBufCur, lpBuf, n);
  m_lpBufCur += n;
  if (m_lpBufCur > m_lpBufMax) m_lpBufMax = m_lpBufCur;
  return n;
}

// A null text is stored as an empty one. A text over 65535 characters is refused, not cut, as its
// length travels in a word.
Archive& Archive::writeString(const char* text, uint32_t maxLen) {
  QORIN_ASSERT(isStoring());
  size_t len = text ? strnlen(text, maxLen) : 0;
  // Reserves length and characters together, so a failure can't leave a length without its text.
  if (len > 0xFFFF || !reserveBuffer(uint64_t(getPosition()) + 2 + len)) {
    m_ok = 0;
    return *this;
  }
  writeWord(uint16_t(len));
  writeBytes(text, uint32_t(len));
  return *this;
}

uint32_t Archive::readNumberSlow(int nBytes) {
  QORIN_ASSERT(nBytes >= 0 && nBytes <= 4);
  QORIN_ASSERT(m_lpBufStart != 0 && m_lpBufCur != 0 && m_lpBufMax != 0);
  // A short read takes nothing: the cursor stays, and the result is 0 with m_ok cleared.
  if (m_lpBufMax - m_lpBufCur < nBytes) {
    m_ok = 0;
    return 0;
  }
  uint32_t value = 0;
  // The cast comes before the shift: as an int, a byte of 0x80 or more shifted by 24 would run
  // into the sign bit.
  for (int i = 0; i < nBytes; ++i) value |= uint32_t(m_lpBufCur[i]) << (8 * i);
  m_lpBufCur += nBytes;
  return value;
}

// size counts the NUL, so a buffer of 10 takes up to 9 characters. A longer text is refused, not
// cut, and leaves buf empty.
Archive& Archive::readString(char* buf, uint32_t size) {
  QORIN_ASSERT(buf != 0 && size != 0);
  uint8_t* head = m_lpBufCur;
  uint16_t len = 0;
  readWord(len);
  buf[0] = 0;
  if (!isValid()) return *this;
  if (uint32_t(len) + 1 > size || getSurplusCount() < len) {
    // Back to the length word, so that a refused text is not half consumed.
    m_lpBufCur = head;
    m_ok = 0;
    return *this;
  }
  readBytes(buf, len);
  buf[len] = 0;
  return *this;
}

MsgResult Archive::writeObject(BaseMsg& msg) {
  QORIN_ASSERT(isStoring());
  return msg.serializeWithHead(*this);
}

// A requestedId of 0 accepts every type. On a mismatch the message is deleted and the cursor
// returns to its head, so the caller can ask for another type; m_ok is not touched. A message that
// is returned belongs to the caller.
BaseMsg* Archive::readObject(uint16_t requestedId) {
  QORIN_ASSERT(isLoading());
  uint8_t* head = m_lpBufCur;
  BaseMsg* msg = BaseMsgFactory::createMsgFromArchive(*this);
  if (msg != nullptr && requestedId != 0 && msg->getTypeIDVirtual() != requestedId) {
    delete msg;
    msg = nullptr;
    m_lpBufCur = head;
  }
  return msg;
}

// Moves the cursor and returns the distance from the origin really reached. With 10 bytes of
// content and capacity 32, seeking to 20 from the beginning extends a fixed archive's content to
// 20, while a growable one stops at 10.
int32_t Archive::seekSlow(int origin, int32_t offset) {
  uint8_t* base = nullptr;
  switch (origin) {
    case current: base = m_lpBufCur; break;
    case begin: base = m_lpBufStart; break;
    case end: base = m_lpBufMax; break;
    default: QORIN_ASSERT(0);
  }
  // Pointer arithmetic outside the buffer is undefined: work in offsets.
  int64_t target = int64_t(base - m_lpBufStart) + offset;
  int64_t content = m_lpBufMax - m_lpBufStart;
  // Targets before the start stop at 0, so the result can be less far than the offset asked for.
  if (target < 0) {
    target = 0;
  } else if (target > content) {
    if (m_fixed && target < m_capacity) {
      m_lpBufMax = m_lpBufStart + target;
    } else if (m_fixed) {
      target = m_capacity;
      m_lpBufMax = m_lpBufStart + m_capacity;
    } else {
      target = content;
    }
  }
  m_lpBufCur = m_lpBufStart + target;
  return int32_t(target - (base - m_lpBufStart));
}

// Drops nCount bytes from the end, pulls the cursor back if it stood in them, and makes the
// archive valid again after an earlier failure.
void Archive::truncate(uint32_t nCount) {
  QORIN_ASSERT(nCount <= getCount());
  m_lpBufMax -= nCount;
  if (m_lpBufCur > m_lpBufMax) m_lpBufCur = m_lpBufMax;
  m_ok = 1;
}

// ---------------------------------------------------------------- cursors

void cursorPutBytes(uint8_t** cursor, const void* src, size_t n) {
  // A cursor knows no end of its buffer, so the caller must have made sure of n bytes of room.
  std::memcpy(*cursor, src, n);
  *cursor += n;
}

void cursorGetBytes(uint8_t** cursor, void* target, size_t n) {
  std::memcpy(target, *cursor, n);
  *cursor += n;
}

void cursorPutLong(uint8_t** cursor, int32_t value) { cursorPutNumber(cursor, uint32_t(value), 4); }

void cursorGetLong(uint8_t** cursor, int32_t& target) { target = int32_t(cursorGetNumber(cursor, 4)); }

// Writes a four-byte length and the characters without the NUL: "abc" takes 7 bytes. The text must
// not be null.
void cursorPutString(uint8_t** cursor, const char* text) {
  uint32_t len = uint32_t(std::strlen(text));
  cursorPutNumber(cursor, len, 4);
  cursorPutBytes(cursor, text, len);
}

// size goes in as the buffer's size and comes out as the text's length without the NUL. On failure
// both size and the cursor are as before.
bool cursorGetString(uint8_t** cursor, char* buf, uint32_t& size) {
  uint8_t* start = *cursor;
  uint32_t len = cursorGetNumber(cursor, 4);
  // Added in 64 bits, because a length of 0xFFFFFFFF plus 1 would wrap to 0 and seem to fit.
  if (buf == nullptr || uint64_t(len) + 1 > size) {
    *cursor = start;
    return false;
  }
  cursorGetBytes(cursor, buf, len);
  buf[len] = 0;
  size = len;
  return true;
}

// ---------------------------------------------------------------- Plex

Plex* Plex::Create(Plex*& pHead, uint32_t nMax, uint32_t cbElement) {
  // Header and elements share one allocation, and the new block becomes the head of the chain. The
  // elements are not initialised; NewAssoc sets the fields it hands out.
  QORIN_ASSERT(nMax > 0 && cbElement > 0);
  auto* p = static_cast<Plex*>(std::malloc(sizeof(Plex) + size_t(nMax) * cbElement));
  QORIN_ASSERT(0 != p);
  p->pNext = pHead;
  pHead = p;
  return p;
}

void Plex::FreeDataChain() {
  Plex* p = this;
  while (p != nullptr) {
    // Read before the free, since the link lies inside the block.
    Plex* next = p->pNext;
    std::free(p);
    p = next;
  }
}

// ---------------------------------------------------------------- MapWordToPtr

MapWordToPtr::MapWordToPtr(int nBlockSize) : m_nBlockSize(nBlockSize) {
  QORIN_ASSERT(nBlockSize > 0);
}

// Frees the associations only. The stored pointers' targets stay with whoever set them.
MapWordToPtr::~MapWordToPtr() {
  RemoveAll();
  QORIN_ASSERT(m_nCount == 0);
}

void MapWordToPtr::AssertValid() const {
  QORIN_ASSERT(m_nHashTableSize > 0);
  QORIN_ASSERT(m_nCount == 0 || m_pHashTable != 0);
}

// Only for an empty map, as existing associations would be lost with the old table. Without
// bAllocNow just the size is noted, and SetAt allocates the table.
void MapWordToPtr::InitHashTable(uint32_t nHashSize, bool bAllocNow) {
  AssertValid();
  QORIN_ASSERT(m_nCount == 0);
  QORIN_ASSERT(nHashSize > 0);
  std::free(m_pHashTable);
  m_pHashTable = nullptr;
  if (bAllocNow) {
    m_pHashTable = static_cast<Assoc**>(std::calloc(nHashSize, sizeof(Assoc*)));
    QORIN_ASSERT(0 != m_pHashTable);
  }
  m_nHashTableSize = nHashSize;
}

void MapWordToPtr::RemoveAll() {
  AssertValid();
  std::free(m_pHashTable);
  m_pHashTable = nullptr;
  m_nCount = 0;
  // The free list points into the blocks, so it has to go with them. The table size stays for the
  // next SetAt.
  m_pFreeList = nullptr;
  if (m_pBlocks != nullptr) m_pBlocks->FreeDataChain();
  m_pBlocks = nullptr;
}

int MapWordToPtr::GetBlockCount() const {
  int n = 0;
  for (Plex* p = m_pBlocks; p != nullptr; p = p->pNext) ++n;
  return n;
}

// Takes an association from the free list, after refilling it with a block of m_nBlockSize when it
// is empty.
MapWordToPtr::Assoc* MapWordToPtr::NewAssoc() {
  if (m_pFreeList == nullptr) {
    Plex* block = Plex::Create(m_pBlocks, uint32_t(m_nBlockSize), sizeof(Assoc));
    // Pushed in reverse so that the block's first association is taken first.
    auto* assoc = static_cast<Assoc*>(block->data()) + (m_nBlockSize - 1);
    for (int i = m_nBlockSize - 1; i >= 0; --i, --assoc) {
      assoc->pNext = m_pFreeList;
      m_pFreeList = assoc;
    }
  }
  QORIN_ASSERT(m_pFreeList != 0);
  Assoc* assoc = m_pFreeList;
  m_pFreeList = m_pFreeList->pNext;
  m_nCount++;
  QORIN_ASSERT(m_nCount > 0);
  assoc->key = 0;
  assoc->value = nullptr;
  return assoc;
}

// The caller must have unlinked pAssoc, as its pNext is reused here. When the count reaches 0 its
// block is freed too, so it can't be touched afterwards.
void MapWordToPtr::FreeAssoc(Assoc* pAssoc) {
  pAssoc->pNext = m_pFreeList;
  m_pFreeList = pAssoc;
  m_nCount--;
  QORIN_ASSERT(m_nCount >= 0);
  if (m_nCount == 0) RemoveAll();
}

MapWordToPtr::Assoc* MapWordToPtr::GetAssocAt(uint16_t key) const {
  if (m_pHashTable == nullptr) return nullptr;
  for (Assoc* a = m_pHashTable[bucketOf(key)]; a != nullptr; a = a->pNext) {
    if (a->key == key) return a;
  }
  return nullptr;
}

// An existing key keeps its association and gets the new value; the old pointer is dropped, not
// freed.
void MapWordToPtr::SetAt(uint16_t key, void* value) {
  AssertValid();
  Assoc* assoc = GetAssocAt(key);
  if (assoc == nullptr) {
    if (m_pHashTable == nullptr) InitHashTable(m_nHashTableSize);
    assoc = NewAssoc();
    assoc->key = key;
    uint32_t bucket = bucketOf(key);
    // Overwrites the free-list link that NewAssoc left in pNext.
    assoc->pNext = m_pHashTable[bucket];
    m_pHashTable[bucket] = assoc;
  }
  assoc->value = value;
}

// Returns null both for an absent key and for a stored null; Lookup tells them apart.
void* MapWordToPtr::GetAt(uint16_t key) const {
  AssertValid();
  Assoc* assoc = GetAssocAt(key);
  return assoc ? assoc->value : nullptr;
}

bool MapWordToPtr::Lookup(uint16_t key, void*& rValue) const {
  AssertValid();
  Assoc* assoc = GetAssocAt(key);
  if (assoc == nullptr) return false;
  rValue = assoc->value;
  return true;
}

bool MapWordToPtr::RemoveKey(uint16_t key) {
  AssertValid();
  if (m_pHashTable == nullptr) return false;
  // link is the address of the pointer that leads to a, so the bucket's head and a later link are
  // unhooked alike.
  Assoc** link = &m_pHashTable[bucketOf(key)];
  for (Assoc* a = *link; a != nullptr; link = &a->pNext, a = a->pNext) {
    if (a->key == key) {
      *link = a->pNext;
      FreeAssoc(a);
      return true;
    }
  }
  return false;
}

// The value -1 stands for "before the first association" and null for the end, so an empty map
// starts at its end.
MapWordToPtr::POSITION MapWordToPtr::GetStartPosition() const {
  AssertValid();
  return m_nCount == 0 ? nullptr : reinterpret_cast<POSITION>(intptr_t(-1));
}

void MapWordToPtr::GetNextAssoc(POSITION& pos, uint16_t& key, void*& value) const {
  AssertValid();
  QORIN_ASSERT(m_pHashTable != 0);
  auto* assoc = static_cast<Assoc*>(pos);
  uint32_t bucket = 0;
  if (pos == reinterpret_cast<POSITION>(intptr_t(-1))) {
    assoc = nullptr;
    for (; bucket < m_nHashTableSize && assoc == nullptr; ++bucket) assoc = m_pHashTable[bucket];
  }
  QORIN_ASSERT(assoc != 0);
  key = assoc->key;
  value = assoc->value;
  // The successor is fetched now, so the caller may remove the key just returned and go on.
  Assoc* next = assoc->pNext;
  if (next == nullptr) {
    // The bucket comes from the key again, as pos holds only the association. If no later bucket
    // is filled, pos becomes null and the walk ends.
    for (bucket = bucketOf(assoc->key) + 1; bucket < m_nHashTableSize && next == nullptr; ++bucket)
      next = m_pHashTable[bucket];
  }
  pos = next;
}
