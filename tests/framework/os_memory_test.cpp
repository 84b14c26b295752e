/*
 * Checks that zeroed blocks cost resident memory only for pages that were written. The page size
 * is measured first and serves as the unit for the later counts. Edge sizes follow: zero succeeds
 * with a null block, while negative or impossible sizes fail and null the pointer.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/os/os_layer.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// The first page of a block: the most one touched byte can cost.
int64_t OnePage() {
  void* block = nullptr;
  EXPECT_EQ(OsAllocZeroed(1, &block), 0);
  static_cast<char*>(block)[0] = 1;
  const int64_t page = OsResidentBytes(block, 1);
  OsFreeZeroed(block, 1);
  return page;
}

TEST(OsMemory, ZeroedBlocksTakeMemoryAsTheyAreWritten) {
  const int64_t page = OnePage();
  ASSERT_GT(page, 0);
  void* block = nullptr;
  ASSERT_EQ(OsAllocZeroed(64 * kMiB, &block), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(OsResidentBytes(block, 64 * kMiB), 0);
  char* bytes = static_cast<char*>(block);
  bytes[10 * kMiB] = 7;
  bytes[10 * kMiB + 1] = 8;
  // Both bytes lie on the same page, so they cost one page together; the write at 40 MiB adds the
  // second.
  EXPECT_EQ(OsResidentBytes(block, 64 * kMiB), page);
  bytes[40 * kMiB] = 9;
  EXPECT_EQ(OsResidentBytes(block, 64 * kMiB), 2 * page);
  EXPECT_EQ(OsResidentBytes(block, 10 * kMiB), 0);  // a range of the block
  // Reads can bring pages in as well, so they come after the last count.
  EXPECT_EQ(bytes[10 * kMiB - 1], 0);
  EXPECT_EQ(bytes[64 * kMiB - 1], 0);
  EXPECT_EQ(OsFreeZeroed(block, 64 * kMiB), 0);
}

TEST(OsMemory, SizesOfNothingAndBelowNothing) {
  void* block = &block;
  EXPECT_EQ(OsAllocZeroed(0, &block), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(OsFreeZeroed(nullptr, 0), 0);
  EXPECT_EQ(OsAllocZeroed(-1, &block), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(OsAllocZeroed(1, nullptr), -1);
  // More than any address space holds.
  EXPECT_EQ(OsAllocZeroed(INT64_MAX, &block), -1);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
