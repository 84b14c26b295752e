// The cache ring: variable-length records in one memory block, written by
// one writer at a time and read by any number of cursors.
//
// The block holds, in this order: the cache name with its zero, the header
// (four int32: oldest slot, next slot, write offset, next sequence number),
// one slot entry per slot (three int32: record length, sequence number,
// offset in the data area; {0, -1, 0} when empty), and the data area, all
// the rest, at least 4096 bytes. Everything is in native byte order: the
// block never leaves the process.
//
// A record is never split: one that does not fit before the end of the data
// area starts again at its beginning. The writer never waits for readers; it
// evicts the oldest records whose bytes or slot it needs, and a cursor that
// fell that far behind finds out by the sequence numbers, reports "read too
// slow" and starts again at the newest point. At most slot count - 2 records
// are held.
//
// The cache has no lock of its own: its owner holds one around every write,
// read and cursor creation.
#pragma once

#include <cstdint>

#include "framework/task/cstring.h"

struct cCacheHeader {
  int32_t oldest_slot;  // -1 while nothing was ever written
  int32_t next_slot;
  int32_t write_offset;  // 1 at creation: the first record starts at offset 1
  int32_t next_seq;
};

struct cCacheSlot {
  int32_t length;
  int32_t seq;
  int32_t offset;
};

class cCache {
 public:
  static constexpr int32_t kMinDataSize = 4096;
  // Fewer slots cannot keep the held range apart from the empty one.
  static constexpr int16_t kMinSlotCount = 3;

  // Lays the cache out in the caller's block, or in one of its own of that
  // size when block is null. A layout that leaves no room for the data area
  // makes an invalid cache, which refuses every write.
  cCache(const char* name, void* block, int32_t blockSize, int16_t slotCount);
  virtual ~cCache();
  cCache(const cCache&) = delete;
  cCache& operator=(const cCache&) = delete;

  // The block when it belongs to the caller (for the caller to free).
  void* GetBlock() const { return m_nCallerBlock ? m_pBlock : nullptr; }
  // -1 when the cache has no data area, else 0.
  int16_t IsInvalid() const { return m_nDataSize < 0 ? -1 : 0; }
  const char* GetName() const { return m_strName.GetStr(); }
  int32_t GetDataSize() const { return m_nDataSize; }
  int16_t GetSlotCount() const { return m_nSlotCount; }
  int32_t GetNextSlot() const { return IsInvalid() ? 0 : Header().next_slot; }
  // Copies of the header and of one slot entry (index below the slot
  // count) of a valid cache, for inspection.
  cCacheHeader Header() const;
  cCacheSlot Slot(int32_t index) const;

 private:
  friend class cCacheHandle;

  void SetHeader(const cCacheHeader& header);
  void SetSlot(int32_t index, const cCacheSlot& slot);
  uint8_t* Data(int32_t offset) { return m_pData + offset; }

  // The sequence number of the last record written (the one before the
  // next sequence number, across its wrap to 0).
  int32_t NewestSeq() const;
  // Whether the index lies in the held range, the next slot included.
  bool InHeldRange(const cCacheHeader& header, int32_t index) const;

  cString m_strName;
  int16_t m_nCallerBlock = 0;  // 1: the block is the caller's
  int32_t m_nBlockSize = 0;
  uint8_t* m_pBlock = nullptr;
  uint8_t* m_pHeader = nullptr;
  uint8_t* m_pSlots = nullptr;
  int16_t m_nSlotCount = 0;
  uint8_t* m_pData = nullptr;
  int32_t m_nDataSize = -1;
};

// A cursor on a cache. Its position is a slot index or a marker: -1 the
// newest record, -2 the first slot; a marker is resolved at the next read.
//
// The cursor keeps the sequence number of the last record it passed. A new
// or reset cursor takes that of the newest record written, so that a writer
// that laps it, by any number of records, is always noticed.
class cCacheHandle {
 public:
  static constexpr int16_t kNewest = -1;
  static constexpr int16_t kFirstSlot = -2;
  static constexpr int32_t kMaxErrorText = 256;

  // A cursor at the cache's next slot: it sees only records written from
  // now on. readMany set: one read may return several records.
  cCacheHandle(cCache* cache, bool readMany);
  virtual ~cCacheHandle() = default;
  // Copies the position and the last sequence.
  cCacheHandle(const cCacheHandle& other);
  // Also copies the error text; only between cursors of the same cache.
  cCacheHandle& operator=(const cCacheHandle& other);

  // Appends one record; 0, or -1 with the error text set and the cache
  // unchanged. The record may be given in two parts (head and body).
  int16_t Write(int32_t length, const void* data);
  int16_t Write(int32_t headLength, const void* head, int32_t bodyLength, const void* body);
  // The length of the record at the cursor; 0 when there is none, -1 after
  // an overrun (the cursor has then been reset).
  int32_t PeekLength();
  // Reads from the cursor into the buffer, size bytes at most (size then
  // holds the bytes read); 0 read, 1 nothing to read, -1 error. On success
  // the advanced cursor goes to out (when given) and this one stays; after
  // an error this cursor stands behind the bad record, or at the next slot
  // after an overrun.
  int16_t ReadNext(int32_t& size, void* buffer, cCacheHandle* out);
  // ReadNext that advances this cursor, over the delivered records only.
  int16_t Read(int32_t& size, void* buffer);
  // The record at the cursor where it lies in the ring, for a reader that
  // takes it apart without copying it whole: the bytes stay as they are
  // until the next write, which the owner's lock keeps out meanwhile. Null
  // with length 0 when there is none, null with -1 after an overrun (the
  // cursor has then been reset and the error text set); the error text is
  // cleared when a record is shown. The cursor stays until Skip.
  const uint8_t* PeekRecord(int32_t& length);
  // Moves the cursor over the record PeekRecord showed.
  void Skip() { Step(); }
  // At the cache's next slot, behind the newest record.
  void Reset();
  // Resolves a marker; a position still unresolved becomes the first-slot
  // marker.
  void SeekStart();

  // -1 while the position is a marker / the newest marker / the read-many
  // flag is set; else 0.
  int16_t IsMarker() const { return m_nPosition < 0 ? -1 : 0; }
  int16_t IsAtNewest() const { return m_nPosition == kNewest ? -1 : 0; }
  int16_t IsMultiRead() const { return m_bReadMany ? -1 : 0; }

  int16_t GetPosition() const { return m_nPosition; }
  void SetPosition(int16_t position) { m_nPosition = position; }
  int32_t GetLastSeq() const { return m_nLastSeq; }
  void SetLastSeq(int32_t seq) { m_nLastSeq = seq; }

  // The last error text, empty when there is none.
  const char* GetErrorText() const;
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ClearError();

  // The cursor's slot and the cache's next slot.
  void GetUsage(int32_t& position, int32_t& nextSlot) const;

 private:
  // Resolves a marker when the cache has records to resolve it to.
  void ResolveMarker();
  // 0 when the cursor may read, 1 when there is nothing to read, -1 when
  // the writer overran it (the cursor is then reset).
  int16_t Check();
  // Moves over the record at the cursor, taking its sequence number.
  void Step();

  cCache* m_pCache;
  bool m_bReadMany;
  int16_t m_nPosition;
  int32_t m_nLastSeq;
  cString m_strError;
};
