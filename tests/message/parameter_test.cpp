// Parameter and DDy name messages: the reply's heap rows, which a load
// takes only for a count the bytes can back, the texts' bounds both ways,
// and stores of texts that fill their arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "message/desk/msg_parameter.h"
#include "tests/message/wire_case.h"

namespace {

// A reply with an empty text and value 0, its row count and then `rows`.
Bytes replyBody(uint32_t count, const Bytes& rows = {}) {
  Bytes body = WireBytes{}.u16(0).u32(0).u32(count);
  body.insert(body.end(), rows.begin(), rows.end());
  return body;
}

class ParameterWire : public testing::TestWithParam<WireCase> {};
TEST_P(ParameterWire, StoreAndLoad) { expectWireCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Desk, ParameterWire,
    testing::Values(
        sent<MsgParamentRequest>(
            "RequestTextAndValue",
            [](MsgParamentRequest& m) {
              std::strcpy(m.text1, "speed");
              m.value2 = -1;
            },
            WireBytes{}.u8(5).bytes("speed").u32(0xFFFFFFFF),
            [](const MsgParamentRequest& m) { EXPECT_STREQ(m.text1, "speed"); }),
        sent<MsgParamentReply>(
            "ReplyOneEmptyRow", [](MsgParamentReply& m) { ASSERT_TRUE(m.allocRows(1)); },
            replyBody(1, WireBytes{}.u32(0).u16(0)),
            [](const MsgParamentReply& m) {
              EXPECT_EQ(m.rowCount, 1);
              EXPECT_EQ(m.getHeldRows(), 1);
            }),
        sent<MsgParamentReply>(
            "ReplyTwoRows",
            [](MsgParamentReply& m) {
              std::strcpy(m.text1, "limits");
              m.value2 = 2;
              ASSERT_TRUE(m.allocRows(2));
              m.getRows()[0].value = 80;
              std::strcpy(m.getRows()[0].text, "max");
              m.getRows()[1].value = -1;
            },
            WireBytes{}.u16(6).bytes("limits").u32(2).u32(2).u32(80).u16(3).bytes("max").u32(0xFFFFFFFF).u16(0),
            [](const MsgParamentReply& m) {
              ASSERT_EQ(m.getHeldRows(), 2);
              EXPECT_STREQ(m.text1, "limits");
              EXPECT_STREQ(m.getRows()[0].text, "max");
              EXPECT_EQ(m.getRows()[1].value, -1);
            }),
        // Two rows fewer than held travel as the count says.
        sent<MsgParamentReply>(
            "ReplyCountBelowTheRowsHeld",
            [](MsgParamentReply& m) {
              ASSERT_TRUE(m.allocRows(3));
              m.rowCount = 1;
            },
            replyBody(1, WireBytes{}.u32(0).u16(0))),
        arrives<MsgParamentReply>("ReplyRowText2047", replyBody(1, WireBytes{}.u32(7).u16(2047).fill(2047, 'r')),
                                  MsgResult::success(),
                                  [](const MsgParamentReply& m) {
                                    ASSERT_EQ(m.rowCount, 1);
                                    EXPECT_EQ(std::string(m.getRows()[0].text), std::string(2047, 'r'));
                                  }),
        // The array stays, its failing row unfilled.
        arrives<MsgParamentReply>("ReplyRowText2048", replyBody(1, WireBytes{}.u32(7).u16(2048).fill(2048, 'r')),
                                  MsgResult::failure(1),
                                  [](const MsgParamentReply& m) {
                                    EXPECT_EQ(m.rowCount, 1);
                                    ASSERT_EQ(m.getHeldRows(), 1);
                                    EXPECT_EQ(m.getRows()[0].value, 7);
                                    EXPECT_EQ(m.getRows()[0].text[0], 0);
                                  }),
        sent<MsgSetDDyName>(
            "SetDDyNameFirst",
            [](MsgSetDDyName& m) {
              std::strcpy(m.ddyName, "DDy 1");
              m.value1 = 1;
              m.value2 = 2;
            },
            WireBytes{}.u8(5).bytes("DDy 1").u8(1).u32(2)),
        sent<MsgGetDDyName>(
            "GetDDyNameFiveBytes",
            [](MsgGetDDyName& m) {
              m.value1 = 3;
              m.value2 = 4;
            },
            WireBytes{}.u8(3).u32(4)),
        sent<MsgGiveDDyName>("GiveDDyNameEmptyTexts", [](MsgGiveDDyName& m) { m.value2 = 9; },
                             WireBytes{}.u8(0).u8(0).u8(0).u32(9)),
        sent<MsgGiveDDyName>(
            "GiveDDyNameTexts",
            [](MsgGiveDDyName& m) {
              std::strcpy(m.text3, "old");
              std::strcpy(m.text4, "new");
            },
            WireBytes{}.u8(3).bytes("old").u8(3).bytes("new").u8(0).u32(0))),
    [](const auto& info) { return std::string(info.param.name); });

// A char[20] text whose length travels at `at`, `width` bytes wide, in the
// fresh body of the class.
struct FixedTextBound {
  const char* name;
  uint16_t id;
  size_t at;
  int width;
};

class ParameterTextBound : public testing::TestWithParam<FixedTextBound> {};

TEST_P(ParameterTextBound, NineteenLoadsTwentyFails) {
  const FixedTextBound& c = GetParam();
  for (size_t n : {size_t(19), size_t(20)}) {
    SCOPED_TRACE(n);
    std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(c.id));
    Bytes body = bodyOf(*fresh);
    for (int i = 0; i < c.width; ++i) body[c.at + i] = uint8_t(n >> (8 * i));
    body.insert(body.begin() + std::ptrdiff_t(c.at + c.width), n, uint8_t('t'));
    std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsg(c.id));
    MsgResult status = loadBody(*back, body);
    EXPECT_EQ(status.word(), n == 19 ? MsgResult::success().word() : MsgResult::failure(1).word());
    if (n == 19) {
      EXPECT_EQ(bodyOf(*back), body);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Desk, ParameterTextBound,
                         testing::Values(FixedTextBound{"Request", 174, 0, 1}, FixedTextBound{"ReplyText", 175, 0, 2},
                                         FixedTextBound{"SetDDyName", 176, 0, 1}, FixedTextBound{"GiveDDyNameFirst", 178, 0, 1},
                                         FixedTextBound{"GiveDDyNameSecond", 178, 1, 1}),
                         [](const testing::TestParamInfo<FixedTextBound>& info) { return info.param.name; });

// A text that fills its array without a NUL is refused with code 1 before
// any of it is written; the store reads nothing past the array.
struct FullText {
  const char* name;
  BaseMsg* (*make)();
  uint32_t written;
};

template <class Msg, size_t N, char (Msg::*text)[N]>
BaseMsg* filledText() {
  auto* msg = new Msg;
  std::memset(msg->*text, 'f', N);
  return msg;
}

BaseMsg* fullRowText() {
  auto* reply = new MsgParamentReply;
  if (reply->allocRows(1)) std::memset(reply->getRows()[0].text, 'f', MsgParamentReply::kRowTextSize);
  return reply;
}

class ParameterFullText : public testing::TestWithParam<FullText> {};

TEST_P(ParameterFullText, IsRefusedOnStore) {
  std::unique_ptr<BaseMsg> msg(GetParam().make());
  BodyStore stored = storeBody(*msg);
  EXPECT_EQ(stored.status.word(), MsgResult::failure(1).word());
  EXPECT_EQ(stored.written, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Desk, ParameterFullText,
    testing::Values(FullText{"Request", filledText<MsgParamentRequest, 20, &MsgParamentRequest::text1>, 0},
                    FullText{"ReplyText", filledText<MsgParamentReply, 20, &MsgParamentReply::text1>, 0},
                    FullText{"ReplyRowText", fullRowText, 14},
                    FullText{"SetDDyName", filledText<MsgSetDDyName, 20, &MsgSetDDyName::ddyName>, 0},
                    FullText{"GiveDDyNameSecond", filledText<MsgGiveDDyName, 20, &MsgGiveDDyName::text4>, 1}),
    [](const testing::TestParamInfo<FullText>& info) { return info.param.name; });

// What a reply holds after a refused count or a refused array: no rows, a
// count of 0, and the 10 bytes of an empty reply.
TEST(MsgParamentReply, ACountTheBytesCannotBackAllocatesNothing) {
  MsgParamentReply reply;
  Bytes body = replyBody(1000000);
  body.resize(body.size() + 20, 0);
  EXPECT_EQ(loadBody(reply, body).word(), MsgResult::failure(2).word());
  EXPECT_EQ(reply.getRows(), nullptr);
  EXPECT_EQ(reply.rowCount, 0);

  // A negative count is no count of rows.
  EXPECT_EQ(loadBody(reply, replyBody(0xFFFFFFFF, Bytes(60, 0))).word(), MsgResult::failure(1).word());
  EXPECT_EQ(reply.getRows(), nullptr);
  EXPECT_EQ(reply.rowCount, 0);
}

// A count whose array cannot be had fails with code 1 before the bytes left
// are counted; below that bound the bytes decide, with code 2.
TEST(MsgParamentReply, ACountNoArrayCanHoldFailsBeforeTheBytesLeft) {
  // 2093063 rows of 2052 bytes still fit in 32 bits; one more does not.
  static_assert(sizeof(MsgParamentReply::ParamentRow) == 2052);
  const struct {
    uint32_t count;
    uint32_t status;
  } cases[] = {{0x7FFFFFFF, 0x80000001}, {2093064, 0x80000001}, {2093063, 0x80000002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    MsgParamentReply reply;
    EXPECT_EQ(loadBody(reply, replyBody(c.count)).word(), c.status);
    EXPECT_EQ(reply.getRows(), nullptr);
    EXPECT_EQ(reply.rowCount, 0);
  }

  // The whole message as it arrives.
  Bytes frame = {0x0E, 0x00, 0xAF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
  Archive ar(Archive::load, uint32_t(frame.size()), frame.data());
  MsgParamentReply reply;
  EXPECT_EQ(reply.serializeWithHead(ar).word(), 0x80000001u);
  EXPECT_EQ(reply.getRows(), nullptr);
}

TEST(MsgParamentReply, ARefusedArrayLeavesNoRows) {
  for (int32_t count : {-1, 3000000}) {
    SCOPED_TRACE(count);
    MsgParamentReply reply;
    ASSERT_TRUE(reply.allocRows(2));
    EXPECT_FALSE(reply.allocRows(count));
    EXPECT_EQ(reply.rowCount, 0);
    EXPECT_EQ(reply.getRows(), nullptr);
    EXPECT_EQ(reply.getHeldRows(), 0);
    EXPECT_EQ(bodyOf(reply), replyBody(0));
  }
}

TEST(MsgParamentReply, ACountAboveTheRowsHeldIsNotStored) {
  MsgParamentReply reply;
  reply.rowCount = 2;
  BodyStore stored = storeBody(reply);
  EXPECT_EQ(stored.status.word(), MsgResult::failure(1).word());
  EXPECT_EQ(stored.written, 10u);  // nothing of the rows

  ASSERT_TRUE(reply.allocRows(1));
  reply.rowCount = 2;
  EXPECT_EQ(storeBody(reply).status.word(), MsgResult::failure(1).word());
  reply.rowCount = -1;
  EXPECT_EQ(storeBody(reply).status.word(), MsgResult::failure(1).word());
}

// A reply that received rows refuses a second load after its first two
// members, and keeps its rows.
TEST(MsgParamentReply, ASecondLoadIsRefusedAndTheRowsStay) {
  MsgParamentReply reply;
  ASSERT_TRUE(loadBody(reply, replyBody(1, WireBytes{}.u32(5).u16(3).bytes("one"))).isSucceeded());
  const MsgParamentReply::ParamentRow* rows = reply.getRows();

  Bytes again = WireBytes{}.u16(3).bytes("two").u32(8).u32(1).u32(6).u16(3).bytes("new");
  EXPECT_EQ(loadBody(reply, again).word(), MsgResult::failure(1).word());
  EXPECT_STREQ(reply.text1, "two");
  EXPECT_EQ(reply.value2, 8);
  EXPECT_EQ(reply.getRows(), rows);
  EXPECT_EQ(reply.rowCount, 1);
  EXPECT_EQ(reply.getRows()[0].value, 5);
  EXPECT_STREQ(reply.getRows()[0].text, "one");
}

TEST(MsgParamentReply, CopiesOnlyThroughItsEncoding) {
  static_assert(!std::is_copy_constructible_v<MsgParamentReply>);
  static_assert(!std::is_copy_assignable_v<MsgParamentReply>);
  MsgParamentReply reply;
  ASSERT_TRUE(reply.allocRows(2));
  std::strcpy(reply.getRows()[1].text, "second");
  std::unique_ptr<BaseMsg> copy(reply.clone());
  ASSERT_NE(copy, nullptr);
  auto& twin = static_cast<MsgParamentReply&>(*copy);
  ASSERT_EQ(twin.rowCount, 2);
  EXPECT_NE(twin.getRows(), reply.getRows());
  EXPECT_STREQ(twin.getRows()[1].text, "second");
}

}  // namespace
