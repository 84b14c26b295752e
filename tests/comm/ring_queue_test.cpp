/*
 * Tests a ring buffer of length-prefixed records through its return codes and its used and free
 * byte counts. Two length bytes go before the data of a record and one byte of the ring stays
 * unused, so the expected counts follow from those two costs. The wrap tests first bring an empty
 * ring to a chosen start offset and then compare whole records read back. The last two tests hang
 * lock callbacks on the queue, one to count the calls and one to guard the ring while a poster and
 * a reader thread share it.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "comm/ring_queue.h"
#include "tests/common/bytes.h"

namespace COMM_IMPL {
namespace {

// Values run on from the seed and wrap at 256, so CountingBytes(3, 10) is 10, 11, 12. Different
// seeds let a comparison tell the parts of a record apart.
Bytes CountingBytes(int n, uint8_t seed) {
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[size_t(i)] = uint8_t(seed + i);
  return b;
}

TEST(RingQueue, OneByteStaysFree) {
  CRingQueue q;
  ASSERT_EQ(q.Alloc(10), 1);
  const Bytes eight = CountingBytes(8, 1);
  // Eight data bytes need 8 + 2 = 10, one more than a ring of 10 can hold.
  EXPECT_EQ(q.Put(eight.data(), 8), -1);
  EXPECT_EQ(q.Put(eight.data(), 7), 0);  // 7 + 2 = 9 = size - 1
  EXPECT_EQ(q.UsedBytes(), 9);
  EXPECT_EQ(q.FreeBytes(), 0);
  EXPECT_EQ(q.Put(eight.data(), 1), -1);
  uint8_t out[16];
  EXPECT_EQ(q.Get(out, sizeof out), 7);
  EXPECT_EQ(Bytes(out, out + 7), CountingBytes(7, 1));
  EXPECT_EQ(q.UsedBytes(), 0);
  EXPECT_EQ(q.FreeBytes(), 9);
}

TEST(RingQueue, RefusedRecords) {
  CRingQueue q;
  uint8_t byte = 0;
  EXPECT_EQ(q.Put(&byte, 1), -1);  // no buffer yet
  ASSERT_EQ(q.Alloc(70000), 1);
  const Bytes big(65536);
  EXPECT_EQ(q.Put(&byte, 0), -1);
  // The length prefix has two bytes, so 65535 is the longest record. The ring of 70000 has room
  // for one byte more, so the length alone causes the refusal.
  EXPECT_EQ(q.Put(big.data(), 65536), -1);
  EXPECT_EQ(q.Put(big.data(), 65535), 0);
  q.Reset();
  EXPECT_EQ(q.PutToQueue(&byte, -1, nullptr, 0, nullptr, 0), -1);
  // The limit holds for the sum of the parts: 30000 + 30000 + 5536 = 65536, though each part alone
  // would pass.
  EXPECT_EQ(q.PutToQueue(big.data(), 30000, big.data(), 30000, big.data(), 5536), -1);
  EXPECT_EQ(q.UsedBytes(), 0);
}

TEST(RingQueue, EmptyPartsMakeARecordOfLengthZero) {
  CRingQueue q;
  ASSERT_EQ(q.Alloc(16), 1);
  EXPECT_EQ(q.PutToQueue(nullptr, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(q.UsedBytes(), 2);
  EXPECT_EQ(q.PeekLength(), 0);
  uint8_t out[4];
  EXPECT_EQ(q.Get(out, sizeof out), 0);
  EXPECT_EQ(q.UsedBytes(), 0);
}

// Moves both offsets of an empty ring on by k bytes (mod its size) with
// records of 1 and of 0 bytes.
void Advance(CRingQueue& q, int k) {
  // A 1-byte record moves the offsets by 3 and an empty one by 2, so an odd k takes one step of 3
  // first. k = 1 is too small for that and goes once round: in a ring of 12 it becomes 13, which
  // is 3 + 5 * 2.
  if (k % 2 == 1 && k < 3) k += q.Size();
  uint8_t b = 0;
  if (k % 2 == 1) {
    ASSERT_EQ(q.Put(&b, 1), 0);
    ASSERT_EQ(q.Get(&b, 1), 1);
    k -= 3;
  }
  for (; k > 0; k -= 2) {
    ASSERT_EQ(q.PutToQueue(nullptr, 0, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(q.Get(&b, 1), 0);
  }
  ASSERT_EQ(q.UsedBytes(), 0);
}

TEST(RingQueue, RecordsWrapRoundTheEnd) {
  // From every start offset of a 12-byte ring an 11-byte record crosses
  // the end: its length bytes split at 11, its data elsewhere.
  for (int start = 0; start < 12; ++start) {
    SCOPED_TRACE(start);
    CRingQueue q;
    ASSERT_EQ(q.Alloc(12), 1);
    Advance(q, start);
    const Bytes part1 = CountingBytes(3, 10), part2 = CountingBytes(2, 20), part3 = CountingBytes(4, 30);
    // 3 + 2 + 4 = 9 data bytes and 2 length bytes fill the 11 usable bytes exactly.
    ASSERT_EQ(q.PutToQueue(part1.data(), 3, part2.data(), 2, part3.data(), 4), 0);
    EXPECT_EQ(q.PeekLength(), 9);
    uint8_t out[9];
    ASSERT_EQ(q.Get(out, sizeof out), 9);
    Bytes expected = part1;
    expected.insert(expected.end(), part2.begin(), part2.end());
    expected.insert(expected.end(), part3.begin(), part3.end());
    EXPECT_EQ(Bytes(out, out + 9), expected);
    EXPECT_EQ(q.UsedBytes(), 0);
  }
}

TEST(RingQueue, ARecordIsReadWhereItLiesUnlessItWraps) {
  // From every start offset of a 12-byte ring: a 4-byte record, then a
  // 2-byte one behind it.
  for (int start = 0; start < 12; ++start) {
    SCOPED_TRACE(start);
    CRingQueue q;
    ASSERT_EQ(q.Alloc(12), 1);
    Advance(q, start);
    const Bytes four = CountingBytes(4, 40), two = CountingBytes(2, 60);
    ASSERT_EQ(q.Put(four.data(), 4), 0);
    ASSERT_EQ(q.Put(two.data(), 2), 0);
    int length = -1;
    const uint8_t* at = q.PeekRecord(&length);
    // The data begins two bytes after the start; it wraps from 9 on.
    if ((start + 2) % 12 + 4 <= 12) {
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(length, 4);
      EXPECT_EQ(Bytes(at, at + 4), four);
    } else {
      EXPECT_EQ(at, nullptr);
      EXPECT_EQ(length, 0);
    }
    q.Drop();
    // Drop takes the first record even where PeekRecord could not show it; the 2 + 2 bytes of the
    // second remain.
    EXPECT_EQ(q.UsedBytes(), 4);
    uint8_t out[2];
    ASSERT_EQ(q.Get(out, 2), 2);
    EXPECT_EQ(Bytes(out, out + 2), two);
    q.Drop();  // nothing left: nothing happens
    EXPECT_EQ(q.UsedBytes(), 0);
    EXPECT_EQ(q.PeekRecord(&length), nullptr);
  }
}

TEST(RingQueue, ShortBufferTakesTheRecordAndKeepsItsStart) {
  CRingQueue q;
  ASSERT_EQ(q.Alloc(64), 1);
  const Bytes ten = CountingBytes(10, 1), two = CountingBytes(2, 50);
  ASSERT_EQ(q.Put(ten.data(), 10), 0);
  ASSERT_EQ(q.Put(two.data(), 2), 0);
  uint8_t out[4] = {};
  // Get answers the full length of the record, 10, and not the 4 bytes it copied. The other 6 are
  // gone, so a caller must compare the result with its buffer size.
  EXPECT_EQ(q.Get(out, 4), 10);
  EXPECT_EQ(Bytes(out, out + 4), CountingBytes(4, 1));
  EXPECT_EQ(q.PeekLength(), 2);
  EXPECT_EQ(q.Get(out, 4), 2);
  EXPECT_EQ(Bytes(out, out + 2), two);
}

struct CallCounter {
  static inline int locks = 0, unlocks = 0;
  static inline uint32_t context = 0;
  static int Lock(uint32_t c) {
    ++locks;
    context = c;
    return 0;
  }
  static int Unlock(uint32_t) {
    ++unlocks;
    return 0;
  }
};

TEST(RingQueue, EveryContentOperationTakesTheCallbacks) {
  CRingQueue q;
  ASSERT_EQ(q.Alloc(32), 1);
  q.SetLockFunction(CallCounter::Lock);
  q.SetUnlockFunction(CallCounter::Unlock);
  q.SetContext(77);
  uint8_t b = 5;
  q.Put(&b, 1);
  q.PeekLength();
  q.Get(&b, 1);
  q.Reset();
  q.UsedBytes();
  q.FreeBytes();
  // Six calls are made above but only four lock and unlock pairs are expected, so not every call
  // goes through the callbacks.
  EXPECT_EQ(CallCounter::locks, 4);
  EXPECT_EQ(CallCounter::unlocks, 4);
  EXPECT_EQ(CallCounter::context, 77u);
}

std::mutex g_ringMutex;
int LockRing(uint32_t) {
  g_ringMutex.lock();
  return 0;
}
int UnlockRing(uint32_t) {
  g_ringMutex.unlock();
  return 0;
}

// A poster and a reader, as the comm task's queues have them; the ring is
// guarded only by its owner's callbacks.
TEST(RingQueueConcurrency, RecordsCrossThreadsWhole) {
  CRingQueue q;
  ASSERT_EQ(q.Alloc(1000), 1);
  q.SetLockFunction(LockRing);
  q.SetUnlockFunction(UnlockRing);
  constexpr int kRecords = 20000;
  std::thread poster([&] {
    // i moves on only when Put succeeds; when the ring is full the same record is built and tried
    // again.
    for (int i = 0; i < kRecords;) {
      const Bytes r = CountingBytes(1 + i % 97, uint8_t(i));
      if (q.Put(r.data(), int(r.size())) == 0) ++i;
      else std::this_thread::yield();
    }
  });
  int bad = 0;
  for (int i = 0; i < kRecords;) {
    uint8_t out[128];
    const int n = q.Get(out, sizeof out);
    // The posted records hold 1 to 97 bytes, so 0 can only mean an empty ring here.
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    // The reader rebuilds record i from its index alone: i = 100 gives 1 + 100 % 97 = 4 bytes,
    // from 100 to 103. A lost, torn or reordered record therefore counts as bad.
    if (Bytes(out, out + n) != CountingBytes(1 + i % 97, uint8_t(i))) ++bad;
    ++i;
  }
  poster.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(q.UsedBytes(), 0);
}

}  // namespace
}  // namespace COMM_IMPL
