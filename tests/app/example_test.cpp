// The shipped example: its configuration reads as it stands, with every key
// written out, and console 3's text files make a realistic console.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/basic_config.h"
#include "app/text_source/text_source.h"
#include "framework/task/task.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/captured_log.h"

namespace {

using testing::IsEmpty;

// A copy of example/ in a fresh folder, with example/config/ as the current
// folder, as the process runs it.
class ShippedExample : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(PONTAR_EXAMPLE_DIR, copy.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::current_path(copy / "config");
  }
  void TearDown() override { std::filesystem::current_path(previous); }

  cCapturedLog log;
  cTaskInfo task{"BASIC", 0, 60};
  cTempFolder copy;
  std::filesystem::path previous = std::filesystem::current_path();
};

TEST_F(ShippedExample, ConfigurationNamesEveryKeyAndItsEntities) {
  cBasicConfig config("pontar.cfg", new cBasicConfigData);
  ASSERT_EQ(config.Init(&task), 0);
  EXPECT_FALSE(std::filesystem::exists(copy / "log/basic_config.cfg.default"));  // no key missing
  EXPECT_EQ(config.GetLocalEntity(), 1100);
  EXPECT_EQ(config.GetCommLength(), 4096);
  EXPECT_EQ(config.GetDBLangLength(), 65535);
  EXPECT_EQ(config.GetForceReadDBCount(), 5);
  // 8 consoles, two schedule types, nine edit ids each.
  EXPECT_GE(config.GetCollectMsgIdCount(), config.GetConsoleCount() * 2 * 9);
  ASSERT_NE(config.GetEquipTgList(), nullptr);
  EXPECT_EQ(config.GetEquipTgList()->GetCount(), 1);
  EXPECT_EQ(config.GetEquipTgList()->Contains(1200), 0);
  EXPECT_THAT(log.Texts(), IsEmpty());
}

TEST_F(ShippedExample, ConsoleThreeReadsWhole) {
  ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  cBasicScheduleCache cache;  // "../input/", as the process reads it
  std::set<int> types, priorities, stations;
  int trains = 0, renumbered = 0, lateRecords = 0, passes = 0;
  cTrainTextDef train;
  int16_t rs;
  while ((rs = cache.LoadNext(&task, 3, train, 0)) == 0) {
    ++trains;
    const int16_t records = train.GetRecordCount();
    EXPECT_GE(records, 2);
    EXPECT_LE(records, 64);
    types.insert(train.info.train_type);
    priorities.insert(train.info.train_priority);
    bool changes = false;
    for (int16_t i = 0; i < records; ++i) {
      const TrainRecord& r = train.records[size_t(i)];
      stations.insert(r.station);
      EXPECT_LE(r.arrive_time, r.depart_time);
      EXPECT_LT(r.depart_time, 86400);
      if (i > 0) {
        EXPECT_GT(r.arrive_time, train.records[size_t(i - 1)].depart_time);
      }
      changes = changes || std::string(r.arrive_train_id) != r.depart_train_id;
      lateRecords += r.late_reason != 0;
      passes += r.flag == 1;
    }
    renumbered += changes;
  }
  EXPECT_EQ(rs, 1);
  EXPECT_EQ(trains, 48);
  EXPECT_EQ(stations.size(), 12u);
  EXPECT_GE(types.size(), 4u);
  EXPECT_GE(priorities.size(), 4u);
  EXPECT_GE(renumbered, 3);
  EXPECT_GE(lateRecords, 3);
  EXPECT_GT(passes, 0);
  EXPECT_THAT(log.Texts(), IsEmpty());
}

}  // namespace
