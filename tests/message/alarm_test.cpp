/*
 * Pins the wire form of the alarm messages by comparing stored bodies with literal bytes and by
 * decoding hand-built or stored messages back into fresh objects. An alarm body is a fixed part of
 * 10 bytes followed by as many text bytes as its length word says, with no terminator. The derived
 * messages reuse that body, either unchanged under another id or with a value ahead of it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/msg_alarm.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgAlarm, BodyLayout) {
  MsgAlarm alarm;
  alarm.kind = 1;
  alarm.level = 1;
  alarm.code = 20001;
  // Each byte of this value differs, so a swapped byte order shows up: it is stored as 4, 3, 2, 1.
  // In the same way 20001 is 0x4E21 and is stored as 0x21, 0x4E.
  alarm.time = 0x01020304;
  alarm.setText("ab");
  EXPECT_EQ(bodyOf(alarm),
            (std::vector<uint8_t>{1, 1, 0x21, 0x4E, 4, 3, 2, 1, 2, 0, 'a', 'b'}));
  EXPECT_EQ(alarm.getBodyLength(), 12u);
}

TEST(MsgAlarm, EmptyTextLeavesTheBufferAsItWas) {
  MsgAlarm empty;
  auto body = bodyOf(empty);
  EXPECT_EQ(body.size(), 10u);
  // Head of a message with an empty text: length 14, which is 4 for the head plus 10 for the fixed
  // part, then id 38.
  std::vector<uint8_t> bytes = {14, 0, 38, 0};
  bytes.insert(bytes.end(), body.begin(), body.end());
  MsgAlarm back;
  // The old content shows that loading a zero length writes nothing into text, not even a NUL.
  std::strcpy(back.text, "kept");
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  ASSERT_TRUE((ar >> back).isSucceeded());
  EXPECT_STREQ(back.text, "kept");
}

TEST(MsgAlarm, FullTextHasNoTerminator) {
  MsgAlarm alarm;
  std::string line(256, 'z');
  alarm.setText(line.c_str());
  EXPECT_EQ(alarm.len, 256);
  // The message takes 4 + 10 + 256 = 270 bytes, so the archive has to grow past its first 256
  // while storing it.
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << alarm).isSucceeded());
  EXPECT_EQ(ar.getPosition(), 4u + 10u + 256u);

  // Decoded into a buffer followed by other members: all 256 bytes and
  // nothing past them.
  ar.setMode(Archive::load);
  ar.seek(Archive::begin, 0);
  MsgAlarm back;
  ASSERT_TRUE((ar >> back).isSucceeded());
  EXPECT_EQ(back.len, 256);
  EXPECT_EQ(std::string(back.text, 256), line);
  EXPECT_EQ(back.getText(), line);

  // A length beyond the buffer, as a caller may set it, is still read no
  // further than the buffer.
  back.len = 300;
  EXPECT_EQ(back.getText().size(), 256u);
}

TEST(MsgAlarm, TextLengthAbove256Fails) {
  MsgAlarm alarm;
  alarm.len = 257;
  uint8_t room[64];
  Archive ar(Archive::store, sizeof room, room);
  EXPECT_TRUE(alarm.serialize(ar).isFailed());
  // The body is stored without a head here, so 10 is the fixed part alone and no text byte follows
  // it.
  EXPECT_EQ(ar.getPosition(), 10u);  // the fixed part stays written

  std::vector<uint8_t> bytes = {0, 0, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01};
  // The 257 announced bytes (0x01, 0x01) are really present and the head gives the true total of
  // 271, so only the limit of 256 can refuse this message.
  bytes.resize(4 + 10 + 257, 'q');
  bytes[0] = uint8_t(bytes.size());
  bytes[1] = uint8_t(bytes.size() >> 8);
  Archive in(Archive::load, uint32_t(bytes.size()), bytes.data());
  MsgAlarm back;
  MsgResult status = in >> back;
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
}

TEST(MsgAlarm, ExCarriesTheSameBodyUnderItsOwnId) {
  MsgAlarm alarm;
  MsgAlarmEx ex;
  // The fields are set through the base type, so both objects get the same values and the bodies
  // can differ only by what the derived class adds.
  for (MsgAlarm* a : {&alarm, static_cast<MsgAlarm*>(&ex)}) {
    a->kind = 0;
    a->level = 2;
    a->time = 77;
    a->setText("same");
  }
  EXPECT_EQ(bodyOf(alarm), bodyOf(ex));
  EXPECT_EQ(ex.isAlarmEx(), 1);
  EXPECT_EQ(alarm.isAlarmEx(), 0);

  Archive ar(Archive::store, 256, 32, 10);
  ar << ex;
  EXPECT_EQ(BaseMsg::getMsgHead(ar.getBuffer(), 4).id, 131);
}

TEST(MsgAlarm, ExdPutsItsValueInFront) {
  MsgAlarmExd exd;
  exd.ext_value = -1;
  exd.setText("x");
  auto body = bodyOf(exd);
  EXPECT_EQ(body.size(), 4u + 10u + 1u);
  EXPECT_EQ(exd.getBodyLength(), 15u);
  // The value -1 fills the first four bytes with 0xFF; the usual 10 bytes and the one text byte
  // come after it, giving 15.
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(exd.isAlarmEx(), 0);
}

TEST(MsgAlarm, RegAndReqAreFixedRecords) {
  MsgAlarmReg reg;
  reg.value_a = 1;
  reg.value_b = 2;
  EXPECT_EQ(bodyOf(reg), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));
  MsgAlarmReq req;
  EXPECT_EQ(req.getBodyLength(), 12u);
  EXPECT_EQ(bodyOf(req).size(), 12u);
}

}  // namespace
