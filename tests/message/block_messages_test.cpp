/*
 * Checks the block messages of the schedule: their field order, the limits on their texts, the
 * ownership of the note, and the stamp nested in the add, update and delete forms. Expected bodies
 * are built by helpers and compared with stored ones, and damaged copies of a valid body are
 * loaded to see them refused. The note comes after the block's other fields, led by a 16-bit
 * length that counts its NUL, and a stamp, where there is one, follows it with a head of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/schedule/msg_block.h"
#include "tests/message/schedule_messages.h"

namespace {

using namespace schedule_test;

TEST(MsgSchdBlock, EveryFieldInTableOrderThenTheNote) {
  MsgSchdBlock block;
  fillBlock(block, 3);
  ASSERT_TRUE(block.setNote("long text").isSucceeded());
  // The text has 9 characters and the length is 10, because the closing NUL is counted and stored.
  Bytes expected = blockBytesBeforeNote(3).u16(10).bytes("long text").u8(0);
  EXPECT_EQ(bodyOf(block), expected);
  EXPECT_EQ(block.getBodyLength(), expected.size());

  MsgSchdBlock back;
  roundTrip(block, back);
  EXPECT_EQ(bodyOf(back), expected);
  EXPECT_EQ(back.short7, 0x8017);
  EXPECT_EQ(back.elements[2], 0x102);
  EXPECT_STREQ(back.note.text(), "long text");

  MsgSchdBlock noNote;
  fillBlock(noNote, 0);
  // A block without a note still stores a length, which is 0.
  EXPECT_EQ(bodyOf(noNote), blockBytesBeforeNote(0).u16(0).v);
}

// text2 is counted: its bytes come back without a NUL of their own, so a
// message loaded once keeps the zeros it was built with behind them.
TEST(MsgSchdBlock, Text2OfItsOwnLength) {
  MsgSchdBlock block;
  block.text2_len = 255;
  std::memset(block.text2, 'q', 255);
  MsgSchdBlock back;
  roundTrip(block, back);
  EXPECT_EQ(back.text2_len, 255);
  EXPECT_EQ(std::strlen(back.text2), 255u);
}

TEST(MsgSchdBlock, NoteIsLoadedOnceAndNeverNegative) {
  MsgSchdBlock block;
  Bytes body = bodyOf(block);
  MsgSchdBlock loaded;
  ASSERT_TRUE(loadBody(loaded, body).isSucceeded());
  // The second load of the same body fails even though its note is empty, so a message object
  // can't be reused for loading.
  EXPECT_TRUE(loadBody(loaded, body).isFailed());

  Bytes negative = body;
  // A body without a note ends in its two length bytes; setting both to 0xFF turns the length into
  // -1.
  negative[negative.size() - 2] = 0xFF;
  negative[negative.size() - 1] = 0xFF;
  MsgSchdBlock fresh;
  EXPECT_EQ(loadBody(fresh, negative).code(), 1);
  EXPECT_FALSE(fresh.note.held());
}

TEST(MsgSchdBlock, TextOneOf32Fails) {
  MsgSchdBlock block;
  Bytes body = bodyOf(block);
  // Byte 16 is the length of the first text. The matching 32 bytes are inserted as well, so the
  // rest of the body stays aligned and only the limit can refuse it; with one byte fewer, 31
  // loads.
  body[16] = 32;
  body.insert(body.begin() + 17, 32, 'x');
  MsgSchdBlock refused;
  EXPECT_EQ(loadBody(refused, body).code(), 1);
  body.erase(body.begin() + 17);
  body[16] = 31;
  MsgSchdBlock fits;
  EXPECT_TRUE(loadBody(fits, body).isSucceeded());
}

TEST(MsgSchdBlock, SetNoteOfATextTheLengthCannotCarry) {
  MsgSchdBlock block;
  // The note length is a signed 16-bit value, at most 32767, so 40000 characters are refused and
  // no note is held.
  MsgResult status = block.setNote(std::string(40000, 'n').c_str());
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
  EXPECT_FALSE(block.note.held());
  EXPECT_TRUE(block.setNote("").isSucceeded());
  // An empty note is still a note: its NUL gives it length 1, whereas no note has length 0.
  EXPECT_EQ(block.note.length(), 1);
}

TEST(MsgSchdBlockUpdate, BuiltFromAnAddWithANoteOfItsOwn) {
  MsgSchdBlockAdd add;
  fillBlock(add, 2);
  add.setNote("note of the add");
  setStamp(add.stamp, 1, 3, 77, 0, 5);
  // The nested stamp carries its own head: 22 bytes in total, 4 for the head and 18 for its
  // fields, under id 419.
  Bytes expected = concat({blockBytesBeforeNote(2).u16(16).bytes("note of the add").u8(0),
                           WireBytes{}.u16(22).u16(419), stampBytes(1, 3, 77, 0, 5)});
  ASSERT_EQ(bodyOf(add), expected);

  MsgSchdBlockUpdate update(add);
  // The two notes must not share memory, since the add is changed below and the update has to keep
  // its old text and stamp.
  EXPECT_NE(update.note.text(), add.note.text());
  add.setNote("changed");
  add.stamp.index = 1;
  EXPECT_EQ(bodyOf(update), expected);
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << update).isSucceeded());
  // The body is identical to that of the add, so the id in the head is what tells the two apart.
  EXPECT_EQ(BaseMsg::getMsgHead(ar.getBuffer(), ar.getPosition()).id, 434);

  MsgSchdBlockAdd again(update);
  EXPECT_EQ(bodyOf(again), expected);
}

TEST(MsgSchdBlockDelete, AStampOfAnotherClassFailsTheWhole) {
  MsgSchdBlockDelete del;
  setStamp(del.stamp, 1, 3, 77, 0, 5);
  Bytes body = bodyOf(del);
  MsgSchdBlockDelete back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.stamp.index, 77);

  // The stamp is the last 22 bytes, so its id starts 20 from the end. 419 is 0x01A3, and changing
  // the low byte to 0xA4 makes it 420.
  body[body.size() - 20] = 0xA4;  // the stamp's head names 420
  MsgSchdBlockDelete refused;
  MsgResult status = loadBody(refused, body);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
}

}  // namespace
