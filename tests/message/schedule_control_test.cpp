/*
 * Tests the bodies of schedule control messages, train records and train number queries. A message
 * is filled, its body compared with bytes written in wire order, and then it is often loaded into
 * a second message whose fields are checked. Messages nested in another one carry their own length
 * and type id, and the tests damage such nested parts to see the outer load fail. The helpers of
 * schedule_test supply both the filled values and the matching bytes, so the two sides must change
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train_number.h"
#include "tests/message/schedule_messages.h"

namespace {

using namespace schedule_test;

// The edit is built with 7 and the echo with 5, yet both reserved numbers are expected as 0 in the
// bytes and after the load. The nested length 22 is the stamp's 18 bytes plus its head of 4, and 4
// + 2 + 4 + 22 makes the 32 in total.
TEST(MsgSchdMsgEcho, RepeatsTheEditsStamp) {
  MsgSchdStamp edit(7);
  setStamp(edit, 2, 4, 1234, 1700000000, 99);
  MsgSchdMsgEcho echo(5);
  echo.msg_id = 425;
  echo.result = -2;
  echo.setStamp(edit);
  Bytes expected =
      concat({WireBytes{}.u32(0).u16(425).u32(uint32_t(-2)).u16(22).u16(419), stampBytes(2, 4, 1234, 1700000000, 99)});
  EXPECT_EQ(bodyOf(echo), expected);
  EXPECT_EQ(echo.getBodyLength(), 32u);

  MsgSchdMsgEcho back;
  roundTrip(echo, back);
  EXPECT_EQ(back.reserved, 0);
  EXPECT_EQ(back.msg_id, 425);
  EXPECT_EQ(back.result, -2);
  EXPECT_EQ(back.stamp.reserved, 0);
  EXPECT_EQ(back.stamp.index, 1234);
  EXPECT_EQ(back.stamp.stamp_entity, 99);

  for (size_t at : {10, 12}) {  // the nested head's length, then its type id
    Bytes damaged = expected;
    // Flipping the lowest bit turns the length 22 into 23, or the type id 419 into 418. Either
    // must be enough to refuse the echo.
    damaged[at] ^= 1;
    MsgSchdMsgEcho refused;
    EXPECT_TRUE(loadBody(refused, damaged).isFailed()) << at;
  }
}

TEST(MsgConvertBasicSchd, FlagTravelsAsItsLow16Bits) {
  struct Case {
    int32_t flag;
    uint8_t lo, hi;
    int32_t loaded;
  };
  // 65541 is 65536 + 5, so the upper half is lost and 5 is loaded. -1 survives because the 16 bits
  // are extended with their sign.
  for (const Case& c : {Case{-1, 0xFF, 0xFF, -1}, Case{65541, 0x05, 0x00, 5}, Case{2, 2, 0, 2}}) {
    MsgConvertBasicSchd convert(3);
    convert.conid = 9;
    convert.flag = c.flag;
    // Unlike in the echo, the number given to the constructor does travel here, as the first four
    // bytes.
    EXPECT_EQ(bodyOf(convert), WireBytes{}.u32(3).u8(9).u8(c.lo).u8(c.hi).v);
    MsgConvertBasicSchd back;
    roundTrip(convert, back);
    EXPECT_EQ(back.flag, c.loaded);
  }

  MsgConvertBasicSchdNew request(8);
  request.conid = 1;
  request.from_schd_type = 2;
  request.to_schd_type = 1;
  request.flag = -1;
  EXPECT_EQ(bodyOf(request), WireBytes{}.u32(8).u8(1).u8(2).u8(1).u16(0xFFFF).v);
  // A copy takes the reserved number along with the fields.
  MsgConvertBasicSchdNew echo(request);
  EXPECT_EQ(echo.reserved, 8);
  EXPECT_EQ(echo.conid, 1);
  EXPECT_EQ(echo.from_schd_type, 2);
  EXPECT_EQ(echo.to_schd_type, 1);
  EXPECT_EQ(echo.flag, -1);
}

TEST(MsgSchdLoad, StationsBehindTheWindow) {
  MsgSchdLoad load(77);
  load.conid = 3;
  load.schd_type = 2;
  load.begin_time = -1;
  load.end_time = 1700000000;
  load.station_count = 127;
  WireBytes expected;
  expected.u8(3).u8(2).u32(0xFFFFFFFF).u32(1700000000).u32(127);
  for (int i = 0; i < 127; ++i) {
    // Numbers from 0x9000 up have the top bit set, so a station handled as a signed number would
    // not compare equal after the load.
    load.stations[i] = uint16_t(0x9000 + i);
    expected.u16(0x9000 + i);
  }
  Bytes body = bodyOf(load);
  // 14 bytes ahead of the stations, 1 + 1 + 4 + 4 + 4, and 127 * 2 behind them. The 77 from the
  // constructor is not among them, which is why the loaded message has 0 there.
  EXPECT_EQ(body.size(), 268u);
  EXPECT_EQ(body, expected.v);
  MsgSchdLoad back;
  roundTrip(load, back);
  EXPECT_EQ(back.station_count, 127);
  EXPECT_EQ(back.stations[126], 0x9000 + 126);
  EXPECT_EQ(back.reserved, 0);
}

TEST(MsgNoticeNeigbourReceiveSchd, TheByteStandsBetweenTheThirdAndFourthInt) {
  MsgNoticeNeigbourReceiveSchd notice(5);
  notice.int1 = 1;
  notice.int2 = 2;
  notice.int3 = 3;
  notice.byte1 = 0xB1;
  notice.int4 = 4;
  notice.int5 = 5;
  // The byte sits at offset 12, so int4 starts at the odd offset 13: the fields are packed without
  // padding.
  EXPECT_EQ(bodyOf(notice), WireBytes{}.u32(1).u32(2).u32(3).u8(0xB1).u32(4).u32(5).v);
}

TEST(MsgTrainRecordData, ABadHeaderFailsTheRecordsWithIt) {
  MsgTrainRecordData data;
  setStamp(data.stamp, 1, 3, 77, 0, 5);
  // The records need their storage before fillRecord() writes to the first one.
  ASSERT_TRUE(data.allocateRecords(1));
  data.record_count = 1;
  fillRecord(data.records[0], 3, 1);
  data.record_index[0] = 4;
  fillInfo(data.train_info);
  WireBytes expected;
  expected.v = concat({WireBytes{}.u16(22).u16(419), stampBytes(1, 3, 77, 0, 5)});
  expected.u16(1);
  // The record's index follows that record directly, ahead of the train header.
  nested(expected, 423, recordBytes(3, 1)).u16(4);
  nested(expected, 420, infoBytesBeforeNote().u16(0));
  EXPECT_EQ(bodyOf(data), expected.v);
  MsgTrainRecordData back;
  roundTrip(data, back);
  EXPECT_STREQ(back.train_info.train_id, "K1234");

  Bytes damaged = expected;
  // Counts back from the end: the header's body is its bytes before the note plus the two of the
  // empty note's length. Its first four bytes are the reserved number, so + 4 lands on the length
  // of train_id, which is 5 in the good body.
  size_t header = damaged.size() - infoBytesBeforeNote().v.size() - 2;
  damaged[header + 4] = 24;  // the header's train_id length byte
  MsgTrainRecordData refused;
  MsgResult status = loadBody(refused, damaged);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
  // The count was read before the header failed, and the failed load does not reset it.
  EXPECT_EQ(refused.record_count, 1);
}

// Bodies of messages with n entries and m text bytes.
TEST(ScheduleControlAndQueries, BodyLengths) {
  struct Case {
    const char* name;
    std::unique_ptr<BaseMsg> msg;
    size_t length;
  };
  // The counts are set before the messages move into the table, since these pointers are empty
  // afterwards.
  auto check = std::make_unique<MsgCheckDupilicateTrainID>();
  check->count = 3;
  auto checkResult = std::make_unique<MsgCheckDupilicateTrainIDResult>();
  checkResult->count = 5;
  auto find = std::make_unique<MsgFindUniqeTrainID>();
  find->count = 24;
  auto findResult = std::make_unique<MsgFindUniqeTrainIDResult>();
  findResult->count = 1;
  auto list = std::make_unique<MsgGetTrainIDList>();
  list->count = 2;
  list->text_len = 11;
  Case cases[] = {
      {"echo", std::make_unique<MsgSchdMsgEcho>(), 32},
      {"convert", std::make_unique<MsgConvertBasicSchd>(), 7},
      {"convert new", std::make_unique<MsgConvertBasicSchdNew>(), 9},
      {"query", std::make_unique<MsgQueryTrainByID>(), 18},
      {"duplicate check", std::move(check), 23 + 2 * 3},
      {"duplicate result", std::move(checkResult), 32 + 2 * 5},
      {"unique number", std::move(find), 29 + 2 * 24},
      {"unique result", std::move(findResult), 33 + 2 * 1},
      {"number list", std::move(list), 17 + 2 * 2 + 11},
  };
  // By reference, because a Case owns its message through a unique_ptr and cannot be copied.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bodyOf(*c.msg).size(), c.length);
    // The computed length must agree with the bytes really stored.
    EXPECT_EQ(c.msg->getBodyLength(), c.length);
  }
}

TEST(MsgCheckDupilicateTrainIDResult, RequestBodyFirstThenItsOwn) {
  MsgCheckDupilicateTrainID request;
  // The identifier travels as a fixed block of ten bytes, so the 1 behind the NULs must arrive
  // too. The expected string needs an explicit length, or it would end at the first NUL.
  std::memcpy(request.train_id, "G12345\0\0\0\x01", 10);
  request.byte1 = 1;
  request.int1 = 2;
  request.int2 = 3;
  request.count = 2;
  request.words[0] = 0x1111;
  request.words[1] = 0x2222;
  request.words[2] = 0x3333;  // beyond the count
  Bytes requestBody = WireBytes{}.bytes(std::string("G12345\0\0\0\x01", 10)).u8(1).u32(2).u32(3).u32(2)
                          .u16(0x1111).u16(0x2222);
  EXPECT_EQ(bodyOf(request), requestBody);

  MsgCheckDupilicateTrainIDResult result(request);
  EXPECT_EQ(result.result, 0);
  // The result takes over the words within the count and leaves the third at 0.
  EXPECT_EQ(result.words[2], 0);
  result.int3 = -1;
  result.byte2 = 7;
  EXPECT_EQ(bodyOf(result), concat({requestBody, WireBytes{}.u32(0).u32(0xFFFFFFFF).u8(7)}));

  MsgFindUniqeTrainID find;
  std::memcpy(find.text1, "ABCDEFGH", 8);
  find.int4 = 4;
  // A negative count is stored as it is and writes no words, so the body stays at 29 bytes, and
  // the load accepts it again.
  find.count = -3;
  Bytes findBody = WireBytes{}.bytes("ABCDEFGH").u8(0).u32(0).u32(0).u32(0).u32(4).u32(uint32_t(-3));
  EXPECT_EQ(bodyOf(find), findBody);
  MsgFindUniqeTrainIDResult found(find);
  EXPECT_EQ(bodyOf(found), concat({findBody, WireBytes{}.u32(0)}));
  MsgFindUniqeTrainID back;
  roundTrip(find, back);
  EXPECT_EQ(back.count, -3);
}

TEST(MsgGetTrainIDList, ACopyCarriesTheText) {
  MsgGetTrainIDList list;
  list.count = 1;
  list.words[0] = 0xABCD;
  list.text_len = 100;
  for (int i = 0; i < 100; ++i) list.text[i] = char('a' + i % 26);
  MsgGetTrainIDList copy(list);
  Bytes body = bodyOf(copy);
  EXPECT_EQ(body.size(), 17u + 2 + 100);
  // The text closes the body, so its last 100 bytes are compared with the source's characters
  // directly.
  EXPECT_EQ(Bytes(body.end() - 100, body.end()), Bytes(list.text, list.text + 100));
  EXPECT_EQ(body, bodyOf(list));
}

}  // namespace
