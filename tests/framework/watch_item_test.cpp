/*
 * Tests a table of pending queries, each stored as an item whose keys come from the peer's address
 * and port. The queries are added through AddRequest, read back with GetOldestItem and removed by
 * reporting their status.
 */
#include "framework/link/watch_item.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/task/task.h"

namespace {

std::string DataText(const cItemData& item) {
  return std::string(reinterpret_cast<const char*>(item.GetData()), item.data_len);
}

TEST(WatchItem, QueriesAreKeyedByTheirPeer) {
  cTaskInfo task("Comm00", 0, 60);
  cWatchItem table(&task);
  ASSERT_EQ(table.GetState(), 0);
  ASSERT_EQ(table.AddRequest(&task, 0, 0, "127.0.0.1", 4000, "QUEUE"), 0);
  cItemData item;
  ASSERT_EQ(table.GetOldestItem(&task, item), 0);
  EXPECT_EQ(item.data_type, 0);
  EXPECT_EQ(item.oper_type, 0);
  ASSERT_EQ(item.key_count, 6);
  // After a leading 0 come the four parts of the address, one per key, and then the port.
  const int32_t key[] = {0, 127, 0, 0, 1, 4000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(item.keys[i], key[i]) << i;
  EXPECT_EQ(DataText(item), std::string("QUEUE", 6));  // with its zero

  // A newer query of the same peer and port replaces it; a long one is cut.
  ASSERT_EQ(table.AddRequest(&task, 0, 0, "127.0.0.1", 4000, std::string(600, 'm').c_str()), 0);
  EXPECT_EQ(table.GetCount(), 1);
  ASSERT_EQ(table.GetOldestItem(&task, item), 0);
  // 600 characters are cut to 511, so that the closing zero still fits into 512 bytes.
  EXPECT_EQ(DataText(item), std::string(511, 'm') + '\0');
  ASSERT_EQ(table.AddRequest(&task, 0, 0, "127.0.0.1", 4001, nullptr), 0);
  EXPECT_EQ(table.GetCount(), 2);

  // An answered query goes.
  EXPECT_EQ(table.SetExecStatus(&task, item, 0), 0);
  EXPECT_EQ(table.GetCount(), 1);
}

TEST(WatchItem, OnlyDottedAddressesAreTaken) {
  cTaskInfo task("Comm00", 0, 60);
  cWatchItem table(&task);
  // In turn: a name, three parts, a part above 255, five parts, an empty part, a trailing space,
  // no text, and a part of four digits.
  for (const char* address : {"localhost", "1.2.3", "256.1.1.1", "1.2.3.4.5", "1..2.3", "1.2.3.4 ", "", "1.2.3.0004"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(table.AddRequest(&task, 0, 0, address, 4000, "q"), -1);
  }
  EXPECT_EQ(table.AddRequest(&task, 0, 0, nullptr, 4000, "q"), -1);
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.AddRequest(&task, 0, 7, "255.0.10.1", 1, "q"), 0);
}

}  // namespace
