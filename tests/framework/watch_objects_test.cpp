#include "framework/watch_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/clock.h"
#include "framework/msg_task.h"
#include "framework/queue.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/test_item.h"

namespace {

constexpr int64_t kNoon = 1773072000;

struct WatchObjects : testing::Test {
  cCapturedLog log;
  cManualClock clock{kNoon};
  cScopedClock useClock{clock};
};

TEST_F(WatchObjects, TaskObjectLimitAndOverdueHeartbeat) {
  struct Case {
    int32_t limit;
    int64_t age;  // seconds since the task's heartbeat
    int32_t all;
    int32_t notGood;
  };
  const Case cases[] = {
      {0, 10, 100, 0},         {-5, 10, 100, 0},  // no limit given: 100
      {60, 61, 60, 61},        {61, 61, 61, 0},
      {60, 40000, 60, 40000},  // beyond 16 bits: still overdue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.age));
    clock.SetSeconds(kNoon);
    cTaskInfo task("BASIC_DB", 0, 60);  // heartbeat now
    cTaskStatusWatcher watch(&task, "BASIC_DB", c.limit);
    clock.AdvanceSeconds(c.age);
    int32_t all = 0, used = 0;
    watch.GetSpace(all, used);
    EXPECT_STREQ(watch.GetName(), "BASIC_DB_Task");
    EXPECT_EQ(all, c.all);
    EXPECT_EQ(used, int32_t(c.age));
    EXPECT_EQ(watch.GetNotGoodTime(), c.notGood);
    EXPECT_EQ(watch.GetAttrType(), -1);
    EXPECT_EQ(watch.GetAttrIndex(), -1);
  }
}

TEST_F(WatchObjects, QueueObjectReadsItsTasksInputPort) {
  cTaskInfo main("BASIC", 0, 60);
  cQueue queue(&main, "DISPATCH_Q", cQueue::kAnyLength, 65536, 64);
  cMsgTask reader("BASIC_SCHD", &queue, nullptr);
  cMsgTask portless("Watcher", nullptr, nullptr);
  cQueueHandle writer(&main, &queue);
  const char record[] = "record";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.Write(sizeof record, record), 0);

  cQueueSpeedWatcher watch(&reader, "BASIC_SCHD");
  cQueueSpeedWatcher none(&portless, "Watcher");
  int32_t all = -1, wait = -1;
  watch.GetSpeed(all, wait);
  EXPECT_STREQ(watch.GetName(), "BASIC_SCHD_Queue");
  EXPECT_EQ(all, 64);
  EXPECT_EQ(wait, 3);
  none.GetSpeed(all, wait);
  EXPECT_STREQ(none.GetName(), "Watcher_Queue");
  EXPECT_EQ(all, 0);
  EXPECT_EQ(wait, 0);

  // The task's exit deletes its port: the object then reads 0 and 0.
  reader.Exit();
  watch.GetSpeed(all, wait);
  EXPECT_EQ(all, 0);
  EXPECT_EQ(wait, 0);
}

TEST_F(WatchObjects, ItemObjectReportsCapacityAndPendingItems) {
  cTestItem items(nullptr, "BASICITEM", 10, 512);
  ASSERT_EQ(items.GetState(), 0);
  for (int32_t key = 0; key < 4; ++key) ASSERT_EQ(items.AddItem(nullptr, TestItem(1, key, 1)), 0);
  cDBItemSpeedWatcher watch("DBItem", &items);
  int32_t all = 0, wait = 0;
  watch.GetSpeed(all, wait);
  EXPECT_STREQ(watch.GetName(), "DBItem");
  EXPECT_EQ(all, 10);
  EXPECT_EQ(wait, 4);
}

}  // namespace
