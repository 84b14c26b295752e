/*
 * Runs one fixture message through measuring, storing and loading to check the shared field
 * helpers. Its single field list serves all three, so a limit written there once has to hold in
 * each. Measuring must leave the message alone, while storing may cut a text in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/basemsg.h"
#include "tests/message/wire_bytes.h"

namespace {

// Fixture class, never registered: a cut text, a block and a list of rows.
class TestRows : public BaseMsg {
  DECLARE_MSG_CLASS(TestRows, 602)
  char name[5] = {};
  uint16_t blockLen = 0;
  uint8_t block[4] = {};
  int16_t count = 0;
  uint16_t keys[3] = {};
  uint8_t kinds[3] = {};

 protected:
  template <class F> void fields(F& f) {
    // The limit of 4 keeps the last byte of name for the NUL that a store writes.
    f.text8(name, sizeof name - 1, MsgFields::kTermOnStore);
    f.u16(blockLen).block(block, blockLen, sizeof block);
    f.i16(count).rows(count, 3, [&](uint32_t i) { f.u16(keys[i]).u8(kinds[i]); });
  }
};
IMPLEMENT_MSG_FIELDS(TestRows);

TEST(MsgFieldsHelpers, CutTextMeasuresWithoutWriting) {
  TestRows msg;
  std::memcpy(msg.name, "abcde", 5);  // fills the buffer: no NUL
  // Length byte and four characters, then an empty block's length and an empty list's count: 9
  // bytes.
  EXPECT_EQ(msg.getBodyLength(), 1u + 4u + 2u + 2u);
  EXPECT_EQ(msg.name[4], 'e');
  EXPECT_EQ(bodyOf(msg), WireBytes{}.u8(4).bytes("abcd").u16(0).u16(0).v);
  EXPECT_EQ(msg.name[4], 0);
}

TEST(MsgFieldsHelpers, RowsTravelRowByRow) {
  TestRows msg;
  msg.count = 2;
  msg.keys[0] = 0x0102;
  msg.kinds[0] = 3;
  msg.keys[1] = 0x0405;
  msg.kinds[1] = 6;
  msg.keys[2] = 0xFFFF;  // behind the count
  std::vector<uint8_t> body = bodyOf(msg);
  EXPECT_EQ(body, WireBytes{}.u8(0).u16(0).u16(2).u16(0x0102).u8(3).u16(0x0405).u8(6).v);
  EXPECT_EQ(msg.getBodyLength(), body.size());

  TestRows back;
  back.keys[2] = 0x7777;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.keys[1], 0x0405);
  EXPECT_EQ(back.kinds[1], 6);
  EXPECT_EQ(back.keys[2], 0x7777);  // entries behind the count are left
}

TEST(MsgFieldsHelpers, BoundsFailInEveryMode) {
  struct {
    const char* what;
    int16_t count;
    uint16_t blockLen;
  } const cases[] = {
      {"count above the capacity", 4, 0},
      {"negative count", -1, 0},
      {"block above its capacity", 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRows msg;
    msg.count = c.count;
    msg.blockLen = c.blockLen;
    MsgResult status = MsgResult::success();
    bodyOf(msg, &status);
    EXPECT_EQ(status.code(), 1);
    EXPECT_LT(msg.getBodyLength(), 5u + 4u);  // measuring stops at the bound too

    // Holds enough bytes for the oversized block or for four rows of three, so the refusal comes
    // from the limits and not from running out.
    std::vector<uint8_t> wire = WireBytes{}.u8(0).u16(c.blockLen).fill(c.blockLen, 'b').u16(uint16_t(c.count)).zeros(12);
    TestRows back;
    EXPECT_EQ(loadBody(back, wire).code(), 1);
  }
  // A block longer than the bytes left.
  TestRows back;
  // A length of 3 fits the block, but one byte is left: code 2, not the 1 of a broken limit.
  EXPECT_EQ(loadBody(back, WireBytes{}.u8(0).u16(3).u8(1)).code(), 2);
}

}  // namespace
