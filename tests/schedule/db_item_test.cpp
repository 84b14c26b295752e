/*
 * Pins down how a table of pending database edits queues, merges and retries them, first through
 * the bare table and then through the train and block edits built on it. An edit goes in under a
 * data type, an operation and a key; a later edit of the same type and key merges into the waiting
 * one, even when the table is full. The oldest entry is taken as a copy and stays in the table
 * until its result is reported, so tests that share one table must report an item done before the
 * next case begins. The second half also compares payloads byte for byte and turns queued items
 * back into trains and blocks. Both fixtures run on a manual clock, which a test has to advance
 * itself wherever the age of entries matters.
 */
#include "schedule/db_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/os/clock.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/test_item.h"
#include "tests/message/wire_bytes.h"
#include "tests/schedule/db_edits.h"

namespace {

// Accepts whatever data type it is given, so the merge, retry and size rules can be tried without
// the type checks that cTgDBItem adds.
class cTestDBItem : public cDBItem {
 public:
  using cDBItem::cDBItem;
  int16_t CheckType(const cItemData&) override { return 0; }
};

// What a test compares of a taken item: its type, its operation and its payload bytes. Key and
// time are left out, so an expectation can be written as a short literal.
struct Pending {
  uint8_t type;
  uint8_t oper;
  std::string payload;
  bool operator==(const Pending&) const = default;
};

struct DBItemFixture : testing::Test {
  // Members are built in the order of declaration and destroyed in reverse, so the captured log
  // and the manual clock are in place before the table exists and are still there when it goes.
  // Keep the table last.
  cCapturedLog log;
  cManualClock clock{1773072000};
  cScopedClock useClock{clock};
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cTestDBItem table{&task, "BASICITEM", 4};

  // Takes the pending entries oldest first, reporting each done.
  std::vector<Pending> Drain() {
    std::vector<Pending> done;
    cItemData item;
    // GetOldestItem only copies the entry; it is the result 0 given to SetExecStatus that removes
    // it and lets the next pass see the following one.
    while (table.GetOldestItem(&task, item) == 0) {
      done.push_back({item.data_type, item.oper_type,
                      std::string(reinterpret_cast<const char*>(item.GetData()), item.data_len)});
      // Without this break a refused report would leave the same entry oldest, and the loop would
      // not end.
      if (table.SetExecStatus(&task, item, 0) != 0) break;
    }
    return done;
  }
};

// Runs the cases one after another on the same table and key. Two edits merge only if their data
// types agree too, which is why a header and an engine edit of key 42 remain two items while two
// train edits become one or none.
TEST_F(DBItemFixture, MergeRules) {
  struct Add {
    uint8_t type;
    uint8_t oper;
    const char* payload;
  };
  struct Case {
    const char* what;
    // At most two adds are used per case, and their payloads differ, so the payload left pending
    // tells which edit it came from.
    std::vector<Add> adds;  // one key, one second apart
    std::vector<Pending> pending;
  };
  const Case cases[] = {
      {"insert then delete: neither reaches the database",
       {{DB_DATA_TRAIN, DB_OPER_INSERT, "ins"}, {DB_DATA_TRAIN, DB_OPER_DELETE, "del"}},
       {}},
      {"insert then update: an update",
       {{DB_DATA_TRAIN, DB_OPER_INSERT, "ins"}, {DB_DATA_TRAIN, DB_OPER_UPDATE, "upd"}},
       {{DB_DATA_TRAIN, DB_OPER_UPDATE, "upd"}}},
      {"partial block update after a full one stays full, with the new payload",
       {{DB_DATA_BLOCK, DB_OPER_UPDATE, "flags 1"}, {DB_DATA_BLOCK, DB_OPER_PARTIAL, "flags 0"}},
       {{DB_DATA_BLOCK, DB_OPER_UPDATE, "flags 0"}}},
      {"delete then insert: an insert",
       {{DB_DATA_TRAIN, DB_OPER_DELETE, "del"}, {DB_DATA_TRAIN, DB_OPER_INSERT, "ins"}},
       {{DB_DATA_TRAIN, DB_OPER_INSERT, "ins"}}},
      {"header then engines of one train: two items, oldest first",
       {{DB_DATA_TRAIN_INFO, DB_OPER_UPDATE, "info"}, {DB_DATA_ENGINE_INFO, DB_OPER_UPDATE, "engine"}},
       {{DB_DATA_TRAIN_INFO, DB_OPER_UPDATE, "info"}, {DB_DATA_ENGINE_INFO, DB_OPER_UPDATE, "engine"}}},
      {"a delete alone is queued",
       {{DB_DATA_TRAIN, DB_OPER_DELETE, "del"}},
       {{DB_DATA_TRAIN, DB_OPER_DELETE, "del"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Add& add : c.adds) {
      EXPECT_EQ(table.AddItem(&task, TestItem(add.type, 42, add.oper, add.payload)), 0);
      // Gives the entries different ages. With the clock standing still, the header and engine
      // items would carry the same second and "oldest first" would have nothing to go by.
      clock.AdvanceSeconds(1);
    }
    EXPECT_EQ(Drain(), c.pending);
    // An entry left behind here would merge with the first add of the next case, since the key is
    // the same.
    EXPECT_EQ(table.GetCount(), 0);
  }
}

// The table has room for four entries. Keys 1 to 4 fill it, key 5 needs a fifth entry and is
// refused with -1, while the update of key 3 finds its waiting insert and takes no new room, so
// the count stays 4.
TEST_F(DBItemFixture, FullTableStillMergesPendingKeys) {
  for (int32_t key = 1; key <= 4; ++key)
    ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, key, 0, "ins")), 0);
  EXPECT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 5, 0, "ins")), -1);
  EXPECT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 3, 2, "upd")), 0);
  EXPECT_EQ(table.GetCount(), 4);
}

// Covers an edit that arrives between taking an entry and reporting it done. The report belongs to
// the old payload, so it must not remove the newer one; otherwise that edit would be lost without
// reaching the database.
TEST_F(DBItemFixture, EntryMergedDuringItsExecutionIsExecutedAgain) {
  ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 7, DB_OPER_UPDATE, "old")), 0);
  cItemData taken;
  ASSERT_EQ(table.GetOldestItem(&task, taken), 0);
  // Makes the second edit later than the taken copy, the only thing besides the payload that
  // differs between the two.
  clock.AdvanceSeconds(1);
  ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 7, DB_OPER_UPDATE, "new")), 0);
  // The report is accepted with 0 although the entry stays pending with "new", which the drain
  // below then finds.
  EXPECT_EQ(table.SetExecStatus(&task, taken, 0), 0);
  EXPECT_EQ(Drain(), (std::vector<Pending>{{DB_DATA_TRAIN, DB_OPER_UPDATE, "new"}}));
}

// Follows one entry through its failures: it is still there before the first, second and third -1
// and gone after the third. Had the earlier result 8 been counted as a failure, the entry would
// already be missing when the third attempt looks at the count.
TEST_F(DBItemFixture, FailuresAreRetriedUpToTheTryCount) {
  ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 7, DB_OPER_UPDATE, "upd")), 0);
  cItemData taken;
  ASSERT_EQ(table.GetOldestItem(&task, taken), 0);
  // A result other than 0 and -1 keeps the entry without counting.
  EXPECT_EQ(table.SetExecStatus(&task, taken, 8), 0);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(table.GetCount(), 1) << attempt;
    // The same taken copy is reported again each time; it need not be fetched anew between
    // attempts as long as no newer edit has merged into the entry.
    EXPECT_EQ(table.SetExecStatus(&task, taken, -1), 0);
  }
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.SetExecStatus(&task, taken, -1), -1);  // gone
}

TEST_F(DBItemFixture, OperationsAndSizes) {
  // The valid operations are not one unbroken range: 4 is refused although 3 and 5 are accepted,
  // so a plain upper bound would not do.
  for (uint8_t oper : {0, 1, 2, 3, 5}) EXPECT_EQ(table.CheckOper(TestItem(0, 1, oper, "")), 0) << int(oper);
  for (uint8_t oper : {4, 6, 255}) EXPECT_EQ(table.CheckOper(TestItem(0, 1, oper, "")), -1) << int(oper);
  EXPECT_EQ(table.GetItemSize(), cDBItem::kDefaultLangLength);
  EXPECT_EQ(table.GetTryCount(), cDBItem::kDefaultTryCount);
  // A short DBLangLength still leaves room for the watcher's 512 bytes.
  cTestDBItem small(&task, "SMALL", 4, 100);
  // The item size is raised to 512 while the configured length stays 100, so the two getters
  // answer different questions: how much room an item has, and what was asked for.
  EXPECT_EQ(small.GetItemSize(), 512);
  EXPECT_EQ(small.GetLangLength(), 100);
}

// ------------------------------------------------------------ cTgDBItem

using namespace schedule_test;

// The payload an item must carry: the window, then the message with its head.
Bytes PayloadOf(const cPrivateScheduleDef& window, BaseMsg& msg) {
  // The window takes the first 8 bytes, two 32-bit values with the minimum first, so the message
  // begins at offset 8. Tests that cut payloads short depend on this.
  Bytes payload = WireBytes{}.u32(uint32_t(window.window_min)).u32(uint32_t(window.window_max));
  Archive ar(Archive::store, 256, 256, 10);
  EXPECT_TRUE((ar << msg).isSucceeded());
  // Only the bytes up to the archive's position belong to the message, so the copy ends there and
  // not at the size of the buffer.
  payload.insert(payload.end(), ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  return payload;
}
// Takes data_len bytes as they are, so comparing with the other overload also proves the length.
Bytes PayloadOf(const cItemData& item) { return Bytes(item.GetData(), item.GetData() + item.data_len); }

// Holds one train, 101, with three records and two engines, and one block, 7, for the edits to be
// built from. Tests may change them between edits, as the payload expected for an item is worked
// out from the same definition and message.
struct TgDBItemFixture : testing::Test {
  TgDBItemFixture() {
    makeEditTrain(train, 101, 3, 2);
    makeBlock(block, 7, 1000, 2000);
    // Two different values, so a payload with the ends of the window swapped would not match.
    block.window_min = 2026031101;
    block.window_max = 2026031102;
  }

  // The one pending item.
  cItemData Pending() {
    cItemData item;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetOldestItem(&task, item), 0);
    // The entry is still in the table after this; a caller that goes on adding has to report it
    // with SetExecStatus first, or a later edit of the same key merges with it.
    return item;
  }
  // A train add whose payload is exactly `size` bytes long, through the
  // length of its comment.
  void SizedAdd(MsgTrainAdd& msg, int32_t size) {
    // Measures the payload with an empty comment, then adds the missing bytes as one character
    // each. If the empty one came to 700 bytes, a target of 1024 would need 324 characters. The
    // target must not be below the empty size, since the difference becomes a string length.
    wholeTrainEdit(msg, train, 3);
    msg.info.note.clear();
    msg.info.setNote("");
    const int32_t base = int32_t(PayloadOf(train, msg).size());
    msg.info.note.clear();
    msg.info.setNote(std::string(size_t(size - base), 'c').c_str());
    // Guards the assumption that a character costs exactly one byte; a length field that grew with
    // the text would show here and not as a puzzling failure at the limit.
    ASSERT_EQ(PayloadOf(train, msg).size(), size_t(size));
  }

  // Before the definitions are built.
  const bool limits = (setTestLimits(), true);
  cCapturedLog log;
  cManualClock clock{1773072000};
  cScopedClock useClock{clock};
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cTgDBItem table{&task, "BASICITEM", 4};
  cTrainTextDef train;
  cBlockDef block;
};

// Sends each kind of edit through its own add operation twice: into the working table, where type,
// operation, key and payload are compared, and into a table without room, where the refusal must
// name the edit.
TEST_F(TgDBItemFixture, AddOperationsMakeTheirItems) {
  MsgTrainAdd add;
  MsgTrainDelete del;
  MsgTrainUpdate update;
  MsgTrainUpdateInfo info;
  MsgTrainUpdateEngine engines;
  MsgTrainUpdateRecord records;
  MsgSchdBlockAdd blockAdd;
  MsgSchdBlockDelete blockDelete;
  MsgSchdBlockUpdate blockUpdate;
  // The casts give the list one element type; three pointers to different message classes could
  // not be deduced as one list.
  for (MsgStampedTrain* m : {static_cast<MsgStampedTrain*>(&add), static_cast<MsgStampedTrain*>(&del),
                             static_cast<MsgStampedTrain*>(&update)})
    wholeTrainEdit(*m, train, 3);
  trainInfoEdit(info, train, 3);
  engineEdit(engines, train, 3);
  recordEdit(records, train, 3);
  for (MsgStampedBlock* m : {static_cast<MsgStampedBlock*>(&blockAdd), static_cast<MsgStampedBlock*>(&blockDelete),
                             static_cast<MsgStampedBlock*>(&blockUpdate)})
    blockEdit(*m, block, 3);

  struct Case {
    const char* label;
    uint8_t type;
    uint8_t oper;
    BaseMsg* msg;
    // The add operations differ in their parameters, so each case wraps its call in a function
    // that takes only the table. That also lets the same call run against both tables.
    std::function<int16_t(cTgDBItem&)> add;
  };
  cTaskInfo* t = &task;
  // For records and blocks the last flag picks the operation: nonzero, be it -1 or 1, gives 2, a
  // whole update, and 0 gives 3, a partial one. The label is the same for both, so the log does
  // not tell them apart.
  const Case cases[] = {
      {"insert train", 11, 0, &add, [&](cTgDBItem& i) { return i.AddInsertTrain(t, 101, add, train); }},
      {"delete train", 11, 1, &del, [&](cTgDBItem& i) { return i.AddDeleteTrain(t, 101, del, train); }},
      {"update train", 11, 2, &update, [&](cTgDBItem& i) { return i.AddUpdateTrain(t, 101, update, train); }},
      {"update traininfo", 12, 2, &info, [&](cTgDBItem& i) { return i.AddUpdateTrainInfo(t, 101, info, train); }},
      {"update engineinfo", 13, 2, &engines,
       [&](cTgDBItem& i) { return i.AddUpdateEngineInfo(t, 101, engines, train); }},
      {"update train record", 14, 2, &records,
       [&](cTgDBItem& i) { return i.AddUpdateTrainRecord(t, 101, records, -1, train); }},
      {"update train record", 14, 3, &records,
       [&](cTgDBItem& i) { return i.AddUpdateTrainRecord(t, 101, records, 0, train); }},
      {"insert", 0, 0, &blockAdd, [&](cTgDBItem& i) { return i.AddInsertBlock(t, 101, blockAdd, block); }},
      {"delete", 0, 1, &blockDelete, [&](cTgDBItem& i) { return i.AddDeleteBlock(t, 101, blockDelete, block); }},
      {"update", 0, 2, &blockUpdate, [&](cTgDBItem& i) { return i.AddUpdateBlock(t, 101, blockUpdate, 1, block); }},
      {"update", 0, 3, &blockUpdate, [&](cTgDBItem& i) { return i.AddUpdateBlock(t, 101, blockUpdate, 0, block); }},
  };
  // Room for no entries at all, so there is never a pending key to merge with and each add is
  // refused.
  cTgDBItem full(&task, "FULL", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.oper));
    ASSERT_EQ(c.add(table), 0);
    const cItemData item = Pending();
    EXPECT_EQ(item.data_type, c.type);
    EXPECT_EQ(item.oper_type, c.oper);
    EXPECT_EQ(item.key_count, 1);
    EXPECT_EQ(item.keys[0], 101);
    const cPrivateScheduleDef& window = c.type == 0 ? static_cast<const cPrivateScheduleDef&>(block) : train;
    EXPECT_EQ(PayloadOf(item), PayloadOf(window, *c.msg));
    // All cases use key 101, so the entry must go before the next one. If the insert were still
    // waiting, the delete that follows would cancel it and leave nothing to look at.
    EXPECT_EQ(table.SetExecStatus(&task, item, 0), 0);

    // The label names the edit in the line of a refused add.
    EXPECT_EQ(c.add(full), -1);
    EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:add " + std::string(c.label) + " into db item err t101");
  }
}

// Tries the limit from both sides: 1024 bytes are queued, 1025 are refused, and the log line names
// both the limit and the need.
TEST_F(TgDBItemFixture, PayloadsUpToDBLangLength) {
  MsgTrainAdd exact;
  SizedAdd(exact, 1024);
  EXPECT_EQ(table.AddInsertTrain(&task, 101, exact, train), 0);
  EXPECT_EQ(Pending().data_len, 1024);

  MsgTrainAdd over;
  SizedAdd(over, 1025);
  EXPECT_EQ(table.AddInsertTrain(&task, 102, over, train), -1);
  EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:fatal err convert insert train into dblang max len 1024 need 1025 t102");
  // The refused train 102 has left no trace; the one entry is still train 101.
  EXPECT_EQ(table.GetCount(), 1);

  // The two steps apart: a refused payload leaves no item to queue, a made
  // one is queued by the second.
  cItemData item;
  // Making an item and queueing it are separate steps. MakeMsgItem does the size check and fills
  // the item without touching the table, so the count changes only with QueueMsgItem.
  EXPECT_EQ(table.MakeMsgItem(&task, "insert train", DB_DATA_TRAIN, DB_OPER_INSERT, 102, train, over, item), -1);
  EXPECT_EQ(table.GetCount(), 1);
  ASSERT_EQ(table.MakeMsgItem(&task, "insert train", DB_DATA_TRAIN, DB_OPER_INSERT, 102, train, exact, item), 0);
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_EQ(PayloadOf(item), PayloadOf(train, exact));
  EXPECT_EQ(table.QueueMsgItem(&task, item, "insert train", 102), 0);
  EXPECT_EQ(table.GetCount(), 2);
}

// The largest train whose whole update the table holds, its records' four
// train numbers at their full nine characters and nothing else: its update
// is queued, one of a record more is refused.
TEST_F(TgDBItemFixture, TheLargestTrainUpdateItHolds) {
  const int32_t largest = table.GetLargestTrainUpdate();
  ASSERT_GT(largest, 0);
  // Must come before the train below is built, as its records are filled up to this number. The
  // fixture's own limits would not promise room for largest + 1.
  ScheduleLimits::Set(largest + 1, 1, 2048, 256);  // room for the train that does not fit
  for (int32_t records : {largest, largest + 1}) {
    SCOPED_TRACE(records);
    cTrainTextDef full;
    makeEditTrain(full, 101, records, 0);
    // Nine characters for the header's number, and empty comment and record texts, leave the
    // number of records as the only thing that changes the payload size.
    std::snprintf(full.info.train_id, sizeof full.info.train_id, "%s", "K12345678");
    full.SetComment("");
    for (int32_t i = 0; i < records; ++i) {
      full.SetRecordText(i, 0, "");
      TrainRecord& record = full.records[size_t(i)];
      // All four numbers are written with the size of arrive_train_id, so the fields have to stay
      // equally long.
      for (char* id : {record.arrive_train_id, record.orig_arrive_train_id, record.depart_train_id,
                       record.orig_depart_train_id})
        std::snprintf(id, sizeof record.arrive_train_id, "%s", "T12345678");
    }
    auto update = std::make_unique<MsgTrainUpdate>();
    wholeTrainEdit(*update, full, 3);
    const size_t payload = PayloadOf(full, *update).size();
    // The size worked out from the record count alone must equal the size of a really serialized
    // update. If a field is added to the message and not to that calculation, this line fails for
    // both record counts.
    EXPECT_EQ(cTgDBItem::TrainUpdatePayload(records), int64_t(payload));
    const int16_t added = table.AddUpdateTrain(&task, 101, *update, full);
    if (records == largest) {
      EXPECT_EQ(added, 0);
      EXPECT_LE(payload, 1024u);
    } else {
      EXPECT_EQ(added, -1);
      EXPECT_EQ(log.Texts().back(),
                "[BASIC_SCHD]:fatal err convert update train into dblang max len 1024 need " + std::to_string(payload) +
                    " t101");
    }
  }
  // The limits belong to the process and not to this fixture, so they are put back for whatever
  // runs next.
  setTestLimits();
}

// A DBLangLength above what the 16-bit data length carries: the table is
// the first of its process, in a child of its own.
TEST(TgDBItem, PayloadsBeyondSixteenBitsAreRefused) {
  // In this style the child starts the test program afresh and runs up to the death test, so no
  // table or limit of earlier tests in this process is carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child and reports through its exit code: 1 if the table did not take the length
  // 70000, 2 if the payload missed its target, 3 if the add was not refused or left an entry, 0 if
  // all went as expected.
  auto run = [] {
    ScheduleLimits::Set(64, 1, 2048, 256);
    cTaskInfo task("BASIC_SCHD", 0, 60);
    cTgDBItem table(&task, "BASICITEM", 4, 70000);
    if (table.GetState() != 0 || table.GetItemSize() != 70000) exit(1);
    cTrainTextDef train;
    makeEditTrain(train, 7, 64, 1);
    // 64 records with 3 texts of 200 characters make 38400 bytes, so the comment only has to fill
    // the rest.
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 3; ++j) train.SetRecordText(i, j, std::string(200, 'x').c_str());
    MsgTrainAdd add;
    wholeTrainEdit(add, train, 3);
    // A comment that brings the payload to 65536 bytes.
    add.info.note.clear();
    add.info.setNote("");
    const int32_t base = int32_t(PayloadOf(train, add).size());
    add.info.note.clear();
    // 65536 is one more than a 16-bit length can hold and would wrap to 0. The table's own limit
    // of 70000 would let it pass, so the refusal has to come from the width of data_len.
    add.info.setNote(std::string(size_t(65536 - base), 'c').c_str());
    if (PayloadOf(train, add).size() != 65536) exit(2);
    exit(table.AddInsertTrain(&task, 7, add, train) == -1 && table.GetCount() == 0 ? 0 : 3);
  };
  // The pattern is matched against what the child writes to stderr, which is why no captured log
  // is set up in it.
  EXPECT_EXIT(run(), testing::ExitedWithCode(0),
              "fatal err convert insert train into dblang max len 65535 need 65536 t7");
}

// Repeats the main merge rules with real messages, to show that the add operations hand type,
// operation and key on in a way that lets edits meet in the table.
TEST_F(TgDBItemFixture, EditsMergeThroughTheAddOperations) {
  MsgTrainAdd add;
  MsgTrainDelete del;
  MsgTrainUpdate update;
  wholeTrainEdit(add, train, 3);
  wholeTrainEdit(del, train, 3);
  wholeTrainEdit(update, train, 3);

  EXPECT_EQ(table.AddInsertTrain(&task, 101, add, train), 0);
  EXPECT_EQ(table.AddDeleteTrain(&task, 101, del, train), 0);
  // The insert had not reached the database, so its delete has nothing to remove there and both
  // disappear.
  EXPECT_EQ(table.GetCount(), 0);

  EXPECT_EQ(table.AddInsertTrain(&task, 101, add, train), 0);
  EXPECT_EQ(table.AddUpdateTrain(&task, 101, update, train), 0);
  cItemData item = Pending();
  EXPECT_EQ(item.oper_type, DB_OPER_UPDATE);
  EXPECT_EQ(PayloadOf(item), PayloadOf(train, update));
  // Empties the table, because the next use of Pending() expects exactly one entry.
  table.SetExecStatus(&task, item, 0);

  MsgSchdBlockUpdate first;
  MsgSchdBlockUpdate second;
  blockEdit(first, block, 3);
  // Changes the block between the two edits, so that the payloads differ and the later comparison
  // shows which of them survived.
  block.start_time = 1500;
  blockEdit(second, block, 3);
  EXPECT_EQ(table.AddUpdateBlock(&task, 7, first, 1, block), 0);
  EXPECT_EQ(table.AddUpdateBlock(&task, 7, second, 0, block), 0);
  item = Pending();
  // The whole update came first and the partial one second. The result keeps the whole operation,
  // which covers more, and carries the second payload, which is newer.
  EXPECT_EQ(item.oper_type, DB_OPER_UPDATE);
  EXPECT_EQ(PayloadOf(item), PayloadOf(block, second));
  table.SetExecStatus(&task, item, 0);

  MsgTrainUpdateInfo info;
  MsgTrainUpdateEngine engines;
  trainInfoEdit(info, train, 3);
  engineEdit(engines, train, 3);
  EXPECT_EQ(table.AddUpdateTrainInfo(&task, 101, info, train), 0);
  // Separates the two items by a second, so the header is surely the older one in the loop below.
  clock.AdvanceSeconds(1);
  EXPECT_EQ(table.AddUpdateEngineInfo(&task, 101, engines, train), 0);
  ASSERT_EQ(table.GetCount(), 2);
  for (uint8_t type : {DB_DATA_TRAIN_INFO, DB_DATA_ENGINE_INFO}) {
    ASSERT_EQ(table.GetOldestItem(&task, item), 0);
    EXPECT_EQ(item.data_type, type);
    table.SetExecStatus(&task, item, 0);
  }

  // A full table takes no new key, and still merges a pending one.
  for (int32_t key = 1; key <= 4; ++key) ASSERT_EQ(table.AddInsertTrain(&task, key, add, train), 0);
  EXPECT_EQ(table.AddInsertTrain(&task, 5, add, train), -1);
  EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:add insert train into db item err t5");
  // Train 3 is among the four waiting inserts, so its update merges where train 5 was refused.
  EXPECT_EQ(table.AddUpdateTrain(&task, 3, update, train), 0);
  EXPECT_EQ(table.GetCount(), 4);
}

// Fixes which operations go with which data type, then how an item as a whole is judged. The
// answers of these checks follow two conventions: 0 for yes and -1 for no in CheckType,
// IsTrainItem and IsBlockItem, but the key itself, or 0 for a bad item, in CheckItem.
TEST_F(TgDBItemFixture, TypesAndKeys) {
  struct Case {
    uint8_t type;
    uint8_t oper;
    int16_t check;
  };
  // A block takes each operation tried here, a whole train takes 0, 1 and 2, a header or engine
  // item only the update, 2, and a record item 2 and 3.
  const Case cases[] = {
      {0, 0, 0},   {0, 1, 0},   {0, 2, 0},   {0, 3, 0},   {0, 5, 0},   {11, 0, 0},  {11, 1, 0}, {11, 2, 0},
      {11, 3, -1}, {11, 5, -1}, {12, 0, -1}, {12, 1, -1}, {12, 2, 0},  {12, 3, -1}, {13, 2, 0}, {13, 3, -1},
      {14, 0, -1}, {14, 2, 0},  {14, 3, 0},  {15, 2, -1}, {15, 3, -1}, {7, 2, -1},  {1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.oper));
    EXPECT_EQ(table.CheckType(TestItem(c.type, 1, c.oper)), c.check);
  }
  EXPECT_EQ(cTgDBItem::IsTrainItem(TestItem(11, 1, 0)), 0);
  // Type 15 counts as a train item by its number although CheckType above accepts neither 2 nor 3
  // for it; being in the range does not make an item valid.
  EXPECT_EQ(cTgDBItem::IsTrainItem(TestItem(15, 1, 0)), 0);
  EXPECT_EQ(cTgDBItem::IsTrainItem(TestItem(16, 1, 0)), -1);
  EXPECT_EQ(cTgDBItem::IsTrainItem(TestItem(0, 1, 0)), -1);
  EXPECT_EQ(cTgDBItem::IsBlockItem(TestItem(0, 1, 0)), 0);
  EXPECT_EQ(cTgDBItem::IsBlockItem(TestItem(11, 1, 0)), -1);

  // A good item yields its key, here 42. As 0 stands for failure, key 0 cannot be told from a bad
  // item by the result alone.
  EXPECT_EQ(table.CheckItem(&task, TestItem(11, 42, 2)), 42);
  EXPECT_EQ(table.CheckItem(&task, TestItem(12, 42, 0)), 0);
  EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:convert db item fatal err datatype 12 opertype 0 t42");
  EXPECT_EQ(table.CheckItem(&task, TestItem(11, 42, 4)), 0);
  EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:convert db item fatal err datatype 11 opertype 4 t42");
  cItemData twoKeys = TestItem(11, 42, 2);
  twoKeys.key_count = 2;
  EXPECT_EQ(table.CheckItem(&task, twoKeys), 0);
  EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:convert lang fatal err keycount 2 t42");
}

// Turns messages into items and back, and compares the outcome with the train they were made from.
// Whole-train messages must restore everything; header, engine and record messages are compared
// only in the part they carry.
TEST_F(TgDBItemFixture, ItemsBackToTrains) {
  // Taken before the first conversion and compared at the end, so any line logged on the way, even
  // with a result of 0, fails the test.
  const size_t lines = log.Texts().size();
  MsgTrainAdd add;
  MsgTrainDelete del;
  MsgTrainUpdate update;
  wholeTrainEdit(add, train, 3);
  // Each edit has its own connection id, from 3 up to 8 in this test, so an id left over from the
  // previous conversion would be noticed.
  wholeTrainEdit(del, train, 4);
  wholeTrainEdit(update, train, 5);
  for (MsgStampedTrain* msg : {static_cast<MsgStampedTrain*>(&add), static_cast<MsgStampedTrain*>(&del),
                               static_cast<MsgStampedTrain*>(&update)}) {
    SCOPED_TRACE(msg->getTypeIDVirtual());
    cItemData item;
    const uint8_t oper = msg == &add ? DB_OPER_INSERT : msg == &del ? DB_OPER_DELETE : DB_OPER_UPDATE;
    ASSERT_EQ(table.MakeMsgItem(&task, "t", DB_DATA_TRAIN, oper, 101, train, *msg, item), 0);
    cTrainTextDef back;
    uint8_t conid = 0;
    ASSERT_EQ(table.ItemToTrain(&task, conid, back, item), 0);
    EXPECT_TRUE(back.IsEqual(train));
    EXPECT_STREQ(back.GetComment(), "comment of 101");
    EXPECT_STREQ(back.GetRecordText(2, 0), "text 101/2");
    EXPECT_EQ(conid, msg->stamp.conid);
    EXPECT_EQ(back.window_min, train.window_min);
    EXPECT_EQ(back.window_max, train.window_max);
  }

  cItemData item;
  cTrainTextDef back;
  uint8_t conid = 0;
  MsgTrainUpdateInfo info;
  trainInfoEdit(info, train, 6);
  ASSERT_EQ(table.MakeMsgItem(&task, "t", DB_DATA_TRAIN_INFO, DB_OPER_UPDATE, 101, train, info, item), 0);
  ASSERT_EQ(table.ItemToTrain(&task, conid, back, item), 0);
  EXPECT_TRUE(train_info_equal(back.info, train.info));
  EXPECT_STREQ(back.GetComment(), "comment of 101");
  EXPECT_EQ(back.train_index, 101);
  EXPECT_EQ(conid, 6);

  // Clears what the previous conversion filled in, so the comparisons that follow cannot succeed
  // on old values.
  back.Init();
  MsgTrainUpdateEngine engines;
  engineEdit(engines, train, 7);
  ASSERT_EQ(table.MakeMsgItem(&task, "t", DB_DATA_ENGINE_INFO, DB_OPER_UPDATE, 101, train, engines, item), 0);
  ASSERT_EQ(table.ItemToTrain(&task, conid, back, item), 0);
  ASSERT_EQ(back.engine_count, 2);
  EXPECT_TRUE(engine_record_equal(back.engines[1], train.engines[1]));
  EXPECT_EQ(conid, 7);
  EXPECT_EQ(back.window_max, train.window_max);

  back.Init();
  MsgTrainUpdateRecord records;
  recordEdit(records, train, 8);
  ASSERT_EQ(table.MakeMsgItem(&task, "t", DB_DATA_TRAIN_RECORD, DB_OPER_PARTIAL, 101, train, records, item), 0);
  ASSERT_EQ(table.ItemToTrain(&task, conid, back, item), 0);
  ASSERT_EQ(back.record_count, 3);
  EXPECT_TRUE(train_record_equal(back.records[2], train.records[2]));
  EXPECT_STREQ(back.GetRecordText(1, 0), "text 101/1");
  EXPECT_EQ(back.orig_index[2], 2);
  EXPECT_EQ(conid, 8);
  EXPECT_EQ(log.Texts().size(), lines);
}

// Goes through train items that must fail, each with the exact line it logs. The one exception is
// train 0, which fails without a line.
TEST_F(TgDBItemFixture, TrainItemsThatDoNotConvert) {
  MsgTrainAdd add;
  wholeTrainEdit(add, train, 3);
  MsgTrainUpdateEngine three;
  engineEdit(three, train, 3, 3);  // the limit is 2
  MsgSchdBlockAdd blockAdd;
  blockEdit(blockAdd, block, 3);
  cItemData item;
  cTrainTextDef back;
  uint8_t conid = 0;

  const size_t lines = log.Texts().size();
  ASSERT_EQ(table.MakeMsgItem(&task, "t", DB_DATA_TRAIN, DB_OPER_INSERT, 0, train, add, item), 0);
  EXPECT_EQ(table.ItemToTrain(&task, conid, back, item), -1);
  EXPECT_EQ(log.Texts().size(), lines);  // train 0 is no train, and no fault

  struct Case {
    const char* what;
    uint8_t type;
    BaseMsg* msg;
    int32_t cut;  // bytes taken off the payload's end
    std::string line;
  };
  const Case cases[] = {
      {"another message", DB_DATA_TRAIN, &blockAdd, 0, "convert lang into train recv unknown message 433"},
      {"a damaged payload", DB_DATA_TRAIN, &add, 5, "convert lang into train msg serialize fatal err msgid 425 t101"},
      {"a payload without its message", DB_DATA_TRAIN, &add, -1, "convert lang into train recv unknown message 0"},
      {"more engines than a train holds", DB_DATA_ENGINE_INFO, &three, 0,
       "convert lang into engineinfo msg t101 err count 3 overflow 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // MakeMsgItem does not compare the message with the data type, which is what allows a block
    // message to be put into a train item here.
    ASSERT_EQ(table.MakeMsgItem(&task, "t", c.type, DB_OPER_UPDATE, 101, train, *c.msg, item), 0);
    // A negative cut leaves 6 bytes, which end inside the 8-byte window, so there is no message to
    // read and the id is reported as 0. A cut of 5 keeps the window and the message's head, so id
    // 425 is known but the body is incomplete.
    item.data_len = uint16_t(c.cut < 0 ? 6 : item.data_len - c.cut);
    back.Init();
    EXPECT_EQ(table.ItemToTrain(&task, conid, back, item), -1);
    EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:" + c.line);
  }
}

// The counterpart for blocks: three messages are restored to the same block, then four bad items
// are refused with their log lines.
TEST_F(TgDBItemFixture, ItemsBackToBlocks) {
  MsgSchdBlockAdd add;
  MsgSchdBlockUpdate update;
  MsgSchdBlockDelete del;
  std::snprintf(block.text3, sizeof block.text3, "a long note");
  blockEdit(add, block, 3);
  blockEdit(update, block, 4);
  blockEdit(del, block, 5);
  for (MsgStampedBlock* msg : {static_cast<MsgStampedBlock*>(&add), static_cast<MsgStampedBlock*>(&update),
                               static_cast<MsgStampedBlock*>(&del)}) {
    SCOPED_TRACE(msg->getTypeIDVirtual());
    cItemData item;
    // All three messages are queued as an update, even the add and the delete; the block is
    // restored from the message whichever operation the item names.
    ASSERT_EQ(table.MakeMsgItem(&task, "b", DB_DATA_BLOCK, DB_OPER_UPDATE, 7, block, *msg, item), 0);
    cBlockDef back;
    uint8_t conid = 0;
    ASSERT_EQ(table.ItemToBlock(&task, conid, back, item), 0);
    EXPECT_TRUE(back.IsEqual(block));
    EXPECT_EQ(back.GetBlockIndex(), 7);
    EXPECT_EQ(conid, msg->stamp.conid);
    EXPECT_EQ(back.window_min, block.window_min);
  }

  MsgTrainAdd train_add;
  wholeTrainEdit(train_add, train, 3);
  cItemData item;
  cBlockDef back;
  uint8_t conid = 0;
  struct Case {
    const char* what;
    uint8_t oper;
    uint8_t keys;
    BaseMsg* msg;
    int32_t cut;
    std::string line;
  };
  const Case cases[] = {
      {"an operation no block has", 4, 1, &add, 0, "convert lang into block fatal err 0 err bk7"},
      {"two keys", 0, 2, &add, 0, "convert lang into block fatal err keycount 2 bk7"},
      {"another message", 0, 1, &train_add, 0, "convert lang into block recv unknown message 425"},
      {"a damaged payload", 0, 1, &add, 3, "convert lang into block msg serialize fatal err bk7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(table.MakeMsgItem(&task, "b", DB_DATA_BLOCK, c.oper, 7, block, *c.msg, item), 0);
    // Key count and length are altered only after the item was made, since MakeMsgItem itself
    // produces a consistent one. The operation can be wrong from the start, as it is not checked
    // there.
    item.key_count = c.keys;
    item.data_len = uint16_t(item.data_len - c.cut);
    EXPECT_EQ(table.ItemToBlock(&task, conid, back, item), -1);
    EXPECT_EQ(log.Texts().back(), "[BASIC_SCHD]:" + c.line);
  }
}

}  // namespace
