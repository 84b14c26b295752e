/*
 * Checks the 36-byte envelope that opens a frame, the encoder that puts messages behind it and the
 * reader that walks the bytes back. The tests store into an Archive, copy out what was written,
 * often change a byte or cut the end off, and hand the copy to walk(), which turns the reader's
 * steps into a string to compare. A failed encode is judged by the archive's position and count,
 * which must return to where the frame began.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/msg_alarm.h"
#include "message/msg_frame.h"
#include "message/msg_package.h"

namespace {

// Stops at the write position and not at the buffer's capacity, so that the 256 bytes asked for by
// the growing archives don't show up in comparisons.
std::vector<uint8_t> writtenBytes(const Archive& ar) { return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()}; }

MSG_PARA_STRUCT descriptor(int32_t source, int32_t dest) {
  MSG_PARA_STRUCT d = zeroDescriptor();
  d.source_entity = source;
  d.dest_entity = dest;
  return d;
}

TEST(MsgPackage, EnvelopeBytes) {
  MSG_PARA_STRUCT d = descriptor(7, 9);
  d.data_len = 12;
  MsgPackage package(0, 2, d);
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << package).isSucceeded());
  // The first four bytes hold the length 36 and the id 501 (0x01F5), low byte first. Context 0,
  // event 2, source 7 and dest 9 follow in four bytes each, and the data length 12 stands at
  // offset 24.
  const std::vector<uint8_t> expected = {
      0x24, 0x00, 0xF5, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(writtenBytes(ar), expected);
  // The length covers the envelope alone; the 12 announced data bytes are not added.
  EXPECT_EQ(package.getObjectLength(), 36u);
}

TEST(MsgPackage, CheckPackageHead) {
  // The length is 36 in all three cases, so the id alone decides the result.
  EXPECT_EQ(MsgPackage::checkPackageHead(MsgHead{36, 501}), 0);
  EXPECT_EQ(MsgPackage::checkPackageHead(MsgHead{36, 500}), -1);
  EXPECT_EQ(MsgPackage::checkPackageHead(MsgHead{36, 0}), -1);
}

TEST(MsgPackage, AssigningNullZeroesOnlyTheEntities) {
  MSG_PARA_STRUCT d = descriptor(7, 9);
  d.link = 1;
  d.msg_id = 33;
  d.data_len = 12;
  d.kind = 2;
  d.time = 1000;
  // Each member gets its own nonzero value, so that one wrongly cleared by the null assignment
  // would show.
  MsgPackage package(5, 6, d);
  package = static_cast<const MsgPackage*>(nullptr);
  EXPECT_EQ(package.getSourceEntity(), 0);
  EXPECT_EQ(package.getDestEntity(), 0);
  EXPECT_EQ(package.getMsgId(), 33u);
  EXPECT_EQ(package.getPackageLen(), 12);
  EXPECT_EQ(package.kind, 2);
  EXPECT_EQ(package.getTime(), 1000);
  EXPECT_EQ(package.link, 1);
  EXPECT_EQ(package.comm_context, 5u);
  EXPECT_EQ(package.comm_event, 6);

  // A pointer to a real package copies the rest too: comm_event falls from 6 to the 0 of a new
  // package, and the entity list comes along.
  MsgPackage other;
  other.entity_count = 3;
  other.entity_list[2] = 77;
  package = &other;
  EXPECT_EQ(package.entity_list[2], 77);
  EXPECT_EQ(package.comm_event, 0);
}

// A frame reader's walk, written as one letter per step.
std::string walk(const std::vector<uint8_t>& bytes, std::vector<MsgHead>* heads = nullptr) {
  // Indexed by the step's numeric value, so a step added to the enum needs its letter at the same
  // place here.
  static const char kLetters[] = "FMEZhpbm";  // in the order of FrameReader::Step
  FrameReader reader(bytes.data(), uint32_t(bytes.size()));
  std::string steps;
  for (;;) {
    FrameReader::Step step = reader.next();
    steps += kLetters[step];
    if (step == FrameReader::kMessage && heads) heads->push_back(reader.messageHead());
    // Only these three steps have something behind them. Any other is the last letter of the
    // string, which therefore tells how the walk ended.
    if (step != FrameReader::kFrame && step != FrameReader::kMessage && step != FrameReader::kFrameEnd) break;
  }
  return steps;
}

TEST(Frame, RoundTripConsumesExactlyTheDataLength) {
  MsgAlarm alarm;
  alarm.setText("first");
  MsgAlarmReg reg;
  MsgAlarmReq req;
  BaseMsg* msgs[] = {&alarm, &reg, &req};
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrame(ar, descriptor(7, 9), msgs, 3).isSucceeded());
  ASSERT_TRUE(encodeFrame(ar, descriptor(8, 9), reg).isSucceeded());
  auto bytes = writtenBytes(ar);

  FrameReader reader(bytes.data(), uint32_t(bytes.size()));
  ASSERT_EQ(reader.next(), FrameReader::kFrame);
  EXPECT_EQ(reader.package().getSourceEntity(), 7);
  // The encoder fills in the data length itself: the alarm with its text, 12 bytes for the
  // registration and 16 for the request.
  EXPECT_EQ(reader.package().getPackageLen(), int32_t(alarm.getObjectLength() + 12 + 16));
  ASSERT_EQ(reader.next(), FrameReader::kMessage);
  MsgAlarm back;
  // The archive is given just this message's length, so the load cannot run on into the message
  // behind it.
  Archive one(Archive::load, reader.messageHead().len, const_cast<uint8_t*>(reader.messageBytes()));
  ASSERT_TRUE((one >> back).isSucceeded());
  EXPECT_STREQ(back.text, "first");

  std::vector<MsgHead> heads;
  // Each frame closes with its own E, while Z comes once, when the bytes are used up.
  EXPECT_EQ(walk(bytes, &heads), "FMMMEFMEZ");
  ASSERT_EQ(heads.size(), 4u);
  EXPECT_EQ(heads[1].id, 488);
  EXPECT_EQ(heads[2].len, 16);
}

TEST(Frame, EmptyFrameCarriesTheEnvelopeAlone) {
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrameBytes(ar, descriptor(1, 2), nullptr, 0).isSucceeded());
  EXPECT_EQ(ar.getPosition(), 36u);
  EXPECT_EQ(walk(writtenBytes(ar)), "FEZ");
}

TEST(Frame, MalformedFramesEndTheWalk) {
  Archive ar(Archive::store, 256, 32, 10);
  MsgAlarmReg reg;
  encodeFrame(ar, descriptor(1, 2), reg);
  const auto good = writtenBytes(ar);

  // The good frame has 48 bytes: the envelope at 0 to 35 and one message of 12 from 36. Each copy
  // breaks one thing, so the last letter names the test that caught it.
  auto shortPackageHead = good;
  shortPackageHead[0] = 3;
  auto notPackage = good;
  notPackage[2] = 0xF4;
  auto badPackage = good;
  badPackage[0] = 40;  // the envelope's head says 40 bytes
  auto shortMessageHead = good;
  shortMessageHead[36] = 3;
  auto runsPastEnd = good;
  runsPastEnd.pop_back();
  auto secondIsGarbage = good;
  // Three bytes are one short of a message head, and the intact frame ahead of them is still
  // walked whole.
  secondIsGarbage.insert(secondIsGarbage.end(), {1, 2, 3});

  EXPECT_EQ(walk(good), "FMEZ");
  EXPECT_EQ(walk(shortPackageHead), "h");
  EXPECT_EQ(walk(notPackage), "p");
  EXPECT_EQ(walk(badPackage), "b");
  EXPECT_EQ(walk(shortMessageHead), "Fm");
  EXPECT_EQ(walk(runsPastEnd), "Fm");  // refused before anyone decodes it
  EXPECT_EQ(walk(secondIsGarbage), "FMEh");
  EXPECT_EQ(walk({}), "Z");
}

// The step from one message to the next within a frame takes the same
// tests as the first: a head too short, one below 4 or one running past the
// data ends the walk there, and the frame ends at its data length.
TEST(Frame, TheMessagesBehindTheFirstAreTestedAlike) {
  Archive ar(Archive::store, 256, 32, 10);
  MsgAlarmReg first, second;
  BaseMsg* msgs[] = {&first, &second};
  ASSERT_TRUE(encodeFrame(ar, descriptor(1, 2), msgs, 2).isSucceeded());
  const auto good = writtenBytes(ar);
  const size_t secondAt = MsgPackage::kLength + 12;  // each message is 12 bytes

  auto shortLength = good;
  shortLength[secondAt] = 3;
  auto runsPastEnd = good;
  runsPastEnd.pop_back();
  auto headCut = good;
  // Leaves 51 bytes, three of the second head's four.
  headCut.resize(secondAt + 3);
  auto frameSaysOne = good;
  frameSaysOne[24] = 12;  // the envelope's data length: the second message lies behind the frame

  EXPECT_EQ(walk(good), "FMMEZ");
  EXPECT_EQ(walk(shortLength), "FMm");
  EXPECT_EQ(walk(runsPastEnd), "FMm");
  EXPECT_EQ(walk(headCut), "FMm");
  EXPECT_EQ(walk(frameSaysOne), "FMEp");  // its head then opens no frame
}

TEST(Frame, AMessageThatDoesNotEncodeIsNotFramed) {
  MsgAlarm bad;
  bad.len = 300;  // above its buffer: the store fails
  Archive ar(Archive::store, 256, 32, 10);
  MsgAlarmReg reg;
  ASSERT_TRUE(encodeFrame(ar, descriptor(1, 2), reg).isSucceeded());
  // This is 48, the end of the first good frame, and both failures below must return to it.
  uint32_t before = ar.getPosition();
  EXPECT_TRUE(encodeFrame(ar, descriptor(1, 2), bad).isFailed());
  EXPECT_EQ(ar.getPosition(), before);
  EXPECT_EQ(ar.getCount(), before);

  // A failure behind messages already written takes them back too.
  BaseMsg* goodThenBad[] = {&reg, &bad};
  EXPECT_TRUE(encodeFrame(ar, descriptor(1, 2), goodThenBad, 2).isFailed());
  EXPECT_EQ(ar.getPosition(), before);
  EXPECT_EQ(ar.getCount(), before);
}

TEST(Frame, AFrameThatDoesNotFitAFixedBufferLeavesItAsItWas) {
  MsgAlarmReg reg;
  BaseMsg* two[] = {&reg, &reg};
  // Holds 54 bytes: the envelope and the first message take 48, and the second finds 6 of the 12
  // it needs, so the store fails midway.
  uint8_t room[36 + 12 + 6];
  Archive ar(Archive::store, sizeof room, room);
  EXPECT_EQ(encodeFrame(ar, descriptor(1, 2), two, 2).word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 0u);
  EXPECT_EQ(ar.getCount(), 0u);
  EXPECT_TRUE(ar.isValid());
  // The same archive is used again to show that the failure did not stick: one message fits, with
  // 6 bytes to spare.
  ASSERT_TRUE(encodeFrame(ar, descriptor(1, 2), two, 1).isSucceeded());
  EXPECT_EQ(ar.getPosition(), 48u);
}

}  // namespace
