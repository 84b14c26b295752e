/*
 * Checks the simple station car messages by encoding them, comparing sizes and chosen byte ranges,
 * and loading them back. The format message gets the most care, since its two counted texts move
 * whatever stands behind them and the store may cut a text in the member itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/plan/msg_simple_station_car.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(SimpleStationCarFormat, FieldsAndBothTexts) {
  MsgSimpleStationCarFormat format;
  // The 17 bytes include the two text lengths, both 0.
  EXPECT_EQ(bodyOf(format), Bytes(17, 0));

  format.nInt2 = 40000;  // member 3, behind member 4
  format.nShort1 = 0x0102;
  std::memset(format.szText1, 'f', 19);
  std::memset(format.szLongText, 'L', 255);
  Bytes body = bodyOf(format);
  ASSERT_EQ(body.size(), 291u);
  EXPECT_EQ(Bytes(body.begin() + 6, body.begin() + 11), WireBytes{}.u16(0x0102).u16(40000).u8(19).v);
  // The long text's length is at offset 16 when the first text is empty. Nineteen characters ahead
  // of it move it to 35.
  EXPECT_EQ(Bytes(body.begin() + 35, body.begin() + 36), bytesOf({255}));

  MsgSimpleStationCarFormat back;
  std::memset(back.szLongText, 'z', sizeof back.szLongText);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // The member travels as 16 bits and returns with a sign: 40000 - 65536 = -25536.
  EXPECT_EQ(back.nInt2, -25536);
  EXPECT_EQ(std::string(back.szLongText), std::string(255, 'L'));
}

// A long text of 256 characters or more does not fit its byte count: the
// store cuts it to 255 in the member, as every counted text here is cut.
TEST(SimpleStationCarFormat, LongTextCutTo255) {
  MsgSimpleStationCarFormat format;
  std::memset(format.szLongText, 'w', 300);
  // The length is asked for before the store and already allows for the cut.
  EXPECT_EQ(format.getBodyLength(), 17u + 255u);
  Bytes body = bodyOf(format);
  ASSERT_EQ(body.size(), 17u + 255u);
  EXPECT_EQ(body[16], 255);
  EXPECT_EQ(Bytes(body.begin() + 17, body.end()), Bytes(255, 'w'));
  EXPECT_EQ(std::strlen(format.szLongText), 255u);

  MsgSimpleStationCarFormat back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(std::string(back.szLongText), std::string(255, 'w'));
  EXPECT_EQ(bodyOf(back), body);
}

TEST(SimpleStationCarCtrl, NewOneIsZeros) {
  MsgSimpleStationCarCtrl ctrl;
  EXPECT_EQ(bodyOf(ctrl), Bytes(10, 0));
  ctrl.nInt3 = -1;
  MsgSimpleStationCarCtrl back;
  ASSERT_TRUE(loadBody(back, bodyOf(ctrl)).isSucceeded());
  EXPECT_EQ(back.nInt3, -1);
}

TEST(SimpleStationCarQuery, LastMemberBehindTheEntries) {
  MsgSimpleStationCarQuery query;
  query.nCount = 64;
  query.nEntries[63] = 0xABCD;
  query.nInt3 = 0x1234;
  Bytes body = bodyOf(query);
  // 64 entries of 2 bytes and the last member's 2 make 130, so 10 bytes stand ahead of the
  // entries.
  ASSERT_EQ(body.size(), 140u);
  EXPECT_EQ(Bytes(body.end() - 4, body.end()), WireBytes{}.u16(0xABCD).u16(0x1234).v);
}

}  // namespace
