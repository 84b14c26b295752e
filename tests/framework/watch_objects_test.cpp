/*
 * Tests the small objects that report the state of tasks, queues, tables, counters and links to a
 * monitor. Each one wraps a source object and reads it when asked: the tests change the source,
 * then compare the figures. The space and speed objects return a total and a used or waiting
 * amount, while the event and link objects also tell whether something changed since they last
 * reported. The source has to outlive its watcher's last call, unless a test covers its absence.
 */
#include "framework/process/watch_objects.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/link/back_task.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/link_status.h"
#include "framework/os/clock.h"
#include "framework/task/msg_task.h"
#include "framework/task/queue.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/clock_times.h"
#include "tests/framework/fake_comm_task.h"
#include "tests/framework/link_env.h"
#include "tests/framework/test_item.h"

namespace {

struct WatchObjects : testing::Test {
  cCapturedLog log;
  // Declared before useClock, which installs it, so the clock still exists when useClock is
  // destroyed.
  cManualClock clock{kMarch10};
  cScopedClock useClock{clock};
};

TEST_F(WatchObjects, TaskObjectLimitAndOverdueHeartbeat) {
  struct Case {
    int32_t limit;
    int64_t age;  // seconds since the task's heartbeat
    int32_t all;
    int32_t notGood;
  };
  // The heartbeat is overdue only when its age exceeds the limit: 61 seconds against 60 gives 61,
  // but 61 against 61 gives 0. The space figures report limit and age in either case.
  const Case cases[] = {
      {0, 10, 100, 0},         {-5, 10, 100, 0},  // no limit given: 100
      {60, 61, 60, 61},        {61, 61, 61, 0},
      {60, 40000, 60, 40000},  // beyond 16 bits: still overdue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.age));
    // The previous case moved the clock on, so it is set back before the new task takes its first
    // heartbeat.
    clock.SetSeconds(kMarch10);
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
  // A task without an input queue; its watcher must report 0 and 0 and not fail.
  cMsgTask portless("Watcher", nullptr, nullptr);
  cQueueHandle writer(&main, &queue);
  const char record[] = "record";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.Write(sizeof record, record), 0);

  cQueueSpeedWatcher watch(&reader, "BASIC_SCHD");
  cQueueSpeedWatcher none(&portless, "Watcher");
  // Starting at -1 shows that both values are really written, even when they come out as 0.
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
  // Four different keys give four entries, so none is merged into another.
  for (int32_t key = 0; key < 4; ++key) ASSERT_EQ(items.AddItem(nullptr, TestItem(1, key, 1)), 0);
  cDBItemSpeedWatcher watch("DBItem", &items);
  int32_t all = 0, wait = 0;
  watch.GetSpeed(all, wait);
  EXPECT_STREQ(watch.GetName(), "DBItem");
  EXPECT_EQ(all, 10);
  EXPECT_EQ(wait, 4);
}

TEST(WatchObjectsOfLinks, BackTaskObjectsReadTheCommTaskOrReportOneAndOne) {
  cLinkEnv env;
  ASSERT_TRUE(env.IsReady());
  // The test keeps this pointer so that it can switch usageResult while the back tasks are in use.
  auto* fake = new cFakeCommTask;  // 300 used and 700 free bytes in every queue
  cFakeCommTaskFactory factory(fake);
  cBackTask comm00("Comm00", "SVR_BASIC");
  ASSERT_EQ(comm00.IsCreated(), 0);
  // Built on comm00, so the reading of comm01 comes from the same fake.
  cBackTask comm01("Comm01", &comm00, 1);
  cTesselLogQueueSpeedWatcher log("CommLog", &comm00);
  cTesselQueueSpeedWatcher received("CommRecvQueue01", &comm01);
  cTesselQueueSpeedWatcher unlinked("CommRecvQueue00", nullptr);
  struct Case {
    cProcessSpeedWatcher* watch;
    int usageResult;
    int32_t all, wait;
  };
  // 300 used and 700 free bytes add up to the total of 1000. When usageResult is 0, or when there
  // is no back task at all, the watcher falls back to 1 and 1.
  const Case cases[] = {
      {&log, 1, 1000, 300}, {&received, 1, 1000, 300},
      {&log, 0, 1, 1},      {&received, 0, 1, 1},  // the comm task refuses
      {&unlinked, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.watch->GetName()) + " " + std::to_string(c.usageResult));
    // Set right before the reading, so the same watcher first shows real figures and later the
    // fallback, which proves that it does not keep old values.
    fake->usageResult = c.usageResult;
    int32_t all = -1, wait = -1;
    c.watch->GetSpeed(all, wait);
    EXPECT_EQ(all, c.all);
    EXPECT_EQ(wait, c.wait);
  }
  EXPECT_STREQ(log.GetName(), "CommLog");
}

TEST_F(WatchObjects, PeerTableObjectReportsItsFullWidth) {
  // 40000 does not fit into a signed 16-bit number, so a narrowing anywhere on the way would show
  // in the figures.
  cDetectEntityList table(40000);
  ASSERT_EQ(table.IsCreated(), 0);
  for (int32_t entity = 1; entity <= 40000; ++entity) ASSERT_EQ(table.Add(entity), 0);
  cBackSpaceWatcher watch("Entity", &table);
  int32_t all = 0, used = 0;
  watch.GetSpace(all, used);
  EXPECT_STREQ(watch.GetName(), "Entity");
  EXPECT_EQ(all, 40000);
  EXPECT_EQ(used, 40000);
}

TEST_F(WatchObjects, EventObjectReportsAtFirstThenOnlyChanges) {
  cEventCounter counter("CommBroken00");
  cEventStatusWatcher watch(&counter);
  EXPECT_STREQ(watch.GetName(), "CommBroken00");
  EXPECT_EQ(watch.GetChanged(), &counter);  // at 0: the first call reports
  EXPECT_EQ(watch.GetChanged(), nullptr);
  // One call raises the count by one and stores the given time as the time of the event.
  counter.Count(int32_t(kMarch10) + 5);
  EXPECT_EQ(watch.GetChanged(), &counter);
  EXPECT_EQ(watch.GetChanged(), nullptr);
  int32_t count = 0, time = 0;
  watch.GetCount(count, time);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(time, int32_t(kMarch10) + 5);
  EXPECT_EQ(watch.GetAttrType(), -1);
}

TEST_F(WatchObjects, LinkObjectReportsAStatusOnceWhileItStays) {
  cLinkStatus status("Comm_Status00");
  status.SetStatus(cLinkStatus::kLoggedIn);
  cCommStatusWatcher watch(&status);
  EXPECT_STREQ(watch.GetName(), "Comm_Status00");
  EXPECT_EQ(watch.GetChanged(), &status);
  EXPECT_EQ(watch.GetChanged(), nullptr);
  int32_t all = 0, used = 0;
  watch.GetStatus(all, used);
  EXPECT_EQ(all, 1);
  // The status is reported as a number out of a fixed 1: 3 stands for kLoggedIn and 0, further
  // down, for kBroken.
  EXPECT_EQ(used, 3);
  // A change and a change back between two calls is not seen.
  status.SetStatus(cLinkStatus::kBroken);
  status.SetStatus(cLinkStatus::kLoggedIn);
  // The comparison is with the status last reported, not with a record of the changes in between.
  EXPECT_EQ(watch.GetChanged(), nullptr);
  status.SetStatus(cLinkStatus::kBroken);
  EXPECT_EQ(watch.GetChanged(), &status);
  watch.GetStatus(all, used);
  EXPECT_EQ(used, 0);
}

}  // namespace
