// The main task's watch objects, and a run whose registration is refused:
// the main task in this process over a fake comm task, on a copy of the
// example.
#include "app/basic_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/os/os_layer.h"
#include "framework/process/watch_objects.h"
#include "framework/process/watcher.h"
#include "framework/task/msg_task.h"
#include "framework/task/queue.h"
#include "schedule/db_item.h"
#include "schedule/schedule_group.h"
#include "tests/app/app_fixture.h"
#include "tests/framework/fake_comm_task.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A watcher whose tables the test reads.
class cOpenWatcher : public cWatcherIntern {
 public:
  using cWatcherIntern::cWatcherIntern;
  std::vector<std::string> SpaceNames() { return NamesOf(m_space); }
  std::vector<std::string> SpeedNames() { return NamesOf(m_speed); }
  std::vector<std::string> TaskNames() { return NamesOf(m_tasks); }
  std::vector<int32_t> TaskLimits() {
    std::vector<int32_t> limits;
    for (const auto& object : m_tasks) limits.push_back(object->GetLimit());
    return limits;
  }

 private:
  template <class Table> static std::vector<std::string> NamesOf(const Table& table) {
    std::vector<std::string> names;
    for (const auto& object : table) names.push_back(object->GetName());
    return names;
  }
};

struct cNoSpace : cDataSpaceWatcher {
  cNoSpace() : cDataSpaceWatcher("NoSpace") {}
  void GetSpace(int32_t& all, int32_t& used) override { all = used = 0; }
};

class BasicWatchers : public testing::Test {
 protected:
  cAppFixture app{{{"DBCheckTaskItvl", "600"}, {"CheckTaskItvl", "0"}}};
  cMsgTask owner{"Watcher", nullptr, nullptr};
  cOpenWatcher watcher{&owner, nullptr};
  cScheduleGroup group{&owner, 2, 2, 1, 64, 4, 4, 1, 2048, 256, 4};
  cTgDBItem items{&owner, "BASICITEM", 16, 65535};
  cQueue bsQueue{&owner, "BS_QUEUE", -1, 65536, 64};
  cQueue dispatchQueue{&owner, "DISPATCH_Q", -1, 65536, 64};
  cQueue logicQueue{&owner, "LOGIC_Q", -1, 65536, 64};
  cMsgTask db{"BASIC_DB", &bsQueue, nullptr};
  cMsgTask schd{"BASIC_SCHD", &dispatchQueue, nullptr};
  cMsgTask archive{"BASIC_SCHD_ARCHIVE", &dispatchQueue, nullptr};
  cMsgTask logic{"BASIC_LOGIC", &logicQueue, nullptr};
  cMsgTask* const tasks[4] = {&db, &schd, &archive, &logic};
};

// BASIC_DB and BASIC_SCHD_ARCHIVE read the text source and take the
// database task's limit; a limit of 0 becomes 100.
TEST_F(BasicWatchers, RegisteredInOrderWithTheirLimits) {
  ASSERT_EQ(app.InitResult(), 0);
  ASSERT_EQ(RegisterBasicWatchers(&watcher, app.Config(), &group, &items, tasks), 0);
  EXPECT_THAT(watcher.SpaceNames(), ElementsAre("TrainInfo", "TrainText", "TrainComment", "TrainRecord"));
  EXPECT_THAT(watcher.SpeedNames(), ElementsAre("DBItem", "BASIC_DB_Queue", "BASIC_SCHD_Queue",
                                                "BASIC_SCHD_ARCHIVE_Queue", "BASIC_LOGIC_Queue"));
  EXPECT_THAT(watcher.TaskNames(),
              ElementsAre("BASIC_DB_Task", "BASIC_SCHD_Task", "BASIC_SCHD_ARCHIVE_Task", "BASIC_LOGIC_Task"));
  EXPECT_THAT(watcher.TaskLimits(), ElementsAre(600, 100, 600, 100));
}

TEST_F(BasicWatchers, AFullTableRefuses) {
  ASSERT_EQ(app.InitResult(), 0);
  for (int i = 0; i < cWatcherIntern::kMaxSpaceObjects; ++i) ASSERT_EQ(watcher.Register(new cNoSpace), 0);
  EXPECT_EQ(RegisterBasicWatchers(&watcher, app.Config(), &group, &items, tasks), -1);
  EXPECT_TRUE(watcher.TaskNames().empty());
}

// The whole process in this one, over a fake comm task, with the
// Watcher's space table filled before the run: the four tasks start, the
// refusal stops and joins them before anything is released (AddressSanitizer
// would see a task touch what went), and the run fails.
TEST(BasicMainRun, ARefusedWatchObjectStopsTheTasksAndFails) {
  cTempFolder folder;
  cExampleRun copy(PONTAR_EXAMPLE_DIR, folder / "example");
  ASSERT_TRUE(copy.Copied());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(copy.Path("config"));
  g_nShutdown.store(0);
  {
    cFakeCommTaskFactory factory(new cFakeCommTask);
    cBasicMain main("pontar.cfg");
    ASSERT_EQ(main.Init(), 0);
    for (int i = 0; i < cWatcherIntern::kMaxSpaceObjects; ++i) ASSERT_EQ(main.GetWatcher()->Register(new cNoSpace), 0);
    EXPECT_EQ(main.MainProcess(), -1);
    EXPECT_TRUE(main.Failed());
    EXPECT_NE(OsIsShutdown(), 0);
    main.Exit();
  }
  g_nShutdown.store(0);
  std::filesystem::current_path(previous);
  const std::string log = copy.Log();
  EXPECT_THAT(log, HasSubstr("[BASIC]:register with watcher err, want to shutdown"));
  for (const char* task : {"BASIC_DB", "BASIC_SCHD", "BASIC_SCHD_ARCHIVE", "BASIC_LOGIC"})
    EXPECT_THAT(log, HasSubstr(std::string("[") + task + "]:Want to quit")) << task;
}

}  // namespace
