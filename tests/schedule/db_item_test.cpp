#include "schedule/db_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "framework/task.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/test_item.h"

namespace {

class cTestDBItem : public cDBItem {
 public:
  using cDBItem::cDBItem;
  int16_t CheckType(const cItemData&) override { return 0; }
};

struct Pending {
  uint8_t type;
  uint8_t oper;
  std::string payload;
  bool operator==(const Pending&) const = default;
};

struct DBItemFixture : testing::Test {
  cCapturedLog log;
  cManualClock clock{1773072000};
  cScopedClock useClock{clock};
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cTestDBItem table{&task, "BASICITEM", 4};

  // Takes the pending entries oldest first, reporting each done.
  std::vector<Pending> Drain() {
    std::vector<Pending> done;
    cItemData item;
    while (table.GetOldestItem(&task, item) == 0) {
      done.push_back({item.data_type, item.oper_type,
                      std::string(reinterpret_cast<const char*>(item.GetData()), item.data_len)});
      if (table.SetExecStatus(&task, item, 0) != 0) break;
    }
    return done;
  }
};

TEST_F(DBItemFixture, MergeRules) {
  struct Add {
    uint8_t type;
    uint8_t oper;
    const char* payload;
  };
  struct Case {
    const char* what;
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
      clock.AdvanceSeconds(1);
    }
    EXPECT_EQ(Drain(), c.pending);
    EXPECT_EQ(table.GetCount(), 0);
  }
}

TEST_F(DBItemFixture, FullTableStillMergesPendingKeys) {
  for (int32_t key = 1; key <= 4; ++key)
    ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, key, 0, "ins")), 0);
  EXPECT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 5, 0, "ins")), -1);
  EXPECT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 3, 2, "upd")), 0);
  EXPECT_EQ(table.GetCount(), 4);
}

TEST_F(DBItemFixture, EntryMergedDuringItsExecutionIsExecutedAgain) {
  ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 7, DB_OPER_UPDATE, "old")), 0);
  cItemData taken;
  ASSERT_EQ(table.GetOldestItem(&task, taken), 0);
  clock.AdvanceSeconds(1);
  ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 7, DB_OPER_UPDATE, "new")), 0);
  EXPECT_EQ(table.SetExecStatus(&task, taken, 0), 0);
  EXPECT_EQ(Drain(), (std::vector<Pending>{{DB_DATA_TRAIN, DB_OPER_UPDATE, "new"}}));
}

TEST_F(DBItemFixture, FailuresAreRetriedUpToTheTryCount) {
  ASSERT_EQ(table.AddItem(&task, TestItem(DB_DATA_TRAIN, 7, DB_OPER_UPDATE, "upd")), 0);
  cItemData taken;
  ASSERT_EQ(table.GetOldestItem(&task, taken), 0);
  // A result other than 0 and -1 keeps the entry without counting.
  EXPECT_EQ(table.SetExecStatus(&task, taken, 8), 0);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(table.GetCount(), 1) << attempt;
    EXPECT_EQ(table.SetExecStatus(&task, taken, -1), 0);
  }
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.SetExecStatus(&task, taken, -1), -1);  // gone
}

TEST_F(DBItemFixture, OperationsAndSizes) {
  for (uint8_t oper : {0, 1, 2, 3, 5}) EXPECT_EQ(table.CheckOper(TestItem(0, 1, oper, "")), 0) << int(oper);
  for (uint8_t oper : {4, 6, 255}) EXPECT_EQ(table.CheckOper(TestItem(0, 1, oper, "")), -1) << int(oper);
  EXPECT_EQ(table.GetItemSize(), cDBItem::kDefaultLangLength);
  EXPECT_EQ(table.GetTryCount(), cDBItem::kDefaultTryCount);
  // A short DBLangLength still leaves room for the watcher's 512 bytes.
  cTestDBItem small(&task, "SMALL", 4, 100);
  EXPECT_EQ(small.GetItemSize(), 512);
  EXPECT_EQ(small.GetLangLength(), 100);
}

}  // namespace
