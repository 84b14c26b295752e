/*
 * Checks the total and used counts that the watchers report for a schedule group. Each test builds
 * its watchers on the fixture's group, fills slots through the fixture and asks the same watchers
 * again, so the figures must follow the group as it changes.
 */
#include "app/schedule_group_watchers.h"

#include <gtest/gtest.h>

#include <utility>

#include "framework/task/task.h"
#include "schedule/schedule_group.h"

namespace {

// Starting from -1 lets a value that GetSpace leaves unset show up, since 0 is a valid answer.
std::pair<int32_t, int32_t> SpaceOf(cDataSpaceWatcher& watcher) {
  int32_t all = -1, used = -1;
  watcher.GetSpace(all, used);
  return {all, used};
}

struct GroupWatchers : testing::Test {
  cTaskInfo task{"BASIC", 0, 60};
  // Three slots of room for 12 trains, pools of 40 texts, 5 comments and
  // 100 records.
  cScheduleGroup group{&task, 3, 40, 5, 100, 12, 4, 1, 2048, 256, 4};

  // Indexes stay distinct across consoles only below 100 trains each. A failed ASSERT here ends
  // Fill, not the calling test.
  void Fill(uint8_t conid, int trains) {
    cTrainTextDef train;
    for (int i = 1; i <= trains; ++i) {
      train.Init();
      train.train_index = conid * 100 + i;
      train.info.train_index = train.train_index;
      train.info.rec_count = train.record_count = 2;
      train.records[0].arrive_time = 100;
      train.records[1].arrive_time = 200;
      train.SetRecordText(0, 0, "a text");
      ASSERT_EQ(group.InsertTrain(conid, train, 1), 0);
    }
  }
};

TEST_F(GroupWatchers, TrainInfoReportsTheFirstFullestSlot) {
  cScheduleGroupTrainWatcher watcher("TrainInfo", &group);
  EXPECT_STREQ(watcher.GetName(), "TrainInfo");
  EXPECT_EQ(SpaceOf(watcher), std::make_pair(0, 0));  // no trains
  // The 23 trains need 23 texts and 46 records, within the pools of 40 and 100.
  Fill(1, 3);
  Fill(2, 10);
  Fill(3, 10);
  EXPECT_EQ(SpaceOf(watcher), std::make_pair(12, 10));
  // The first of the two full ones is slot 1 (console 2): removing a train
  // from console 3 changes nothing.
  cTrainTextDef train;
  train.Init();
  // Fill's first train for console 3: 3 * 100 + 1.
  train.train_index = 301;
  int32_t code = 0;
  group.GetTrainInfo(3, 1)->DeleteTrain(train, &code);
  EXPECT_EQ(SpaceOf(watcher), std::make_pair(12, 10));
}

TEST_F(GroupWatchers, PoolsReportTotalsAndUse) {
  cScheduleGroupTextWatcher texts("TrainText", &group);
  cScheduleGroupCommentWatcher comments("TrainComment", &group);
  cScheduleGroupRecordWatcher records("TrainRecord", &group);
  EXPECT_EQ(SpaceOf(texts), std::make_pair(40, 0));
  EXPECT_EQ(SpaceOf(comments), std::make_pair(5, 0));
  EXPECT_EQ(SpaceOf(records), std::make_pair(100, 0));
  // Each train brings one text, two records and no comment, hence 3, 6 and 0.
  Fill(1, 3);
  EXPECT_EQ(SpaceOf(texts), std::make_pair(40, 3));
  EXPECT_EQ(SpaceOf(records), std::make_pair(100, 6));
  EXPECT_EQ(SpaceOf(comments), std::make_pair(5, 0));
}

}  // namespace
