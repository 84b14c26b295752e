/*
 * Checks the schedule's building blocks and the train made of them: stamp, stop, header with note,
 * engine and record. Most tests compare a stored body with expected bytes, load it into a new
 * object and store that again. Altered bodies then probe the limits, usually with enough bytes
 * supplied that the bound alone can refuse. A train stores its header, both counts, the records
 * and then the engines. The later tests cover how those counts relate to the arrays and to the
 * bytes left, and that copies own their data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/message/schedule_messages.h"

namespace {

using namespace schedule_test;

TEST(MsgSchdStamp, ScheduleTypeTravelsBeforeConsole) {
  MsgSchdStamp stamp(0);
  setStamp(stamp, 1, 3, 77, 0, 5);
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << stamp).isSucceeded());
  EXPECT_EQ(Bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            bytesOf({0x16, 0x00, 0xA3, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x4D, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));

  // The constructor argument becomes the reserved word. copyFrom leaves it alone, so the copy
  // stores its own 9 and not the source's 4.
  MsgSchdStamp copy(9);
  stamp.reserved = 4;
  copy.copyFrom(stamp);
  EXPECT_EQ(copy.reserved, 9);
  EXPECT_EQ(bodyOf(copy), concat({WireBytes{}.u32(9), Bytes{1, 3, 0x4D, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}}));
}

TEST(MsgTrainAbsStop, FourteenBytesThatLoadBackEqual) {
  MsgTrainAbsStop stop;
  // Negative values in both widths show that the sign survives the wire.
  setStop(stop, -3, 0x01020304, -5);
  EXPECT_EQ(bodyOf(stop), stopBytes(-3, 0x01020304, -5));
  MsgTrainAbsStop back;
  roundTrip(stop, back);
  EXPECT_EQ(back.short1, -3);
  EXPECT_EQ(back.int1, 0x01020304);
  EXPECT_EQ(back.int2, -5);
}

TEST(MsgTrainInfo, EveryFieldInTableOrderThenTheNote) {
  MsgTrainInfo info;
  fillInfo(info);
  ASSERT_TRUE(info.setNote("abc").isSucceeded());
  // The note's length counts its terminator, which travels too: "abc" is sent as 4 and four bytes.
  EXPECT_EQ(info.note.length(), 4);
  Bytes expected = infoBytesBeforeNote().u16(4).bytes("abc").u8(0);
  EXPECT_EQ(bodyOf(info), expected);
  EXPECT_EQ(info.getBodyLength(), expected.size());

  MsgTrainInfo back;
  roundTrip(info, back);
  EXPECT_EQ(bodyOf(back), expected);
  EXPECT_EQ(back.note.length(), 4);
  // Five bytes are compared, the literal's own NUL included: one more zero stands behind the four
  // that were counted.
  EXPECT_EQ(std::memcmp(back.note.text(), "abc\0", 5), 0);
  EXPECT_STREQ(back.train_id, "K1234");
  EXPECT_EQ(back.int15, 0x7FFFFF32);

  MsgTrainInfo copy;
  copy.copyFrom(back);
  EXPECT_EQ(bodyOf(copy), expected);
  // The copy has a note buffer of its own.
  EXPECT_NE(copy.note.text(), back.note.text());
}

TEST(MsgTrainInfo, NoNoteEndsWithZeroLength) {
  MsgTrainInfo info;
  fillInfo(info);
  Bytes expected = infoBytesBeforeNote().u16(0);
  EXPECT_EQ(bodyOf(info), expected);
  MsgTrainInfo back;
  roundTrip(info, back);
  // No note has length 0, not the 1 of a lone terminator, and its text reads as an empty string
  // instead of null.
  EXPECT_EQ(back.note.length(), 0);
  EXPECT_STREQ(back.note.text(), "");
  EXPECT_EQ(bodyOf(back), expected);
}

TEST(MsgTrainInfo, NoteIsLoadedOnceAndNeverNegative) {
  MsgTrainInfo info;
  Bytes body = bodyOf(info);
  ASSERT_EQ(body, emptyInfoBytes());
  MsgTrainInfo loaded;
  ASSERT_TRUE(loadBody(loaded, body).isSucceeded());
  // The first load took in a note, though an empty one, and that is enough to make a second load
  // into the same object fail.
  EXPECT_TRUE(loadBody(loaded, body).isFailed());

  Bytes negative = body;
  // Without a note the body ends with the note's 16-bit length; FF FF makes it -1.
  negative[negative.size() - 2] = 0xFF;
  negative[negative.size() - 1] = 0xFF;
  MsgTrainInfo fresh;
  MsgResult status = loadBody(fresh, negative);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
  EXPECT_FALSE(fresh.note.held());
}

// The header's texts with a length byte beyond their buffers fail with code
// 1 at once: a body that ends right behind the length byte would otherwise
// fail for want of bytes (code 2).
TEST(MsgTrainInfo, TextLengthsBeyondTheirBuffers) {
  struct Case {
    const char* name;
    size_t at;  // the length byte in an empty header's body
    uint8_t length;
    bool ok;
  };
  // 23 and 31 are the longest texts for their buffers. An empty text is just its length byte,
  // which is why text2 and text3 sit side by side at 58 and 59.
  const Case cases[] = {
      {"train_id 23", 4, 23, true},  {"train_id 24", 4, 24, false},  {"train_id 200", 4, 200, false},
      {"text1 31", 21, 31, true},    {"text1 32", 21, 32, false},    {"text2 32", 58, 32, false},
      {"text3 32", 59, 32, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = emptyInfoBytes();
    body[c.at] = c.length;
    // Exactly the announced number of bytes goes in, so the rest of the body stays in step and the
    // accepted cases can be compared whole.
    body.insert(body.begin() + long(c.at) + 1, c.length, 'x');
    MsgTrainInfo whole;
    MsgResult status = loadBody(whole, body);
    EXPECT_EQ(status.isSucceeded(), c.ok);
    if (c.ok) {
      EXPECT_EQ(bodyOf(whole), body);
      continue;
    }
    EXPECT_EQ(status.code(), 1);
    Bytes cut(body.begin(), body.begin() + long(c.at) + 1);
    MsgTrainInfo shortOne;
    EXPECT_EQ(loadBody(shortOne, cut).code(), 1);
  }
}

TEST(MsgTrainInfo, SetNoteOfATextTheLengthCannotCarry) {
  MsgTrainInfo info;
  // 32766 characters and the terminator give 32767, the largest signed 16-bit length.
  ASSERT_TRUE(info.setNote(std::string(32766, 'n').c_str()).isSucceeded());
  EXPECT_EQ(info.note.length(), 32767);
  // With the terminator, 32767 becomes 32768 and would turn negative. 65535 would wrap to 0 and
  // 70000 to 4465, which would look like proper lengths if they were merely cut to 16 bits.
  for (size_t n : {32767, 40000, 65535, 70000}) {
    MsgResult status = info.setNote(std::string(n, 'n').c_str());
    EXPECT_TRUE(status.isFailed()) << n;
    EXPECT_EQ(status.code(), 1);
    // The refusal also drops the note held before, so the body is that of an empty header and not
    // of the old text.
    EXPECT_FALSE(info.note.held());
    EXPECT_EQ(bodyOf(info), emptyInfoBytes());
  }
}

TEST(MsgTrainEngineInfo, IdsOfNineCharactersAtMost) {
  MsgTrainEngineInfo engine;
  std::strcpy(engine.id1, "123456789");
  std::strcpy(engine.id2, "E2");
  engine.int1 = -1;
  engine.short1 = 2;
  engine.short2 = -3;
  WireBytes expected;
  expected.u32(0);
  text8(expected, "123456789");
  text8(expected, "E2");
  expected.u32(uint32_t(-1)).u16(2).u16(uint16_t(-3));
  EXPECT_EQ(bodyOf(engine), expected.v);
  MsgTrainEngineInfo back;
  roundTrip(engine, back);
  EXPECT_EQ(bodyOf(back), expected.v);

  Bytes tooLong = expected;
  // Byte 4 is the length of id1, behind the leading word. The inserted 'x' is the tenth character,
  // leaving the bound as the reason to fail.
  tooLong[4] = 10;
  tooLong.insert(tooLong.begin() + 5, 'x');
  MsgTrainEngineInfo refused;
  EXPECT_EQ(loadBody(refused, tooLong).code(), 1);
}

TEST(MsgTrainRecord, EveryFieldInTableOrder) {
  MsgTrainRecord record;
  fillRecord(record, 1, 3);
  Bytes expected = recordBytes(1, 3);
  EXPECT_EQ(bodyOf(record), expected);
  // The object length adds the four-byte head to the body.
  EXPECT_EQ(record.getObjectLength(), expected.size() + 4);

  MsgTrainRecord back;
  roundTrip(record, back);
  EXPECT_EQ(bodyOf(back), expected);
  EXPECT_EQ(back.stop_count, 3);
  EXPECT_EQ(back.stops[2].int1, 64);
  EXPECT_STREQ(back.orig_depart_train_id, "OD1");
  EXPECT_STREQ(back.texts[0], "first text 1");

  MsgTrainRecord empty;
  EXPECT_EQ(bodyOf(empty), emptyRecordBytes());
  // kLeastBytes is the size of an empty record with its head, not of the body alone.
  EXPECT_EQ(empty.getObjectLength(), MsgTrainRecord::kLeastBytes);
}

TEST(MsgTrainRecord, CopyTakesTheStopsInUse) {
  MsgTrainRecord record;
  fillRecord(record, 2, 2);
  MsgTrainRecord copy;
  copy.copyFrom(record);
  EXPECT_EQ(bodyOf(copy), recordBytes(2, 2));
}

// A number or text longer than its buffer fails the record, and the train
// that carries it.
TEST(MsgTrainRecord, NumberAndTextLengths) {
  struct Case {
    const char* name;
    size_t at;  // the length in an empty record's body
    uint16_t length;
    bool ok;
  };
  // An empty record ends with three 16-bit text lengths, so the first is 6 bytes from the end and
  // the third is at text0 + 4.
  const size_t text0 = emptyRecordBytes().size() - 6;
  const Case cases[] = {
      {"number 9", 4, 9, true},          {"number 10", 4, 10, false},        {"number 65535", 4, 65535, false},
      {"last number 10", 10, 10, false}, {"text 255", text0, 255, true},     {"text 256", text0, 256, false},
      {"third text 256", text0 + 4, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = emptyRecordBytes();
    // These lengths have two bytes, low one first: 256 is 00 01, which a look at the low byte
    // alone would take for an empty text.
    body[c.at] = uint8_t(c.length);
    body[c.at + 1] = uint8_t(c.length >> 8);
    body.insert(body.begin() + long(c.at) + 2, c.length, 'x');
    MsgTrainRecord record;
    MsgResult status = loadBody(record, body);
    EXPECT_EQ(status.isSucceeded(), c.ok);
    if (c.ok) {
      EXPECT_EQ(bodyOf(record), body);
    }

    // The same record wrapped in a train: header with its head, counts 1 and 0, then the record
    // with its head. The train has to pass on the record's refusal.
    Bytes train = concat({WireBytes{}.u16(uint32_t(emptyInfoBytes().size() + 4)).u16(420), emptyInfoBytes(),
                          WireBytes{}.u16(1).u16(0).u16(uint32_t(body.size() + 4)).u16(423), body});
    MsgTrain whole;
    EXPECT_EQ(loadBody(whole, train).isSucceeded(), c.ok);
  }
}

TEST(MsgTrainRecord, TextOf255Characters) {
  MsgTrainRecord record;
  std::strcpy(record.texts[1], std::string(255, 't').c_str());
  MsgTrainRecord back;
  roundTrip(record, back);
  // The longest text a record takes, still complete and terminated after loading.
  EXPECT_EQ(std::strlen(back.texts[1]), 255u);
}

// A train of `records` empty records and `engines` empty engines.
void allocateTrain(MsgTrain& train, int records, int engines) {
  // A count of 0 leaves the array unmade, as in a new train.
  ASSERT_TRUE(records == 0 || train.records.allocate(records));
  ASSERT_TRUE(engines == 0 || train.engines.allocate(engines));
  train.record_count = int16_t(records);
  train.engine_count = int16_t(engines);
}

// The engine count is given apart from the bytes behind the counts, so a body can announce engines
// that it does not hold.
Bytes trainBytes(int records, const Bytes& afterCounts, int16_t engineCount) {
  WireBytes w;
  nested(w, 420, emptyInfoBytes()).u16(uint16_t(records)).u16(uint16_t(engineCount));
  for (int i = 0; i < records; ++i) nested(w, 423, emptyRecordBytes());
  return concat({w, afterCounts});
}

TEST(MsgTrain, CountsBeforeRecordsBeforeEngines) {
  MsgTrain train;
  allocateTrain(train, 2, 1);
  std::strcpy(train.engines[0].id1, "E");
  WireBytes engine;
  // The engine's zero word, id1 as length 1 and "E", an empty id2, then eight zero bytes for int1,
  // short1 and short2.
  nested(engine, 421, WireBytes{}.u32(0).u8(1).bytes("E").u8(0).zeros(8));
  EXPECT_EQ(bodyOf(train), trainBytes(2, engine, 1));

  MsgTrain back;
  roundTrip(train, back);
  EXPECT_EQ(back.records.size(), 2);
  EXPECT_EQ(back.engines.size(), 1);
  EXPECT_STREQ(back.engines[0].id1, "E");
}

TEST(MsgTrain, CountsOnStoreAndOnLoad) {
  // No records: stores, never loads.
  MsgTrain none;
  Bytes noRecords = bodyOf(none);
  EXPECT_EQ(noRecords, trainBytes(0, {}, 0));
  MsgTrain refused;
  EXPECT_EQ(loadBody(refused, noRecords).code(), 1);

  // One record, no engines: loads without an engine array.
  MsgTrain one;
  allocateTrain(one, 1, 0);
  MsgTrain back;
  roundTrip(one, back);
  EXPECT_EQ(back.engine_count, 0);
  EXPECT_EQ(back.engines.size(), 0);

  // A negative engine count stores no engine and does not load.
  one.engine_count = -1;
  Bytes negative = bodyOf(one);
  // The count is written as it is, -1, with nothing behind the record.
  EXPECT_EQ(negative, trainBytes(1, {}, -1));
  MsgTrain negativeBack;
  EXPECT_EQ(loadBody(negativeBack, negative).code(), 1);
}

TEST(MsgTrain, StoreRefusesCountsAboveTheArraysHeld) {
  // The arrays hold two records and no engine. The first pair asks for a third record, the second
  // for an engine where no array exists.
  for (auto [records, engines] : {std::pair{3, 0}, std::pair{1, 1}}) {
    MsgTrain train;
    allocateTrain(train, 2, 0);
    train.record_count = int16_t(records);
    train.engine_count = int16_t(engines);
    BodyStore stored = storeBody(train);
    EXPECT_TRUE(stored.status.isFailed());
    EXPECT_EQ(stored.status.code(), 1);
  }
}

// Counts that the bytes left cannot hold fail before anything is made.
TEST(TrainArrays, CountsBeyondTheBytesLeftAllocateNothing) {
  MsgTrain train;
  Bytes trainBody = trainBytes(0, Bytes(8, 0), 0);
  // The record count follows the header's body and its four-byte head. FF 7F is 32767, with eight
  // bytes left behind the counts.
  trainBody[emptyInfoBytes().size() + 4] = 0xFF;
  trainBody[emptyInfoBytes().size() + 5] = 0x7F;
  EXPECT_TRUE(loadBody(train, trainBody).isFailed());
  EXPECT_EQ(train.records.size(), 0);

  MsgTrain engines;
  Bytes engineBody = trainBytes(1, Bytes(8, 0), 32767);
  EXPECT_TRUE(loadBody(engines, engineBody).isFailed());
  // The one record in the body is complete, yet it is not made either: the engine count is checked
  // before the records get their room.
  EXPECT_EQ(engines.records.size(), 0);
  EXPECT_EQ(engines.engines.size(), 0);

  // One body serves both update classes, as each starts with a stamp and a count; here 32767
  // entries are announced and eight bytes follow.
  Bytes stamped = concat({WireBytes{}.u16(22).u16(419), stampBytes(1, 2, 3, 4, 5), bytesOf({0xFF, 0x7F}),
                          Bytes(8, 0)});
  MsgTrainUpdateEngine update;
  EXPECT_TRUE(loadBody(update, stamped).isFailed());
  EXPECT_EQ(update.engines.size(), 0);
  MsgTrainUpdateRecord records;
  EXPECT_TRUE(loadBody(records, stamped).isFailed());
  EXPECT_EQ(records.records.size(), 0);
  // Neither of the paired arrays may be left behind with room in it.
  EXPECT_EQ(records.record_index.size(), 0);
}

TEST(MsgTrain, CopyHasArraysOfItsOwn) {
  MsgTrain train;
  allocateTrain(train, 5, 2);
  // i % 4 gives the records 0 to 3 stops, so records of different length are copied.
  for (int i = 0; i < 5; ++i) fillRecord(train.records[i], i, i % 4);
  std::strcpy(train.engines[1].id2, "second");
  ASSERT_TRUE(train.info.setNote("note").isSucceeded());
  Bytes before = bodyOf(train);

  MsgTrain copy;
  copy.copyFrom(train);
  EXPECT_EQ(copy.record_count, 5);
  EXPECT_EQ(copy.engine_count, 2);
  EXPECT_EQ(bodyOf(copy), before);
  train.records[3].station = 1;
  std::strcpy(train.engines[1].id2, "changed");
  train.info.setNote("other");
  // Record, engine and note of the source have changed by now; the copy must still store the
  // earlier bytes.
  EXPECT_EQ(bodyOf(copy), before);
}

TEST(MsgTrain, ATrainLongerThanAHeadCanSayIsRefused) {
  MsgTrainData data;
  // The length in a head has 16 bits, at most 65535. 90 records with three texts of 255 characters
  // need 68850 bytes for the texts alone.
  allocateTrain(data, 90, 0);
  for (int i = 0; i < 90; ++i) {
    for (char* text : data.records[i].texts) std::strcpy(text, std::string(255, 'z').c_str());
  }
  Archive ar(Archive::store, 256, 32, 10);
  // Four bytes already in the archive show how far the failed store goes back: position and count
  // return to 4, the earlier data stays, and the archive remains valid for further writing.
  ar.writeInt(0x12345678);
  MsgResult status = ar << data;
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(ar.getPosition(), 4u);
  EXPECT_EQ(ar.getCount(), 4u);
  EXPECT_TRUE(ar.isValid());
}

}  // namespace
