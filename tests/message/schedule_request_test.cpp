/*
 * Tests the data style requests, the basic schedule setting and the helpers that copy and compare
 * requests. Bodies are checked as literal bytes or by size, then loaded into a second message. A
 * request holds parallel arrays of which the first count entries matter, both on the wire and in
 * the helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "message/schedule/msg_schedule_request.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgDataStyleReq2, Bytes) {
  MsgDataStyleReq2 none;
  none.begin_time = -1;
  none.end_time = -1;
  // Without entries there remain the count byte and the two times, 1 + 4 + 4 = 9.
  EXPECT_EQ(bodyOf(none), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  MsgDataStyleReq2 basic;
  basic.count = 1;
  basic.id[0] = 3;
  basic.data_style[0] = DATA_STYLE_BASIC_TRAIN;
  basic.begin_time = -1;
  basic.end_time = -1;
  // The length 0x17 is 23: a head of 4, the count, one entry of 10 bytes and the times.
  EXPECT_EQ(withHead(MsgDataStyleReq2::getTypeID(), bodyOf(basic)), (std::vector<uint8_t>{0x17, 0x00, 0xAD, 0x00, 0x01, 0x03, 0x00, 0x00, 0x08, 0x00, 0x00,
                                                   0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF}));
  MsgDataStyleReq2 back;
  ASSERT_TRUE(loadBody(back, bodyOf(basic)).isSucceeded());
  back.id[0] = 0x0103;
  // Just the low byte of the id counts: 0x0103 gives 3.
  EXPECT_EQ(back.conidOf(0), 3);
}

TEST(MsgDataStyleReq2, DerivedRequestsAddOneBytePerEntry) {
  MsgDataStyleReq3 req;
  req.count = 2;
  req.conids[0] = 7;
  req.conids[1] = 9;
  std::vector<uint8_t> body = bodyOf(req);
  ASSERT_EQ(body.size(), 1u + 2 * 10 + 8 + 2);
  // The added bytes stand together behind the times, not inside the entries.
  EXPECT_EQ(body[body.size() - 2], 7);
  EXPECT_EQ(body.back(), 9);
  MsgDataStyleReq3 empty;
  EXPECT_EQ(bodyOf(empty).size(), 9u);

  MsgDataStyleReq4 archive;
  archive.count = 1;
  archive.schd_types[0] = 2;
  MsgDataStyleReq4 back;
  ASSERT_TRUE(loadBody(back, bodyOf(archive)).isSucceeded());
  EXPECT_EQ(back.schd_types[0], 2);
  EXPECT_FALSE(back.isKindOf(MsgDataStyleReq2::getTypeID()));
}

TEST(MsgBasicScheduleSet, AlwaysTravelsWhole) {
  MsgBasicScheduleSet set;
  set.conid = 4;
  set.result = -1;
  std::strcpy(set.name, "winter");
  std::vector<uint8_t> body = bodyOf(set);
  // The size does not depend on how long the name is.
  ASSERT_EQ(body.size(), 278u);
  EXPECT_EQ(body[0], 4);
  EXPECT_EQ(body[10], 0xFF);
  MsgBasicScheduleSet back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.name, "winter");
  EXPECT_EQ(back.result, -1);
}

TEST(DataStyleReq2, CopyMatchAndEqualTakeTheFirstCountEntries) {
  MsgDataStyleReq2 a;
  a.count = 2;
  a.begin_time = 10;
  a.end_time = 20;
  a.id[0] = 3;
  a.data_style[0] = DATA_STYLE_BASIC_TRAIN;
  a.id[1] = 4;
  a.close[1] = 1;
  a.id[2] = 99;  // behind the count: neither copied nor compared

  MsgDataStyleReq2 b;
  EXPECT_EQ(&copyDataStyleReq2(b, a), &b);
  EXPECT_EQ(b.id[2], 0);
  // Both comparisons return 0 for a match and -1 for a difference.
  EXPECT_EQ(matchDataStyleReq2(a, b), 0);
  EXPECT_EQ(equalDataStyleReq2(a, b), 0);

  b.close[1] = 0;
  // close matters to equalDataStyleReq2() alone, while a different data_style fails the looser
  // match too.
  EXPECT_EQ(matchDataStyleReq2(a, b), 0);
  EXPECT_EQ(equalDataStyleReq2(a, b), -1);
  b.data_style[0] = DATA_STYLE_BASIC_BLOCK;
  EXPECT_EQ(matchDataStyleReq2(a, b), -1);
}

}  // namespace
