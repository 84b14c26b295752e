/*
 * Checks how route status and group train work messages are stored to bytes and loaded back. The
 * tests fill a message, compare its body with bytes built by hand, and load that body into a fresh
 * message. Some then damage the body to see that the load fails with code 1 and which fields it
 * has set by then. The last test runs three message types through one table of limits, reaching
 * them through BaseMsg.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/desk/msg_route_status.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgRouteStatusInform, StationFirstAndTextLast) {
  MsgRouteStatusInform inform;
  inform.station = 0x1234;
  inform.value3 = 0x0A0B0C0D;
  inform.value4 = 1;
  inform.value5 = 2;
  inform.value6 = -3;
  inform.value7 = 4;
  inform.value8 = 5;
  // 40000 is 0x9C40 on the wire. The load takes these 16 bits as signed, which gives 40000 - 65536
  // = -25536.
  inform.value9 = 40000;
  inform.value10 = 6;
  std::vector<uint8_t> body = bodyOf(inform);
  EXPECT_EQ(body, WireBytes{}.u16(0x1234).u32(0x0A0B0C0D).u8(1).u8(2).u16(0xFFFD).u16(4).u16(5).u16(0x9C40).u8(6).u8(0).v);
  EXPECT_EQ(body.size(), 18u);

  MsgRouteStatusInform back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.station, 0x1234);
  EXPECT_EQ(back.value9, -25536);
}

TEST(MsgRouteStatusInform, TextIsCutOnStoreAndBoundedOnLoad) {
  MsgRouteStatusInform inform;
  std::memcpy(inform.text2, "ABCDEFGHIJ", 10);  // no NUL
  std::vector<uint8_t> body = bodyOf(inform);
  ASSERT_EQ(body.size(), 18u + 9u);
  EXPECT_EQ(body[17], 9);
  // The store cuts the text in the message itself, not just in the bytes: the tenth character is
  // gone from the sender too.
  EXPECT_STREQ(inform.text2, "ABCDEFGHI");

  MsgRouteStatusInform back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.text2, "ABCDEFGHI");

  // A length of 10: what precedes the text is loaded, value9 keeps its value.
  body[0] = 0x99;
  // This is the high byte of value9, so the wire now says 0x0100. Had the load assigned value9
  // before it refused the text, the 77 set below would be lost.
  body[15] = 0x01;
  body[17] = 10;
  // Supplies the tenth character, so the load fails because of the length and not because the body
  // is too short.
  body.push_back('J');
  back.value9 = 77;
  MsgResult status = loadBody(back, body);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(back.station, 0x99);
  EXPECT_EQ(back.value9, 77);
}

TEST(MsgGroupTrainWorkFormat, BodyAndRows) {
  MsgGroupTrainWorkFormat work;
  EXPECT_EQ(bodyOf(work), (std::vector<uint8_t>(6, 0)));

  work.value1 = 1;
  work.value5 = -2;
  work.rowCount = 2;
  work.rows[0].value1 = 7;
  work.rows[0].value3 = 0x0102;
  std::memcpy(work.rows[1].text1, "123456789", 9);
  std::memset(work.rows[1].text2, 'b', 19);
  std::vector<uint8_t> body = bodyOf(work);
  // A head of 6 bytes, an empty row of 14, and a row of 14 + 9 + 19 = 42 with its two texts.
  EXPECT_EQ(body.size(), 6u + 14u + 42u);
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 20),
            WireBytes{}.u8(1).u8(0).u16(0xFFFE).u16(2).u32(7).u32(0).u16(0x0102).u8(0).u8(0).u8(0).u8(0).v);

  MsgGroupTrainWorkFormat back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.value5, -2);
  EXPECT_STREQ(back.rows[1].text1, "123456789");
  EXPECT_EQ(std::string(back.rows[1].text2), std::string(19, 'b'));

  // A row text 1 of 10 on the wire ends the load inside the row.
  body[20 + 12] = 10;
  // Row 1 starts at 20, its first text's length is at + 12 and the characters at + 13. The tenth
  // goes behind the nine present, so that the rest of the row still lines up with the length.
  body.insert(body.begin() + 20 + 13 + 9, 'X');
  EXPECT_EQ(loadBody(back, body).code(), 1);
}

TEST(GroupTrainWork, CountBounds) {
  struct {
    const char* what;
    std::function<std::unique_ptr<BaseMsg>(int16_t)> make;
    // Casts back to the type that make built in the same table row; mixing the two between rows
    // would make the cast invalid.
    std::function<int16_t(BaseMsg&)> count;
    size_t countOffset;
    int16_t limit;
    uint32_t bodyForThree;
  } const cases[] = {
      {"format",
       [](int16_t n) {
         auto m = std::make_unique<MsgGroupTrainWorkFormat>();
         m->rowCount = n;
         return m;
       },
       [](BaseMsg& m) { return static_cast<MsgGroupTrainWorkFormat&>(m).rowCount; }, 4, 39, 6 + 3 * 14},
      {"del",
       [](int16_t n) {
         auto m = std::make_unique<MsgGroupTrainWorkDel>();
         m->count = n;
         return m;
       },
       [](BaseMsg& m) { return static_cast<MsgGroupTrainWorkDel&>(m).count; }, 2, 39, 16},
      {"query",
       [](int16_t n) {
         auto m = std::make_unique<MsgGroupTrainWorkQuery>();
         m->count = n;
         return m;
       },
       [](BaseMsg& m) { return static_cast<MsgGroupTrainWorkQuery&>(m).count; }, 6, 256, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bodyOf(*c.make(3)).size(), c.bodyForThree);
    std::vector<uint8_t> atLimit = bodyOf(*c.make(c.limit));
    ASSERT_FALSE(atLimit.empty());
    auto back = c.make(0);
    ASSERT_TRUE(loadBody(*back, atLimit).isSucceeded());
    EXPECT_EQ(c.count(*back), c.limit);

    // One above the limit, and a negative count, which a check of the upper limit alone would let
    // through.
    for (int16_t bad : {int16_t(c.limit + 1), int16_t(-1)}) {
      SCOPED_TRACE(bad);
      MsgResult status = MsgResult::success();
      bodyOf(*c.make(bad), &status);
      EXPECT_TRUE(status.isFailed());
      std::vector<uint8_t> body = atLimit;
      // Spare bytes for the entry above the limit, so that a short body cannot be the cause of the
      // failure.
      body.resize(body.size() + 100);
      // The count is written low byte first: 257 becomes 01 01, and -1 becomes FF FF.
      body[c.countOffset] = uint8_t(bad);
      body[c.countOffset + 1] = uint8_t(uint16_t(bad) >> 8);
      status = loadBody(*back, body);
      EXPECT_EQ(status.code(), 1);
      EXPECT_EQ(c.count(*back), bad);  // a failed load leaves the count
    }
  }
}

}  // namespace
