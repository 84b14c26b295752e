/*
 * Tests the fixed-capacity table of entities and their active, inactive or unknown states. Its
 * yes/no calls answer 0 for yes and -1 for no. Times are passed in as plain seconds, so the probe
 * schedule is checked without waiting, and the calls within a test build on each other's state.
 */
#include "framework/link/detect_entity_list.h"

#include <gtest/gtest.h>

namespace {

TEST(DetectEntityList, AddAndStates) {
  cDetectEntityList table(3);
  ASSERT_EQ(table.IsCreated(), 0);
  EXPECT_EQ(table.IsChanged(), -1);
  EXPECT_EQ(table.Add(2001), 0);
  EXPECT_EQ(table.IsChanged(), 0);
  EXPECT_EQ(table.ClearChanged(), -1);
  EXPECT_EQ(table.Add(2002), 0);
  EXPECT_EQ(table.SetActive(2001), 0);
  EXPECT_EQ(table.Add(2001), 1);  // present: its state stays
  EXPECT_EQ(table.GetState(2001), cDetectEntityList::kActive);
  EXPECT_EQ(table.Add(2003), 0);
  EXPECT_EQ(table.Add(2004), -1);  // full
  EXPECT_EQ(table.GetCount(), 3);
  EXPECT_EQ(table.GetCapacity(), 3);

  struct Case {
    int32_t entity;
    int16_t state, isActive, isNotActive, contains;
  };
  // Leaves one entry in each state: 2003 was added and never set, so it is still unknown.
  EXPECT_EQ(table.SetInactive(2002), 0);
  const Case cases[] = {
      {2001, 2, 0, -1, 0},   // active
      {2002, 1, -1, 0, 0},   // inactive
      {2003, 3, -1, 0, 0},   // unknown
      {9999, -1, -1, -1, -1},  // not in the table: like an active one for IsNotActive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    EXPECT_EQ(table.GetState(c.entity), c.state);
    EXPECT_EQ(table.IsActive(c.entity), c.isActive);
    EXPECT_EQ(table.IsNotActive(c.entity), c.isNotActive);
    EXPECT_EQ(table.Contains(c.entity), c.contains);
  }
  EXPECT_EQ(table.SetActive(9999), -1);
  EXPECT_EQ(table.SetInactive(9999), -1);
  EXPECT_EQ(table.GetCount(), 3);
}

TEST(DetectEntityList, UnknownEntitiesAreDueEvery301Seconds) {
  cDetectEntityList table(4);
  table.Add(2001);
  table.Add(2002);
  table.SetActive(2002);
  // Handing out an entity also records the given time as its last probe, so 400 and 401 below are
  // measured from this 100.
  EXPECT_EQ(table.GetDueEntity(0, 100), 2001);  // never asked: at once
  EXPECT_EQ(table.GetDueEntity(1, 100), 0);     // active
  EXPECT_EQ(table.GetDueEntity(0, 400), 0);     // 300 s later
  EXPECT_EQ(table.GetDueEntity(0, 401), 2001);  // 301 s later
  EXPECT_EQ(table.GetDueEntity(2, 5000), 0);    // beyond the count
  EXPECT_EQ(table.GetDueEntity(-1, 5000), 0);

  // A broken link makes every entry unknown and keeps the probe times.
  table.SetInactive(2001);
  // Entity 0 addresses the whole table: 2001 was inactive and 2002 active, and both become
  // unknown.
  EXPECT_EQ(table.SetInactive(0), 0);
  EXPECT_EQ(table.GetState(2001), cDetectEntityList::kUnknown);
  EXPECT_EQ(table.GetState(2002), cDetectEntityList::kUnknown);
  // The last probe was at 401: 701 is 300 s later, 702 is 301.
  EXPECT_EQ(table.GetDueEntity(0, 701), 0);
  EXPECT_EQ(table.GetDueEntity(0, 702), 2001);
  EXPECT_EQ(table.GetDueEntity(1, 702), 2002);
}

TEST(DetectEntityList, Capacities) {
  cDetectEntityList none(0);
  EXPECT_EQ(none.IsCreated(), 0);
  EXPECT_EQ(none.Add(2001), -1);
  cDetectEntityList negative(-1);
  EXPECT_EQ(negative.IsCreated(), -1);
  EXPECT_EQ(negative.Add(2001), -1);
  EXPECT_EQ(negative.GetState(2001), -1);
  // Succeeds even with no entries, unlike an absent entity's number, which gives -1.
  EXPECT_EQ(negative.SetInactive(0), 0);
  // The count is not 16 bits wide.
  cDetectEntityList large(40000);
  for (int32_t i = 0; i < 40000; ++i) ASSERT_EQ(large.Add(100000 + i), 0);
  EXPECT_EQ(large.GetCount(), 40000);
  EXPECT_EQ(large.Add(1), -1);
  EXPECT_EQ(large.GetState(139999), cDetectEntityList::kUnknown);
  // A never-asked entry is due even at time 0, where no interval can have passed.
  EXPECT_EQ(large.GetDueEntity(39999, 0), 139999);
}

}  // namespace
