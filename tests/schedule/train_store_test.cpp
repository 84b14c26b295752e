/*
 * Checks the fixed-size slot pools for records and texts, then the train store that draws on them.
 * A store keeps its trains by position and puts their records, record texts and comments into
 * pools owned by the caller, reaching them again through handles. Most store tests fill a
 * deliberately tiny store through the fixture's insert helper, then compare read-back content,
 * train order and the pools' used counts, so that a leaked or wrongly freed slot shows up even
 * when the call returned the right code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "schedule/train_store.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;

// With all ten slots taken, freeing slot 7 leaves exactly one place for the next Alloc, so the
// handle must be 7 again, now owned by train 6. The old owner's handle has the same number but
// must no longer reach the slot.
TEST(TrainPools, RecordSlotsAreReusedWhereFreed) {
  cTrainRecord pool(10);
  TrainRecord r;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(pool.Alloc(5, i, r, kPoolTag), i);
  EXPECT_EQ(pool.Alloc(5, 10, r, kPoolTag), -1);
  EXPECT_EQ(pool.Free(5, 7, 7, kPoolTag), 0);
  EXPECT_EQ(pool.Alloc(6, 0, r, kPoolTag), 7);
  EXPECT_EQ(pool.GetUsedCount(), 10);
  // A handle honoured only for its owner, record index and tag.
  EXPECT_EQ(pool.Get(5, 7, 7, kPoolTag), nullptr);
  EXPECT_NE(pool.Get(6, 0, 7, kPoolTag), nullptr);
  EXPECT_EQ(pool.Free(6, 0, 7, 1), -1);
  // Handle 99 lies beyond the ten slots, so the range has to be checked before the owner is looked
  // up.
  EXPECT_EQ(pool.Write(6, 0, 99, r, kPoolTag), -1);
}

// The limit of 256 counts characters without the closing NUL: a text of 300 is stored as 256. An
// empty or null text takes no slot, and storing an empty one over a held handle gives that slot
// back.
TEST(TrainPools, TextsAreCutFirstFitAndFreedByEmptyStores) {
  cTrainText pool(3, 256);
  std::string long_text(300, 'x');
  TextHandle h = pool.Alloc(5, 1, long_text.c_str(), kPoolTag);
  ASSERT_EQ(h, 0);
  EXPECT_EQ(std::strlen(pool.Get(5, 1, h, kPoolTag)), 256u);
  EXPECT_EQ(pool.Alloc(5, 1, "", kPoolTag), -1);
  EXPECT_EQ(pool.Alloc(5, 1, nullptr, kPoolTag), -1);
  EXPECT_EQ(pool.Alloc(5, 2, "b", kPoolTag), 1);
  EXPECT_EQ(pool.Store(5, 1, h, "", kPoolTag), 0);  // frees
  EXPECT_EQ(pool.GetUsedCount(), 1);
  // Slot 0 is free again while slot 1 is still held by record 2, so first fit answers 0 rather
  // than 2.
  EXPECT_EQ(pool.Alloc(5, 3, "c", kPoolTag), 0);
}

// Pools sized for the most they may hold take memory as their slots are
// first used; Clear touches none of it, and the next fill reuses it.
TEST(TrainPools, MemoryFollowsTheSlotsInUse) {
  cTrainRecord records(262144);
  cTrainText texts(262144, 256);
  // Sums the three blocks behind the two pools: the records, the text heads and the text bytes.
  auto resident = [&] {
    return records.GetBlock().ResidentBytes() + texts.GetHeads().ResidentBytes() + texts.GetTexts().ResidentBytes();
  };
  ASSERT_TRUE(records.IsValid() && texts.IsValid());
  EXPECT_EQ(resident(), 0);

  auto fill = [&] {
    TrainRecord r;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(records.Alloc(5, 0, r, kPoolTag), i);
      ASSERT_EQ(texts.Alloc(5, 0, "a record text", kPoolTag), i);
    }
  };
  fill();
  const int64_t filled = resident();
  // Each text slot counts its full 257 bytes, 256 characters and the NUL, although the stored text
  // is much shorter, because slots lie at a fixed stride.
  const int64_t used = 1000 * int64_t(sizeof(cTrainRecord::Storage) + sizeof(int32_t) * 2 + 257);
  EXPECT_GE(filled, used);
  EXPECT_LT(filled, used + 64 * 1024);  // a few pages beyond the slots at most

  records.Clear();
  texts.Clear();
  EXPECT_EQ(resident(), filled);
  // The handles are expected to run from 0 to 999 again, so this fill lands on the memory already
  // resident and the total must not move.
  fill();
  EXPECT_EQ(resident(), filled);
}

// A pool used, emptied in places and cleared answers every call as a fresh
// one: the cursor, first fit, the used counts and the handles start over.
TEST(TrainPools, ClearedPoolsAnswerAsFreshOnes) {
  // Both lambdas change the pool they are given, so each pool may go through them only once. Here
  // the used count at the end is 4: three taken, one freed, two more taken.
  auto recordCalls = [](cTrainRecord& pool) {
    TrainRecord r;
    std::vector<int32_t> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(pool.Alloc(9, i, r, kPoolTag));
    answers.push_back(pool.Free(9, 1, 1, kPoolTag));
    answers.push_back(pool.Alloc(9, 3, r, kPoolTag));  // where the cursor went: 1
    answers.push_back(pool.Alloc(9, 4, r, kPoolTag));
    answers.push_back(pool.GetUsedCount());
    return answers;
  };
  auto textCalls = [](cTrainText& pool) {
    std::vector<int32_t> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(pool.Alloc(9, i, "new", kPoolTag));
    answers.push_back(pool.Free(9, 0, 0, kPoolTag));
    // A one-letter text goes into a slot that held a longer one, so the later Get also shows that
    // the new text is terminated and nothing of the old one follows it.
    answers.push_back(pool.Alloc(9, 3, "x", kPoolTag));  // first fit: 0
    answers.push_back(pool.GetUsedCount());
    const char* text = pool.Get(9, 3, 0, kPoolTag);
    answers.push_back(text && std::string(text) == "x" ? 1 : 0);
    return answers;
  };

  cTrainRecord freshRecords(8);
  cTrainRecord usedRecords(8);
  TrainRecord r;
  for (int i = 0; i < 8; ++i) usedRecords.Alloc(5, i, r, kPoolTag);
  // Freeing 6 and then 3 leaves holes and a cursor that is not at the start, which Clear has to
  // undo for the answers to match.
  usedRecords.Free(5, 6, 6, kPoolTag);
  usedRecords.Free(5, 3, 3, kPoolTag);
  usedRecords.Clear();
  EXPECT_EQ(usedRecords.GetUsedCount(), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(usedRecords.Get(5, i, i, kPoolTag), nullptr);
  EXPECT_EQ(recordCalls(usedRecords), recordCalls(freshRecords));

  cTrainText freshTexts(8, 16);
  cTrainText usedTexts(8, 16);
  // This text is exactly 16 characters, the pool's limit, so each slot is filled to its end before
  // the Clear.
  for (int i = 0; i < 8; ++i) usedTexts.Alloc(5, i, "an old long text", kPoolTag);
  usedTexts.Free(5, 2, 2, kPoolTag);
  usedTexts.Clear();
  EXPECT_EQ(usedTexts.GetUsedCount(), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(usedTexts.Get(5, i, i, kPoolTag), nullptr);
  EXPECT_EQ(textCalls(usedTexts), textCalls(freshTexts));
}

class TrainStore : public ::testing::Test {
 protected:
  // Room for 3 trains, 6 records, 8 texts and 4 comments.
  cTrainRecord records{6};
  // The store holds pointers to the three pools, so they are declared before it: they are then
  // built first and destroyed last.
  cTrainText texts{8, 256};
  cTrainText comments{4, 2048};
  cTrainInfo store{&records, &texts, &comments, 3, kRecords, kEngines, 2048, 256};
  cTrainTextDef train;

  struct Usage {
    int32_t records, texts, comments;
    bool operator==(const Usage&) const = default;
  };
  Usage usage() const { return {records.GetUsedCount(), texts.GetUsedCount(), comments.GetUsedCount()}; }

  // Equal but for the pool slots they happen to sit in.
  static bool sameContent(cTrainTextDef& a, cTrainTextDef& b) {
    // Overwrites the handles in both arguments, so neither can be used to reach its pool slots
    // afterwards.
    for (cTrainTextDef* t : {&a, &b}) {
      std::fill(t->record_handles.begin(), t->record_handles.end(), -1);
      t->comment_handle = -1;
    }
    return a.IsEqual(b);
  }

  std::vector<int32_t> order() {
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < store.GetCount(); ++i) indexes.push_back(store.GetTrainAt(i)->train_index);
    return indexes;
  }

  // Leaves the built train in the fixture's member, replacing what a test had put there. Each
  // record made this way brings one text, and each train one comment.
  int16_t insert(int32_t index, int recordCount, int32_t start = 1000, int32_t* code = nullptr) {
    makeTrain(train, index, recordCount, start);
    int32_t ignored;
    return store.InsertTrain(train, code ? code : &ignored);
  }
};

TEST_F(TrainStore, InsertAndReadBack) {
  ASSERT_EQ(insert(5, 2), 0);
  EXPECT_EQ(usage(), (Usage{2, 2, 1}));
  cTrainTextDef back;
  ASSERT_EQ(store.ReadTrain(5, back), 0);
  EXPECT_EQ(back.train_index, 5);
  EXPECT_EQ(back.record_count, 2);
  EXPECT_STREQ(back.GetComment(), "comment of 5");
  EXPECT_STREQ(back.GetRecordText(1, 0), "text 5/1");
  EXPECT_EQ(back.records[1].station, 101);
}

// The slots go from 1 + 2 + 1 records to one for each train, which shows that the replaced train's
// two records, their texts and its comment were released.
TEST_F(TrainStore, ReinsertKeepsThePositionAndFreesTheOldContent) {
  insert(5, 1);
  insert(6, 2);
  insert(7, 1);
  ASSERT_EQ(insert(6, 1, 5000), 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(usage(), (Usage{3, 3, 3}));
  cTrainTextDef back;
  store.ReadTrain(6, back);
  EXPECT_EQ(back.record_count, 1);
  EXPECT_EQ(back.records[0].arrive_time, 5000);
}

// The train needs three records and two slots are left. The unchanged text and comment counts show
// that nothing was kept from the failed attempt.
TEST_F(TrainStore, RecordPoolTooSmallChangesNothing) {
  insert(1, 4);  // 2 record slots left
  const Usage before = usage();
  int32_t code = 0;
  EXPECT_EQ(insert(2, 3, 1000, &code), -1);
  EXPECT_EQ(code, kRecordOverflow);
  EXPECT_EQ(usage(), before);
  EXPECT_EQ(order(), (std::vector<int32_t>{1}));
}

TEST_F(TrainStore, UpdateThatDoesNotFitKeepsThePreviousTrain) {
  insert(1, 2);
  insert(2, 3);  // 1 record slot left
  cTrainTextDef before;
  ASSERT_EQ(store.ReadTrain(1, before), 0);
  const Usage used = usage();

  makeTrain(train, 1, 4, 9000);  // 4 records: its own 2 and the 1 left are too few
  int32_t code = 0;
  EXPECT_EQ(store.InsertTrain(train, &code), -1);
  EXPECT_EQ(code, kRecordOverflow);
  cTrainTextDef after;
  ASSERT_EQ(store.ReadTrain(1, after), 0);
  EXPECT_TRUE(sameContent(after, before));
  EXPECT_EQ(usage(), used);
  EXPECT_EQ(order(), (std::vector<int32_t>{1, 2}));

  code = 0;
  // UpdateTrain has to refuse the same train the same way. Only single fields are compared from
  // here on, since sameContent has already reset the handles in the earlier copy.
  EXPECT_EQ(store.UpdateTrain(train, &code), -1);
  EXPECT_EQ(code, kRecordOverflow);
  ASSERT_EQ(store.ReadTrain(1, after), 0);
  EXPECT_EQ(after.record_count, 2);
  EXPECT_EQ(after.records[0].arrive_time, before.records[0].arrive_time);
  EXPECT_EQ(usage(), used);
}

TEST_F(TrainStore, ResultCodes) {
  insert(1, 1);
  insert(2, 1);
  insert(3, 1);
  int32_t code = 0;
  // Three of the six record slots are still free, so it is the limit of three trains that refuses
  // this one.
  EXPECT_EQ(insert(4, 1, 1000, &code), -1);
  EXPECT_EQ(code, kTrainOverflow);
  EXPECT_EQ(store.GetCount(), 3);

  makeTrain(train, 9, 1);
  code = 0;
  EXPECT_EQ(store.DeleteTrain(train, &code), -1);
  EXPECT_EQ(code, kTrainNotExist);
  EXPECT_EQ(store.UpdateTrain(train, &code), -1);
  EXPECT_EQ(code, kTrainNotExist);

  EXPECT_STREQ(cTrainInfo::GetResultName(0), "OK");
  EXPECT_STREQ(cTrainInfo::GetResultName(1), "delete not exist");
  EXPECT_STREQ(cTrainInfo::GetResultName(-1), "train overflow");
  EXPECT_STREQ(cTrainInfo::GetResultName(-2), "record overflow");
  EXPECT_STREQ(cTrainInfo::GetResultName(5), "invalid rs");
}

TEST_F(TrainStore, TrainIndexZeroIsRefused) {
  int32_t code = 0;
  EXPECT_EQ(insert(0, 1, 1000, &code), -1);
  EXPECT_EQ(code, kTrainBadIndex);
  EXPECT_EQ(store.GetCount(), 0);
  EXPECT_EQ(usage(), (Usage{0, 0, 0}));
}

// Train 3 moves from position 2 to position 1. Its slots are claimed by train index and not by
// position, so the handles it carries stay valid.
TEST_F(TrainStore, DeleteMovesLaterTrainsUp) {
  insert(1, 1);
  insert(2, 1);
  insert(3, 1);
  makeTrain(train, 1, 1);
  EXPECT_EQ(store.DeleteTrain(train, nullptr), 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(usage(), (Usage{2, 2, 2}));
  cTrainTextDef back;
  ASSERT_EQ(store.ReadTrain(3, back), 0);  // handles still honoured after the move
  EXPECT_STREQ(back.GetRecordText(0, 0), "text 3/0");
}

// A handle of -1 asks for a new slot, a held one is overwritten in place and keeps its number, and
// an empty text frees it and answers -1. No train 5 needs to be in the store for this.
TEST_F(TrainStore, StoreComment) {
  TextHandle h = store.StoreComment(5, -1, "abcdef");
  ASSERT_GE(h, 0);
  EXPECT_EQ(store.StoreComment(5, h, "abc"), h);
  EXPECT_STREQ(comments.Get(5, 0, h, kPoolTag), "abc");
  EXPECT_EQ(store.StoreComment(5, h, ""), -1);
  EXPECT_EQ(comments.GetUsedCount(), 0);
  EXPECT_EQ(store.StoreComment(5, -1, ""), -1);
}

TEST_F(TrainStore, UpdateInPlace) {
  insert(1, 2);
  TrainInfoRecord info = store.FindTrain(1)->info;
  std::strcpy(info.text1, "new header");
  EXPECT_EQ(store.UpdateTrainInfo(1, info, "new comment"), 0);
  EXPECT_EQ(store.UpdateTrainInfo(9, info, "x"), -1);
  EngineRecord engines[kEngines + 1];
  std::strcpy(engines[0].id1, "E1");
  EXPECT_EQ(store.UpdateTrainEngine(1, 1, engines), 0);
  EXPECT_EQ(store.UpdateTrainEngine(1, kEngines + 1, engines), -1);

  // This train carries a header and comment of its own, but UpdateTrainRecord must leave the
  // stored ones alone, as the read-back of "new header" and "new comment" shows.
  makeTrain(train, 1, 2, 7000);
  train.SetRecordText(0, 0, nullptr);     // released
  train.SetRecordText(1, 2, "third");     // taken
  EXPECT_EQ(store.UpdateTrainRecord(1, train), 0);
  cTrainTextDef back;
  ASSERT_EQ(store.ReadTrain(1, back), 0);
  EXPECT_STREQ(back.info.text1, "new header");
  EXPECT_STREQ(back.GetComment(), "new comment");
  EXPECT_STREQ(back.engines[0].id1, "E1");
  EXPECT_EQ(back.records[0].arrive_time, 7000);
  EXPECT_EQ(back.GetRecordText(0, 0), nullptr);
  EXPECT_STREQ(back.GetRecordText(1, 2), "third");
  // Two texts at first, one released and one taken, make two again.
  EXPECT_EQ(texts.GetUsedCount(), 2);

  makeTrain(train, 1, 3);
  EXPECT_EQ(store.UpdateTrainRecord(1, train), -1);  // another record count
}

TEST_F(TrainStore, ReadTrainAtReportsABadPosition) {
  char err[64] = "junk";
  EXPECT_EQ(store.ReadTrainAt(-1, train, sizeof err, err), -1);
  EXPECT_STREQ(err, "invalid handle -1");
  // Eight bytes hold the seven letters of "invalid" and the NUL, so the message is cut there and
  // still terminated.
  char tiny[8];
  EXPECT_EQ(store.ReadTrainAt(3, train, sizeof tiny, tiny), -1);
  EXPECT_STREQ(tiny, "invalid");
}

// Trains 1 and 3 are both removed, but the array has room for one entry and the closing zero takes
// it, so neither index is reported. The returned 1 is therefore not the number of trains removed.
TEST_F(TrainStore, PurgeWritesWhatFitsThenZero) {
  insert(1, 1, 100);
  insert(2, 1, 1000000);
  insert(3, 1, 200);
  int32_t removed[1] = {-5};
  // Keeps what touches [900000, 900000 + 4 days].
  EXPECT_EQ(store.Purge(900000, 1, removed), 1);
  EXPECT_EQ(removed[0], 0);
  EXPECT_EQ(order(), (std::vector<int32_t>{2}));
  EXPECT_EQ(usage(), (Usage{1, 1, 1}));
}

// A store builds its trains as it first grows to them, each by the
// store's own limits, whatever store was made since.
TEST_F(TrainStore, TrainsBuiltLaterKeepTheirStoresLimits) {
  cTrainInfo wider{&records, &texts, &comments, 2, kRecords + 4, kEngines + 1, 2048, 256};  // the limits now
  ASSERT_EQ(insert(1, 1), 0);
  ASSERT_EQ(insert(2, 1), 0);
  makeTrain(train, 3, 1);
  ASSERT_EQ(wider.InsertTrain(train, nullptr), 0);
  setTestLimits();
  // The sizes looked at are the room each train was built with, not its record count, which is 1
  // for all of them.
  for (cTrainDef* def : {store.GetTrainAt(0), store.GetTrainAt(1)}) {
    EXPECT_EQ(def->record_handles.size(), size_t(kRecords));
    EXPECT_EQ(def->engines.size(), size_t(kEngines));
  }
  EXPECT_EQ(wider.GetTrainAt(0)->record_handles.size(), size_t(kRecords + 4));
  EXPECT_EQ(wider.GetTrainAt(0)->engines.size(), size_t(kEngines + 1));
}

// Four and two records use up the pool, so a train with one record fails on records while one with
// none still takes the third place. The next is refused for the train limit, although it needs no
// record either.
TEST_F(TrainStore, FilledToEveryLimitAndEmptiedLeavesThePoolsFree) {
  insert(1, 4);
  insert(2, 2);
  EXPECT_EQ(records.GetUsedCount(), 6);
  int32_t code = 0;
  insert(3, 1, 1000, &code);  // the record pool is full
  EXPECT_EQ(code, kRecordOverflow);
  makeTrain(train, 3, 0);
  ASSERT_EQ(store.InsertTrain(train, &code), 0);  // a train without records still fits
  EXPECT_EQ(insert(4, 0, 1000, &code), -1);
  EXPECT_EQ(code, kTrainOverflow);
  store.Clear();
  EXPECT_EQ(store.GetCount(), 0);
  EXPECT_EQ(usage(), (Usage{0, 0, 0}));
}

}  // namespace
