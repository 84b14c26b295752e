/*
 * Checks a fixed-size table of pending work items, in which adds with the same key merge into one
 * entry and the entry with the oldest add time is handed out first. Entries leave by a cancelling
 * add, a successful execution report or removal by index. Single-threaded cases mostly share a
 * small table on a manual clock, so a test sets each entry's age by moving the clock between adds.
 * The item size belongs to the whole process and outlives a test, so the size cases depend on
 * which tables were made earlier. The last case reads the count from a second thread while the
 * table fills and empties.
 */
#include "framework/task/item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "framework/os/clock.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/test_item.h"

namespace {

// Members are built in the order declared: the log first, so it captures what the table's
// construction logs, then the clock and its installation, then the task the table is made with.
// The capacity of 3 lets a test fill the table with few adds.
struct ItemFixture : testing::Test {
  cCapturedLog log;
  cManualClock clock{1773072000};
  cScopedClock useClock{clock};
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cTestItem table{&task, "BASICITEM", 3, 512};
};

TEST_F(ItemFixture, AddsOfOneKeyMergeIntoOneEntry) {
  ASSERT_EQ(table.GetState(), 0);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 7, 0, "insert")), 0);
  clock.AdvanceSeconds(5);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 7, 2, "update")), 0);
  EXPECT_EQ(table.GetCount(), 1);
  cItemData oldest;
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.add_count, 2);
  // The start 1773072000 plus the 5 seconds advanced: a merge takes the time of the latest add,
  // along with its operation and data.
  EXPECT_EQ(oldest.add_time, uint32_t(1773072005));
  EXPECT_EQ(oldest.oper_type, 2);
  EXPECT_EQ(TestItemText(oldest), "update");
  EXPECT_EQ(table.GetCount(), 1);  // taking a copy leaves it pending
}

TEST_F(ItemFixture, KeysCompareByTypeAndWholeWords) {
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 1, 2)), 0);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 257, 2)), 0);  // same low byte, another train
  ASSERT_EQ(table.AddItem(&task, TestItem(12, 1, 2)), 0);
  EXPECT_EQ(table.GetCount(), 3);
  cItemData twoWords = TestItem(11, 1, 2);
  // Only the word count differs, and that alone makes the keys unequal. IsSameItem returns 0 for a
  // match and -1 otherwise, so its result must not be read as a boolean.
  twoWords.key_count = 2;
  EXPECT_EQ(cItem::IsSameItem(TestItem(11, 1, 2), twoWords), -1);
  EXPECT_EQ(cItem::IsSameItem(TestItem(11, 1, 0), TestItem(11, 1, 3)), 0);  // the operation does not count
}

TEST_F(ItemFixture, CancelRemovesTheEntryAndTheNextOldestComesOut) {
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 1, 0, "a")), 0);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 2, 0, "b")), 0);  // same second: created later
  cItemData oldest;
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.keys[0], 1);
  // A cancel goes through AddItem like an edit, but takes the pending entry out instead of merging
  // into it.
  EXPECT_EQ(table.AddItem(&task, TestItem(11, 1, kCancel)), 0);
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.keys[0], 2);
  EXPECT_EQ(table.AddItem(&task, TestItem(11, 2, kCancel)), 0);
  EXPECT_EQ(table.GetOldestItem(&task, oldest), -1);
  EXPECT_EQ(table.GetCount(), 0);
}

TEST_F(ItemFixture, BusyEntryMovesBehindTheOthers) {
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 1, 2)), 0);
  clock.AdvanceSeconds(1);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 2, 2)), 0);
  clock.AdvanceSeconds(1);
  // Key 1 was added at second 0 and key 2 at second 1. This merge moves key 1 to second 2, which
  // leaves key 2 the oldest.
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 1, 2)), 0);
  cItemData oldest;
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.keys[0], 2);
}

TEST_F(ItemFixture, FullTableRefusesNewKeysOnly) {
  for (int32_t key = 1; key <= 3; ++key) ASSERT_EQ(table.AddItem(&task, TestItem(11, key, 0)), 0);
  EXPECT_EQ(table.AddItem(&task, TestItem(11, 4, 0)), -1);
  EXPECT_EQ(table.AddItem(&task, TestItem(11, 2, 2, "merged")), 0);
  EXPECT_EQ(table.GetCount(), 3);
  EXPECT_TRUE(log.Texts().size() <= 1);  // the lock's creation line at most
}

TEST_F(ItemFixture, ExecutionReports) {
  EXPECT_EQ(table.SetExecStatus(&task, TestItem(11, 1, 0), 0), -1);  // not pending
  EXPECT_EQ(table.checks, 0);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 1, 0)), 0);
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 2, 0)), 0);
  // A status of -1 reports a failed execution: the report itself is accepted with 0, yet the entry
  // stays pending. Only the status 0 below removes it.
  EXPECT_EQ(table.SetExecStatus(&task, TestItem(11, 1, 0), -1), 0);
  EXPECT_EQ(table.GetCount(), 2);
  EXPECT_EQ(table.SetExecStatus(&task, TestItem(11, 1, 0), 0), 0);
  EXPECT_EQ(table.GetCount(), 1);
  cItemData left;
  ASSERT_EQ(table.GetOldestItem(&task, left), 0);
  EXPECT_EQ(left.keys[0], 2);
  // The two reports on the pending key count, the first one on an absent key does not.
  EXPECT_EQ(table.checks, 2);
}

TEST_F(ItemFixture, AddCountSkipsZeroWhenItWraps) {
  // The adds count 1 to 255, and the 256th would wrap an 8-bit count to 0, so it goes to 1
  // instead.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table.AddItem(&task, TestItem(11, 1, 2)), 0);
  cItemData oldest;
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.add_count, 1);  // 255 adds, then 1: never the 0 of a fresh entry
}

TEST_F(ItemFixture, ProcessWideItemSize) {
  const int32_t size = cItem::GetProcessItemSize();
  // A lower bound, because the size was settled by whichever table this process made first.
  ASSERT_GE(size, 512);  // this fixture's table, or an earlier one
  cTestItem larger(&task, "LARGER", 4, size + 1);
  EXPECT_EQ(larger.GetState(), -1);
  EXPECT_EQ(larger.AddItem(&task, TestItem(11, 1, 0)), -1);
  cTestItem smaller(&task, "SMALLER", 4, 100);
  ASSERT_EQ(smaller.GetState(), 0);
  // A default item gets the process-wide size, not the 100 bytes of the table made last.
  EXPECT_EQ(cItemData().GetDataSize(), size);
  // The table copies up to its own item size, not more.
  EXPECT_EQ(smaller.AddItem(&task, TestItem(11, 1, 0, std::string(100, 'x'))), 0);
  // One byte past the table's own 100 is refused, although the item's buffer has room for it.
  EXPECT_EQ(smaller.AddItem(&task, TestItem(11, 2, 0, std::string(101, 'x'))), -1);
  cItemData copy;
  copy.CopyFrom(TestItem(11, 1, 0, "deep"));
  EXPECT_EQ(copy.GetDataSize(), size);
  EXPECT_EQ(TestItemText(copy), "deep");
}

// A spare item comes back to the thread with its buffer, what its last
// fill left beyond its data included; a table takes its data alone.
TEST_F(ItemFixture, ASpareItemComesBackWithItsBufferAndATableTakesItsDataAlone) {
  std::unique_ptr<cItemData> spare = TakeSpareItem();
  ASSERT_EQ(spare->GetDataSize(), cItem::GetProcessItemSize());
  spare->CopyFrom(TestItem(11, 1, 0, std::string(400, 'x')));
  const uint8_t* buffer = spare->GetData();
  GiveBackSpareItem(std::move(spare));
  spare = TakeSpareItem();
  EXPECT_EQ(spare->GetData(), buffer);
  spare->keys[0] = 2;
  spare->data_len = 2;
  // The buffer still holds the earlier fill's x bytes after these two, so data_len alone marks
  // where the data ends.
  std::memcpy(spare->GetData(), "ab", 2);
  ASSERT_EQ(table.AddItem(&task, *spare), 0);
  cItemData oldest;
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.keys[0], 2);
  EXPECT_EQ(TestItemText(oldest), "ab");
  GiveBackSpareItem(std::move(spare));
}

TEST_F(ItemFixture, ATableTooLargeForMemoryIsRefusedBeforeAnythingIsFilled) {
  // 2^31 - 1 entries and their 512-byte buffers: asked for as one block of
  // over a terabyte, in 64 bits, before a single entry is made.
  cTestItem huge(&task, "HUGE", INT32_MAX, 512);
  // The entries' buffers alone need 2^40 - 512 bytes, a product that would wrap to -512 in 32
  // bits. The refused table can still be called: it reports its state, refuses adds and counts
  // nothing.
  EXPECT_EQ(huge.GetState(), -1);
  EXPECT_EQ(huge.AddItem(&task, TestItem(11, 1, 0)), -1);
  EXPECT_EQ(huge.GetCount(), 0);
  EXPECT_EQ(cItem::GetProcessItemSize(), 512);
  EXPECT_EQ(table.AddItem(&task, TestItem(11, 1, 0, "still")), 0);  // the others are untouched
}

TEST_F(ItemFixture, RemoveEntryMovesTheLaterOnesDown) {
  for (int32_t key = 1; key <= 3; ++key)
    ASSERT_EQ(table.AddItem(&task, TestItem(11, key, 0, std::to_string(key))), 0);
  // The argument is a position from 0, not a key: with three entries, 3 is the first one past the
  // end.
  EXPECT_EQ(table.RemoveEntry(3), -1);
  EXPECT_EQ(table.RemoveEntry(-1), -1);
  ASSERT_EQ(table.RemoveEntry(0), 0);
  EXPECT_EQ(table.GetCount(), 2);
  cItemData oldest;
  ASSERT_EQ(table.GetOldestItem(&task, oldest), 0);
  EXPECT_EQ(oldest.keys[0], 2);
  EXPECT_EQ(TestItemText(oldest), "2");
  // The freed entry is fresh again.
  ASSERT_EQ(table.AddItem(&task, TestItem(11, 9, 0)), 0);
  EXPECT_EQ(table.GetCount(), 3);
}

// The watcher reads the count from its own thread while tasks add and
// execute items.
TEST(ItemConcurrency, TheCountIsReadWhileItemsComeAndGo) {
  cCapturedLog log;
  cTaskInfo task("BASIC_DB", 0, 60);
  cTestItem table(&task, "BASICITEM", 8, 512);
  ASSERT_EQ(table.GetState(), 0);
  std::atomic<bool> done{false};
  // Only the watcher stores here, so its separate load and store lose no update. The test reads
  // the value after the join.
  std::atomic<int32_t> most{0};
  std::thread watcher([&] {
    while (!done.load()) most.store(std::max(most.load(), table.GetCount()));
  });
  for (int round = 0; round < 200; ++round) {
    // Eight adds fill the table to its capacity and eight successful reports empty it, so each
    // round starts from zero and no add is refused.
    for (int32_t key = 1; key <= 8; ++key) ASSERT_EQ(table.AddItem(&task, TestItem(11, key, 0)), 0);
    for (int32_t key = 1; key <= 8; ++key) ASSERT_EQ(table.SetExecStatus(&task, TestItem(11, key, 0), 0), 0);
  }
  done.store(true);
  watcher.join();
  EXPECT_EQ(table.GetCount(), 0);
  // Only an upper bound holds, since scheduling decides which counts the watcher happens to see.
  EXPECT_LE(most.load(), 8);
}

}  // namespace
