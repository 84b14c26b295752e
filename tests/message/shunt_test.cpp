// Shunting messages: the locomotive number operation's short texts and its
// heap text, which is owned, grown, bounded and tested against the bytes
// left before room is made for it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "message/station/msg_shunt.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// A locomotive number operation with empty short texts, then the heap
// text's length and `bytes` bytes of it.
Bytes locoBody(uint16_t length, const std::string& bytes) {
  // The fields ahead of the heap text take 2 + 1 + 2 + 1 + 1 + 4 + 1 + 11 = 23 bytes, so its
  // length is at offset 23 and its characters start at 25. The length is passed apart from the
  // characters so that a body can announce more than it brings. The 0xFFFF is what a fresh nShort1
  // holds.
  return WireBytes{}.u16(0).u8(0).u16(0xFFFF).u8(0).u8(0).u32(0).u8(0).zeros(11).u16(length).bytes(bytes);
}

class ShuntWire : public testing::TestWithParam<WireCase> {};
TEST_P(ShuntWire, StoreAndLoad) { expectWireCase(GetParam()); }

// A sent case gives a filler, the body expected from it and, where needed, a check of the message
// loaded back. An arrives case starts from a body and names the result its load must give.
INSTANTIATE_TEST_SUITE_P(
    Station, ShuntWire,
    testing::Values(
        sent<MsgShuntStatusUpdate>(
            "StatusUpdateNineBytes",
            [](MsgShuntStatusUpdate& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
              m.nWord2 = 3;
              m.nByte1 = 4;
            },
            WireBytes{}.u16(1).u32(2).u16(3).u8(4)),
        sent<MsgShuntTimeReport>(
            "TimeReportFourteenBytes",
            [](MsgShuntTimeReport& m) {
              // Setting just the last two fields fixes their places: offset 9 for the byte and 10
              // for the number.
              m.nByte2 = 5;
              m.nInt2 = 6;
            },
            WireBytes{}.zeros(9).u8(5).u32(6)),
        sent<MsgShuntRouteGroupRequest>("RouteGroupRequestTwelveBytes",
                                        [](MsgShuntRouteGroupRequest& m) { m.nInt2 = 7; },
                                        WireBytes{}.zeros(8).u32(7)),
        sent<MsgShuntLocoNoOper>(
            "FreshLocoNoOper", [](MsgShuntLocoNoOper& m) { m.nByte2 = 0x42; },
            WireBytes{}.u16(0).u8(0).u16(0xFFFF).u8(0).u8(0).u32(0).u8(0x42).zeros(11).u16(0),
            [](const MsgShuntLocoNoOper& m) {
              // A received length of 0: an empty text in a 1-byte buffer.
              ASSERT_NE(m.getText(), nullptr);
              EXPECT_STREQ(m.getText(), "");
              EXPECT_EQ(m.getBufSize(), 1);
            }),
        sent<MsgShuntLocoNoOper>(
            "SetTextOfThree",
            [](MsgShuntLocoNoOper& m) {
              // Three of the six characters are taken and a NUL is added, hence a buffer of 3 + 1
              // = 4.
              EXPECT_STREQ(m.setText("abcdef", 3), "abc");
              EXPECT_EQ(m.getBufSize(), 4);
            },
            locoBody(3, "abc"), [](const MsgShuntLocoNoOper& m) { EXPECT_STREQ(m.getText(), "abc"); }),
        sent<MsgShuntLocoNoOper>(
            "ShortTextsAndFixedField",
            [](MsgShuntLocoNoOper& m) {
              m.nWord1 = 1;
              m.nByte1 = 2;
              m.nShort1 = 3;
              m.nTextLen1 = 9;
              // Nine characters are copied without a NUL. The length member decides what is sent,
              // and the loaded text is ended by the load.
              std::memcpy(m.szText1, "123456789", 9);
              m.nTextLen2 = 2;
              // Three characters are in the member but nTextLen2 is 2, so 'z' must not reach the
              // wire.
              std::memcpy(m.szText2, "xyz", 3);
              m.nInt1 = 4;
              m.nByte2 = 5;
              std::memcpy(m.szChars1, "ABCDEFGHIJK", 11);
              m.setText("loco", 4);
            },
            WireBytes{}.u16(1).u8(2).u16(3).u8(9).bytes("123456789").u8(2).bytes("xy").u32(4).u8(5).bytes("ABCDEFGHIJK")
                .u16(4).bytes("loco"),
            [](const MsgShuntLocoNoOper& m) {
              EXPECT_STREQ(m.szText1, "123456789");
              EXPECT_STREQ(m.szText2, "xy");
              // This field is 11 plain bytes with no length and no NUL, so it is compared by its
              // size.
              EXPECT_EQ(std::string(m.szChars1, 11), "ABCDEFGHIJK");
              EXPECT_STREQ(m.getText(), "loco");
            }),
        arrives<MsgShuntLocoNoOper>("HeapLengthPastTheBytesLeft", locoBody(100, "only ten.."),
                                    MsgResult::failure(2), [](const MsgShuntLocoNoOper& m) {
                                      // 100 characters are announced and 10 are there. The load
                                      // fails before it makes a buffer, so a false length costs no
                                      // memory.
                                      EXPECT_EQ(m.getText(), nullptr);
                                      EXPECT_EQ(m.getBufSize(), 0);
                                    })),
    [](const auto& info) { return std::string(info.param.name); });

class ShuntBounds : public testing::TestWithParam<CountCase> {};
TEST_P(ShuntBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Loco = MsgShuntLocoNoOper;

// The length bytes are at offset 5 and, while the first text is empty, 6. Nine characters are the
// most either text takes: 25 + 9 = 34 bytes for the first case, while 10 is refused.
INSTANTIATE_TEST_SUITE_P(
    Station, ShuntBounds,
    testing::Values(CountCase{"FirstText9", withCount<Loco, uint8_t, &Loco::nTextLen1>, 9, true, 34, 0, 5, 1},
                    CountCase{"FirstText10", withCount<Loco, uint8_t, &Loco::nTextLen1>, 10, false, 6, 0, 5, 1},
                    CountCase{"SecondText10", withCount<Loco, uint8_t, &Loco::nTextLen2>, 10, false, 7, 0, 6, 1}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(MsgShuntLocoNoOper, AShorterTextReusesTheBuffer) {
  MsgShuntLocoNoOper loco;
  ASSERT_TRUE(loadBody(loco, locoBody(8, "eightchr")).isSucceeded());
  EXPECT_EQ(loco.getBufSize(), 9);
  const char* buffer = loco.getText();
  ASSERT_TRUE(loadBody(loco, locoBody(3, "xyz")).isSucceeded());
  // A text of 3 needs 4 bytes and the buffer has 9, so it is kept and the pointer stays the same.
  // A longer text may move it, so callers must not hold it across a load.
  EXPECT_EQ(loco.getText(), buffer);
  EXPECT_STREQ(loco.getText(), "xyz");
  EXPECT_EQ(loco.getBufSize(), 9);
  // What is sent follows the current text, not the size of the buffer.
  EXPECT_EQ(bodyOf(loco), locoBody(3, "xyz"));
}

// 65535 characters and a NUL are more than a word can size.
TEST(MsgShuntLocoNoOper, A65535TextIsRefused) {
  MsgShuntLocoNoOper loco;
  ASSERT_NE(loco.setText("held", 4), nullptr);
  // 65535 + 1 does not fit the 16-bit size. The refusal has to come before the copy, as the source
  // has just two bytes, and it also drops the text held so far.
  EXPECT_EQ(loco.setText("x", 0xFFFF), nullptr);
  EXPECT_EQ(loco.getText(), nullptr);
  EXPECT_EQ(loco.getBufSize(), 0);
  EXPECT_EQ(bodyOf(loco), locoBody(0, ""));

  // The longest text that can be held: 65534 characters and the NUL make 65535.
  ASSERT_NE(loco.setText(std::string(0xFFFE, 'w').c_str(), 0xFFFE), nullptr);
  EXPECT_EQ(loco.getBufSize(), 0xFFFF);

  // A body whose bytes would fill it: the load finds no room.
  Bytes body = locoBody(0xFFFF, std::string(0xFFFF, 'v'));
  Archive ar(Archive::load, uint32_t(body.size()), body.data());
  MsgShuntLocoNoOper back;
  // The announced bytes are really there, so this is the failure for want of room and not the one
  // for a short body.
  EXPECT_EQ(back.serialize(ar).word(), MsgResult::failedReason(kReasonNoRoom).word());
  EXPECT_EQ(back.getText(), nullptr);
}

TEST(MsgShuntLocoNoOper, CopiesOnlyThroughItsEncoding) {
  // The message owns its heap text, and a copy member by member would leave two owners of one
  // buffer.
  static_assert(!std::is_copy_constructible_v<MsgShuntLocoNoOper>);
  static_assert(!std::is_copy_assignable_v<MsgShuntLocoNoOper>);
  MsgShuntLocoNoOper loco;
  loco.setText("engine 12", 9);
  std::unique_ptr<BaseMsg> copy(loco.clone());
  ASSERT_NE(copy, nullptr);
  auto& twin = static_cast<MsgShuntLocoNoOper&>(*copy);
  EXPECT_STREQ(twin.getText(), "engine 12");
  // The clone has a buffer of its own, so either message can be changed or destroyed without
  // touching the other.
  EXPECT_NE(twin.getText(), loco.getText());
}

}  // namespace
