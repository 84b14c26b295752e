#include "app/schedule_read_counts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/task/task.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/captured_log.h"

namespace {

using testing::ElementsAre;

TEST(ReloadControlPath, FormatAndCut) {
  EXPECT_EQ(ReloadControlPath("../log/", "update_basic", 3, 1), "../log/update_basic.basic.03");
  EXPECT_EQ(ReloadControlPath("../log/", "update_basic", 3, 2), "../log/update_basic.prev.03");
  EXPECT_EQ(ReloadControlPath("", "u", 120, 5), "u.prev.120");
  EXPECT_EQ(ReloadControlPath(std::string(120, 'x').c_str(), "update_basic", 3, 1),
            std::string(120, 'x') + "update_");
}

struct ReadCounts : testing::Test {
  cCapturedLog log;
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cTempFolder folder;
  std::string logPath = folder.Path() + "/";
};

// Read from the source on the first request, five answers from memory,
// the source again on the seventh.
TEST_F(ReadCounts, ForceReadCountDecidesBetweenMemoryAndSource) {
  cScheduleReadCounts counts(5, logPath.c_str(), "update_basic");
  std::string control;
  std::vector<int16_t> decisions;
  for (int request = 1; request <= 8; ++request) {
    const int16_t fromSource = counts.CheckReload(&task, 3, 1, &control);
    decisions.push_back(fromSource);
    if (fromSource == 0)
      counts.ResetReadCount(&task, 3, 1);
    else
      counts.AddReadCount(&task, 3, 1);
  }
  EXPECT_THAT(decisions, ElementsAre(0, -1, -1, -1, -1, -1, 0, -1));
  EXPECT_TRUE(control.empty());
  EXPECT_EQ(counts.GetReadCount(3, 1), 1);
  EXPECT_EQ(counts.GetReadCount(3, 2), -1);  // another schedule
}

TEST_F(ReadCounts, ZeroForcesEveryRead) {
  cScheduleReadCounts counts(0, logPath.c_str(), "update_basic");
  counts.ResetReadCount(&task, 3, 1);
  EXPECT_EQ(counts.CheckReload(&task, 3, 1, nullptr), 0);
}

TEST_F(ReadCounts, MarkForceReadAndAddOnANewEntry) {
  cScheduleReadCounts counts(5, logPath.c_str(), "update_basic");
  counts.AddReadCount(&task, 4, 2);
  EXPECT_EQ(counts.GetReadCount(4, 2), 0);  // the free mark plus one
  EXPECT_EQ(counts.CheckReload(&task, 4, 2, nullptr), -1);
  counts.MarkForceRead(&task, 4, 2);
  EXPECT_EQ(counts.GetReadCount(4, 2), 5);
  EXPECT_EQ(counts.CheckReload(&task, 4, 2, nullptr), 0);
}

// The control file of the schedule asks for a read and is named back; the
// check itself deletes nothing, so a request that cannot reload keeps it.
TEST_F(ReadCounts, ControlFileAsksAndStays) {
  cScheduleReadCounts counts(5, logPath.c_str(), "update_basic");
  counts.ResetReadCount(&task, 3, 1);
  counts.ResetReadCount(&task, 3, 2);
  folder.AddFile("update_basic.prev.03");
  std::string control;
  EXPECT_EQ(counts.CheckReload(&task, 3, 1, &control), -1);  // "basic" has none
  EXPECT_TRUE(control.empty());
  EXPECT_EQ(counts.CheckReload(&task, 3, 2, &control), 0);
  EXPECT_EQ(control, logPath + "update_basic.prev.03");
  EXPECT_TRUE(std::filesystem::exists(control));
  EXPECT_THAT(log.Texts(), ElementsAre("[BASIC_SCHD]:file " + control + " exist, so force to read from db"));

  // A relative log folder is looked up from the current folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  cScheduleReadCounts relative(5, "./", "update_basic");
  relative.ResetReadCount(&task, 3, 2);
  EXPECT_EQ(relative.CheckReload(&task, 3, 2, &control), 0);
  EXPECT_EQ(control, "./update_basic.prev.03");
  std::filesystem::current_path(previous);
}

// 128 schedules fill the table; the next has no entry: it is read every
// time, nothing is counted for it, no other entry changes, and the table
// says so once.
TEST_F(ReadCounts, FullTableLeavesOtherEntriesAlone) {
  cScheduleReadCounts counts(5, logPath.c_str(), "update_basic");
  for (int i = 0; i < cScheduleReadCounts::kEntries; ++i) counts.AddReadCount(&task, uint8_t(i / 2), uint8_t(1 + i % 2));
  EXPECT_TRUE(log.Texts().empty());
  for (int round = 0; round < 3; ++round) {
    counts.AddReadCount(&task, 200, 1);
    counts.MarkForceRead(&task, 200, 1);
    counts.ResetReadCount(&task, 200, 1);
    EXPECT_EQ(counts.GetReadCount(200, 1), -1);
    EXPECT_EQ(counts.CheckReload(&task, 200, 1, nullptr), 0);
  }
  for (int i = 0; i < cScheduleReadCounts::kEntries; ++i) EXPECT_EQ(counts.GetReadCount(uint8_t(i / 2), uint8_t(1 + i % 2)), 0);
  EXPECT_THAT(log.Texts(), ElementsAre("[BASIC_SCHD]:read count table full, conid 200 schd_type 1 is read from db every time"));
}

}  // namespace
