/*
 * Keeps byte records in a circular buffer, each behind a two-byte length, high byte first. Writers
 * move m_write and readers move m_read; equal offsets mean empty, so one byte always stays free.
 * The public record calls hold the Guard while they work, and WriteBytes and TakeByte rely on
 * their caller for it. PeekRecord followed by Drop reads a record in place, where Get copies it
 * out.
 */
#include "comm/ring_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace COMM_IMPL {

int CRingQueue::Alloc(int size) {
  // The size goes to 0 first, so after a failed allocation FreeBytes gives 0 and puts are refused.
  Store(m_size, 0);
  Store(m_write, 0);
  Store(m_read, 0);
  m_buffer.reset();
  if (size < 1) return 0;
  m_buffer.reset(new (std::nothrow) uint8_t[size]);
  if (!m_buffer) return 0;
  Store(m_size, size);
  return 1;
}

void CRingQueue::Reset() {
  Guard guard(*this);
  Store(m_write, 0);
  Store(m_read, 0);
}

int CRingQueue::UsedBytes() const {
  const int write = Load(m_write), read = Load(m_read);
  // With size 16, write 3 and read 12, 3 + 16 - 12 = 7 bytes are used; FreeBytes gives 12 - 3 - 1
  // = 8, together 15.
  return write >= read ? write - read : write + Load(m_size) - read;
}

int CRingQueue::FreeBytes() const {
  const int size = Load(m_size), write = Load(m_write), read = Load(m_read);
  if (size == 0) return 0;
  return write < read ? read - write - 1 : read + size - write - 1;
}

// In at most two copies: up to the end of the buffer, then from its start.
void CRingQueue::WriteBytes(const uint8_t* bytes, int count) {
  if (count <= 0) return;  // an empty part may come as null
  const int size = Load(m_size), write = Load(m_write);
  // With size 16 and write 12, 6 bytes split into 4 at the end and 2 at the start, and write
  // becomes 2.
  const int first = std::min(count, size - write);
  if (first > 0) std::memcpy(&m_buffer[write], bytes, size_t(first));
  if (count > first) std::memcpy(&m_buffer[0], bytes + first, size_t(count - first));
  Store(m_write, (write + count) % size);
}

uint8_t CRingQueue::TakeByte() {
  const int read = Load(m_read);
  const uint8_t b = m_buffer[read];
  Store(m_read, (read + 1) % Load(m_size));
  return b;
}

int CRingQueue::Put(const void* bytes, int count) {
  if (count < 1 || count > kMaxRecord) return -1;
  return PutToQueue(bytes, count, nullptr, 0, nullptr, 0);
}

int CRingQueue::PutToQueue(const void* part1, int length1, const void* part2, int length2, const void* part3,
                           int length3) {
  if (length1 < 0 || length2 < 0 || length3 < 0) return -1;
  // Summed in 64 bits, since three large int lengths could overflow an int.
  const int64_t total = int64_t(length1) + length2 + length3;
  if (total > kMaxRecord) return -1;
  Guard guard(*this);
  // Room for the length bytes and all parts is checked before the first write, so a record goes in
  // whole or not at all.
  if (FreeBytes() < total + 2) return -1;
  const uint8_t length[2] = {uint8_t(total >> 8), uint8_t(total)};
  WriteBytes(length, 2);
  WriteBytes(static_cast<const uint8_t*>(part1), length1);
  WriteBytes(static_cast<const uint8_t*>(part2), length2);
  WriteBytes(static_cast<const uint8_t*>(part3), length3);
  return 0;
}

int CRingQueue::Get(void* buffer, int capacity) {
  Guard guard(*this);
  if (Empty()) return 0;
  int length = TakeByte() << 8;
  if (Empty()) return 0;
  length |= TakeByte();
  if (length == 0) return 0;
  // A record is always written whole, so a short one means a ring that was
  // handed bad offsets: what is there is dropped.
  if (UsedBytes() < length) {
    Store(m_read, Load(m_write));
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  const int size = Load(m_size), read = Load(m_read);
  // A small buffer gets only the beginning: of 10 bytes with capacity 6, 6 are copied, the whole
  // record is used up and 10 is returned.
  const int kept = std::max(0, std::min(length, capacity));
  const int first = std::min(kept, size - read);
  if (first > 0) std::memcpy(out, &m_buffer[read], size_t(first));
  if (kept > first) std::memcpy(out + first, &m_buffer[0], size_t(kept - first));
  Store(m_read, (read + length) % size);
  return length;
}

int CRingQueue::PeekLength() {
  Guard guard(*this);
  if (Empty()) return 0;
  const int read = Load(m_read);
  const int high = m_buffer[read] << 8;
  if (UsedBytes() < 2) return high;
  return high | m_buffer[(read + 1) % Load(m_size)];
}

const uint8_t* CRingQueue::PeekRecord(int* length) {
  Guard guard(*this);
  *length = 0;
  if (UsedBytes() < 2) return nullptr;
  const int size = Load(m_size), read = Load(m_read);
  const int n = m_buffer[read] << 8 | m_buffer[(read + 1) % size];
  const int at = (read + 2) % size;
  // A record that wraps cannot be shown as one block: with size 16, read 10 and n 6, at is 12 and
  // 18 > 16, so the caller needs Get.
  if (n == 0 || UsedBytes() - 2 < n || at + n > size) return nullptr;
  *length = n;
  // The pointer leads into the ring itself and holds only until the record is dropped or read.
  return &m_buffer[at];
}

void CRingQueue::Drop() {
  Guard guard(*this);
  if (UsedBytes() < 2) return;
  const int size = Load(m_size), read = Load(m_read);
  const int n = m_buffer[read] << 8 | m_buffer[(read + 1) % size];
  // As Get: a record shorter than its length empties the ring.
  if (UsedBytes() - 2 < n) {
    Store(m_read, Load(m_write));
    return;
  }
  Store(m_read, (read + 2 + n) % size);
}

}  // namespace COMM_IMPL
