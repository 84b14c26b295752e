// A byte ring of whole records: a 16-bit length, high byte first, then that
// many bytes; any part may wrap round the end of the buffer. One byte
// always stays free, so a ring of size S holds at most S - 1 bytes and a
// record of L bytes needs L + 2 of them.
//
// The ring takes no lock of its own: its owner gives it a lock and an
// unlock callback (either may be null), called with the context around
// every operation that reads or changes the content. UsedBytes and
// FreeBytes read the offsets without it, from any thread, and may be one
// operation stale: the offsets and the size are atomic words for them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace COMM_IMPL {

using TASK_LOCK_CALLBACK = int (*)(uint32_t context);

class CRingQueue {
 public:
  static constexpr int kMaxRecord = 0xFFFF;

  CRingQueue() = default;
  CRingQueue(const CRingQueue&) = delete;
  CRingQueue& operator=(const CRingQueue&) = delete;

  // A buffer of size bytes, the ring empty. 1 done, 0 when size is below 1
  // or the memory is not there (the old buffer is gone either way).
  int Alloc(int size);
  void SetLockFunction(TASK_LOCK_CALLBACK lock) { m_lock = lock; }
  void SetUnlockFunction(TASK_LOCK_CALLBACK unlock) { m_unlock = unlock; }
  void SetContext(uint32_t context) { m_context = context; }

  // Drops every record.
  void Reset();
  // One record of count bytes: 0 stored, -1 when count is below 1 or above
  // kMaxRecord or the ring has fewer than count + 2 free bytes.
  int Put(const void* bytes, int count);
  // One record made of three parts back to back (null parts of length 0
  // are fine; all three empty make a record of length 0): 0 stored, -1 when
  // a length is negative, the sum is above kMaxRecord or does not fit.
  int PutToQueue(const void* part1, int length1, const void* part2, int length2, const void* part3,
                 int length3);
  // Takes the next record: its first capacity bytes into buffer, the rest
  // dropped. Returns the record's length (compare it with capacity), 0 when
  // the ring is empty or holds a record of length 0.
  int Get(void* buffer, int capacity);
  // The next record's length without taking it; 0 when empty.
  int PeekLength();
  // The next record where it lies, when its bytes do not wrap round the
  // end of the buffer (its length in *length); else null. Its bytes stay
  // as they are until the record is taken: Get or Drop.
  const uint8_t* PeekRecord(int* length);
  // Takes the next record without copying it.
  void Drop();

  int UsedBytes() const;
  int FreeBytes() const;
  // The longest record a put takes now: below 0 when none fits. As stale
  // as FreeBytes.
  int RecordRoom() const { return std::min(kMaxRecord, FreeBytes() - 2); }
  int Size() const { return m_size.load(std::memory_order_relaxed); }

 private:
  struct Guard {
    explicit Guard(const CRingQueue& q) : q(q) { if (q.m_lock) q.m_lock(q.m_context); }
    ~Guard() { if (q.m_unlock) q.m_unlock(q.m_context); }
    const CRingQueue& q;
  };
  void WriteBytes(const uint8_t* bytes, int count);
  bool Empty() const { return Load(m_write) == Load(m_read); }
  uint8_t TakeByte();
  static int Load(const std::atomic<int>& word) { return word.load(std::memory_order_relaxed); }
  static void Store(std::atomic<int>& word, int value) { word.store(value, std::memory_order_relaxed); }

  std::unique_ptr<uint8_t[]> m_buffer;
  std::atomic<int> m_write{0};
  std::atomic<int> m_read{0};
  uint32_t m_context = 0;
  std::atomic<int> m_size{0};
  TASK_LOCK_CALLBACK m_lock = nullptr;
  TASK_LOCK_CALLBACK m_unlock = nullptr;
};

}  // namespace COMM_IMPL
