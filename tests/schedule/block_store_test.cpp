/*
 * Exercises a block store with room for three blocks, keyed by block index and read by position.
 * The fixture gives each test a fresh store and one reusable block, which the insert helper
 * refills and leaves filled for the test to alter and pass again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "schedule/block_store.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;

class BlockStore : public ::testing::Test {
 protected:
  cBlockInfo store{3};
  cBlockDef block;

  std::vector<int32_t> order() {
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < store.GetCount(); ++i) indexes.push_back(store.GetBlockAt(i)->block_index);
    return indexes;
  }
  int16_t insert(int32_t index, int32_t start = 100, int32_t end = 200) {
    makeBlock(block, index, start, end);
    return store.InsertBlock(block);
  }
};

TEST_F(BlockStore, UpsertByIndex) {
  insert(1);
  insert(2);
  insert(3);
  block.spare = 5;
  EXPECT_EQ(store.InsertBlock(block), 0);  // stored: replaced, full or not
  // The caller's 5 does not reach the store: the stored block reads -1.
  EXPECT_EQ(store.FindBlock(3)->spare, -1);
  EXPECT_EQ(insert(2, 7, 8), 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(store.FindBlock(2)->start_time, 7);
  // Index 4 is new and all three places are taken, so it is refused, while index 2 above was
  // replaced in place.
  EXPECT_EQ(insert(4), -1);
  EXPECT_EQ(store.GetCount(), 3);
}

TEST_F(BlockStore, UpdateNeverAppends) {
  insert(1);
  makeBlock(block, 9, 1, 2);
  EXPECT_EQ(store.UpdateBlock(block), -1);
  EXPECT_EQ(store.GetCount(), 1);
  makeBlock(block, 1, 5, 6);
  EXPECT_EQ(store.UpdateBlock(block), 0);
  cBlockDef out;
  ASSERT_EQ(store.ReadBlock(1, out), 0);
  EXPECT_EQ(out.end_time, 6);
  EXPECT_EQ(store.ReadBlock(9, out), -1);
  // This takes a position, not an index: with one block stored, only position 0 is valid.
  EXPECT_EQ(store.ReadBlockAt(1, out), -1);
  EXPECT_EQ(store.GetBlockAt(-1), nullptr);
}

TEST_F(BlockStore, DeleteMovesLaterBlocksDown) {
  insert(1);
  insert(2);
  insert(3);
  // The times differ from the stored 100 and 200, so the delete must match on the index alone.
  makeBlock(block, 1, 0, 0);
  EXPECT_EQ(store.DeleteBlock(block), 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(store.DeleteBlock(block), -1);
}

TEST_F(BlockStore, PurgeReturnsWhatItRemovedInOrder) {
  insert(1, 100, 200);
  insert(2, 1000000, 1000100);
  insert(3, 300, 400);
  int32_t removed[3] = {};
  // Blocks 1 and 3 end at 200 and 400, before 900000, and go; block 2 starts at 1000000 and stays.
  EXPECT_EQ(store.Purge(900000, 3, removed), 2);
  EXPECT_EQ(removed[0], 1);
  EXPECT_EQ(removed[1], 3);
  EXPECT_EQ(order(), (std::vector<int32_t>{2}));
}

TEST_F(BlockStore, Clear) {
  insert(1);
  insert(2);
  store.Clear();
  EXPECT_EQ(store.GetCount(), 0);
  EXPECT_EQ(store.FindBlock(1), nullptr);
  EXPECT_EQ(store.FindBlock(0), nullptr);
}

}  // namespace
