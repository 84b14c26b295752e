/*
 * Checks the messages that change a schedule, which combine a stamp with a train, its header,
 * engines or records. The place of the stamp differs: the add message ends with it, while the
 * engine and record updates begin with it and put their count behind. Expected bodies are
 * assembled from separately built pieces, where a nested message carries a four-byte head of
 * length and id. Counts and arrays are separate members, so several tests set them apart to reach
 * the refusals on store.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "message/schedule/msg_train_edit.h"
#include "tests/message/schedule_messages.h"

namespace {

using namespace schedule_test;

// The head says 0x16 = 22 bytes, itself included, and id 0x01A3 = 419. A zero word follows, then
// 1, 3, 77, 0 and 5 as the tests pass them to setStamp.
const Bytes kStampWithHead = bytesOf({0x16, 0x00, 0xA3, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x4D,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00});

void oneRecordTrain(MsgTrain& train, int k) {
  ASSERT_TRUE(train.records.allocate(1));
  // The count has to be set beside the array: storing writes as many records as it says and
  // refuses more than the array holds.
  train.record_count = 1;
  fillRecord(train.records[0], k, 1);
  fillInfo(train.info);
}

TEST(MsgTrainAdd, EndsWithItsStamp) {
  MsgTrainAdd add;
  oneRecordTrain(add, 4);
  setStamp(add.stamp, 1, 3, 77, 0, 5);
  Bytes body = bodyOf(add);
  ASSERT_GT(body.size(), 22u);
  EXPECT_EQ(Bytes(body.end() - 22, body.end()), kStampWithHead);

  WireBytes train;
  // The two words behind the header are the record count 1 and the engine count 0; both come
  // before the first record.
  nested(train, 420, infoBytesBeforeNote().u16(0)).u16(1).u16(0);
  nested(train, 423, recordBytes(4, 1));
  EXPECT_EQ(Bytes(body.begin(), body.end() - 22), train.v);
  // Usable as a MsgTrain in C++, but the type check does not report it as one.
  EXPECT_FALSE(add.isKindOf(MsgTrain::getTypeID()));
  EXPECT_TRUE(add.isKindOf(MsgTrainAdd::getTypeID()));
}

TEST(MsgTrainUpdate, BuiltFromAnAddCarriesItsTrainAndStamp) {
  MsgTrainAdd add;
  oneRecordTrain(add, 6);
  add.info.setNote("comment");
  setStamp(add.stamp, 2, 9, 1001, 1700000000, 42);

  Bytes addBody = bodyOf(add);
  MsgTrainUpdate update(add);
  // The source changes after the copy, so the comparison with addBody fails if the update shares
  // the records or the note.
  add.records[0].station = 7;
  add.info.setNote("changed");
  // The id stands in the head, which a body alone does not show, so the whole message is stored
  // here.
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << update).isSucceeded());
  EXPECT_EQ(BaseMsg::getMsgHead(ar.getBuffer(), ar.getPosition()).id, 427);
  EXPECT_EQ(bodyOf(update), addBody);

  MsgTrainDelete del(update);
  EXPECT_EQ(bodyOf(del), bodyOf(update));
}

TEST(MsgTrainDelete, ATrainWithoutRecordsDoesNotLoad) {
  MsgTrainDelete del;
  setStamp(del.stamp, 1, 3, 77, 0, 5);
  // Storing accepts a train without records; the refusal comes on load.
  Bytes body = bodyOf(del);
  MsgTrainDelete back;
  MsgResult status = loadBody(back, body);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
}

TEST(MsgTrainUpdateInfo, HeaderThenStamp) {
  MsgTrainUpdateInfo update;
  fillInfo(update);
  setStamp(update.stamp, 1, 3, 77, 0, 5);
  Bytes expected = concat({infoBytesBeforeNote().u16(0), kStampWithHead});
  EXPECT_EQ(bodyOf(update), expected);
  MsgTrainUpdateInfo back;
  roundTrip(update, back);
  EXPECT_EQ(back.stamp.index, 77);

  // 23 is the longest train_id, so 24 fails on the length byte.
  expected[4] = 24;  // the train_id length byte
  MsgTrainUpdateInfo refused;
  EXPECT_EQ(loadBody(refused, expected).code(), 1);
}

TEST(MsgTrainUpdateEngine, StampThenCountThenEngines) {
  MsgTrainUpdateEngine none;
  setStamp(none.stamp, 1, 3, 77, 0, 5);
  Bytes empty = concat({kStampWithHead, bytesOf({0, 0})});
  EXPECT_EQ(bodyOf(none), empty);
  MsgTrainUpdateEngine back;
  roundTrip(none, back);
  EXPECT_EQ(back.engine_count, 0);
  EXPECT_EQ(back.engines.size(), 0);

  Bytes negative = empty;
  // The count sits right behind the 22-byte stamp, and FE FF is -2. This message loads it, makes
  // no engines and stores the same count again, whereas a negative engine count in a MsgTrain is
  // refused.
  negative[22] = 0xFE;
  negative[23] = 0xFF;
  MsgTrainUpdateEngine minusTwo;
  EXPECT_TRUE(loadBody(minusTwo, negative).isSucceeded());
  EXPECT_EQ(minusTwo.engine_count, -2);
  EXPECT_EQ(minusTwo.engines.size(), 0);
  EXPECT_EQ(bodyOf(minusTwo), negative);
}

TEST(MsgTrainUpdateEngine, SetEnginesCutsTheIds) {
  MsgTrainEngineInfo source[2];
  std::memcpy(source[0].id1, "0123456789", 10);  // no terminator
  std::strcpy(source[0].id2, "B");
  source[1].int1 = 7;
  source[1].short2 = -8;
  MsgTrainUpdateEngine update;
  ASSERT_TRUE(update.setEngines(2, source).isSucceeded());
  EXPECT_EQ(update.engine_count, 2);
  // The source fills its ten bytes without a terminator; the copy keeps nine characters and ends
  // them.
  EXPECT_STREQ(update.engines[0].id1, "012345678");
  EXPECT_STREQ(update.engines[0].id2, "B");
  EXPECT_EQ(update.engines[1].int1, 7);
  EXPECT_EQ(update.engines[1].short2, -8);

  MsgTrainUpdateEngine back;
  roundTrip(update, back);
  EXPECT_EQ(bodyOf(back), bodyOf(update));

  // Unlike loading, which keeps -2 as it came, setEngines turns a negative count into 0 and drops
  // the engines held.
  EXPECT_TRUE(update.setEngines(-1, source).isSucceeded());
  EXPECT_EQ(update.engine_count, 0);
  EXPECT_EQ(update.engines.size(), 0);

  // A count above the engines held is refused on store.
  update.engine_count = 1;
  EXPECT_EQ(storeBody(update).status.code(), 1);
}

TEST(MsgTrainUpdateRecord, EachRecordThenItsPosition) {
  MsgTrainUpdateRecord update;
  setStamp(update.stamp, 1, 3, 77, 0, 5);
  // One call makes room in both records and record_index, which are used in pairs.
  ASSERT_TRUE(update.allocateRecords(2));
  update.record_count = 2;
  fillRecord(update.records[0], 1, 0);
  update.record_index[0] = 5;
  update.record_index[1] = 0;
  WireBytes expected;
  expected.v = kStampWithHead;
  expected.u16(2);
  // Each position follows its own record; the positions are not gathered at the end.
  nested(expected, 423, recordBytes(1, 0)).u16(5);
  nested(expected, 423, emptyRecordBytes()).u16(0);
  EXPECT_EQ(bodyOf(update), expected.v);

  MsgTrainUpdateRecord back;
  roundTrip(update, back);
  EXPECT_EQ(back.record_index[0], 5);
  EXPECT_EQ(bodyOf(back), expected.v);

  update.record_count = 3;
  EXPECT_EQ(storeBody(update).status.code(), 1);
}

TEST(MsgNeibTrainUpdate, TextOfNineteenBytesAtMost) {
  MsgNeibTrainUpdate neib;
  oneRecordTrain(neib, 0);
  neib.int1 = 1;
  neib.int2 = -2;
  neib.byte1 = 3;
  neib.byte2 = 4;
  neib.int3 = 5;
  neib.int4 = 6;
  std::strcpy(neib.text1, "nineteen characters");
  Bytes body = bodyOf(neib);
  Bytes tail = WireBytes{}.u32(1).u32(uint32_t(-2)).u8(3).u8(4).u32(5).u32(6).u16(19).bytes("nineteen characters");
  ASSERT_GT(body.size(), tail.size());
  EXPECT_EQ(Bytes(body.end() - long(tail.size()), body.end()), tail);
  MsgNeibTrainUpdate back;
  roundTrip(neib, back);
  EXPECT_STREQ(back.text1, "nineteen characters");

  // 21 bytes from the end is the low byte of the text's 16-bit length, in front of 19 characters.
  // The added '!' supplies the twentieth, so the load fails on the bound and not on missing data.
  body[body.size() - 21] = 20;
  body.push_back('!');
  MsgNeibTrainUpdate refused;
  EXPECT_EQ(loadBody(refused, body).code(), 1);
}

}  // namespace
