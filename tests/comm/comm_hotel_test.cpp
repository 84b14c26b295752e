#include <gtest/gtest.h>

#include <vector>

#include "comm/comm_hotel.h"

namespace COMM_IMPL {
namespace {

PACKET_HEAD_STRUCT Head(uint32_t msgId, uint16_t length = 20, int32_t source = 1001, uint8_t sequence = 3) {
  PACKET_HEAD_STRUCT h;
  h.msg_id = msgId;
  h.data_len = length;
  h.source_entity = source;
  h.sequence = sequence;
  h.dest_entity = 2002;
  h.send_time = 100;
  h.flags = HEAD_FLAG_NO_DUPLICATE;
  return h;
}

// A hotel of the given capacity in an area of its own.
struct Hotel {
  explicit Hotel(int capacity)
      : area(size_t(CCommHotel::kHeaderSize + CCommHotel::kEntrySize * capacity) / 4 + 1) {
    hotel.Attach(area.data(), CCommHotel::kHeaderSize + CCommHotel::kEntrySize * capacity);
  }
  std::vector<uint32_t> area;  // 4-byte aligned
  CCommHotel hotel;
};

TEST(CommHotel, SameMessageTwice) {
  Hotel h(10);
  EXPECT_EQ(h.hotel.GetCapacity(), 10);
  EXPECT_EQ(h.hotel.CheckAndAdd(Head(1), 100), 1);
  EXPECT_EQ(h.hotel.CheckAndAdd(Head(1), 101), 0);

  // What names the message, and what does not.
  PACKET_HEAD_STRUCT other = Head(1);
  other.dest_entity = 9;
  other.send_time = 555;
  other.send_time_ms = 7;
  other.flags = 0;
  EXPECT_EQ(h.hotel.CheckAndAdd(other, 102), 0);
  for (const PACKET_HEAD_STRUCT& differs : {Head(2), Head(1, 21), Head(1, 20, 1002), Head(1, 20, 1001, 4)})
    EXPECT_EQ(h.hotel.CheckAndAdd(differs, 103), 1);
  uint32_t oldest, newest;
  EXPECT_EQ(h.hotel.GetTimeRange(&oldest, &newest), 5);
  EXPECT_EQ(oldest, 100u);
  EXPECT_EQ(newest, 103u);
}

TEST(CommHotel, FullHotelReplacesItsOldestEntry) {
  struct Case {
    uint32_t first, second, now;
    int result;
    int kept;  // the first head's entry: still a duplicate afterwards?
  } cases[] = {
      {100, 101, 102, 1, 0},
      {100, 101, 101, 1, 0},  // 100 < 101: still the oldest
      {102, 102, 102, -1, 1}, // nothing older than now: full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    Hotel h(2);
    ASSERT_EQ(h.hotel.CheckAndAdd(Head(1), c.first), 1);
    ASSERT_EQ(h.hotel.CheckAndAdd(Head(2), c.second), 1);
    EXPECT_EQ(h.hotel.CheckAndAdd(Head(3), c.now), c.result);
    EXPECT_EQ(h.hotel.CheckAndAdd(Head(2), c.now), 0);
    EXPECT_EQ(h.hotel.CheckAndAdd(Head(1), c.now) == 0, c.kept == 1);
  }
}

TEST(CommHotel, ExpiredEntriesMatchNothing) {
  Hotel h(4);
  h.hotel.SetExpiry(20);
  ASSERT_EQ(h.hotel.CheckAndAdd(Head(1), 100), 1);
  EXPECT_EQ(h.hotel.CheckAndAdd(Head(1), 120), 0);  // 20 s: not older than the expiry
  // 21 s later a new packet that happens to agree in id, length, source and
  // sequence is a new message, stored anew.
  EXPECT_EQ(h.hotel.CheckAndAdd(Head(1), 121), 1);
  EXPECT_EQ(h.hotel.CheckAndAdd(Head(1), 122), 0);
  uint32_t oldest, newest;
  EXPECT_EQ(h.hotel.GetTimeRange(&oldest, &newest), 1);
  EXPECT_EQ(oldest, 121u);

  // A walk for another head frees what has expired on its way.
  ASSERT_EQ(h.hotel.CheckAndAdd(Head(2), 130), 1);
  ASSERT_EQ(h.hotel.CheckAndAdd(Head(3), 160), 1);
  EXPECT_EQ(h.hotel.GetTimeRange(&oldest, &newest), 1);
  EXPECT_EQ(oldest, 160u);
}

TEST(CommHotel, HighestIndexFollowsTheEntriesInUse) {
  Hotel h(5);
  EXPECT_EQ(h.hotel.GetHighestIndex(), -1);
  for (uint32_t id = 1; id <= 3; ++id) h.hotel.CheckAndAdd(Head(id), 100 + id);
  EXPECT_EQ(h.hotel.GetHighestIndex(), 2);
  h.hotel.ExpireEntries(110, 7);  // frees the entries of 101 and 102
  EXPECT_EQ(h.hotel.GetHighestIndex(), 2);
  h.hotel.ExpireEntries(200, 0);  // the expiry, 120 s: the one of 103 stays
  EXPECT_EQ(h.hotel.GetHighestIndex(), 2);
  h.hotel.ExpireEntries(224, 0);
  EXPECT_EQ(h.hotel.GetHighestIndex(), -1);
  uint32_t oldest = 9, newest = 9;
  EXPECT_EQ(h.hotel.GetTimeRange(&oldest, &newest), 0);
  EXPECT_EQ(oldest, 0u);
  EXPECT_EQ(newest, 0u);
}

TEST(CommHotel, WithoutAnArea) {
  CCommHotel none;
  EXPECT_EQ(none.CheckAndAdd(Head(1), 100), -1);
  uint32_t area[12];
  CCommHotel tooSmall;
  tooSmall.Attach(area, CCommHotel::kHeaderSize - 1);
  EXPECT_EQ(tooSmall.CheckAndAdd(Head(1), 100), -1);
  CCommHotel noEntry;
  noEntry.Attach(area, CCommHotel::kHeaderSize + CCommHotel::kEntrySize - 1);
  EXPECT_EQ(noEntry.GetCapacity(), 0);
  EXPECT_EQ(noEntry.CheckAndAdd(Head(1), 100), -1);
}

}  // namespace
}  // namespace COMM_IMPL
