// The IP channel's reports: fixed-width members first, then the texts, each
// a byte length below 10 and its characters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "message/station/msg_ip_channel.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_bytes.h"

namespace {

// The members are set in the order of their numbers, but both texts travel last. The ten numbers
// take 24 bytes, so the length of text2 lands at offset 24, its three characters at 25 to 27 and
// the length of text6 at 28: 24 + 1 + 3 + 1 + 5 = 34.
TEST(IPMsgTrainMove, NumbersFirstThenBothTexts) {
  IPMsgTrainMove move;
  move.value1 = -2;
  std::strcpy(move.text2, "abc");
  move.value3 = 0x01020304;
  move.value4 = 0xA1A2;
  move.value5 = -3;
  std::strcpy(move.text6, "vwxyz");
  move.value7 = 7;
  move.value8 = 8;
  move.value9 = 9;
  move.value10 = 10;
  move.value11 = 11;
  move.value12 = 0x0C0D;
  Bytes body = WireBytes{}.u32(-2).u32(0x01020304).u16(0xA1A2).u16(-3).u32(7).u16(8).u16(9).u8(10).u8(11)
                   .u16(0x0C0D).u8(3).bytes("abc").u8(5).bytes("vwxyz");
  ASSERT_EQ(body.size(), 34u);
  EXPECT_EQ(body[24], 3);  // the 25th byte
  EXPECT_EQ(body[28], 5);  // the 29th
  expectBothWays(move, body);
}

// value10 to value13 go ahead of text3 in the bytes although their numbers come later. Only count9
// entries follow the count, so the 99 in list8[2] must not show up.
TEST(IPMsgRouteStatus, TextThenCountThenTheEntries) {
  IPMsgRouteStatus route;
  route.value1 = 1;
  route.value2 = 2;
  std::strcpy(route.text3, "R9");
  route.value4 = 4;
  route.value5 = 5;
  route.value6 = -6;
  route.value7 = 7;
  route.count9 = 2;
  route.list8[0] = -1;
  route.list8[1] = 0x1234;
  route.list8[2] = 99;  // not in use
  route.value10 = 10;
  route.value11 = 11;
  route.value12 = 12;
  route.value13 = 13;
  expectBothWays(route, WireBytes{}.u32(1).u16(2).u32(4).u8(5).u16(-6).u16(7).u32(10).u8(11).u8(12).u8(13)
                            .u8(2).bytes("R9").u8(2).u16(-1).u16(0x1234));

  IPMsgRouteStatus full;
  // With an empty text the body is 22 bytes of numbers, a length byte and a count byte; seven
  // entries of two bytes bring these 24 to 38.
  full.count9 = 7;
  EXPECT_EQ(bodyOf(full).size(), 38u);
}

TEST(IPMsgSideStatus, FreshStoresFourteenZeroBytes) {
  IPMsgSideStatus side;
  EXPECT_EQ(bodyOf(side), Bytes(14, 0));
}

TEST(IPMsgSideStatus, NineCharactersArriveWithANulBehind) {
  IPMsgSideStatus side;
  side.value1 = 1;
  side.value2 = 2;
  std::strcpy(side.text3, "123456789");
  side.value4 = 4;
  side.value5 = 5;
  side.value6 = 6;
  Bytes body = WireBytes{}.u32(1).u16(2).u32(4).u16(5).u8(6).u8(9).bytes("123456789");
  expectBothWays(side, body);
  IPMsgSideStatus back;
  // Nine characters travel without a NUL, so the one found at index 9 after the load has to be
  // written by the load itself, not left over from a fresh instance.
  std::memset(back.text3, 'x', sizeof back.text3);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(std::string(back.text3, 10), std::string("123456789\0", 10));
}

// 15 bytes of numbers, the length byte and nine characters, the longest text that the limit
// allows, make 25.
TEST(IPMsgTrainStatus, NineCharactersMakeItsLargestBody) {
  IPMsgTrainStatus train;
  train.value1 = 1;
  train.value2 = 2;
  std::strcpy(train.text3, "TRAIN0001");
  train.value4 = 4;
  train.value5 = 5;
  train.value6 = 6;
  train.value7 = -7;
  expectBothWays(train, WireBytes{}.u32(1).u16(2).u32(4).u8(5).u16(6).u16(-7).u8(9).bytes("TRAIN0001"));
  EXPECT_EQ(train.getBodyLength(), 25u);
}

// Where each class's (first) text length travels in a fresh body.
struct TextAt {
  uint16_t id;
  // Counted from the start of the body, and valid only while the texts in front are empty.
  size_t offset;
};

TEST(IPChannel, TextLengthsOfTenOrMoreFail) {
  // For 200 the numbers end at 24; the first text is empty there, so its length byte alone stands
  // before the second length at 25.
  const TextAt cases[] = {{200, 24}, {200, 25}, {201, 22}, {202, 13}, {203, 15}};
  for (const TextAt& c : cases) {
    for (uint8_t length : {uint8_t(10), uint8_t(200)}) {
      SCOPED_TRACE(testing::Message() << c.id << " at " << c.offset << " length " << int(length));
      std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(c.id));
      Bytes body = bodyOf(*fresh);
      body[c.offset] = length;
      // 255 further bytes cover even a length of 200, so the load fails because of the limit and
      // not because the bytes run out.
      body.resize(body.size() + 255, 'q');
      std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsg(c.id));
      MsgResult status = loadBody(*back, body);
      EXPECT_TRUE(status.isFailed());
      EXPECT_EQ(status.code(), 1);
    }
  }

  // A text that fills its member refuses to be stored; the member keeps it.
  IPMsgTrainMove move;
  std::memset(move.text6, 'z', sizeof move.text6);
  MsgResult status = MsgResult::success();
  EXPECT_TRUE(bodyOf(move, &status).empty());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(move.text6[9], 'z');
}

// The length 10 at offset 24 is refused before a character is copied, so text2 stays "old". The
// valid length 1 and "n" behind it would change text6 if the load went on after the failure.
TEST(IPMsgTrainMove, AFailingFirstTextLeavesTheSecondUnread) {
  IPMsgTrainMove move;
  std::strcpy(move.text2, "old");
  std::strcpy(move.text6, "older");
  EXPECT_EQ(loadBody(move, WireBytes{}.zeros(24).u8(10).bytes("0123456789").u8(1).bytes("n")).code(), 1);
  EXPECT_STREQ(move.text2, "old");
  EXPECT_STREQ(move.text6, "older");
}

using Route = IPMsgRouteStatus;

// The count sits at offset 23 of a fresh body and is one byte wide. Seven entries give 24 + 7 * 2
// = 38 bytes; a refused store stops at 24, with the count already written.
INSTANTIATE_TEST_SUITE_P(
    IPChannel, CountBounds,
    testing::Values(CountCase{"RouteEntries7", withCount<Route, uint8_t, &Route::count9>, 7, true, 38, 0, 23, 1},
                    CountCase{"RouteEntries8", withCount<Route, uint8_t, &Route::count9>, 8, false, 24, 0, 23, 1},
                    CountCase{"RouteEntries255", withCount<Route, uint8_t, &Route::count9>, 255, false, 24, 0, 23,
                              1}),
    countCaseName);

}  // namespace
