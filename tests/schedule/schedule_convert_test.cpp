/*
 * Checks the conversion of trains and blocks between the structs that hold them in memory and the
 * messages that carry them. A helper fills a struct with values that differ from field to field;
 * the struct is converted, stored to bytes, loaded, converted back and compared with the original.
 * Other tests set message fields by hand to reach the edges: counts one past the maximum, texts
 * without a NUL, notes longer than their target. The limits on records, engines and texts are
 * shared state, so the fixture sets them again around its tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "schedule/schedule_convert.h"
#include "tests/message/schedule_messages.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;

class Convert : public testing::Test {
 protected:
  // The limits are set through a static call and outlive a test. Setting them on both sides means
  // that a test that raises one, as the record text test does, does not pass it on to the next.
  void SetUp() override { setTestLimits(); }
  void TearDown() override { setTestLimits(); }
};

// Every header, record and engine field of a train distinct: two engines,
// records of 0 to 3 stops, texts and a comment.
void fillTrain(cTrainTextDef& train) {
  // The counter moves on with each use, so two fields swapped in a conversion show up as a
  // difference. It starts from 1 in each call of fillTrain, so two trains filled here are equal,
  // which the test of refused counts relies on.
  int v = 1;
  auto next = [&v] { return v++; };
  train.Init();
  train.train_index = 77;
  TrainInfoRecord& h = train.info;
  // 23 characters and the NUL take 24 bytes, and the 31 of text2 take 32; strcpy checks no room,
  // so a longer text here would write past the field.
  std::strcpy(h.train_id, std::string(23, 'K').c_str());
  std::strcpy(h.text1, "text one");
  std::strcpy(h.text2, std::string(31, '2').c_str());
  std::strcpy(h.text3, "three");
  // The eighteen fields get -1001 to -1018; negative values also show a sign that gets lost.
  for (int32_t* f : {&h.int1, &h.gpc_index, &h.train_index, &h.int2, &h.int3, &h.int4, &h.int5, &h.int6, &h.int7,
                     &h.int8, &h.int9, &h.int10, &h.int11, &h.int12, &h.int13, &h.int14, &h.adjust_flag, &h.int15})
    *f = -1000 - next();
  // These become 219 to 227: above 127, so a detour through a signed byte would show, and below
  // 256, so the cast drops nothing.
  for (uint8_t* f : {&h.train_type, &h.run_type, &h.byte1, &h.byte2, &h.train_priority, &h.byte3, &h.byte4, &h.byte5,
                     &h.byte6})
    *f = uint8_t(200 + next());
  h.rec_count = kRecords;
  h.word1 = 0xFFF0;
  h.word2 = uint16_t(next());
  h.short1 = int16_t(-next());
  h.short2 = int16_t(next());

  train.engine_count = kEngines;
  // The header has used the numbers up to 30, so the first engine is E31 with 32, -33 and 34.
  for (int e = 0; e < kEngines; ++e) {
    EngineRecord& engine = train.engines[size_t(e)];
    std::snprintf(engine.id1, sizeof engine.id1, "E%d", next());
    std::strcpy(engine.id2, std::string(9, char('a' + e)).c_str());
    engine.int1 = next();
    engine.short1 = int16_t(-next());
    engine.short2 = int16_t(next());
  }

  train.record_count = kRecords;
  for (int i = 0; i < kRecords; ++i) {
    TrainRecord& r = train.records[size_t(i)];
    std::snprintf(r.arrive_train_id, sizeof r.arrive_train_id, "A%d", next());
    std::snprintf(r.orig_arrive_train_id, sizeof r.orig_arrive_train_id, "OA%d", next());
    std::snprintf(r.depart_train_id, sizeof r.depart_train_id, "D%d", next());
    std::strcpy(r.orig_depart_train_id, "123456789");
    // The top bit is set, so a station that passed through a signed 16-bit value would come back
    // negative or widened.
    r.station = uint16_t(0x8000 + next());
    // With two engines and four records the counter reaches 171 at the last of these bytes, so the
    // values still differ after the cast.
    for (uint8_t* f : {&r.entry, &r.exit, &r.side, &r.plan_side, &r.side2, &r.plan_side2}) *f = uint8_t(next());
    for (int16_t* f : {&r.min_stop_time, &r.short1, &r.short2, &r.short3, &r.short4}) *f = int16_t(-next());
    for (int32_t* f : {&r.arrive_time, &r.depart_time, &r.arrive_time2, &r.depart_time2, &r.int1, &r.int2,
                       &r.late_reason, &r.int3, &r.int4, &r.int5, &r.int6, &r.int7, &r.stop_condition,
                       &r.adjust_status, &r.int8, &r.int9, &r.int10, &r.int11, &r.flag})
      *f = 1700000000 + next();
    // Braces evaluate their values from left to right, so the order of the next() calls, and with
    // it the filled train, is fixed.
    r.fixed_stop = {int16_t(next()), next(), -next()};
    // Record i has i stops, and just those below the count are filled. Three is the largest count
    // that also travels; StopCountsBothWays shows a fourth failing in the store.
    r.stop_count = int16_t(i);
    for (int s = 0; s < i; ++s) r.stops[s] = {int16_t(-next()), next(), next()};
    train.SetRecordText(i, 0, ("first " + std::to_string(next())).c_str());
    // Record 1 gets no second text and record 2 an empty third one, so the comparison after the
    // round trip covers an unset and an empty text beside full ones of 255 characters.
    if (i != 1) train.SetRecordText(i, 1, std::string(255, 'x').c_str());
    train.SetRecordText(i, 2, i == 2 ? "" : "third");
  }
}

// Converted, stored, loaded and converted back.
void throughTheWire(const cTrainTextDef& train, cTrainTextDef& back) {
  // A failed ASSERT returns from this helper alone, so the calling test goes on with whatever back
  // holds by then.
  MsgTrainData data;
  ASSERT_EQ(train_def_to_msg(data, train), 0);
  MsgTrainData loaded;
  roundTrip(data, loaded);
  ASSERT_EQ(train_def_from_msg(back, loaded), 0);
  // The conversion from a message does not supply the train's index, so it is copied over before
  // the two are compared.
  back.train_index = train.train_index;
}

TEST_F(Convert, ATrainComesBackEqualButItsComment) {
  cTrainTextDef train;
  fillTrain(train);
  train.SetComment("never carried");
  cTrainTextDef back;
  throughTheWire(train, back);
  EXPECT_EQ(back.GetComment(), nullptr);
  train.SetComment(nullptr);
  EXPECT_TRUE(back.IsEqual(train));
  // Without a list of positions, a converted record is given its own place as its original index.
  EXPECT_EQ(back.orig_index[3], 3);
  EXPECT_STREQ(back.info.train_id, std::string(23, 'K').c_str());
  EXPECT_EQ(back.records[3].stop_count, 3);
}

TEST_F(Convert, AReceivedNoteBecomesTheComment) {
  MsgTrain msg;
  ASSERT_TRUE(msg.records.allocate(1));
  msg.record_count = 1;
  // 3000 characters are cut to 2047, which with the NUL fill 2048 bytes.
  ASSERT_TRUE(msg.info.setNote(std::string(3000, 'c').c_str()).isSucceeded());
  cTrainTextDef copy;
  ASSERT_EQ(train_def_from_msg(copy, msg), 0);
  ASSERT_NE(copy.GetComment(), nullptr);
  EXPECT_EQ(std::strlen(copy.GetComment()), 2047u);
}

TEST_F(Convert, CountsAgainstTheLimits) {
  struct Case {
    const char* name;
    int records;
    int engines;
    int32_t result;
  };
  const Case cases[] = {
      {"records per train", kRecords, 0, 0},
      {"one record more", kRecords + 1, 0, -1},
      {"engines per train", 1, kEngines, 0},
      {"one engine more", 1, kEngines + 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsgTrain msg;
    ASSERT_TRUE(msg.records.allocate(c.records));
    msg.record_count = int16_t(c.records);
    // For no engines nothing is allocated, so the record cases also convert a message whose engine
    // array was left alone.
    ASSERT_TRUE(c.engines == 0 || msg.engines.allocate(c.engines));
    msg.engine_count = int16_t(c.engines);
    cTrainTextDef copy;
    EXPECT_EQ(train_def_from_msg(copy, msg), c.result);
  }
}

// One message filled for train after train, as a train stream does: each
// time the bytes of a message new for that train, whatever the one before
// held, also when a record's stop count fails the copy.
TEST_F(Convert, AMessageFilledAgainCarriesOnlyTheNewTrain) {
  // The reused message holds the full train first, so plain must push out its texts, stops and
  // engines; then full comes back over plain, and plain once more.
  cTrainTextDef full, plain;
  fillTrain(full);
  makeTrain(plain, 12, kRecords);
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a lambda that
  // returns the bytes.
  auto wire = [](MsgTrainData& msg) {
    Archive ar(Archive::store, 4096, 4096, 10);
    EXPECT_FALSE(msg.serializeWithHead(ar).isFailed());
    return std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  };
  auto freshWire = [&](const cTrainTextDef& train, int32_t expected) {
    MsgTrainData fresh;
    EXPECT_EQ(train_def_to_msg(fresh, train), expected);
    return wire(fresh);
  };
  MsgTrainData reused;
  ASSERT_EQ(train_def_to_msg(reused, full), 0);
  for (const cTrainTextDef* train : {&plain, &full, &plain}) {
    EXPECT_EQ(train_def_to_msg(reused, *train), 0);
    EXPECT_EQ(wire(reused), freshWire(*train, 0));
  }
  cTrainTextDef bad;
  makeTrain(bad, 13, kRecords);
  // Nine stops are more than the four a record takes, so the copy fails at the second record. The
  // half-filled message must still store, with the same bytes as a new message that failed at the
  // same place.
  bad.records[1].stop_count = 9;
  ASSERT_EQ(train_def_to_msg(reused, full), 0);
  EXPECT_EQ(train_def_to_msg(reused, bad), -1);
  EXPECT_EQ(wire(reused), freshWire(bad, -1));
}

TEST_F(Convert, StopCountsBothWays) {
  // The copy takes 0 to 4 stops and refuses 5 and -1, in both directions.
  for (int16_t stops : {0, 3, 4, 5, -1}) {
    SCOPED_TRACE(stops);
    const int32_t expected = stops >= 0 && stops <= 4 ? 0 : -1;
    TrainRecord record;
    record.station = 9;
    record.stop_count = stops;
    if (stops == 4) record.stops[3] = {4, 44, 444};
    MsgTrainRecord msg;
    EXPECT_EQ(train_record_to_msg(msg, record), expected);
    EXPECT_EQ(msg.station, 9);  // filled before the stop count is tested

    MsgTrainRecord from;
    from.stop_count = stops;
    from.short2 = 12;
    TrainRecord back;
    EXPECT_EQ(train_record_from_msg(back, from), expected);
    // Towards the struct the order is the other way round: the stop count is tested before the
    // fields are copied, so a refused record keeps its 0 in short2.
    EXPECT_EQ(back.short2, expected == 0 ? 12 : 0);
    if (stops == 4) {
      EXPECT_EQ(msg.stops[3].int2, 444);
      EXPECT_EQ(storeBody(msg).status.code(), 1);  // four stops do not travel
    }
  }
}

// Fills the source text's buffer without a NUL, then gives it two
// characters: convert() must cut the first to the target's room less one
// and end both with a NUL, leaving the target's bytes behind that NUL.
template <size_t N, size_t M, class Convert>
void expectCut(char (&to)[N], char (&from)[M], Convert convert) {
  // Source and target have equal room, so N - 1 characters are expected whichever of the two
  // bounds the copy.
  static_assert(N == M);
  std::memset(from, 'f', M);
  std::memset(to, 'z', N);
  convert();
  EXPECT_EQ(std::string(to), std::string(N - 1, 'f'));
  // The three bytes are a, b and the NUL. Index 3 is then the first byte behind the end and must
  // keep its z; a copy by strncpy would have padded it with zeros.
  std::memcpy(from, "ab", 3);
  std::memset(to, 'z', N);
  convert();
  EXPECT_STREQ(to, "ab");
  EXPECT_EQ(to[3], 'z');
}

TEST_F(Convert, FixedTextsAreCutAndEndedInTheirTarget) {
  // Each lambda converts a whole struct, so the fields not under test must be acceptable too; the
  // records here keep their initial stop count, which both directions take with 0.
  MsgTrainInfo info;
  TrainInfoRecord header;
  auto headerIn = [&] { train_info_from_msg(header, info); };
  auto headerOut = [&] { train_info_to_msg(info, header); };
  MsgTrainEngineInfo engineMsg;
  EngineRecord engine;
  auto engineIn = [&] { engine_from_msg(engine, engineMsg); };
  auto engineOut = [&] { engine_to_msg(engineMsg, engine); };
  MsgTrainRecord recordMsg;
  TrainRecord record;
  auto recordIn = [&] { EXPECT_EQ(train_record_from_msg(record, recordMsg), 0); };
  auto recordOut = [&] { EXPECT_EQ(train_record_to_msg(recordMsg, record), 0); };
  {
    SCOPED_TRACE("header");
    expectCut(header.train_id, info.train_id, headerIn);
    expectCut(header.text2, info.text2, headerIn);
    expectCut(info.text1, header.text1, headerOut);
    expectCut(info.text3, header.text3, headerOut);
  }
  {
    SCOPED_TRACE("engine");
    expectCut(engine.id1, engineMsg.id1, engineIn);
    expectCut(engineMsg.id2, engine.id2, engineOut);
  }
  {
    SCOPED_TRACE("record");
    expectCut(record.arrive_train_id, recordMsg.arrive_train_id, recordIn);
    expectCut(recordMsg.orig_depart_train_id, record.orig_depart_train_id, recordOut);
  }
}

TEST_F(Convert, UpdateRecordsKeepTheirPositions) {
  MsgTrainUpdateRecord msg;
  ASSERT_TRUE(msg.allocateRecords(2));
  msg.record_count = 2;
  msg.records[0].station = 40;
  msg.records[1].station = 70;
  std::strcpy(msg.records[1].texts[2], "seven");
  // The records sit packed in rows 0 and 1, while 4 and 7 are their places in the train. The
  // places go to orig_index, and texts are still read by row.
  msg.record_index[0] = 4;
  msg.record_index[1] = 7;
  cTrainTextDef copy;
  ASSERT_EQ(train_records_from_update_msg(copy, msg), 0);
  EXPECT_EQ(copy.record_count, 2);
  EXPECT_EQ(copy.orig_index[0], 4);
  EXPECT_EQ(copy.orig_index[1], 7);
  EXPECT_EQ(copy.records[1].station, 70);
  EXPECT_STREQ(copy.GetRecordText(1, 2), "seven");

  cTrainTextDef train;
  fillTrain(train);
  MsgTrainUpdateRecord all;
  ASSERT_EQ(train_records_to_update_msg(all, train), 0);
  EXPECT_EQ(all.record_count, kRecords);
  EXPECT_EQ(all.record_index[3], 3);
  EXPECT_STREQ(all.records[2].texts[0], train.GetRecordText(2, 0));
  MsgTrainUpdateRecord loaded;
  roundTrip(all, loaded);
  cTrainTextDef back;
  // An update message carries records alone, so the header and the engines must come from the
  // original before the whole train can be compared.
  back.AssignTrainDef(train);
  ASSERT_EQ(train_records_from_update_msg(back, loaded), 0);
  EXPECT_TRUE(back.IsEqual(train));
}

TEST_F(Convert, ANegativeRecordCountChangesNothing) {
  cTrainTextDef copy;
  fillTrain(copy);
  cTrainTextDef before;
  fillTrain(before);
  // There is one message for a count of kRecords + 1, so the count has to be refused before any
  // record behind the first is read.
  MsgTrainRecord records[1];
  EXPECT_EQ(train_records_from_msgs(copy, -1, records, nullptr), -1);
  EXPECT_EQ(train_records_from_msgs(copy, kRecords + 1, records, nullptr), -1);
  EXPECT_TRUE(copy.IsEqual(before));

  MsgTrainUpdateRecord update;
  update.record_count = -2;  // as a message without records loads
  EXPECT_EQ(train_records_from_update_msg(copy, update), -1);
  EXPECT_TRUE(copy.IsEqual(before));
}

TEST_F(Convert, RecordTextsAreCutToTheMessagesRoom) {
  // The raised limit lets the train hold 300 characters, which are then more than the 255 the
  // message takes. Under a limit that cut the text earlier the test would show nothing about the
  // message.
  ScheduleLimits::Set(kRecords, kEngines, 2048, 512);
  cTrainTextDef train;
  train.record_count = 1;
  train.SetRecordText(0, 0, std::string(300, 'w').c_str());
  ASSERT_EQ(std::strlen(train.GetRecordText(0, 0)), 300u);
  MsgTrain msg;
  ASSERT_EQ(train_def_to_msg(msg, train), 0);
  EXPECT_EQ(std::strlen(msg.records[0].texts[0]), 255u);
  EXPECT_STREQ(msg.records[0].texts[1], "");
}

TEST_F(Convert, MessagesCarryNoComment) {
  cTrainTextDef train;
  fillTrain(train);
  train.SetComment("a comment");
  MsgTrain msg;
  ASSERT_TRUE(msg.info.setNote("stale").isSucceeded());
  ASSERT_EQ(train_def_to_msg(msg, train), 0);
  EXPECT_STREQ(msg.info.note.text(), "stale");  // train_info_to_msg leaves the note

  MsgTrain fresh;
  ASSERT_EQ(train_def_to_msg(fresh, train), 0);
  EXPECT_EQ(fresh.info.note.length(), 0);
  Bytes header = bodyOf(fresh.info);
  // The header's body ends with the note's length, two bytes that are 0 for an empty note.
  EXPECT_EQ(Bytes(header.end() - 2, header.end()), bytesOf({0, 0}));
}

void fillBlockDef(cBlockDef& block) {
  block.Init();
  block.block_index = 5;
  block.gpc_index = 1;
  block.int1 = 2;
  block.int2 = -3;
  std::strcpy(block.text1, std::string(31, 'b').c_str());
  block.int3 = 4;
  block.short1 = -5;
  block.start_time = 1700000000;
  block.end_time = 1700003600;
  block.type = 6;
  block.flag = 7;
  block.short2 = -8;
  block.word1 = 0xFFF9;
  block.short3 = -10;
  block.short4 = 11;
  block.element_count = 63;
  for (int i = 0; i < 63; ++i) block.elements[i] = int16_t(-100 - i);
  std::strcpy(block.text2, std::string(255, '2').c_str());
  block.short5 = -12;
  block.short6 = 13;
  block.short7 = -14;
  block.short8 = 15;
  block.int4 = -16;
  std::strcpy(block.text3, std::string(2047, '3').c_str());
}

TEST_F(Convert, ABlockComesBackEqual) {
  cBlockDef block;
  fillBlockDef(block);
  MsgSchdBlockData data;
  ASSERT_EQ(block_def_to_msg(data, block), 0);
  EXPECT_EQ(data.text2_len, 255);
  // -8 in the struct is 65536 - 8 = 0xFFF8 in the message's unsigned field, and must be -8 again
  // after the way back.
  EXPECT_EQ(data.short2, 0xFFF8);
  MsgSchdBlockData loaded;
  roundTrip(data, loaded);
  cBlockDef back;
  // The conversion leaves the block's index alone, so 99 survives it and the real index has to be
  // set before the comparison.
  back.block_index = 99;
  ASSERT_EQ(block_def_from_msg(back, loaded), 0);
  EXPECT_EQ(back.block_index, 99);
  back.SetBlockIndex(block.block_index);
  EXPECT_TRUE(back.IsEqual(block));
  EXPECT_EQ(std::strlen(back.text2), 255u);
}

TEST_F(Convert, BlockTexts) {
  MsgSchdBlock longNote;
  ASSERT_TRUE(longNote.setNote(std::string(2048, 'n').c_str()).isSucceeded());
  longNote.text2_len = 255;
  std::memset(longNote.text2, 't', 256);  // no terminator of its own
  cBlockDef block;
  block.block_index = 8;
  ASSERT_EQ(block_def_from_msg(block, longNote), 0);
  EXPECT_EQ(std::strlen(block.text3), 2047u);
  EXPECT_EQ(std::strlen(block.text2), 255u);
  EXPECT_EQ(block.block_index, 8);

  MsgSchdBlock none;
  // The block still holds the 2047 characters from above; a message without a note must empty
  // them.
  ASSERT_EQ(block_def_from_msg(block, none), 0);
  EXPECT_STREQ(block.text3, "");

  cBlockDef empty;
  MsgSchdBlockData data;
  ASSERT_EQ(block_def_to_msg(data, empty), 0);
  // An empty block text travels as a note of length 1, its NUL alone, unlike a train's empty note
  // of length 0. In the body that is 1, 0 for the length and 0 for the NUL, followed by 22 more
  // bytes.
  EXPECT_EQ(data.note.length(), 1);
  Bytes body = bodyOf(data);
  EXPECT_EQ(Bytes(body.end() - 25, body.end() - 22), bytesOf({1, 0, 0}));
}

TEST(ConvertStamp, CopiesAllButTheReservedInt) {
  // The stamps are constructed with different values, 3 and 0. The expected bytes are built from
  // the five values set below, without that 3.
  MsgSchdStamp source(3);
  setStamp(source, 2, 4, 6, 8, 10);
  MsgSchdStamp target(0);
  EXPECT_EQ(copy_schd_stamp(target, source), 0);
  EXPECT_EQ(bodyOf(target), stampBytes(2, 4, 6, 8, 10));
}

}  // namespace
