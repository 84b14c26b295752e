#include "framework/task/queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/lock.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/eventually.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

std::string Text(const cBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), size_t(buffer.GetLength()));
}

struct QueueFixture : testing::Test {
  cCapturedLog log;
  cTaskInfo task{"T", 0, 60};
  cQueue queue{&task, "Q", cQueue::kAnyLength, 65536, 64};
  cQueueHandle writer{&task, &queue};
  cBuffer buffer{4096, 16};

  int16_t Write(const std::string& data, const cQueueTag* tag = nullptr) {
    return writer.Write(int32_t(data.size()), data.data(), tag);
  }
};

TEST_F(QueueFixture, EmptyWriteIsRefused) {
  EXPECT_EQ(writer.Write(0, "", nullptr), -1);
  EXPECT_THAT(log.Texts(), Contains("[T]:Write Q err data_len 0 max -1"));
}

TEST_F(QueueFixture, OneReadReturnsTheDataOfSeveralRecordsBackToBack) {
  cQueueHandle reader(&task, &queue);
  ASSERT_EQ(Write("first"), 0);
  ASSERT_EQ(Write("second"), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "firstsecond");
  EXPECT_EQ(reader.Read(buffer), 1);
  EXPECT_EQ(buffer.GetLength(), 0);
}

TEST_F(QueueFixture, NewHandleSeesOnlyLaterRecords) {
  ASSERT_EQ(Write("before"), 0);
  cQueueHandle reader(&task, &queue);
  EXPECT_EQ(reader.Read(buffer), 1);
  ASSERT_EQ(Write("after"), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "after");
}

TEST_F(QueueFixture, RecordThatDoesNotFitTheRoomLeftWaitsForTheNextRead) {
  cQueueHandle reader(&task, &queue);
  ASSERT_EQ(buffer.GetSize(), 4112);
  ASSERT_EQ(Write(std::string(3000, 'a')), 0);
  ASSERT_EQ(Write(std::string(3000, 'b')), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), std::string(3000, 'a'));
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), std::string(3000, 'b'));
}

TEST_F(QueueFixture, BufferGrowsToARecordLargerThanItself) {
  cQueueHandle reader(&task, &queue);
  ASSERT_EQ(Write(std::string(10000, 'x')), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(buffer.GetLength(), 10000);
  EXPECT_GE(buffer.GetSize(), 10012);
}

TEST_F(QueueFixture, WriteThatDoesNotFitIsReportedAndLeavesTheQueueIntact) {
  cQueueHandle reader(&task, &queue);
  ASSERT_EQ(Write("kept"), 0);
  const int32_t dataArea = 65536 + 111 - 4 * 64;
  EXPECT_EQ(Write(std::string(size_t(dataArea), 'x')), -1);  // 12 bytes of head too many
  EXPECT_THAT(log.Texts(), Contains("[T]:write Q len 65391 err write Q too long data 65403 max 65391 err"));
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "kept");
  // The largest record that fits evicts, but is taken.
  EXPECT_EQ(Write(std::string(size_t(dataArea - cQueue::kRecordHead), 'y')), 0);
}

TEST_F(QueueFixture, LappedReaderIsToldAndGoesOnWithNewRecords) {
  cQueue small(&task, "S", cQueue::kAnyLength, 8192, 8);
  cQueueHandle in(&task, &small);
  cQueueHandle reader(&task, &small);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(in.Write(2, "ab"), 0);
  EXPECT_EQ(reader.Read(buffer), -1);
  EXPECT_THAT(log.Texts(), Contains(HasSubstr("[T]:read from S err for read too slow 0 in [2 0]")));
  EXPECT_EQ(reader.Read(buffer), 1);
  ASSERT_EQ(in.Write(3, "new"), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "new");
}

TEST_F(QueueFixture, UsageCountsTheRecordsBehindTheCursor) {
  cQueue big(&task, "B", cQueue::kAnyLength, 65536, 1024);
  cQueueHandle in(&task, &big);
  for (int i = 0; i < 1020; ++i) ASSERT_EQ(in.Write(1, "x"), 0);
  cQueueHandle reader(&task, &big);                            // at slot 1020
  for (int i = 0; i < 7; ++i) ASSERT_EQ(in.Write(1, "x"), 0);  // next slot 3
  int32_t slots = 0;
  int32_t unread = 0;
  ASSERT_EQ(reader.GetUsage(slots, unread), 0);
  EXPECT_EQ(slots, 1024);
  EXPECT_EQ(unread, 7);
}

TEST(QueueConstruction, FailuresLeaveAQueueOnWhichEverythingFails) {
  struct Case {
    int32_t dataSize;
    int16_t slots;
    const char* line;
  };
  const Case cases[] = {
      {-100000, 16, "[T]:create BAD err alloc mem size -1"},
      {INT32_MAX, 16, "[T]:create BAD err alloc mem size -1"},
      // 4096 + 111 - 4 x 1024 leaves a data area of 111 bytes.
      {4096, 1024, "[T]:create BAD cache err"},
  };
  for (const Case& c : cases) {
    cCapturedLog log;
    cTaskInfo task("T", 0, 60);
    {
      cQueue queue(&task, "BAD", cQueue::kAnyLength, c.dataSize, c.slots);
      cQueueHandle port(&task, &queue);
      cBuffer buffer(4096, 16);
      EXPECT_EQ(port.Write(3, "abc"), -1);
      EXPECT_EQ(port.Read(buffer), -1);
    }
    // The port says once that it has no cursor; reads then fail quietly.
    EXPECT_THAT(log.Texts(), ElementsAre(c.line, "[T]:create handle on BAD err",
                                         "[T]:Write BAD data_len 3 err lock timeout"));
  }
  EXPECT_EQ(GetQueueMemSize("LOGIC_Q", 4194304, 1024), 7 + 4194304 + 8192 + 128);
}

TEST(QueueConstruction, MaximumDataLength) {
  cCapturedLog log;
  cTaskInfo task("T", 0, 60);
  cQueue queue(&task, "M", 4, 8192, 8);
  cQueueHandle port(&task, &queue);
  EXPECT_EQ(port.Write(4, "abcd"), 0);
  EXPECT_EQ(port.Write(5, "abcde"), -1);
  EXPECT_THAT(log.Texts(), Contains("[T]:Write M err data_len 5 max 4"));
}

// ---------------------------------------------------------------- filters

TEST(QueueTag, MatchAgainstFilters) {
  struct Case {
    cQueueTag record;
    std::vector<cQueueTag> filter;
    int16_t match;
  };
  const Case cases[] = {
      {{300, 0}, {{300, 1}}, 0},   // no flags on the record
      {{300, 0}, {{301, 0}}, -1},  // another id
      {{300, 0}, {}, -1},          // a filter that exists but is empty
      {{0, 0}, {{301, 0}}, 0},     // untagged passes everything
      {{0, 0}, {}, 0},
      {{300, 4}, {{300, 3}}, -1},           // no flag bit in common
      {{300, 2}, {{300, 3}}, 0},            // a shared bit
      {{300, 4}, {{300, 0}}, 0},            // an entry without flags takes all
      {{301, 2}, {{300, 1}, {301, 2}}, 0},  // combined filters
      {{302, 0}, {{300, 1}, {301, 2}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record {" << c.record.flags << "," << c.record.id << "}");
    const cQueueTag none;
    EXPECT_EQ(c.record.Match(int32_t(c.filter.size()), c.filter.empty() ? &none : c.filter.data()), c.match);
  }
}

TEST(QueueFilter, AddAndRemoveByFlags) {
  cQueueFilter filter(2);
  EXPECT_EQ(filter.Add({5, 1}), 0);
  EXPECT_EQ(filter.Add({5, 2}), 0);
  ASSERT_EQ(filter.GetCount(), 1);
  EXPECT_EQ(filter.GetEntries()[0].flags, 3);
  EXPECT_EQ(filter.Add({6, 0}), 0);
  EXPECT_EQ(filter.Add({7, 1}), -1);  // full
  EXPECT_EQ(filter.GetCount(), 2);
  EXPECT_EQ(filter.Add({0, 0}), -1);
  EXPECT_EQ(filter.Add({6, 4}), 0);  // a known id still merges when full

  EXPECT_EQ(filter.Remove({5, 1}), 0);
  EXPECT_EQ(filter.GetEntries()[0].flags, 2);
  EXPECT_EQ(filter.Remove({5, 2}), 0);
  ASSERT_EQ(filter.GetCount(), 1);
  EXPECT_EQ(filter.GetEntries()[0].id, 6);
  EXPECT_EQ(filter.GetEntries()[1].id, 0);  // the freed entry is zeroed
  EXPECT_EQ(filter.Remove({9, 1}), 0);
  EXPECT_EQ(filter.Remove({0, 0}), -1);
  EXPECT_EQ(filter.GetCount(), 1);
}

TEST_F(QueueFixture, FilteredReadersSkipOtherIds) {
  cQueueHandle all(&task, &queue);
  cQueueHandle only300(&task, &queue);
  cQueueHandle emptyFilter(&task, &queue);
  ASSERT_EQ(only300.AddFilter({300, 1}, 4), 0);
  ASSERT_EQ(emptyFilter.AddFilter({9, 1}, 4), 0);
  ASSERT_EQ(emptyFilter.RemoveFilter({9, 1}), 0);

  const cQueueTag t300(300, 0);
  const cQueueTag t301(301, 0);
  ASSERT_EQ(Write("a", &t300), 0);
  ASSERT_EQ(Write("b", &t301), 0);
  ASSERT_EQ(Write("c"), 0);
  ASSERT_EQ(Write("d", &t300), 0);

  ASSERT_EQ(all.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "abcd");
  ASSERT_EQ(only300.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "acd");
  ASSERT_EQ(emptyFilter.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "c");
  // A read that finds only filtered records delivers nothing.
  ASSERT_EQ(Write("e", &t301), 0);
  EXPECT_EQ(only300.Read(buffer), 1);
}

// A record that passes is delivered by the read that reaches it, however
// much longer than the reader's buffer it is and whatever lies before it:
// nothing waits for a later write to ring the reader again.
TEST_F(QueueFixture, ARecordLongerThanTheBufferIsReadWhereverItLies) {
  const cQueueTag mine(300, 0);
  const cQueueTag other(301, 0);
  ASSERT_EQ(buffer.GetSize(), 4112);
  for (const int32_t length : {4000, 4099, 4100, 4101, 4112, 4398, 8192, 20000}) {
    for (int position = 0; position < 4; ++position) {
      for (const bool smallOfMineFirst : {false, true}) {
        SCOPED_TRACE(testing::Message() << "length " << length << " position " << position
                                        << (smallOfMineFirst ? " behind a small one of mine" : ""));
        cQueueHandle reader(&task, &queue);
        ASSERT_EQ(reader.AddFilter({300, 1}, 4), 0);
        cBuffer readBuffer{4096, 16};
        if (smallOfMineFirst) {
          ASSERT_EQ(Write("s", &mine), 0);
        }
        for (int i = 0; i < 4; ++i) {
          if (i == position) {
            ASSERT_EQ(Write(std::string(size_t(length), 'x'), &mine), 0);
          } else {
            ASSERT_EQ(Write(std::string(size_t(i + 1) * 100, 'o'), &other), 0);
          }
        }
        std::string read;
        while (reader.Read(readBuffer) == 0) read += Text(readBuffer);
        EXPECT_EQ(read, (smallOfMineFirst ? "s" : "") + std::string(size_t(length), 'x'));
      }
    }
  }
}

// A read that found nothing is not taken as the answer once the filter has
// changed: a record the old filter left out, written since, passes the new
// one (a record is judged by the filter in force when it is read).
TEST_F(QueueFixture, AReaderWhoseFilterWidensReadsWhatItLeftOut) {
  cQueueHandle reader(&task, &queue);
  ASSERT_EQ(reader.AddFilter({300, 1}, 4), 0);
  EXPECT_EQ(reader.Read(buffer), 1);
  const cQueueTag t301(301, 0);
  ASSERT_EQ(Write("b", &t301), 0);
  EXPECT_EQ(reader.Read(buffer), 1);
  ASSERT_EQ(reader.AddFilter({301, 1}, 4), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "b");
  ASSERT_EQ(reader.RemoveFilter({301, 1}), 0);
  ASSERT_EQ(Write("c", &t301), 0);
  EXPECT_EQ(reader.Read(buffer), 1);
}

// ---------------------------------------------------------------- waking readers

// Each reader's count moves only for the records its filter passes, and a
// wait that began from a count since moved ends at once, its clock unmoved.
TEST_F(QueueFixture, AWriteSignalsTheReadersItsRecordPasses) {
  cManualClock clock(1000);
  cScopedClock useClock(clock);
  cQueueHandle all(&task, &queue);
  cQueueHandle only300(&task, &queue);
  cQueueHandle only301(&task, &queue);
  ASSERT_EQ(only300.AddFilter({300, 1}, 4), 0);
  ASSERT_EQ(only301.AddFilter({301, 1}, 4), 0);
  const cQueueTag t300(300, 0);
  const cQueueTag t301(301, 1);
  const cQueueTag t301OtherFlag(301, 2);
  struct Case {
    const char* name;
    const cQueueTag* tag;
    bool all, only300, only301;
  };
  const Case cases[] = {
      {"untagged passes every filter", nullptr, true, true, true},
      {"300 passes one filter", &t300, true, true, false},
      {"301 the other", &t301, true, false, true},
      {"a flag the filter lacks", &t301OtherFlag, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cQueueHandle* readers[] = {&all, &only300, &only301};
    const bool expected[] = {c.all, c.only300, c.only301};
    uint32_t seen[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(readers[i]->Read(buffer), 1);
      seen[i] = readers[i]->GetWriteCount();
    }
    ASSERT_EQ(Write("x", c.tag), 0);
    for (int i = 0; i < 3; ++i) {
      const int64_t before = clock.NowMilliseconds();
      cQueueWriteWait wait(*readers[i], seen[i]);
      // A long idle time: only a wait that is not signalled passes it.
      EXPECT_EQ(task.WaitFor(60000, wait), expected[i]) << i;
      EXPECT_EQ(clock.NowMilliseconds() - before, expected[i] ? 0 : 60000) << i;
      readers[i]->Read(buffer);
    }
  }
}

// ---------------------------------------------------------------- threads

// A queue whose lock a test can hold.
class cInspectedQueue : public cQueue {
 public:
  using cQueue::cQueue;
  using cQueue::GetCallsInside;
  using cQueue::GetLock;
  using cQueue::IsClosing;
};

// A clock whose sleeps last until the test lets them go: a wait that looks
// again after a sleep hangs on it, one that is rung does not.
class cStoppedClock : public cManualClock {
 public:
  void SleepMs(int32_t) override { m_going.wait(false); }
  void Go() {
    m_going.store(true);
    m_going.notify_all();
  }

 private:
  std::atomic<bool> m_going{false};
};

// The destruction waits for the calls inside, and the last of them to
// leave rings it: the process clock, stopped, plays no part.
TEST(QueueConcurrency, DestructionWaitsForTheCallsInsideAndTurnsLaterOnesAway) {
  cCapturedLog log;
  cStoppedClock clock;
  cScopedClock useClock(clock);
  cTaskInfo task("T", 0, 60);
  auto* queue = new cInspectedQueue(&task, "D", cQueue::kAnyLength, 8192, 8);
  cQueueHandle first(&task, queue);
  cQueueHandle second(&task, queue);
  cQueueHandle reader(&task, queue);
  cBuffer buffer(4096, 16);
  ASSERT_EQ(reader.Read(buffer), 1);  // found nothing

  std::atomic<bool> release{false};
  std::atomic<bool> held{false};
  std::thread holder([&] {
    cExclusiveLockCtrl hold(nullptr, queue->GetLock());
    held.store(hold.IsLocked() != 0);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(Eventually([&] { return held.load(); }));

  // A writer waits for the lock, then the destruction begins, then a
  // second writer comes: the lock must outlive both of them.
  std::atomic<int> firstResult{99};
  std::atomic<int> secondResult{99};
  std::thread firstWriter([&] { firstResult.store(first.Write(3, "abc")); });
  ASSERT_TRUE(Eventually([&] { return queue->GetCallsInside() == 1; }));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    delete queue;
    destroyed.store(true);
  });
  // The queue stays whole while the lock is held: the destructor waits for
  // the first writer, so these reads of the queue are safe.
  ASSERT_TRUE(Eventually([&] { return queue->IsClosing(); }));
  std::thread secondWriter([&] { secondResult.store(second.Write(3, "def")); });
  ASSERT_TRUE(Eventually([&] { return secondResult.load() != 99; }));
  // Nothing was written since the reader found nothing, yet it is told.
  EXPECT_EQ(reader.Read(buffer), -1);
  EXPECT_FALSE(destroyed.load());

  release.store(true);
  holder.join();
  firstWriter.join();
  secondWriter.join();
  EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
  clock.Go();
  destroyer.join();
  EXPECT_EQ(firstResult.load(), 0);  // inside before the destruction: written
  EXPECT_EQ(secondResult.load(), -1);
  EXPECT_THAT(log.Texts(), Contains("[T]:write D len 3 err queue has no cache"));
  EXPECT_THAT(log.Texts(), Contains("[T]:read from D err for queue has no cache"));
}

// A poll after one that found nothing, with nothing written since, finds
// nothing without waiting for the lock; a write sends the next poll
// through the lock again.
TEST(QueueConcurrency, APollThatFoundNothingNeedsNoLockUntilTheNextWrite) {
  cCapturedLog log;
  cTaskInfo task("T", 0, 60);
  cInspectedQueue queue(&task, "P", cQueue::kAnyLength, 8192, 8);
  cQueueHandle writer(&task, &queue);
  cQueueHandle reader(&task, &queue);
  cBuffer buffer(4096, 16);
  ASSERT_EQ(writer.Write(1, "a"), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  ASSERT_EQ(reader.Read(buffer), 1);

  std::atomic<bool> release{false};
  std::atomic<bool> held{false};
  std::thread holder([&] {
    cExclusiveLockCtrl hold(nullptr, queue.GetLock());
    held.store(hold.IsLocked() != 0);
    while (!release.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(Eventually([&] { return held.load(); }));
  EXPECT_EQ(reader.Read(buffer), 1);
  EXPECT_EQ(buffer.GetLength(), 0);
  release.store(true);
  holder.join();

  ASSERT_EQ(writer.Write(1, "b"), 0);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "b");
  EXPECT_THAT(log.Texts(), testing::Not(Contains(HasSubstr("lock timeout"))));
}

// One writer, two filtered readers: every frame reaches the readers whose
// filter it passes, once and in order.
TEST(QueueConcurrency, OneWriterTwoFilteredReadersLoseAndRepeatNothing) {
  constexpr int32_t kFrames = 100000;
  constexpr int16_t kSlots = 512;
  // Records are 12 + 8 bytes; the writer stays well within the ring.
  constexpr int32_t kMaxAhead = kSlots / 2;
  cTaskInfo task("T", 0, 60);
  cQueue queue(&task, "DISPATCH_Q", cQueue::kAnyLength, 65536, kSlots);

  // Frame i is tagged with id 1 or 2, or untagged every third; reader r
  // takes id r and the untagged ones.
  auto idOf = [](int32_t i) { return i % 3; };
  std::atomic<int32_t> lastSeen[2] = {{-1}, {-1}};
  std::atomic<bool> failed{false};
  std::atomic<bool> started[2] = {{false}, {false}};

  auto read = [&](int r) {
    cQueueHandle port(&task, &queue);
    port.AddFilter({r + 1, 0}, 2);
    started[r].store(true);
    cBuffer buffer(4096, 16);
    int32_t expected = 0;
    auto skip = [&] {
      while (expected < kFrames && idOf(expected) != 0 && idOf(expected) != r + 1) ++expected;
    };
    skip();
    while (expected < kFrames && !failed.load()) {
      int16_t result = port.Read(buffer);
      if (result == 1) {
        std::this_thread::yield();
        continue;
      }
      if (result != 0 || buffer.GetLength() % 8 != 0) {
        failed.store(true);
        break;
      }
      for (int32_t at = 0; at < buffer.GetLength(); at += 8) {
        int32_t frame[2];
        std::memcpy(frame, buffer.GetData() + at, 8);
        if (frame[0] != expected || frame[1] != ~expected) failed.store(true);
        lastSeen[r].store(frame[0]);
        ++expected;
        skip();
      }
    }
    if (expected != kFrames) failed.store(true);
  };
  std::thread first(read, 0);
  std::thread second(read, 1);
  while (!started[0].load() || !started[1].load()) std::this_thread::yield();

  cQueueHandle port(&task, &queue);
  for (int32_t i = 0; i < kFrames && !failed.load(); ++i) {
    while (i - std::min(lastSeen[0].load(), lastSeen[1].load()) > kMaxAhead && !failed.load())
      std::this_thread::yield();
    const int32_t frame[2] = {i, ~i};
    const cQueueTag tag(idOf(i), 0);
    if (port.Write(8, frame, &tag) != 0) failed.store(true);
  }
  first.join();
  second.join();
  EXPECT_FALSE(failed.load());
  // The last frame is untagged: both readers end with it.
  EXPECT_EQ(lastSeen[0].load(), kFrames - 1);
  EXPECT_EQ(lastSeen[1].load(), kFrames - 1);
}

}  // namespace

// A reader blocked in its wait with a long idle time returns once a record
// for it is written, and a record its filter rejects leaves it waiting.
TEST(QueueConcurrency, AWriteWakesTheBlockedReaderItsRecordPasses) {
  cTaskInfo task{"T", 0, 60};
  cQueue queue{&task, "DISPATCH_Q", cQueue::kAnyLength, 65536, 64};
  cQueueHandle writer{&task, &queue};
  cQueueHandle reader{&task, &queue};
  ASSERT_EQ(reader.AddFilter({300, 1}, 4), 0);
  cBuffer buffer{4096, 16};
  ASSERT_EQ(reader.Read(buffer), 1);
  const uint32_t seen = reader.GetWriteCount();
  std::atomic<bool> woken{false};
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    cQueueWriteWait wait(reader, seen);
    result = wait.Block(600000) ? 1 : 0;
    woken = true;
  });
  // Written once the reader waits: a record for another reader, then one
  // for it.
  while (!reader.GetPort().waiter.HasWaiter()) std::this_thread::yield();
  const cQueueTag other(301, 1), mine(300, 1);
  ASSERT_EQ(writer.Write(1, "o", &other), 0);
  EXPECT_EQ(reader.GetWriteCount(), seen);
  EXPECT_FALSE(woken.load());
  ASSERT_EQ(writer.Write(1, "m", &mine), 0);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  ASSERT_EQ(reader.Read(buffer), 0);
  EXPECT_EQ(Text(buffer), "m");
}
