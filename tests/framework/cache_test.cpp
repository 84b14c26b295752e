/*
 * Checks cCache, a ring of records in one memory block, and cCacheHandle, the cursor that writes
 * to it and reads from it. A write takes the next slot and the next stretch of the data area, and
 * evicts the oldest records that are in its way. Readers keep their own position and last sequence
 * number, so the ring never waits for them: one that falls behind gets an error and is set to the
 * next slot. The Ring helper fills records with their write index, which lets a test tell from the
 * bytes which record it got.
 */
#include "framework/task/cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "C";

// The block size that leaves exactly dataSize bytes for the data area.
int32_t BlockFor(int32_t dataSize, int16_t slots) {
  // The block holds the name with its closing zero, the header, 12 bytes for each slot and then
  // the data, so a change to that layout must be followed here.
  return int32_t(std::strlen(kName)) + 1 + int32_t(sizeof(cCacheHeader)) + 12 * slots + dataSize;
}

// A cache over a block of its own, a writer, and records whose bytes are
// all their write index.
struct Ring {
  // The null block makes the cache use memory of its own. The member cache is declared before
  // writer, so it is built first and destroyed last.
  Ring(int32_t dataSize, int16_t slots) : cache(kName, nullptr, BlockFor(dataSize, slots), slots) {}

  int16_t Write(int32_t length) {
    // The index advances for a refused write too, and a length of 0 or less still gives a valid,
    // empty vector. As a byte the index wraps after 256 writes.
    std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0), uint8_t(written++));
    return writer.Write(length, bytes.data());
  }

  // {write index, offset} of every record held, oldest first.
  std::vector<std::pair<int, int>> Held() {
    std::vector<std::pair<int, int>> held;
    cCacheHeader h = cache.Header();
    // A negative oldest slot marks an empty ring.
    if (h.oldest_slot < 0) return held;
    // This walk relies on the next slot never being the oldest while records are held; if they
    // were equal, a full ring would look empty. With 4 slots, oldest 2 and next 0, it visits slots
    // 2 and 3.
    for (int32_t i = h.oldest_slot; i != h.next_slot; i = (i + 1) % cache.GetSlotCount()) {
      // A cursor anchored at the slot reads the record's bytes.
      cCacheSlot slot = cache.Slot(i);
      cCacheHandle at(&cache, false);
      at.SetPosition(int16_t(i));
      // With -1 as the last number the cursor accepts whatever sequence number the slot has, so
      // the walk can start at any record.
      at.SetLastSeq(-1);
      std::vector<uint8_t> bytes(size_t(slot.length));
      int32_t size = slot.length;
      // A failed read is entered as -1, which matches no write index, so the comparison with the
      // expected list fails.
      held.emplace_back(at.Read(size, bytes.data()) == 0 ? bytes[0] : -1, slot.offset);
    }
    return held;
  }

  cCache cache;
  cCacheHandle writer{&cache, false};
  int written = 0;
};

struct RingCase {
  const char* what;
  int32_t dataSize;
  int16_t slots;
  std::vector<int32_t> writes;
  int16_t lastResult;
  std::vector<std::pair<int, int>> held;  // write index, offset
  const char* lastError;
};

TEST(CacheRing, EvictionAndRecordLengths) {
  // Offsets follow from the lengths. Writes of 2000, 1000 and 1000 land at 1, 2001 and 3001 and
  // end before 4001. A further 1500 would reach 5501, past 4096, so it goes to 0 and evicts only
  // the record at 1. The next 1000 covers 1500 to 2499 and evicts the one at 2001.
  const RingCase cases[] = {
      {"the first record lands at offset 1", 4096, 8, {100}, 0, {{0, 1}}, ""},
      {"a first record as long as the data area starts at 0", 4096, 8, {4096}, 0, {{0, 0}}, ""},
      {"four slots hold two records, with room to spare", 4096, 4, {10, 10, 10}, 0, {{1, 11}, {2, 21}}, ""},
      {"a record past the end starts at 0 and evicts what it overlaps, in order",
       4096,
       16,
       {2000, 1000, 1000, 1500},
       0,
       {{1, 2001}, {2, 3001}, {3, 0}},
       ""},
      {"the records near the end stay until their turn",
       4096,
       16,
       {2000, 1000, 1000, 1500, 1000},
       0,
       {{2, 3001}, {3, 0}, {4, 1500}},
       ""},
      {"a record as long as the data area evicts all and is held alone at 0",
       4096,
       8,
       {10, 20, 4096},
       0,
       {{2, 0}},
       ""},
      {"one byte more than the data area is refused, the ring unchanged",
       4096,
       8,
       {10, 4097},
       -1,
       {{0, 1}},
       "write C too long data 4097 max 4096 err"},
      {"an empty record is refused", 4096, 8, {10, 0}, -1, {{0, 1}}, "write C empty data 0 err"},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Ring ring(c.dataSize, c.slots);
    ASSERT_EQ(ring.cache.IsInvalid(), 0);
    ASSERT_EQ(ring.cache.GetDataSize(), c.dataSize);
    int16_t result = 0;
    // Only the last result is kept; an earlier write that failed would show up in the list of held
    // records.
    for (int32_t length : c.writes) result = ring.Write(length);
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(ring.Held(), c.held);
    EXPECT_STREQ(ring.writer.GetErrorText(), c.lastError);
  }
}

TEST(CacheRing, RecordAloneAfterEvictingAllHoldsTheOldestSlot) {
  Ring ring(4096, 8);
  ring.Write(10);
  ring.Write(20);
  ring.Write(4096);
  // Slots 0 and 1 were emptied for this record, yet the oldest slot must move on to 2 and not stay
  // at the mark for an empty ring, or the record could not be found.
  EXPECT_EQ(ring.cache.Header().oldest_slot, 2);
  EXPECT_EQ(ring.cache.Header().next_slot, 3);
}

TEST(CacheRing, DataAreaBelow4096BytesMakesAnInvalidCache) {
  cCache cache(kName, nullptr, BlockFor(4095, 8), 8);
  EXPECT_EQ(cache.IsInvalid(), -1);
  EXPECT_EQ(cache.GetDataSize(), -1);
  cCacheHandle handle(&cache, false);
  EXPECT_EQ(handle.Write(10, "0123456789"), -1);
  EXPECT_STREQ(handle.GetErrorText(), "write data 10 C init err");
  uint8_t buffer[16];
  int32_t size = sizeof buffer;
  // Reading an invalid cache gives 1, the same as nothing to read, while writing to it is an
  // error.
  EXPECT_EQ(handle.Read(size, buffer), 1);

  cCache justEnough(kName, nullptr, BlockFor(4096, 8), 8);
  EXPECT_EQ(justEnough.IsInvalid(), 0);
}

TEST(CacheRing, CallerBlockIsLeftToTheCaller) {
  std::vector<uint8_t> block(size_t(BlockFor(4096, 4)));
  cCache mine(kName, block.data(), int32_t(block.size()), 4);
  EXPECT_EQ(mine.GetBlock(), block.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data())), kName);
  cCache own(kName, nullptr, BlockFor(4096, 4), 4);
  // The cache's own memory is not handed out: null here means that the caller gave no block.
  EXPECT_EQ(own.GetBlock(), nullptr);
}

TEST(CacheRing, SequenceNumberRestartsAtZero) {
  std::vector<uint8_t> block(size_t(BlockFor(4096, 8)));
  cCache cache(kName, block.data(), int32_t(block.size()), 8);
  // The header follows the name; the next sequence number is its last word.
  const int32_t last = INT32_MAX;
  // With the name "C" the number lies at byte 14 of the block: 1 + 1 + 12. That need not be
  // aligned for an int32_t, hence the memcpy.
  std::memcpy(block.data() + std::strlen(kName) + 1 + 12, &last, 4);
  cCacheHandle writer(&cache, false);
  cCacheHandle reader(&cache, false);
  ASSERT_EQ(writer.Write(3, "abc"), 0);
  ASSERT_EQ(writer.Write(3, "def"), 0);
  EXPECT_EQ(cache.Slot(0).seq, INT32_MAX);
  // After INT32_MAX comes 0, never a negative number, as -1 has a meaning of its own. The reader
  // below must take 0 as the successor of INT32_MAX.
  EXPECT_EQ(cache.Slot(1).seq, 0);
  char buffer[8];
  for (const char* expected : {"abc", "def"}) {
    // The size goes in as the room in the buffer and comes out as the bytes read, so it is set
    // again before each read.
    int32_t size = sizeof buffer;
    ASSERT_EQ(reader.Read(size, buffer), 0) << reader.GetErrorText();
    EXPECT_EQ(std::string(buffer, size_t(size)), expected);
  }
}

// ---------------------------------------------------------------- readers

struct ReaderCase {
  const char* what;
  int readBefore;    // records written and read before the lap
  int writtenAfter;  // records written after that
  int16_t result;    // of the next read
  const char* error;
};

TEST(CacheRing, SlowReaderIsAlwaysNoticed) {
  // Four slots hold two records.
  const ReaderCase cases[] = {
      {"caught up: nothing to read", 1, 0, 1, ""},
      {"one behind: reads", 1, 1, 0, ""},
      {"lapped by three", 1, 3, -1,
       "read too slow 1 in [2 0] [seq -1 last_read 0] 41 4 err, so reset handle"},
      // The position equals the next slot again: only the sequence numbers
      // tell that four records went by.
      {"lapped by exactly the slot count", 1, 4, -1,
       "read too slow 1 in [3 1] [seq 4 last_read 0] 51 4 err, so reset handle"},
      {"lapped by twice the slot count", 1, 8, -1,
       "read too slow 1 in [3 1] [seq 8 last_read 0] 91 4 err, so reset handle"},
      {"fresh reader lapped by exactly the slot count", 0, 4, -1,
       "read too slow 0 in [2 0] [seq 3 last_read 2147483647] 41 4 err, so reset handle"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // With records of 10 bytes the next offset is 1 + 10 * records, which gives the 41, 51 and 91
    // in the texts. A reader at the next slot is caught up only if the newest sequence number is
    // the one it read last: 0 and 0 in the first case, but 4 and 0 after four more writes. The
    // fresh reader's 2147483647 is the number before 0.
    Ring ring(4096, 4);
    cCacheHandle reader(&ring.cache, false);
    uint8_t buffer[64];
    for (int i = 0; i < c.readBefore; ++i) {
      ring.Write(10);
      int32_t size = sizeof buffer;
      ASSERT_EQ(reader.Read(size, buffer), 0);
    }
    for (int i = 0; i < c.writtenAfter; ++i) ring.Write(10);
    int32_t size = sizeof buffer;
    EXPECT_EQ(reader.Read(size, buffer), c.result);
    EXPECT_STREQ(reader.GetErrorText(), c.error);
    if (c.result != -1) continue;
    // Reset to the next slot: nothing until a new record is written.
    EXPECT_EQ(reader.GetPosition(), ring.cache.GetNextSlot());
    size = sizeof buffer;
    // The reset must also take over the newest sequence number; with the position alone this read
    // would report a lap again.
    EXPECT_EQ(reader.Read(size, buffer), 1);
    ring.Write(10);
    size = sizeof buffer;
    EXPECT_EQ(reader.Read(size, buffer), 0);
    EXPECT_EQ(buffer[0], uint8_t(ring.written - 1));
  }
}

TEST(CacheRing, CaughtUpReaderReadsARecordThatEvictedEverything) {
  Ring ring(4096, 8);
  cCacheHandle reader(&ring.cache, false);
  ring.Write(10);
  ring.Write(20);
  std::vector<uint8_t> buffer(4096);
  for (int i = 0; i < 2; ++i) {
    int32_t size = int32_t(buffer.size());
    ASSERT_EQ(reader.Read(size, buffer.data()), 0);
  }
  // The reader stands at slot 2, where this record goes. Eviction of slots it has already read
  // must not count as a lap.
  ring.Write(4096);  // empties the slots of the two records read
  int32_t size = int32_t(buffer.size());
  EXPECT_EQ(reader.Read(size, buffer.data()), 0) << reader.GetErrorText();
  EXPECT_EQ(size, 4096);
}

TEST(CacheRing, BufferTooSmallStepsOverTheRecord) {
  Ring ring(4096, 8);
  cCacheHandle reader(&ring.cache, false);
  ring.Write(100);
  ring.Write(10);
  uint8_t buffer[50];
  int32_t size = sizeof buffer;
  // Although no cursor is given to take the new position, the reader itself moves past the record.
  // Otherwise it would fail on the same one at each call.
  EXPECT_EQ(reader.ReadNext(size, buffer, nullptr), -1);
  EXPECT_STREQ(reader.GetErrorText(), "too long 100 > 50 err");
  EXPECT_EQ(size, 0);
  size = sizeof buffer;
  EXPECT_EQ(reader.Read(size, buffer), 0) << reader.GetErrorText();
  EXPECT_EQ(size, 10);
  EXPECT_EQ(buffer[0], 1);
}

TEST(CacheRing, ReadNextLeavesTheCursorAndReadManyTakesSeveral) {
  Ring ring(4096, 8);
  cCacheHandle one(&ring.cache, false);
  cCacheHandle many(&ring.cache, true);
  for (int i = 0; i < 3; ++i) ring.Write(10);
  uint8_t buffer[25];

  int32_t size = sizeof buffer;
  cCacheHandle advanced(one);
  // The moved position goes to the third argument, so the caller can adopt it later or read the
  // same record again.
  ASSERT_EQ(one.ReadNext(size, buffer, &advanced), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(one.GetPosition(), 0);
  EXPECT_EQ(advanced.GetPosition(), 1);

  // Two records fit into 25 bytes; the third waits for the next call.
  size = sizeof buffer;
  // The handle made with true joins whole records: 10 + 10 fit, a third would need 30 bytes.
  ASSERT_EQ(many.Read(size, buffer), 0);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(buffer[10], 1);
  size = sizeof buffer;
  ASSERT_EQ(many.Read(size, buffer), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(buffer[0], 2);
}

TEST(CacheRing, PeekRecordShowsTheRecordInPlaceUntilSkip) {
  Ring ring(4096, 4);
  cCacheHandle reader(&ring.cache, false);
  int32_t length = 99;
  // A null result has two meanings, told apart by the length: 0 for nothing to read, -1 for a lap.
  EXPECT_EQ(reader.PeekRecord(length), nullptr);
  EXPECT_EQ(length, 0);
  ring.Write(10);
  ring.Write(20);
  for (int look = 0; look < 2; ++look) {
    const uint8_t* record = reader.PeekRecord(length);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(record[9], 0);
    EXPECT_EQ(reader.GetPosition(), 0);
  }
  // Skip notes the record's sequence number as well as moving the position: the error text below
  // has last_read 1 after two skips.
  reader.Skip();
  const uint8_t* record = reader.PeekRecord(length);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(record[19], 1);
  reader.Skip();
  EXPECT_EQ(reader.PeekRecord(length), nullptr);
  EXPECT_EQ(length, 0);

  // Lapped: told, reset to the next slot; the next record clears the text.
  for (int i = 0; i < 4; ++i) ring.Write(10);
  EXPECT_EQ(reader.PeekRecord(length), nullptr);
  EXPECT_EQ(length, -1);
  EXPECT_STREQ(reader.GetErrorText(), "read too slow 2 in [0 2] [seq 5 last_read 1] 71 4 err, so reset handle");
  EXPECT_EQ(reader.GetPosition(), ring.cache.GetNextSlot());
  ring.Write(10);
  record = reader.PeekRecord(length);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], uint8_t(ring.written - 1));
  EXPECT_STREQ(reader.GetErrorText(), "");
}

TEST(CacheRing, MarkersResolveOnceRecordsExist) {
  Ring ring(4096, 8);
  cCacheHandle newest(&ring.cache, false);
  // A marker stands for a place that is looked up at the read, so it can be set while the ring is
  // still empty.
  newest.SetPosition(cCacheHandle::kNewest);
  EXPECT_EQ(newest.IsAtNewest(), -1);
  newest.SeekStart();  // nothing written: stays a marker, the first-slot one
  EXPECT_EQ(newest.GetPosition(), cCacheHandle::kFirstSlot);
  newest.SetPosition(cCacheHandle::kNewest);

  ring.Write(10);
  ring.Write(10);
  uint8_t buffer[16];
  int32_t size = sizeof buffer;
  ASSERT_EQ(newest.Read(size, buffer), 0);
  EXPECT_EQ(buffer[0], 1);  // the newest record is read first

  cCacheHandle first(&ring.cache, false);
  first.SetPosition(cCacheHandle::kFirstSlot);
  size = sizeof buffer;
  ASSERT_EQ(first.Read(size, buffer), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST(CacheRing, AssignmentCopiesTheErrorTextWithinOneCache) {
  Ring ring(4096, 8);
  cCacheHandle failed(&ring.cache, false);
  failed.SetError("x %d", 1);
  cCacheHandle copy(&ring.cache, false);
  // Assignment takes the error text along, whereas the copy constructor below starts with an empty
  // one.
  copy = failed;
  EXPECT_STREQ(copy.GetErrorText(), "x 1");
  cCacheHandle constructed(failed);
  EXPECT_STREQ(constructed.GetErrorText(), "");

  Ring other(4096, 8);
  cCacheHandle stranger(&other.cache, false);
  stranger.SetPosition(5);
  // A handle of another cache is not taken over, since its position 5 refers to slots of a
  // different ring.
  copy = stranger;
  EXPECT_EQ(copy.GetPosition(), failed.GetPosition());
}

}  // namespace
