/*
 * Checks the body bytes of the station plan messages. Most tests fill a message, store it with
 * bodyOf and compare the result with bytes spelled out through WireBytes; several then load those
 * bytes into a second message with loadBody to see what comes back. The expected bytes pin down
 * the field order, the cut of wider members to 16 bits, and the way texts are ended, cut or left
 * out. The insert and delete messages share the template expectTextPair, which must be told where
 * their first text starts. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/plan/msg_station_plan.h"
#include "tests/message/wire_bytes.h"

namespace {

// Memory holds the rows as four parallel columns, but the wire takes them row by row: 10 20 30 40,
// then 11 21 31 41 in hex.
TEST(StPlanSendOrder, RowsTravelFromTheirColumns) {
  MsgStPlanSendOrder order;
  order.nByte1 = 7;
  std::strcpy(order.szText1, "plan");
  order.nInt5 = 40000;
  order.nWord2 = 0xBEEF;
  order.nRowCount = 2;
  for (int i = 0; i < 2; ++i) {
    order.nCol1[i] = uint8_t(0x10 + i);
    order.nCol2[i] = uint8_t(0x20 + i);
    order.nCol3[i] = uint8_t(0x30 + i);
    order.nCol4[i] = uint8_t(0x40 + i);
  }
  Bytes body = bodyOf(order);
  EXPECT_EQ(body, WireBytes{}
                      .u8(7).bytes("plan").zeros(16)
                      .zeros(16).zeros(4).u16(40000).u16(0).u16(0xBEEF).u16(2)
                      .u8(0x10).u8(0x20).u8(0x30).u8(0x40).u8(0x11).u8(0x21).u8(0x31).u8(0x41).v);

  MsgStPlanSendOrder back;
  back.nCol1[2] = 99;  // above the count: kept
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // The member is wider than its two wire bytes and the load extends the sign, so 40000 comes back
  // as 40000 - 65536 = -25536.
  EXPECT_EQ(back.nInt5, -25536);
  EXPECT_EQ(back.nCol4[1], 0x41);
  EXPECT_EQ(back.nCol1[2], 99);
}

// A fixed text of 20 carries at most 19 characters: the store ends the
// member itself, and a load ends what arrives.
TEST(StPlanSendOrder, FixedTextOfTwentyCharacters) {
  MsgStPlanSendOrder order;
  // Leaves no NUL in the member, so the one expected below can come only from the store.
  std::memset(order.szText1, 'x', sizeof order.szText1);
  Bytes body = bodyOf(order);
  EXPECT_EQ(Bytes(body.begin() + 1, body.begin() + 21), WireBytes{}.fill(19, 'x').u8(0).v);
  EXPECT_EQ(std::string(order.szText1), std::string(19, 'x'));

  // The text lies in body bytes 1 to 20, so this overwrites its final NUL and the load has to put
  // one back.
  body[20] = 'y';
  MsgStPlanSendOrder back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.szText1[19], 0);
  EXPECT_EQ(std::string(back.szText1), std::string(19, 'x'));
}

TEST(StPlanStatusAnswer, SecondTextTravelsFirst) {
  MsgStPlanStatusAnswer answer;
  std::strcpy(answer.szText1, "A");
  std::strcpy(answer.szText2, "B");
  answer.nInt2 = -1;
  Bytes body = bodyOf(answer);
  ASSERT_EQ(body.size(), 65u);
  // Two fixed texts of 20 bytes close the body, text 2 ahead of text 1; a load in the order of the
  // member numbers would swap A and B.
  EXPECT_EQ(Bytes(body.end() - 40, body.end()), WireBytes{}.bytes("B").zeros(19).bytes("A").zeros(19).v);
  EXPECT_EQ(Bytes(body.begin() + 7, body.begin() + 9), bytesOf({0xFF, 0xFF}));

  MsgStPlanStatusAnswer back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.szText1, "A");
  EXPECT_STREQ(back.szText2, "B");
  EXPECT_EQ(back.nInt2, -1);
}

TEST(StPlanSendInit, NewOneSendsTwoAndAnEmptyTextLast) {
  MsgStPlanSendInit init;
  // Nothing was set, so the 2 comes from the message's own default.
  EXPECT_EQ(bodyOf(init), WireBytes{}.u16(0).u8(0).u8(0).u32(0).u32(0).u16(2).zeros(20).v);
}

TEST(StPlanRequest, MembersSentAsInt16) {
  MsgStPlanRequest request;
  request.nInt3 = 40000;
  request.nInt4 = -1;
  // Does not fit 16 bits: 70000 - 65536 = 4464 travels and comes back, without an error.
  request.nInt5 = 70000;
  Bytes body = bodyOf(request);
  EXPECT_EQ(Bytes(body.begin() + 11, body.end()), WireBytes{}.u16(40000).u16(0xFFFF).u16(4464).v);
  MsgStPlanRequest back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.nInt3, -25536);
  EXPECT_EQ(back.nInt4, -1);
  EXPECT_EQ(back.nInt5, 4464);
}

// The second text behind its flag, alike in the record and its deletion;
// `at` is where text 1 travels in the body of a message without rows.
template <class Msg>
void expectTextPair(size_t at) {
  // The wire holds a length byte and the characters of text 1, then a flag. Flag 0 ends the pair
  // and the load copies text 1 into text 2; flag 1 is followed by text 2 with its own length byte.
  struct Case {
    const char* text1;
    const char* text2;
    Bytes wire;  // from text 1 on
    const char* loaded2;
  };
  const Case cases[] = {
      {"T1", "T1", WireBytes{}.u8(2).bytes("T1").u8(0), "T1"},
      {"T1", "", WireBytes{}.u8(2).bytes("T1").u8(1).u8(0), ""},
      {"T1", "T2", WireBytes{}.u8(2).bytes("T1").u8(1).u8(2).bytes("T2"), "T2"},
      {"", "", WireBytes{}.u8(0).u8(0), ""},
      // Compared as cut for the wire: equal in their first nine characters.
      {"123456789a", "123456789b", WireBytes{}.u8(9).bytes("123456789").u8(0), "123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text1) + "/" + c.text2);
    Msg msg;
    // Copied without a NUL, so the ten-character case fills szText1[0] to [9]; shorter texts are
    // ended by the zeros of a fresh message.
    std::memcpy(msg.szText1, c.text1, std::strlen(c.text1));
    std::memcpy(msg.szText2, c.text2, std::strlen(c.text2));
    Bytes body = bodyOf(msg);
    EXPECT_EQ(msg.getBodyLength(), body.size());
    ASSERT_GE(body.size(), at);
    Bytes pair(body.begin() + std::ptrdiff_t(at), body.begin() + std::ptrdiff_t(at + c.wire.size()));
    EXPECT_EQ(pair, c.wire);
    EXPECT_EQ(msg.szText1[9], 0);
    EXPECT_EQ(msg.szText2[9], 0);

    Msg back;
    // A leftover the load must replace, even when the wire has no second text or an empty one.
    std::strcpy(back.szText2, "old text");
    ASSERT_TRUE(loadBody(back, body).isSucceeded());
    EXPECT_STREQ(back.szText1, msg.szText1);
    EXPECT_STREQ(back.szText2, c.loaded2);
  }

  // A length of 10 for either text is refused.
  Msg msg;
  Bytes fresh = bodyOf(msg);
  Msg back;
  EXPECT_EQ(loadBody(back, withTextAt(fresh, at, 1, 10)).word(), MsgResult::failure(1).word());
  // A fresh body has flag 0 and no second length. Setting the flag and inserting a zero length
  // gives a valid body with an empty text 2; it is loaded first, so the refusal after it is due to
  // the length of 10.
  Bytes flagged = fresh;
  flagged[at + 1] = 1;
  flagged.insert(flagged.begin() + std::ptrdiff_t(at + 2), 0);
  ASSERT_TRUE(loadBody(back, flagged).isSucceeded());
  EXPECT_EQ(loadBody(back, withTextAt(flagged, at + 2, 1, 10)).word(), MsgResult::failure(1).word());
}

// For the insert, 42 is 35 leading bytes, nWord2 (2), nByte1 (1) and the two list counts (2 each),
// as bytes 35 to 41 in the next test show.
TEST(StPlanInsert, SecondTextOnlyWhenItDiffers) { expectTextPair<MsgStPlanInsert>(42); }
TEST(StPlanDelete, SecondTextOnlyWhenItDiffers) { expectTextPair<MsgStPlanDelete>(20); }

TEST(StPlanInsert, EveryListRoundTrips) {
  MsgStPlanInsert insert;
  insert.nByte1 = 0xA1;  // travels behind nWord2
  insert.nWord2 = 0x0203;
  insert.listA.nCount = 8;
  for (int i = 0; i < 8; ++i) {
    insert.listA.nCol1[i] = uint16_t(i);
    insert.listA.nCol6[i] = -i;
  }
  insert.listB.nCount = 3;
  insert.listB.nCol8[2] = 0xB8;
  std::strcpy(insert.szText1, "from");
  std::strcpy(insert.szText2, "to");
  insert.nTextCount = 2;
  std::strcpy(insert.szTexts[0], "one");
  insert.nTextBytes[0] = 1;
  std::strcpy(insert.szTexts[1], "two two");
  insert.nTextBytes[1] = 2;
  insert.nBytes[11] = 0xCC;
  std::memset(insert.szLongText, 'L', 63);
  insert.nCountC = 16;
  insert.nColC3[15] = 40000;

  Bytes body = bodyOf(insert);
  // 66 bytes travel even when empty. Added are 8 + 3 list rows of 18, "from", the length byte and
  // characters of "to", two texts with 2 bytes beside their characters, 63 long-text bytes and 16
  // rows of 7: 460 in all.
  EXPECT_EQ(body.size(), 66u + 18 * 11 + 4 + 1 + 2 + (2 + 3) + (2 + 7) + 63 + 7 * 16);
  EXPECT_EQ(Bytes(body.begin() + 35, body.begin() + 42), WireBytes{}.u16(0x0203).u8(0xA1).u16(8).u16(3).v);
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), WireBytes{}.u16(40000).v);

  MsgStPlanInsert back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // Storing the loaded message again also covers the members not compared one by one below.
  EXPECT_EQ(bodyOf(back), body);
  EXPECT_STREQ(back.szTexts[1], "two two");
  EXPECT_EQ(back.listB.nCol8[2], 0xB8);
  EXPECT_EQ(back.nColC3[15], -25536);
  EXPECT_EQ(std::string(back.szLongText), std::string(63, 'L'));
}

TEST(StPlanRecvALL, FixedTextLast) {
  MsgStPlanRecvALL recv;
  std::strcpy(recv.szText1, "all");
  recv.nInt3 = 40000;
  Bytes body = bodyOf(recv);
  EXPECT_EQ(body, WireBytes{}.zeros(11).u16(40000).zeros(8).bytes("all").zeros(17).v);
}

}  // namespace
