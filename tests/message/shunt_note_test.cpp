/*
 * Checks the shunt note messages member by member: how many bytes each number gets, where each
 * text's length stands, and what a load leaves in the members. The usual path is to fill a
 * message, encode it with bodyOf, compare with bytes built by WireBytes, then load those bytes
 * into a second message. Targets are often filled with 'z' or given an old text first, so that a
 * byte changed or left by the load shows. Template helpers run the same checks over classes that
 * have the same kind of body.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/plan/msg_shunt_note.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(ShuntNoteInit, TextLengthsAndTheCut) {
  MsgShuntNoteInit init;
  init.nInt1 = 300;  // travels as its low byte
  Bytes body = bodyOf(init);
  // 300 is 256 + 44, so 44 is what travels. The last byte is the length of the empty text, at
  // offset 15.
  EXPECT_EQ(body, WireBytes{}.u8(44).zeros(14).u8(0).v);

  // The member is filled to its end with no NUL, so the store has to find the cut itself.
  std::memset(init.szText1, 's', sizeof init.szText1);
  body = bodyOf(init);
  EXPECT_EQ(body.size(), 35u);
  EXPECT_EQ(Bytes(body.begin() + 15, body.end()), WireBytes{}.u8(19).fill(19, 's').v);
  // The store works on the member too: after it the text is ended at 19 characters, not just
  // shortened on the wire.
  EXPECT_EQ(std::string(init.szText1), std::string(19, 's'));

  // A refused length leaves the text as it was.
  MsgShuntNoteInit back;
  std::strcpy(back.szText1, "kept");
  Bytes refused = withTextAt(WireBytes{}.u8(1).zeros(14).u8(0), 15, 1, 20);
  EXPECT_EQ(loadBody(back, refused).word(), MsgResult::failure(1).word());
  EXPECT_STREQ(back.szText1, "kept");
  // The number ahead of the refused text has already been taken, so a failed load can leave a
  // message partly changed.
  EXPECT_EQ(back.nInt1, 1);
}

TEST(ShuntNote, NarrowMembers) {
  MsgShuntNoteListInit list;
  list.nInt1 = -1;
  EXPECT_EQ(bodyOf(list), bytesOf({0xFF, 0, 0}));
  MsgShuntNoteListInit listBack;
  ASSERT_TRUE(loadBody(listBack, bodyOf(list)).isSucceeded());
  // One byte travels and comes back without a sign: -1 goes out as 0xFF and arrives as 255.
  EXPECT_EQ(listBack.nInt1, 255);

  MsgShuntNoteGpcOperEcho echo;
  echo.nInt2 = 40000;
  echo.nInt3 = -1;
  Bytes body = bodyOf(echo);
  EXPECT_EQ(Bytes(body.begin() + 6, body.end()), WireBytes{}.u16(40000).u16(0xFFFF).v);
  MsgShuntNoteGpcOperEcho echoBack;
  ASSERT_TRUE(loadBody(echoBack, body).isSucceeded());
  // These members travel as 16 bits and come back with a sign, so 40000 arrives as 40000 - 65536 =
  // -25536, while -1 survives.
  EXPECT_EQ(echoBack.nInt2, -25536);
  EXPECT_EQ(echoBack.nInt3, -1);
}

TEST(ShuntNoteSendOrder, CountAheadOfTheFixedText) {
  MsgShuntNoteSendOrder order;
  order.nCount = 2;
  order.nEntries[1] = -5;
  std::memset(order.szText1, 'o', sizeof order.szText1);
  Bytes body = bodyOf(order);
  // The text takes 20 bytes whatever its length, with the last one zeroed by the store. The two
  // entries counted by nCount follow it as 32-bit numbers.
  EXPECT_EQ(Bytes(body.begin() + 10, body.end()), WireBytes{}.u8(2).fill(19, 'o').u8(0).u32(0).u32(-5).v);

  // A load ends the member whatever arrived.
  body[30] = 'o';
  MsgShuntNoteSendOrder back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // The count is at offset 10 and the text at 11 to 30, so the changed byte 30 is the text's last
  // one, which the load overwrites with 0.
  EXPECT_EQ(back.szText1[19], 0);
  EXPECT_EQ(back.nEntries[1], -5);
}

// Each text ends behind its own characters, whatever the members held.
template <class Msg>
void expectTwoTexts(const Bytes& numbers) {
  // One pair has the shorter text first and the other has it second, so ending a text at the other
  // one's length would show either way.
  for (auto [a, b] : {std::pair{"ab", "cdefg"}, std::pair{"abcdefg", "hi"}}) {
    Bytes body = WireBytes{}.bytes(std::string(numbers.begin(), numbers.end()))
                     .u8(uint32_t(std::strlen(a))).bytes(a).u8(uint32_t(std::strlen(b))).bytes(b);
    Msg back;
    // With no zero left in the members, a text compares equal only if the load wrote its NUL.
    std::memset(back.szText1, 'z', sizeof back.szText1);
    std::memset(back.szText2, 'z', sizeof back.szText2);
    ASSERT_TRUE(loadBody(back, body).isSucceeded());
    EXPECT_STREQ(back.szText1, a);
    EXPECT_STREQ(back.szText2, b);
    EXPECT_EQ(bodyOf(back), body);
  }
}

// The argument is the run of number bytes ahead of the first text, 24, 26 or 20 by class. Filling
// them with 1 also lets the final comparison notice a number that is lost on the way.
TEST(ShuntNoteRecvALL, TextsEndedApart) { expectTwoTexts<MsgShuntNoteRecvALL>(Bytes(24, 1)); }
TEST(ShuntNoteSingleGouRecvALL, TextsEndedApart) { expectTwoTexts<MsgShuntNoteSingleGouRecvALL>(Bytes(26, 1)); }
TEST(ShuntNoteStatus, TextsEndedApart) { expectTwoTexts<MsgShuntNoteStatus>(Bytes(20, 1)); }

TEST(ShuntNoteRecvALL, MembersOutOfTheirOrder) {
  MsgShuntNoteRecvALL recv;
  recv.nInt2 = 2;
  recv.nWord1 = 7;
  recv.nInt5 = 8;
  recv.nInt6 = 9;
  // nWord1 travels behind nInt6, and nInt2 takes just 16 bits. The numbers add up to 4 + 2 + 4 * 4
  // + 2 = 24 bytes, followed by two empty lengths.
  EXPECT_EQ(bodyOf(recv), WireBytes{}.u32(0).u16(2).u32(0).u32(0).u32(8).u32(9).u16(7).u8(0).u8(0).v);
}

// Classes that share one list store equal bodies for equal members.
template <class A, class B, class Fill>
void expectSameBodies(Fill fill) {
  A a;
  B b;
  fill(a);
  fill(b);
  EXPECT_EQ(bodyOf(a), bodyOf(b));
  // With equal bodies, the type id is what tells a receiver which of the two messages it has.
  EXPECT_NE(a.getTypeIDVirtual(), b.getTypeIDVirtual());
}

TEST(ShuntNote, PairsShareTheirBodies) {
  // The lambda takes the common base by reference, so one filler serves both classes.
  expectSameBodies<MsgShuntNoteDelete, MsgShuntNoteUpdate>([](ShuntNoteRef& m) {
    m.nInt1 = 1;
    m.nWord1 = 2;
    m.nInt2 = 3;
  });
  expectSameBodies<MsgShuntNoteInit, MsgShuntNoteComplete>([](ShuntNoteTransfer& m) {
    m.nInt4 = 4;
    std::strcpy(m.szText1, "note");
  });
  expectSameBodies<MsgShuntNoteSingleGouInit, MsgShuntNoteSingleGouComplete>([](ShuntNoteSingleGouTransfer& m) {
    m.nWord2 = 5;
    std::strcpy(m.szText1, "hook");
  });
}

TEST(ShuntNoteHead, NumbersFirstThenSixTexts) {
  MsgShuntNoteHead head;
  head.nInt1 = 256;
  head.nInt7 = 256;
  head.nInt8 = 257;
  Bytes body = bodyOf(head);
  // nInt7 and nInt8 travel as their low bytes at offsets 25 and 26: 256 gives 0 and 257 gives 1.
  // Six empty lengths close the body.
  EXPECT_EQ(body, WireBytes{}.zeros(25).u8(0).u8(1).zeros(6).v);
  MsgShuntNoteHead back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.nInt1, 0);
  EXPECT_EQ(back.nInt7, 0);

  // Each text gets a length of its own, so two texts in the wrong order would show. szText1
  // travels fifth, between szText5 and szText6.
  std::strcpy(head.szText2, "1");
  std::strcpy(head.szText3, "22");
  std::strcpy(head.szText4, "333");
  std::strcpy(head.szText5, "4444");
  std::strcpy(head.szText1, "55555");
  std::strcpy(head.szText6, "666666");
  body = bodyOf(head);
  EXPECT_EQ(Bytes(body.begin() + 27, body.end()), WireBytes{}
                                                      .u8(1).bytes("1").u8(2).bytes("22").u8(3).bytes("333")
                                                      .u8(4).bytes("4444").u8(5).bytes("55555").u8(6)
                                                      .bytes("666666").v);

  for (char* text : {head.szText2, head.szText3}) std::memset(text, 'x', 10);
  for (char* text : {head.szText4, head.szText5}) std::memset(text, 'x', 20);
  std::memset(head.szText1, 'x', 24);
  std::memset(head.szText6, 'x', 64);
  // Each text loses one character to its NUL: 27 + 6 lengths + 9 + 9 + 19 + 19 + 23 + 63 = 175.
  EXPECT_EQ(bodyOf(head).size(), 175u);
}

TEST(ShuntNoteGou, LongestTexts) {
  MsgShuntNoteGou gou;
  std::memset(gou.szText1, 'g', 29);
  std::memset(gou.szText2, 'h', 19);
  // The texts take 29 + 19 = 48 bytes, which leaves 22 for the numbers and the lengths.
  EXPECT_EQ(bodyOf(gou).size(), 70u);
}

TEST(ShuntNoteStoreCar, RowsInTheirSlots) {
  MsgShuntNoteStoreCar car;
  car.nRowCount = 2;
  car.nRowLen[0] = 3;
  std::memcpy(car.szRows[0], "abc", 3);
  car.nRowLen[1] = 10;
  std::memcpy(car.szRows[1], "0123456789", 10);
  Bytes body = bodyOf(car);
  // Rows are packed on the wire, each behind its own 16-bit length, though in memory each has a
  // slot of 10.
  EXPECT_EQ(body, WireBytes{}.u32(0).u16(0).u16(2).u16(3).bytes("abc").u16(10).bytes("0123456789").v);

  MsgShuntNoteStoreCar back;
  std::memset(back.szRows, 'z', sizeof back.szRows);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // A row shorter than its slot gets one NUL behind it, and the rest of the slot stays as it was.
  EXPECT_EQ(std::memcmp(back.szRows[0], "abc\0zzzzzz", 10), 0);
  // A row of 10 leaves no place for a NUL, so it must be read by its length and not as a string.
  EXPECT_EQ(std::memcmp(back.szRows[1], "0123456789", 10), 0);
  EXPECT_EQ(back.szRows[2][0], 'z');

  // A row of 10 fills its slot: the next slot changes only once its own
  // row is read, and a refused row copies nothing.
  MsgShuntNoteStoreCar refused;
  std::memset(refused.szRows, 'z', sizeof refused.szRows);
  Bytes second = WireBytes{}.u32(0).u16(0).u16(2).u16(10).bytes("0123456789").u16(11).fill(11, 'r');
  // The second row announces 11, one more than a slot holds. It is refused although its 11 bytes
  // are there, and the first row stays loaded.
  EXPECT_EQ(loadBody(refused, second).word(), MsgResult::failure(1).word());
  EXPECT_EQ(std::memcmp(refused.szRows[0], "0123456789", 10), 0);
  EXPECT_EQ(std::memcmp(refused.szRows[1], "zzzzzzzzzz", 10), 0);
}

TEST(ShuntNotePicture, BytesChangedOnlyAsFarAsTheyArrive) {
  MsgShuntNotePicture picture;
  std::memset(picture.nBlock, 'z', sizeof picture.nBlock);
  ASSERT_TRUE(loadBody(picture, WireBytes{}.u32(1).u16(2).u16(4).u16(5).u16(6).bytes("\x01\x02\x03\x04")).isSucceeded());
  // Four block bytes arrive, so the six behind them keep their 'z', and no NUL is added.
  EXPECT_EQ(std::memcmp(picture.nBlock, "\x01\x02\x03\x04zzzzzz", 10), 0);
  EXPECT_EQ(picture.nWord3, 6);
}

}  // namespace
