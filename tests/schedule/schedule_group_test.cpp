#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "framework/task/lock.h"
#include "framework/task/task.h"
#include "schedule/schedule_group.h"
#include "tests/framework/captured_log.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;

// 16 slots over small pools: 12 texts, 6 comments, 12 records; 4 trains
// and 3 blocks per slot.
std::unique_ptr<cScheduleGroupLock> makeGroup(cTaskInfo* owner, int32_t textSlots = 12) {
  return std::make_unique<cScheduleGroupLock>(owner, 16, textSlots, 6, 12, 4, kRecords, kEngines, 2048, 256, 3);
}

std::vector<int32_t> trainOrder(cTrainInfo* store) {
  std::vector<int32_t> indexes;
  for (int32_t i = 0; i < store->GetCount(); ++i) indexes.push_back(store->GetTrainAt(i)->train_index);
  return indexes;
}

std::vector<std::string> linesWith(cCapturedLog& log, const std::string& piece) {
  std::vector<std::string> lines;
  for (const std::string& text : log.Texts()) {
    if (text.find(piece) != std::string::npos) lines.push_back(text);
  }
  return lines;
}

bool logged(cCapturedLog& log, const std::string& piece) {
  for (const std::string& text : log.Texts()) {
    if (text.find(piece) != std::string::npos) return true;
  }
  return false;
}

class ScheduleGroup : public ::testing::Test {
 protected:
  cCapturedLog log;
  cTaskInfo task{"BASIC", 0, 60};
  std::unique_ptr<cScheduleGroupLock> group = makeGroup(&task);
  cTrainTextDef train;
};

TEST_F(ScheduleGroup, SlotsByKey) {
  ASSERT_EQ(group->GetState(), 0);
  for (int conid = 1; conid <= 8; ++conid) {
    for (uint8_t type : {1, 2}) ASSERT_EQ(group->PrepareSlot(uint8_t(conid), type), 0);
  }
  EXPECT_EQ(group->PrepareSlot(9, 1), -1);  // a 17th schedule
  EXPECT_EQ(group->PrepareSlot(8, 2), 0);   // present: takes nothing
  EXPECT_NE(group->GetTrainInfo(3, 2), nullptr);
  EXPECT_EQ(group->GetTrainInfo(9, 1), nullptr);
  EXPECT_EQ(group->GetLock(1, 1), group->GetLock(7, 2));
}

TEST_F(ScheduleGroup, ConsoleIdOfFreeSlotsIsNoConsole) {
  makeTrain(train, 1, 1);
  EXPECT_EQ(group->PrepareSlot(255, 255), -1);
  EXPECT_EQ(group->InsertTrain(255, train, 1), -1);
  EXPECT_EQ(group->GetTrainInfo(255, 255), nullptr);  // free slots are not found as a schedule
  cBlockDef block;
  makeBlock(block, 1, 1, 2);
  EXPECT_EQ(group->InsertBlock(255, block, 1), -1);
  EXPECT_EQ(group->InsertTrain(3, train, 3), 0);  // any other type is a schedule like the others
  EXPECT_EQ(group->GetTrainInfo(3, 3)->GetCount(), 1);
}

TEST_F(ScheduleGroup, ClearFreesSlotsAndPools) {
  makeTrain(train, 1, 2);
  group->InsertTrain(1, train, 1);
  cBlockDef block;
  makeBlock(block, 5, 1, 2);
  group->InsertBlock(1, block, 2);
  group->Clear();
  EXPECT_EQ(group->FindSlot(1, 1), nullptr);
  EXPECT_EQ(group->FindSlot(1, 2), nullptr);
  EXPECT_EQ(group->GetRecordUsed(), 0);
  EXPECT_EQ(group->GetTextUsed(), 0);
  EXPECT_EQ(group->GetCommentUsed(), 0);
}

// A group emptied by Clear, its pools used to their ends before, stores
// the next trains as a group never used.
TEST_F(ScheduleGroup, AClearedGroupStoresAsANewOne) {
  // 12 records and 12 texts, 6 comments: the pools to their ends.
  int32_t index = 1;
  for (uint8_t conid : {1, 2, 3}) {
    for (int i = 0; i < 2; ++i, ++index) {
      makeTrain(train, index, 2);
      ASSERT_EQ(group->InsertTrain(conid, train, 1), 0);
    }
  }
  ASSERT_EQ(group->GetRecordUsed(), 12);
  group->Clear();
  std::unique_ptr<cScheduleGroupLock> fresh = makeGroup(&task);
  for (cScheduleGroupLock* g : {group.get(), fresh.get()}) {
    for (int32_t t = 20; t < 24; ++t) {
      makeTrain(train, t, t == 21 ? 1 : 3, 500 * t);
      ASSERT_EQ(g->InsertTrain(uint8_t(t % 2 + 4), train, 1), 0);
    }
  }
  EXPECT_EQ(group->GetRecordUsed(), fresh->GetRecordUsed());
  EXPECT_EQ(group->GetTextUsed(), fresh->GetTextUsed());
  EXPECT_EQ(group->GetCommentUsed(), fresh->GetCommentUsed());
  cTrainTextDef a, b;
  for (uint8_t conid : {4, 5}) {
    cTrainInfo* got = group->GetTrainInfo(conid, 1);
    cTrainInfo* want = fresh->GetTrainInfo(conid, 1);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->GetCount(), want->GetCount());
    for (int32_t i = 0; i < want->GetCount(); ++i) {
      ASSERT_EQ(got->ReadTrainAt(i, a), 0);
      ASSERT_EQ(want->ReadTrainAt(i, b), 0);
      EXPECT_TRUE(a.IsEqual(b));
      EXPECT_STREQ(a.GetComment(), b.GetComment());
      for (int32_t r = 0; r < a.record_count; ++r) EXPECT_STREQ(a.GetRecordText(r, 0), b.GetRecordText(r, 0));
    }
  }
  for (uint8_t conid : {1, 2, 3}) EXPECT_EQ(group->FindSlot(conid, 1), nullptr);
}

TEST_F(ScheduleGroup, ReplaceTrainsCopiesExactlyAndInOrder) {
  for (int32_t index : {9, 8}) {
    makeTrain(train, index, 1);
    group->InsertTrain(2, train, 1);
  }
  cScheduleGroup loaded(nullptr, 1, 12, 6, 12, 4, kRecords, kEngines, 2048, 256, 3);
  for (int32_t index : {3, 1, 2}) {
    makeTrain(train, index, index, 1000 * index);
    loaded.InsertTrain(2, train, 1);
  }
  ASSERT_EQ(group->ReplaceTrains(&task, 2, 1, *loaded.GetTrainInfo(2, 1)), 0);
  cTrainInfo* dest = group->GetTrainInfo(2, 1);
  EXPECT_EQ(trainOrder(dest), (std::vector<int32_t>{3, 1, 2}));
  cTrainTextDef a, b;
  for (int32_t i = 0; i < 3; ++i) {
    loaded.GetTrainInfo(2, 1)->ReadTrainAt(i, a);
    dest->ReadTrainAt(i, b);
    EXPECT_EQ(a.record_count, b.record_count);
    EXPECT_EQ(a.records[0].arrive_time, b.records[0].arrive_time);
    EXPECT_STREQ(a.GetRecordText(0, 0), b.GetRecordText(0, 0));
    EXPECT_STREQ(a.GetComment(), b.GetComment());
  }
  EXPECT_EQ(group->GetRecordUsed(), 6);
  EXPECT_EQ(loaded.GetTrainInfo(2, 1)->GetCount(), 3);  // the source is not changed
  EXPECT_TRUE(logged(log, "update basic schedule success of train conid 2 schd_type 1"));
}

// A schedule replaced again and again keeps to the record slots it had,
// so that reloads do not spread over slots never used.
TEST(ScheduleGroupReplace, AgainAndAgainKeepsToTheSameRecordSlots) {
  setTestLimits();
  cScheduleGroup shared(nullptr, 2, 64, 8, 64, 4, kRecords, kEngines, 2048, 256, 3);
  cScheduleGroup loaded(nullptr, 1, 64, 8, 64, 4, kRecords, kEngines, 2048, 256, 3);
  cTrainTextDef train;
  for (int32_t index = 1; index <= 4; ++index) {
    makeTrain(train, index, kRecords);
    ASSERT_EQ(loaded.InsertTrain(2, train, 1), 0);
  }
  for (int replacement = 0; replacement < 10; ++replacement) {
    SCOPED_TRACE(replacement);
    ASSERT_EQ(shared.ReplaceTrains(nullptr, 2, 1, *loaded.GetTrainInfo(2, 1)), 0);
    std::vector<int32_t> handles;
    cTrainInfo* store = shared.GetTrainInfo(2, 1);
    for (int32_t i = 0; i < store->GetCount(); ++i) {
      const cTrainDef* def = store->GetTrainAt(i);
      handles.insert(handles.end(), def->record_handles.begin(), def->record_handles.begin() + def->record_count);
    }
    std::sort(handles.begin(), handles.end());
    std::vector<int32_t> first(4 * kRecords);
    std::iota(first.begin(), first.end(), 0);
    EXPECT_EQ(handles, first);
  }
}

// A replacement stores what reading each train into the working copy and
// inserting that stores: the copy's rooms cut texts, comments, records and
// engines of a source with larger limits, and a record the source's pool
// lost is left out.
TEST(ScheduleGroupReplace, StoresWhatAReadAndAnInsertOfEachTrainStore) {
  cScheduleGroup loaded(nullptr, 1, 64, 8, 64, 4, 6, 3, 3000, 300, 3);
  cTrainTextDef wide;  // of the source's limits
  const std::vector<size_t> lengths = {1, 254, 255, 256, 257, 299, 300};
  for (int32_t index = 1; index <= 4; ++index) {
    wide.Init();
    wide.train_index = index;
    wide.info.rec_count = 6;
    wide.record_count = int16_t(index == 4 ? 2 : 6);
    wide.engine_count = 3;
    for (int e = 0; e < 3; ++e) wide.engines[size_t(e)].int1 = 10 * index + e;
    for (int i = 0; i < wide.record_count; ++i) {
      wide.records[size_t(i)].station = uint16_t(100 * index + i);
      for (int j = 0; j < TrainRecord::kTexts; ++j) {
        const size_t length = lengths[size_t(i + j + index) % lengths.size()];
        wide.SetRecordText(i, j, std::string(length, char('a' + j)).c_str());
      }
    }
    wide.SetComment(std::string(size_t(2045 + index), 'c').c_str());
    ASSERT_EQ(loaded.InsertTrain(1, wide, 1), 0);
  }
  cTrainInfo* source = loaded.GetTrainInfo(1, 1);
  source->GetTrainAt(1)->record_handles[2] = -1;  // a record the pool does not give

  // Both groups, and the copies, of kRecords records and kEngines engines.
  cScheduleGroup replaced(nullptr, 1, 64, 8, 64, 4, kRecords, kEngines, 2048, 256, 3);
  cScheduleGroup expected(nullptr, 1, 64, 8, 64, 4, kRecords, kEngines, 2048, 256, 3);
  cTrainTextDef copy;
  for (int32_t i = 0; i < source->GetCount(); ++i) {
    ASSERT_EQ(source->ReadTrainAt(i, copy), 0);
    ASSERT_EQ(expected.InsertTrain(1, copy, 1), 0);
  }
  ASSERT_EQ(replaced.ReplaceTrains(nullptr, 1, 1, *source), 0);

  cTrainInfo* got = replaced.GetTrainInfo(1, 1);
  cTrainInfo* want = expected.GetTrainInfo(1, 1);
  ASSERT_EQ(got->GetCount(), want->GetCount());
  cTrainTextDef a, b;
  for (int32_t i = 0; i < want->GetCount(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(got->ReadTrainAt(i, a), 0);
    ASSERT_EQ(want->ReadTrainAt(i, b), 0);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.record_count, b.record_count);
    EXPECT_EQ(a.engine_count, b.engine_count);
  }
  EXPECT_EQ(replaced.GetRecordUsed(), expected.GetRecordUsed());
  EXPECT_EQ(replaced.GetTextUsed(), expected.GetTextUsed());
  EXPECT_EQ(replaced.GetCommentUsed(), expected.GetCommentUsed());
}

// A replacement that leaves trains out fails, keeps what fitted, and
// marks the schedule as held in part until one takes every train.
TEST_F(ScheduleGroup, ReplacementThatLeavesTrainsOutFails) {
  cScheduleGroup loaded(nullptr, 1, 12, 6, 40, 8, kRecords, kEngines, 2048, 256, 3);
  for (int32_t index = 1; index <= 4; ++index) {
    makeTrain(train, index, 4);
    loaded.InsertTrain(1, train, 1);
  }
  // 16 records into a pool of 12: the fourth train does not fit.
  EXPECT_EQ(group->ReplaceTrains(&task, 1, 1, *loaded.GetTrainInfo(1, 1)), -1);
  EXPECT_EQ(trainOrder(group->GetTrainInfo(1, 1)), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(logged(log, "insert schedule conid 1 train t4 into mem err record overflow -2"));
  EXPECT_TRUE(logged(log, "update basic schedule err of train conid 1 schd_type 1"));
  // The slot keeps the count, and the replacement says it once.
  int32_t leftOut = 0;
  EXPECT_EQ(group->GetTrainInfoLocked(&task, 1, 1, &leftOut), group->GetTrainInfo(1, 1));
  EXPECT_EQ(leftOut, 1);
  EXPECT_EQ(linesWith(log, "did not fit"),
            (std::vector<std::string>{"[BASIC]:memory holds 3 of the 4 trains of conid 1 schd_type 1, 1 did not fit: "
                                      "it is not answered from memory until it holds them all"}));
  EXPECT_EQ(group->GetTrainsLeftOut(1, 2), 0);  // another schedule's
  EXPECT_EQ(group->GetTrainsLeftOut(7, 1), 0);  // none held

  // A slot freed and taken again holds nothing in part.
  group->Clear();
  ASSERT_EQ(group->PrepareSlot(1, 1), 0);
  EXPECT_EQ(group->GetTrainsLeftOut(1, 1), 0);

  // A replacement that takes every train holds the schedule whole again.
  EXPECT_EQ(group->ReplaceTrains(&task, 1, 1, *loaded.GetTrainInfo(1, 1)), -1);
  EXPECT_EQ(group->GetTrainsLeftOut(1, 1), 1);
  loaded.GetTrainInfo(1, 1)->RemoveAt(3);
  EXPECT_EQ(group->ReplaceTrains(&task, 1, 1, *loaded.GetTrainInfo(1, 1)), 0);
  EXPECT_EQ(group->GetTrainsLeftOut(1, 1), 0);
  EXPECT_EQ(linesWith(log, "did not fit").size(), 2u);
}

TEST_F(ScheduleGroup, ReplaceBlocks) {
  cScheduleGroup loaded(nullptr, 1, 1, 1, 1, 1, kRecords, kEngines, 2048, 256, 4);
  cBlockDef block;
  for (int32_t index : {4, 2, 7, 5}) {
    makeBlock(block, index, index, index + 1);
    loaded.InsertBlock(1, block, 2);
  }
  EXPECT_EQ(group->ReplaceBlocks(&task, 1, 2, *loaded.GetBlockInfo(1, 2)), -1);  // 4 into room for 3
  cBlockInfo* dest = group->GetBlockInfo(1, 2);
  ASSERT_EQ(dest->GetCount(), 3);
  EXPECT_EQ(dest->GetBlockAt(2)->block_index, 7);
  EXPECT_TRUE(logged(log, "insert schedule conid 1 block b5 into mem err"));
}

// A replacement tells of the edits of its own store that it drops, those
// of its schedule alone, once.
TEST_F(ScheduleGroup, AReplacementTellsTheEditsItDrops) {
  cScheduleGroup loaded(nullptr, 1, 12, 6, 12, 4, kRecords, kEngines, 2048, 256, 3);
  makeTrain(train, 1, 1);
  loaded.InsertTrain(2, train, 1);
  cBlockDef block;
  makeBlock(block, 1, 1, 2);
  loaded.InsertBlock(2, block, 1);
  for (uint8_t type : {1, 2}) ASSERT_EQ(group->PrepareSlot(2, type), 0);
  for (int i = 0; i < 3; ++i) group->NoteTrainEdit(2, 1);
  group->NoteBlockEdit(2, 1);
  group->NoteTrainEdit(2, 2);
  group->NoteTrainEdit(5, 1);  // no such schedule: nothing

  const std::string trains = "the read of conid 2 schd_type 1 drops 3 train edits made since its last read";
  const std::string blocks = "the read of conid 2 schd_type 1 drops 1 block edits made since its last read";
  ASSERT_EQ(group->ReplaceTrains(&task, 2, 1, *loaded.GetTrainInfo(2, 1)), 0);
  EXPECT_EQ(linesWith(log, "drops"), (std::vector<std::string>{"[BASIC]:" + trains}));
  ASSERT_EQ(group->ReplaceTrains(&task, 2, 1, *loaded.GetTrainInfo(2, 1)), 0);
  ASSERT_EQ(group->ReplaceBlocks(&task, 2, 1, *loaded.GetBlockInfo(2, 1)), 0);
  EXPECT_EQ(linesWith(log, "drops"), (std::vector<std::string>{"[BASIC]:" + trains, "[BASIC]:" + blocks}));
}

TEST_F(ScheduleGroup, LockTimeOutLeavesTheDestinationAlone) {
  makeTrain(train, 1, 1);
  group->InsertTrain(1, train, 1);
  cScheduleGroup loaded(nullptr, 1, 12, 6, 12, 4, kRecords, kEngines, 2048, 256, 3);
  loaded.PrepareSlot(1, 1);
  group->SetLockWait(150);

  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    cExclusiveLockCtrl hold(nullptr, group->GetLock(), 1000);
    held = true;
    while (!done) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(group->ReplaceTrains(&task, 1, 1, *loaded.GetTrainInfo(1, 1)), -1);
  EXPECT_EQ(group->GetTrainInfoLocked(&task, 1, 1), nullptr);
  EXPECT_EQ(group->GetBlockInfoLocked(&task, 1, 1), nullptr);
  done = true;
  holder.join();
  EXPECT_EQ(group->GetTrainInfo(1, 1)->GetCount(), 1);
  EXPECT_TRUE(logged(log, "lock for update traininfo of conid 1 schd_type 1 err timeout"));
  EXPECT_TRUE(logged(log, "lock for get traininfo of conid 1 schd_type 1 err timeout"));
  EXPECT_TRUE(logged(log, "lock for get blockinfo of conid 1 err timeout"));
  EXPECT_NE(group->GetTrainInfoLocked(&task, 1, 1), nullptr);
}

TEST_F(ScheduleGroup, DroppedTextsAreToldOncePerTrainAndOncePerReplacement) {
  // One text slot and one comment slot for everything.
  cScheduleGroupLock small(&task, 16, 1, 1, 12, 4, kRecords, kEngines, 2048, 256, 3);
  makeTrain(train, 6, 3);  // three record texts and a comment
  ASSERT_EQ(small.InsertTrain(1, train, 1), 0);
  EXPECT_EQ(small.GetTextUsed(), 1);
  makeTrain(train, 7, 2);
  ASSERT_EQ(small.InsertTrain(1, train, 1), 0);
  EXPECT_EQ(linesWith(log, "pool full"),
            (std::vector<std::string>{
                "[BASIC]:pool full, t6 stored without 2 record texts",
                "[BASIC]:pool full, t7 stored without 2 record texts and its comment",
            }));

  // A whole schedule copied in: one line for all of it.
  cScheduleGroup loaded(nullptr, 1, 12, 6, 12, 4, kRecords, kEngines, 2048, 256, 3);
  for (int32_t index = 1; index <= 3; ++index) {
    makeTrain(train, index, 2);
    ASSERT_EQ(loaded.InsertTrain(2, train, 1), 0);
  }
  small.Clear();
  ASSERT_EQ(small.ReplaceTrains(&task, 2, 1, *loaded.GetTrainInfo(2, 1)), 0);
  EXPECT_EQ(small.GetTrainInfo(2, 1)->GetCount(), 3);
  EXPECT_EQ(linesWith(log, "pool full").size(), 3u);
  EXPECT_TRUE(
      logged(log, "pool full, 3 trains of conid 2 schd_type 1 stored without 5 record texts and 2 comments"));
  // Edits after the replacement are told per train again.
  ASSERT_EQ(small.GetTrainInfo(2, 1)->UpdateTrainInfo(2, train.info, "a new comment"), 0);
  EXPECT_TRUE(logged(log, "pool full, t2 stored without its comment"));
}

// Sizes that no memory holds: the group says -1 at once, before it has
// built or filled anything, and throws nothing.
TEST(ScheduleGroupSizes, SizesBeyondMemoryGiveStateMinusOne) {
  setTestLimits();
  cCapturedLog log;
  cTaskInfo task("BASIC", 0, 60);
  const struct {
    const char* name;
    int32_t slots, texts, comments, records, trains, recordsPerTrain, textLen, blocks;
  } cases[] = {
      {"2^31 record texts of 2^31 bytes", 16, INT32_MAX, 6, 12, 4, kRecords, INT32_MAX, 3},
      {"2^31 slots of 2^31 trains", INT32_MAX, 12, 6, 12, INT32_MAX, kRecords, 256, 3},
      {"2^31 slots of 2^31 blocks", INT32_MAX, 12, 6, 12, 4, kRecords, 256, INT32_MAX},
      {"2^31 trains of 2^20 records", 16, 12, 6, 12, INT32_MAX, 1 << 20, 256, 3},
      {"2^31 records in the pool, 2^31 slots", INT32_MAX, 12, 6, INT32_MAX, 4, kRecords, 256, 3},
      {"a train's texts past 32 bits", 16, 12, 6, 12, 4, 65536, 65536, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cScheduleGroupLock group(&task, c.slots, c.texts, c.comments, c.records, c.trains, c.recordsPerTrain,
                             kEngines, 2048, c.textLen, c.blocks);
    EXPECT_EQ(group.GetState(), -1);
    EXPECT_EQ(ScheduleLimits::RecordsPerTrain(), kRecords);  // nothing was built
  }
  EXPECT_EQ(makeGroup(&task)->GetState(), 0);
}

// The resident memory of this process, in kB.
int64_t residentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

// The group of the example's configuration spans about 98 MiB of pools and
// stores. Built, it takes next to nothing; one console of 256 trains of 64
// records costs about its records; cleared and loaded again, nothing more.
TEST(ScheduleGroupMemory, TheGroupCostsWhatItHolds) {
  constexpr int32_t kTrains = 256;
  constexpr int32_t kRecordsEach = 64;
  const int64_t start = residentKB();
  ASSERT_GT(start, 0);
  auto group = std::make_unique<cScheduleGroup>(nullptr, 16, 2, 1, 262144, kTrains, kRecordsEach, 1, 2048, 256, 256);
  ASSERT_EQ(group->GetState(), 0);
  const int64_t slack = 2048;  // kB of bookkeeping beside the pools
  EXPECT_LT(residentKB() - start, slack);

  cTrainTextDef train;
  auto load = [&] {
    for (int32_t t = 1; t <= kTrains; ++t) {
      makeTrain(train, t, kRecordsEach);
      ASSERT_EQ(group->InsertTrain(3, train, 1), 0);
    }
  };
  load();
  const int64_t heldKB = int64_t(kTrains) * kRecordsEach * int64_t(sizeof(cTrainRecord::Storage)) / 1024;
  const int64_t loaded = residentKB() - start;
  EXPECT_GT(loaded, heldKB);
  EXPECT_LT(loaded, heldKB + slack);

  group->Clear();
  load();
  EXPECT_LT(residentKB() - start, loaded + 256);
  setTestLimits();
}

TEST_F(ScheduleGroup, FilledToEveryLimitAndEmptiedLeavesEverythingFree) {
  // Trains, records, texts and comments to their limits on two consoles.
  int32_t index = 1;
  for (uint8_t conid : {1, 2}) {
    for (int i = 0; i < 3; ++i, ++index) {
      makeTrain(train, index, 2);
      ASSERT_EQ(group->InsertTrain(conid, train, 1), 0);
    }
  }
  EXPECT_EQ(group->GetRecordUsed(), 12);
  EXPECT_EQ(group->GetTextUsed(), 12);
  EXPECT_EQ(group->GetCommentUsed(), 6);
  makeTrain(train, 99, 1);
  EXPECT_EQ(group->InsertTrain(1, train, 1), -1);
  cBlockDef block;
  for (int32_t b = 1; b <= 3; ++b) {
    makeBlock(block, b, 1, 2);
    ASSERT_EQ(group->InsertBlock(1, block, 1), 0);
  }
  makeBlock(block, 4, 1, 2);
  EXPECT_EQ(group->InsertBlock(1, block, 1), -1);

  for (uint8_t conid : {1, 2}) {
    group->GetTrainInfo(conid, 1)->Clear();
    group->GetBlockInfo(conid, 1)->Clear();
  }
  EXPECT_EQ(group->GetRecordUsed(), 0);
  EXPECT_EQ(group->GetTextUsed(), 0);
  EXPECT_EQ(group->GetCommentUsed(), 0);
}

// Readers hold the group lock around every read while a replacer swaps the
// console's trains under the same lock: every read sees a whole schedule.
TEST(ScheduleGroupConcurrency, ReadersAndAReplacer) {
  setTestLimits();
  cTaskInfo task{"BASIC", 0, 60};
  auto group = std::make_unique<cScheduleGroupLock>(&task, 2, 64, 16, 64, 8, kRecords, kEngines, 2048, 256, 2);
  cScheduleGroup first(nullptr, 1, 64, 16, 64, 8, kRecords, kEngines, 2048, 256, 2);
  cScheduleGroup second(nullptr, 1, 64, 16, 64, 8, kRecords, kEngines, 2048, 256, 2);
  {
    cTrainTextDef train;
    for (int32_t i = 1; i <= 4; ++i) {
      makeTrain(train, i, 2, 1000);
      first.InsertTrain(1, train, 1);
      makeTrain(train, 10 + i, 3, 5000);
      second.InsertTrain(1, train, 1);
    }
  }
  group->ReplaceTrains(&task, 1, 1, *first.GetTrainInfo(1, 1));

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      cTrainTextDef copy;
      while (!stop) {
        cShareLockCtrl hold(&task, group->GetLock());
        if (!hold.IsLocked()) continue;
        cTrainInfo* store = group->GetTrainInfo(1, 1);
        int32_t records = -1;
        for (int32_t i = 0; i < store->GetCount(); ++i) {
          store->ReadTrainAt(i, copy);
          if (records != -1 && copy.record_count != records) torn++;
          records = copy.record_count;
        }
        if (store->GetCount() != 4) torn++;
        reads++;
      }
    });
  }
  // At least 200 replacements, and on until the readers, which a busy
  // machine may start late, have read between them; a reader that never
  // gets the lock fails the bound.
  constexpr int kReadsWanted = 50;
  int round = 0;
  for (; round < 200 || (reads.load() < kReadsWanted && round < 200000); ++round) {
    cScheduleGroup& source = round % 2 ? first : second;
    ASSERT_EQ(group->ReplaceTrains(&task, 1, 1, *source.GetTrainInfo(1, 1)), 0);
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(reads.load(), kReadsWanted) << "after " << round << " replacements";
}

}  // namespace
