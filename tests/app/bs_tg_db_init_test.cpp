// The initial load: the merge of the two console lists, InitLoad, and the
// listed consoles read from the shipped example's files into the shared
// group through a table object that lists them.
#include "app/bs_tg_db_init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "app/basic_config.h"
#include "app/db_basic_schedule.h"
#include "framework/task/task.h"
#include "schedule/schedule_group.h"
#include "schedule/train_store.h"
#include "tests/framework/captured_log.h"

namespace {

using testing::Contains;
using testing::ElementsAre;

// Both ends are included, so Ids(0, 127) gives 128 ids. The counter is an int because a uint8_t
// one would wrap at 255 and never pass a limit of 255.
std::vector<uint8_t> Ids(int from, int to) {
  std::vector<uint8_t> ids;
  for (int id = from; id <= to; ++id) ids.push_back(uint8_t(id));
  return ids;
}

TEST(ConidMerge, DistinctIdsFirstListFirst) {
  struct Case {
    std::vector<uint8_t> first, second, merged;
    int32_t leftOut;
  };
  // Ids appear in the order they are first met, and a repeat takes no room. In the last case 0 is
  // already in the first list, so only 200 and 201 count as left out; in the one before, 200
  // distinct ids less 128 places leave 72.
  const Case cases[] = {
      {{3, 5, 3}, {5, 7}, {3, 5, 7}, 0},
      {{}, {9, 9, 2}, {9, 2}, 0},
      {{4, 1}, {}, {4, 1}, 0},
      {Ids(0, 99), Ids(50, 199), Ids(0, 127), 72},  // 200 distinct ids
      {Ids(0, 127), {0, 200, 201}, Ids(0, 127), 2},
  };
  for (const Case& c : cases) {
    uint8_t merged[cBsTgDBInit::kMaxConids] = {};
    // Starts at a value no case expects, so a merge that forgets to set it fails even where
    // nothing is left out.
    int32_t leftOut = -1;
    const int32_t count = cBsTgDBInit::MergeConids(c.first.data(), int32_t(c.first.size()), c.second.data(),
                                                   int32_t(c.second.size()), merged, cBsTgDBInit::kMaxConids, leftOut);
    EXPECT_EQ(std::vector<uint8_t>(merged, merged + count), c.merged);
    EXPECT_EQ(leftOut, c.leftOut);
  }
}

// The shipped example's console 3, listed for the schedule types asked.
class cListingSchedule : public cDBBasicSchedule {
 public:
  explicit cListingSchedule(cTaskInfo* owner) : cDBBasicSchedule(owner, kNoConsole, PONTAR_EXAMPLE_DIR "/input/") {}
  // On entry count is the room in conids, on return the number of ids copied. A longer list is cut
  // to that room and the call still returns 0. The type is noted on each call, which lets a test
  // check which lists were read and in what order.
  int16_t ReadConids(int16_t& count, uint8_t* conids, int32_t) override {
    asked.push_back(GetSchdType());
    const std::vector<uint8_t>& list = GetSchdType() == 1 ? basic : prev;
    count = int16_t(std::min<size_t>(size_t(count), list.size()));
    std::copy_n(list.begin(), count, conids);
    return 0;
  }
  std::vector<uint8_t> basic, prev, asked;
};

class cInitLoadConfig : public cBasicConfig {
 public:
  explicit cInitLoadConfig(int16_t initLoad) : cBasicConfig("init.cfg", new cBasicConfigData), m_nInitLoad(initLoad) {}
  int16_t GetInitLoad() override { return m_nInitLoad; }

 private:
  int16_t m_nInitLoad;
};

class InitialLoad : public testing::Test {
 protected:
  // The limits are set through a static call and outlive the test, so they are put back here for
  // the tests that follow.
  void TearDown() override {
    g_pBasicConfig.store(nullptr);
    ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  }
  // The config lives on this function's stack, so the global pointer to it is cleared again before
  // returning. Without a loader of its own, a test uses the fixture's.
  int16_t Load(int16_t initLoad, cDBTg* access, cBsTgDBInit* with = nullptr) {
    cBsTgDBInit& by = with ? *with : loader;
    cInitLoadConfig config(initLoad);
    g_pBasicConfig.store(&config);
    by.SetDBAccess(access);
    testing::internal::CaptureStdout();  // the source's running count
    const int16_t rs = by.Load();
    // Ends the capture and drops the text; gtest allows one stdout capture at a time, so a second
    // Load in the same test needs this one closed.
    testing::internal::GetCapturedStdout();
    g_pBasicConfig.store(nullptr);
    return rs;
  }
  // Returns -1 when the group has no store for this console and type, which keeps "never loaded"
  // apart from a store with 0 trains.
  int32_t Trains(uint8_t conid, uint8_t schdType) {
    cTrainInfo* store = group.GetTrainInfo(conid, schdType);
    return store ? store->GetCount() : -1;
  }

  cCapturedLog log;
  cTaskInfo task{"BASIC_DB", 0, 60};
  cScheduleGroup group{&task, 4, 4096, 64, 8192, 64, 64, 1, 2048, 256, 8};
  cBsTgDBInit loader{&task, &group};
  cListingSchedule listing{&task};
};

TEST_F(InitialLoad, OffLoadsNothingAndTheSourceListsNoConsole) {
  listing.basic = {3};
  EXPECT_EQ(Load(-1, &listing), 0);
  EXPECT_TRUE(listing.asked.empty());
  EXPECT_EQ(Trains(3, 1), -1);

  // The base class used directly: mode 0 does ask it, but it names no console, so the load
  // succeeds with nothing stored.
  cDBBasicSchedule plain(&task, cDBTg::kNoConsole, PONTAR_EXAMPLE_DIR "/input/");
  EXPECT_EQ(Load(0, &plain), 0);
  EXPECT_EQ(Trains(3, 1), -1);

  listing.basic.clear();
  EXPECT_EQ(Load(0, &listing), 0);
  EXPECT_THAT(listing.asked, ElementsAre(1, 2));
  EXPECT_EQ(Trains(3, 1), -1);
}

TEST_F(InitialLoad, ListedConsolesOfBothTypes) {
  listing.basic = {3};
  listing.prev = {3};
  ASSERT_EQ(Load(0, &listing), 0);
  EXPECT_EQ(Trains(3, 1), 48);
  EXPECT_EQ(Trains(3, 2), 48);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:load train from db count 48 conid 3 schd_type 2"));
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:load block from db count 0 conid 3 schd_type 1"));
}

// The failure of console 9 does not undo what came before it: the 48 trains of console 3 stay in
// the group although Load returns -1.
TEST_F(InitialLoad, AConsoleWithoutFilesEndsTheLoad) {
  listing.basic = {3, 9};
  ASSERT_EQ(Load(0, &listing), -1);
  EXPECT_EQ(Trains(3, 1), 48);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:load train from db err count 0 conid 9"));
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:load train data while init for conid 9 schd_type 1 err"));
  EXPECT_EQ(Trains(3, 2), -1);  // type 2 is never reached
}

// The two lists overlap in 50 to 99, so 100 ids and 78 new ones make 178 distinct, 50 more than
// the 128 places. Ids 178 to 199 are cut when the second list is read and are not part of the
// reported 50.
TEST_F(InitialLoad, MoreThan128ConsolesAreCutOnce) {
  listing.basic = Ids(0, 99);
  listing.prev = Ids(50, 199);  // read as its first 128: 50 to 177
  EXPECT_EQ(Load(0, &listing), -1);  // console 0 has no files
  // Counts exact matches because Contains would also accept the line logged twice.
  int lines = 0;
  for (const std::string& line : log.Texts())
    lines += line == "[BASIC_DB]:more than 128 conid for basic schedule, 50 left out";
  EXPECT_EQ(lines, 1);
}

TEST_F(InitialLoad, AFullGroupIsReported) {
  // Differs from the fixture's group only in the first number, 1 instead of 4. Console 3 is listed
  // for both types, so two schedules compete for one place.
  cScheduleGroup one(&task, 1, 4096, 64, 8192, 64, 64, 1, 2048, 256, 8);
  cBsTgDBInit small(&task, &one);
  listing.basic = listing.prev = {3};
  EXPECT_EQ(Load(0, &listing, &small), -1);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:cannot load all train, to conid 3 count 0 all 1 overflow"));
}

}  // namespace
