// The byte buffer of the message protocol, and the registry's hash map.
//
// Archive: every integer is written and read least significant byte first,
// whatever the host. One archive is either storing (writing) or loading
// (reading), over a buffer that the caller owns (fixed, never grown) or one
// it owns and grows on demand. An overrun of a fixed buffer or an underrun of
// a read clears the ok flag; only truncate() sets it again. The length of what
// an archive holds is its cursor (getPosition), not getCount: a failed store
// leaves its bytes behind the cursor.
//
// MapWordToPtr: a hash map from 16-bit keys to pointers whose associations
// come in blocks from a Plex chain.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "message/msg_result.h"
#include "message/qorin_assert.h"

class BaseMsg;

// A 1-, 2- or 4-byte number at p, least significant byte first: one store
// or load on a little-endian host, a byte loop elsewhere. n is 0 to 4.
inline void storeLittleEndian(uint8_t* p, uint32_t value, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (n == 4) return static_cast<void>(std::memcpy(p, &value, 4));
    if (n == 2) {
      const uint16_t v = uint16_t(value);
      return static_cast<void>(std::memcpy(p, &v, 2));
    }
    if (n == 1) return static_cast<void>(*p = uint8_t(value));
  }
  for (int i = 0; i < n; ++i, value >>= 8) p[i] = uint8_t(value);
}

inline uint32_t loadLittleEndian(const uint8_t* p, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (n == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    if (n == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    if (n == 1) return *p;
  }
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value |= uint32_t(p[i]) << (8 * i);
  return value;
}

// n bytes from src to dst, which do not overlap. Field bytes are mostly
// short: up to 64 they are copied in two or four 16-byte pieces, up to 256
// in a loop of them, the last piece overlapping, and below 16 with two
// overlapping loads and stores. A plain
// memcpy of a variable length that the compiler can bound is expanded into
// a string instruction, which costs more than the whole copy at these
// lengths; longer blocks go to memcpy.
//
// Inlined into a field of fewer than 16 bytes, the branches for longer
// copies cannot run, but g++ warns about their stores before it finds
// that out; the warning is off for this function alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
inline void copyBytes(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  uint8_t piece[16];
  if (n > 256) {
    std::memcpy(d, s, n);
  } else if (n >= 16 && n <= 32) {
    uint8_t tail[16];
    std::memcpy(piece, s, 16);
    std::memcpy(tail, s + n - 16, 16);
    std::memcpy(d, piece, 16);
    std::memcpy(d + n - 16, tail, 16);
  } else if (n >= 16 && n <= 64) {
    // Four pieces, the last two overlapping the first two as far as needed.
    uint8_t rest[48];
    std::memcpy(piece, s, 16);
    std::memcpy(rest, s + 16, 16);
    std::memcpy(rest + 16, s + n - 32, 16);
    std::memcpy(rest + 32, s + n - 16, 16);
    std::memcpy(d, piece, 16);
    std::memcpy(d + 16, rest, 16);
    std::memcpy(d + n - 32, rest + 16, 16);
    std::memcpy(d + n - 16, rest + 32, 16);
  } else if (n >= 16) {
    for (size_t i = 0; i + 16 < n;) {
      std::memcpy(piece, s + i, 16);
      std::memcpy(d + i, piece, 16);
      i += 16;
#if defined(__GNUC__)
      asm("" : "+r"(i));  // an opaque step: the loop must not turn back into a memcpy
#endif
    }
    std::memcpy(piece, s + n - 16, 16);
    std::memcpy(d + n - 16, piece, 16);
  } else if (n >= 8) {
    std::memcpy(piece, s, 8);
    std::memcpy(piece + 8, s + n - 8, 8);
    std::memcpy(d, piece, 8);
    std::memcpy(d + n - 8, piece + 8, 8);
  } else if (n >= 4) {
    std::memcpy(piece, s, 4);
    std::memcpy(piece + 4, s + n - 4, 4);
    std::memcpy(d, piece, 4);
    std::memcpy(d + n - 4, piece + 4, 4);
  } else if (n > 0) {
    const uint8_t first = s[0], middle = s[n / 2], last = s[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Marks the zero bytes of w, read little-endian: the lowest marked byte of
// (w - ones) & ~w & highs is w's first zero byte (higher marks may be false).
inline uint64_t zeroBytes(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  return (w - kOnes) & ~w & kHighs;
}

// The length of the text at p up to its NUL, at most max: strnlen, eight
// bytes at a time. REQUIRES: p holds max bytes.
inline size_t textLength(const char* p, size_t max) {
  if constexpr (std::endian::native == std::endian::little) {
    auto firstZero = zeroBytes;
    size_t i = 0;
    for (; i + 8 <= max; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (const uint64_t zero = firstZero(w)) return i + size_t(std::countr_zero(zero)) / 8;
    }
    if (i == max) return max;
    if (max >= 8) {
      // The last eight bytes, those before i known not to be zero.
      uint64_t w;
      std::memcpy(&w, p + max - 8, 8);
      const uint64_t zero = firstZero(w);
      return zero ? max - 8 + size_t(std::countr_zero(zero)) / 8 : max;
    }
  }
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return n;
}

// Copies the text at src up to its NUL, at most max bytes, to dst and
// returns its length: textLength and copyBytes in one pass, eight bytes at a
// time. Only the text's own bytes are written. REQUIRES: src holds max
// bytes, dst room for max bytes.
inline size_t copyText(uint8_t* dst, const char* src, size_t max) {
  if constexpr (std::endian::native == std::endian::little) {
    if (max >= 8) {
      size_t i = 0, n = max;
      uint64_t w;
      for (; i + 8 <= max; i += 8) {
        std::memcpy(&w, src + i, 8);
        if (const uint64_t zero = zeroBytes(w)) {
          n = i + size_t(std::countr_zero(zero)) / 8;
          break;
        }
        std::memcpy(dst + i, &w, 8);
      }
      if (n == max && i < max) {
        // The last eight bytes, those before i known not to be zero.
        std::memcpy(&w, src + max - 8, 8);
        if (const uint64_t zero = zeroBytes(w)) n = max - 8 + size_t(std::countr_zero(zero)) / 8;
      }
      // The rest behind the whole words, fewer than eight bytes: the last
      // eight of the text again, or the short text.
      if (n >= 8) {
        std::memcpy(&w, src + n - 8, 8);
        std::memcpy(dst + n - 8, &w, 8);
      } else {
        copyBytes(dst, src, n);
      }
      return n;
    }
  }
  const size_t n = textLength(src, max);
  copyBytes(dst, src, n);
  return n;
}

class Archive {
 public:
  enum Mode { store = 0, load = 1 };
  enum SeekOrigin { current = 0, begin = 1, end = 2 };

  // Growable archive with a buffer of its own, allocated with its first
  // write or reservation. Every sender uses (store, 256, 32, 10).
  Archive(int mode, int firstSize, int growStep, int growPercent);
  // Fixed archive over the caller's buffer. Loading, all of it is content;
  // storing, none of it is yet. Inline: a reader makes one for each message.
  Archive(int mode, uint32_t nBufSize, void* lpBuf)
      : m_mode(mode), m_capacity(int(nBufSize)), m_fixed(1), m_ok(1), m_growStep(0), m_growPercent(0) {
    QORIN_ASSERT(0 != lpBuf && nBufSize != 0 && nBufSize <= uint32_t(INT32_MAX));
    m_lpBufStart = m_lpBufCur = static_cast<uint8_t*>(lpBuf);
    m_lpBufMax = isLoading() ? m_lpBufStart + nBufSize : m_lpBufStart;
    setStoreEnd();
  }
  ~Archive() {
    if (!m_fixed) freeBuffer();
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool isLoading() const { return (m_mode & 1) != 0; }
  bool isStoring() const { return (m_mode & 1) == 0; }
  void setMode(int mode) {
    m_mode = mode;
    setStoreEnd();
  }
  bool isValid() const { return m_ok != 0; }

  uint32_t getCount() const { return uint32_t(m_lpBufMax - m_lpBufStart); }
  uint32_t getPosition() const { return uint32_t(m_lpBufCur - m_lpBufStart); }
  // Bytes left to read (signed: never negative once an operation is done).
  int32_t getSurplusCount() const { return int32_t(m_lpBufMax - m_lpBufCur); }
  // Room left to write; 0xFFFFFFFF for a growable buffer.
  uint32_t getSurplusBufSize() const {
    return m_fixed ? uint32_t(m_lpBufStart + m_capacity - m_lpBufCur) : 0xFFFFFFFFu;
  }
  uint32_t getBufSize() const { return uint32_t(m_capacity); }
  // How often a growable buffer has grown, and the bytes its growths moved.
  uint32_t getGrowCount() const { return m_growCount; }
  uint64_t getGrowCopied() const { return m_growCopied; }
  uint8_t* getBuffer() const { return m_lpBufStart; }
  uint8_t* getCurPtr() const { return m_lpBufCur; }
  bool isEOF() const { return m_lpBufCur == m_lpBufMax; }

  // A run of writes or reads through the caller's own cursor, which the
  // field lists keep in a register: where the room to write ends (the
  // buffer's end storing, its start loading), where the content ends, and
  // the cursor put back, the content grown to it when storing. REQUIRES:
  // the cursor lies within the buffer and no further than the room's end
  // storing or the content's end loading.
  uint8_t* getRoomEnd() const { return m_lpStoreEnd; }
  uint8_t* getContentEnd() const { return m_lpBufMax; }
  void setCurPtr(uint8_t* cur) {
    m_lpBufCur = cur;
    if (isStoring() && cur > m_lpBufMax) m_lpBufMax = cur;
  }
  // The same for an archive known to be storing, or loading.
  void setStoreCurPtr(uint8_t* cur) {
    m_lpBufCur = cur;
    if (cur > m_lpBufMax) m_lpBufMax = cur;
  }
  void setLoadCurPtr(const uint8_t* cur) { m_lpBufCur = const_cast<uint8_t*>(cur); }
  // Such a run found too few bytes for a number: the archive goes invalid,
  // as after its own failed read.
  void markUnderrun() { m_ok = 0; }
  bool isBufferEmpty() const { return m_lpBufCur == m_lpBufMax; }

  // Writers. A write that finds no room writes nothing and leaves the cursor;
  // it clears the ok flag. The common case, room in the buffer, is inline;
  // growing, an overrun and a write into a loading archive (an assertion)
  // go out of line.
  Archive& writeNumber(uint32_t value, int nBytes) {
    uint8_t* cur = m_lpBufCur;
    if (nBytes <= m_lpStoreEnd - cur) {
      storeLittleEndian(cur, value, nBytes);
      cur += nBytes;
      m_lpBufCur = cur;
      if (cur > m_lpBufMax) m_lpBufMax = cur;
      return *this;
    }
    return writeNumberSlow(value, nBytes);
  }
  Archive& writeByte(uint8_t v) { return writeNumber(v, 1); }
  Archive& writeChar(char v) { return writeNumber(uint8_t(v), 1); }
  Archive& writeWord(uint16_t v) { return writeNumber(v, 2); }
  Archive& writeShort(int16_t v) { return writeNumber(uint16_t(v), 2); }
  Archive& writeLong(int32_t v) { return writeNumber(uint32_t(v), 4); }
  Archive& writeDword(uint32_t v) { return writeNumber(v, 4); }
  Archive& writeInt(int32_t v) { return writeNumber(uint32_t(v), 4); }
  // Returns the bytes written: n, or 0 when there was no room.
  uint32_t writeBytes(const void* lpBuf, uint32_t n) {
    uint8_t* cur = m_lpBufCur;
    if (n == 0 || n > uint64_t(m_lpStoreEnd - cur) || lpBuf == nullptr) return writeBytesSlow(lpBuf, n);
    std::memcpy(cur, lpBuf, n);
    cur += n;
    m_lpBufCur = cur;
    if (cur > m_lpBufMax) m_lpBufMax = cur;
    return n;
  }
  // A 16-bit count (the text's length up to its NUL, at most maxLen), then
  // the text without its terminator; an overrun when it does not fit.
  Archive& writeString(const char* text, uint32_t maxLen);

  // Readers. A numeric read with too few bytes left stores 0, leaves the
  // cursor and clears the ok flag.
  uint32_t readNumber(int nBytes) {
    const uint8_t* cur = m_lpBufCur;
    if (nBytes > m_lpBufMax - cur || nBytes < 0 || nBytes > 4) return readNumberSlow(nBytes);
    m_lpBufCur += nBytes;
    return loadLittleEndian(cur, nBytes);
  }
  Archive& readByte(uint8_t& v) { v = uint8_t(readNumber(1)); return *this; }
  Archive& readChar(char& v) { v = char(readNumber(1)); return *this; }
  Archive& readWord(uint16_t& v) { v = uint16_t(readNumber(2)); return *this; }
  Archive& readShort(int16_t& v) { v = int16_t(readNumber(2)); return *this; }
  Archive& readLong(int32_t& v) { v = int32_t(readNumber(4)); return *this; }
  Archive& readDword(uint32_t& v) { v = readNumber(4); return *this; }
  Archive& readInt(int32_t& v) { v = int32_t(readNumber(4)); return *this; }
  // Copies min(n, bytes left) and returns that count; a short block is no
  // error.
  uint32_t readBytes(void* lpBuf, uint32_t n) {
    if (n == 0) return 0;
    QORIN_ASSERT(lpBuf != 0);
    const uint32_t left = uint32_t(m_lpBufMax - m_lpBufCur);
    if (n > left) n = left;
    std::memcpy(lpBuf, m_lpBufCur, n);
    m_lpBufCur += n;
    return n;
  }
  // A 16-bit count n, then n bytes and a NUL into buf. A count that the
  // buffer or the bytes left cannot hold reads nothing, leaves an empty text
  // and clears the ok flag.
  Archive& readString(char* buf, uint32_t size);

  // A message with its head.
  MsgResult writeObject(BaseMsg& msg);
  // A new message of the class its head names, owned by the caller; null
  // when it is not registered, does not decode, or is not of the requested
  // class (when one is requested). The cursor then stays at its head.
  BaseMsg* readObject(uint16_t requestedId);

  // Makes room for nBytes behind the cursor at once, so that the writes
  // that follow do not grow the buffer step by step. A fixed or loading
  // archive, or a growth that cannot be had, is left as it is: the writes
  // then find out.
  void reserve(uint32_t nBytes);

  // Moves the cursor to origin + offset, within the content; returns the
  // offset from the origin at which it ended up. A move from the cursor
  // that stays within the content is inline.
  int32_t seek(int origin, int32_t offset) {
    if (origin == current && offset >= -(m_lpBufCur - m_lpBufStart) && offset <= m_lpBufMax - m_lpBufCur) {
      m_lpBufCur += offset;
      return offset;
    }
    return seekSlow(origin, offset);
  }
  // Cuts nCount bytes off the content and makes the archive valid again.
  void truncate(uint32_t nCount);

 private:
  void freeBuffer();
  bool reserveBuffer(uint64_t needed);
  // A growable buffer grown to hold `needed` bytes; false when it cannot be.
  bool grow(uint64_t needed);
  // A buffer of `size` bytes in place of the present one, the content moved.
  bool allocate(uint64_t size);
  Archive& writeNumberSlow(uint32_t value, int nBytes);
  int32_t seekSlow(int origin, int32_t offset);
  uint32_t writeBytesSlow(const void* lpBuf, uint32_t n);
  uint32_t readNumberSlow(int nBytes);
  // Where inline writes must stop: the buffer's end when storing, its start
  // when loading, so that a write into a loading archive takes the slow
  // path and its assertion. A growable archive without its buffer yet has
  // no room: its first write allocates.
  void setStoreEnd() { m_lpStoreEnd = isStoring() && !m_unallocated ? m_lpBufStart + m_capacity : m_lpBufStart; }

  int m_mode;
  int m_capacity;
  uint8_t* m_lpBufCur;
  uint8_t* m_lpBufMax;
  uint8_t* m_lpBufStart;
  uint8_t* m_lpStoreEnd;
  int m_fixed;
  int m_unallocated = 0;  // a growable archive before its first buffer
  int m_ok;
  int m_growStep;
  int m_growPercent;
  uint32_t m_growCount = 0;
  uint64_t m_growCopied = 0;
};

// Helpers on a caller's byte cursor, which they advance. No bounds checks of
// their own; their texts carry a 4-byte length.
void cursorPutBytes(uint8_t** cursor, const void* src, size_t n);
void cursorGetBytes(uint8_t** cursor, void* target, size_t n);
// Inline: the communication codec writes its heads with them field by field.
inline void cursorPutNumber(uint8_t** cursor, uint32_t value, int nBytes) {
  QORIN_ASSERT(0 != cursor && 0 != *cursor && nBytes <= 4);
  for (int i = 0; i < nBytes; ++i) {
    *(*cursor)++ = uint8_t(value);
    value >>= 8;
  }
}
inline uint32_t cursorGetNumber(uint8_t** cursor, int nBytes) {
  QORIN_ASSERT(0 != cursor && 0 != *cursor && nBytes <= 4);
  uint32_t value = 0;
  for (int i = 0; i < nBytes; ++i) value |= uint32_t(*(*cursor)++) << (8 * i);
  return value;
}
void cursorPutLong(uint8_t** cursor, int32_t value);
void cursorGetLong(uint8_t** cursor, int32_t& target);
void cursorPutString(uint8_t** cursor, const char* text);
// Reads a 4-byte length n and n bytes into buf, with a NUL behind them, and
// returns n through size. A length the buffer cannot hold reads nothing,
// leaves the cursor and returns false.
bool cursorGetString(uint8_t** cursor, char* buf, uint32_t& size);

// A heap block: a link to the next block, then room for the elements.
struct Plex {
  Plex* pNext;
  void* data() { return this + 1; }
  static Plex* Create(Plex*& pHead, uint32_t nMax, uint32_t cbElement);
  void FreeDataChain();
};

class MapWordToPtr {
 public:
  // -1 as a position: before the first association.
  using POSITION = void*;

  explicit MapWordToPtr(int nBlockSize = 10);
  ~MapWordToPtr();
  MapWordToPtr(const MapWordToPtr&) = delete;
  MapWordToPtr& operator=(const MapWordToPtr&) = delete;

  void InitHashTable(uint32_t nHashSize, bool bAllocNow = true);
  void SetAt(uint16_t key, void* value);
  void* GetAt(uint16_t key) const;
  bool Lookup(uint16_t key, void*& rValue) const;
  bool HasKey(uint16_t key) const { return GetAssocAt(key) != nullptr; }
  bool RemoveKey(uint16_t key);
  void RemoveAll();

  int GetCount() const { return m_nCount; }
  bool IsEmpty() const { return m_nCount == 0; }
  uint32_t GetHashTableSize() const { return m_nHashTableSize; }
  // Number of blocks the associations occupy.
  int GetBlockCount() const;

  POSITION GetStartPosition() const;
  void GetNextAssoc(POSITION& pos, uint16_t& key, void*& value) const;

  void AssertValid() const;

 private:
  struct Assoc {
    Assoc* pNext;
    uint16_t key;
    void* value;
  };

  uint32_t bucketOf(uint16_t key) const { return (uint32_t(key) >> 4) % m_nHashTableSize; }
  Assoc* GetAssocAt(uint16_t key) const;
  Assoc* NewAssoc();
  void FreeAssoc(Assoc* pAssoc);

  Assoc** m_pHashTable = nullptr;
  uint32_t m_nHashTableSize = 17;
  int m_nCount = 0;
  Assoc* m_pFreeList = nullptr;
  Plex* m_pBlocks = nullptr;
  int m_nBlockSize;
};
