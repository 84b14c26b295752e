/*
 * Holds the radio messages to literal wire bytes. Tests set members, store the message with bodyOf
 * and compare sizes, offsets or whole bodies, and some load the bytes back through loadBody.
 * Numbers are expected low byte first. Limits on counts and lengths sit in one table, kBounds,
 * which two tests walk: at the limit store and load must succeed, one past it both must fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/desk/msg_radio.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgRadioTrainInfo, NinetyOneBytesWithTheStationAtOffset21) {
  MsgRadioTrainInfo info;
  std::strcpy(info.text1, "T1");
  info.value3 = 0xAB;
  info.station = 0x1234;
  info.value5 = -1;
  info.value9 = 0x01020304;
  std::strcpy(info.text14, "end");
  std::vector<uint8_t> body = bodyOf(info);
  ASSERT_EQ(body.size(), 91u);
  EXPECT_EQ(info.getBodyLength(), 91u);
  EXPECT_EQ(std::string(body.begin(), body.begin() + 3), std::string("T1\0", 3));
  // value3 is a single byte at 20, so the station word starts at the odd offset 21: fields are
  // packed without alignment gaps, and 0x1234 goes out as 34 12.
  EXPECT_EQ(body[20], 0xAB);
  EXPECT_EQ(body[21], 0x34);
  EXPECT_EQ(body[22], 0x12);
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 23, body.begin() + 27), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 33, body.begin() + 37), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::string(body.begin() + 69, body.begin() + 72), "end");
}

TEST(GsmrMessages, BodyLengths) {
  struct {
    uint16_t id;
    uint32_t length;
  } const cases[] = {
      {290, 91}, {291, 23}, {292, 26}, {293, 26}, {294, 25}, {295, 53}, {296, 21},
      {297, 26}, {298, 79}, {299, 10}, {300, 11}, {301, 13}, {302, 13}, {303, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh message carries no rows and no variable text, so the table gives the smallest
    // bodies. The stored bytes and getBodyLength are both held to it, as they are separate answers
    // to one question.
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(bodyOf(*msg).size(), c.length);
    EXPECT_EQ(msg->getBodyLength(), c.length);
  }
}

TEST(GsmrMessages, FixedTextsArriveEndedInTheirLastByte) {
  MsgQueryTrainPosition query;
  // Ten digits fill the field and leave no room for an end zero. The load puts one over the tenth,
  // so the 9 is lost and storing again sends nine digits and a zero.
  std::vector<uint8_t> body = WireBytes{}.bytes("0123456789");
  ASSERT_TRUE(loadBody(query, body).isSucceeded());
  EXPECT_STREQ(query.text1, "012345678");
  EXPECT_EQ(bodyOf(query), WireBytes{}.bytes("012345678").u8(0).v);

  // The local message's first text arrives as sent.
  MsgGsmrLocalMsg local;
  std::vector<uint8_t> localBody = WireBytes{}.fill(24, 'L').u16(1).u8(2).u8(3).u16(0);
  ASSERT_TRUE(loadBody(local, localBody).isSucceeded());
  EXPECT_EQ(std::string(local.text1, 24), std::string(24, 'L'));
}

TEST(GsmrMessages, EmptyTextSendsOnlyItsLength) {
  MsgMotiveDeviceAlarm alarm;
  alarm.value4 = 0x0102;
  EXPECT_EQ(bodyOf(alarm), WireBytes{}.zeros(21).u16(0x0102).u16(0).u8(0).v);
  MsgRouteForetell foretell;
  foretell.value6 = 7;
  EXPECT_EQ(bodyOf(foretell), WireBytes{}.zeros(21).u16(0).u8(0).u8(7).u8(0).v);

  alarm.textLength = 255;
  std::memset(alarm.text, 'a', 255);
  MsgMotiveDeviceAlarm back;
  roundTrip(alarm, back);
  // For strlen to give 255, byte 255 of the received text must be zero, so the buffer has to hold
  // one byte more than the text.
  EXPECT_EQ(std::strlen(back.text), 255u);
}

TEST(MsgRadioShuntNote, RowsAndTheirTexts) {
  MsgRadioShuntNote note;
  note.rowCount = 2;
  note.rows[0].value3 = -2;
  note.rows[1].text1Length = 3;
  std::memcpy(note.rows[1].text1, "abc", 3);
  note.rows[1].text2Length = 1;
  note.rows[1].text2[0] = 'z';
  std::vector<uint8_t> body = bodyOf(note);
  // 79 bytes come before the rows, an empty row takes 14 (six words and two length bytes), and the
  // last four are "abc" and "z" of row 1.
  ASSERT_EQ(body.size(), 79u + 14u + 14u + 4u);
  // Row 0: six words, then two empty texts.
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 79, body.begin() + 93),
            WireBytes{}.u16(0).u16(0).u16(0xFFFE).u16(0).u16(0).u16(0).u8(0).u8(0).v);

  MsgRadioShuntNote back;
  // The x's play the leftovers of an earlier load: without an end zero behind the three received
  // characters the text would run on into them.
  std::memset(back.rows[1].text1, 'x', sizeof back.rows[1].text1);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.rows[1].text1, "abc");
  EXPECT_STREQ(back.rows[1].text2, "z");
  EXPECT_EQ(back.rows[0].value3, -2);
}

// A message of each bounded class with its count or length set to n.
struct Bound {
  const char* what;
  uint32_t limit;
  size_t offset;  // of the count in the body
  int width;      // of the count, in bytes
  std::function<std::unique_ptr<BaseMsg>(uint32_t n)> make;
  std::function<uint32_t(BaseMsg&)> count;  // the member after a load
};

template <class Msg>
Msg& as(BaseMsg& m) {
  // The cast is unchecked, so a row's count must name the same class as its make.
  return static_cast<Msg&>(m);
}

// limit is the largest value accepted; offset and width let the overflow test patch the count in a
// stored body. A wrong offset would change some other field instead.
const Bound kBounds[] = {
    {"shunt note text", 64, 77, 1,
     [](uint32_t n) {
       auto m = std::make_unique<MsgRadioShuntNote>();
       m->textLength = uint8_t(n);
       std::memset(m->text, 't', sizeof m->text);
       return m;
     },
     [](BaseMsg& m) { return uint32_t(as<MsgRadioShuntNote>(m).textLength); }},
    {"shunt note rows", 16, 78, 1,
     [](uint32_t n) {
       auto m = std::make_unique<MsgRadioShuntNote>();
       m->rowCount = uint8_t(n);
       return m;
     },
     [](BaseMsg& m) { return uint32_t(as<MsgRadioShuntNote>(m).rowCount); }},
    {"train positions", 8, 10, 1,
     [](uint32_t n) {
       auto m = std::make_unique<MsgReplyTrainPosition>();
       m->rowCount = uint8_t(n);
       return m;
     },
     [](BaseMsg& m) { return uint32_t(as<MsgReplyTrainPosition>(m).rowCount); }},
    {"stations", 8, 12, 1,
     [](uint32_t n) {
       auto m = std::make_unique<MsgReplyPreStationList>();
       m->stationCount = uint8_t(n);
       return m;
     },
     [](BaseMsg& m) { return uint32_t(as<MsgReplyPreStationList>(m).stationCount); }},
    {"display data", 600, 23, 2,
     [](uint32_t n) {
       auto m = std::make_unique<MsgRadioMotiveDisplay>();
       m->dataLength = uint16_t(n);
       return m;
     },
     [](BaseMsg& m) { return uint32_t(as<MsgRadioMotiveDisplay>(m).dataLength); }},
    {"local data", 4096, 28, 2,
     [](uint32_t n) {
       auto m = std::make_unique<MsgGsmrLocalMsg>();
       m->dataLength = uint16_t(n);
       return m;
     },
     [](BaseMsg& m) { return uint32_t(as<MsgGsmrLocalMsg>(m).dataLength); }},
};

TEST(GsmrMessages, CountsAndLengthsAtTheirBound) {
  for (const Bound& b : kBounds) {
    SCOPED_TRACE(b.what);
    std::unique_ptr<BaseMsg> atLimit = b.make(b.limit);
    std::vector<uint8_t> body = bodyOf(*atLimit);
    ASSERT_FALSE(body.empty());
    // back starts at zero, so a count equal to the limit can only come from the load.
    std::unique_ptr<BaseMsg> back = b.make(0);
    ASSERT_TRUE(loadBody(*back, body).isSucceeded());
    EXPECT_EQ(b.count(*back), b.limit);
  }
}

TEST(GsmrMessages, CountsAndLengthsPastTheirBoundFail) {
  for (const Bound& b : kBounds) {
    SCOPED_TRACE(b.what);
    // Starts as success, so a bodyOf that left the status alone would be caught.
    MsgResult status = MsgResult::success();
    bodyOf(*b.make(b.limit + 1), &status);
    EXPECT_TRUE(status.isFailed());

    // The count raised by one on the wire, with bytes enough behind it: the
    // load fails and leaves no count above the array.
    std::vector<uint8_t> body = bodyOf(*b.make(b.limit));
    body.resize(body.size() + 1000);
    // The low byte goes first, the high byte only into two-byte counts: 601 becomes 59 02 and 4097
    // becomes 01 10, in hex.
    body[b.offset] = uint8_t(b.limit + 1);
    if (b.width == 2) body[b.offset + 1] = uint8_t((b.limit + 1) >> 8);
    std::unique_ptr<BaseMsg> back = b.make(3);
    status = loadBody(*back, body);
    EXPECT_TRUE(status.isFailed());
    EXPECT_EQ(status.code(), 1);
    EXPECT_LE(b.count(*back), b.limit);
  }
}

}  // namespace
