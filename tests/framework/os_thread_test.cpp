#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "framework/os/os_layer.h"

namespace {

// A plain thread runs its body once, on a thread of its own, and its join
// waits for the body: what the body wrote is there after the join.
TEST(OsThreadConcurrency, APlainThreadRunsItsBodyOnceAndIsJoinedAfterIt) {
  int32_t bodyThread = 0;
  int32_t runs = 0;
  OsPlainThread thread = OsStartPlainThread([&] {
    bodyThread = OsGetThreadId();
    ++runs;
  });
  ASSERT_NE(thread, nullptr);
  OsJoinPlainThread(thread);
  EXPECT_EQ(runs, 1);
  EXPECT_NE(bodyThread, 0);
  EXPECT_NE(bodyThread, OsGetThreadId());
  OsJoinPlainThread(nullptr);
}

}  // namespace
