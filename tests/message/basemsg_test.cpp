/*
 * Checks how a message is framed, stored, decoded, peeked at, skipped and cloned, using two small
 * message classes and literal bytes. A message starts with a four-byte head, a 16-bit total length
 * that includes the head and then a 16-bit id, both low byte first. Storing fills in the length
 * from what was written, and loading compares the head with the class, the bytes left and the
 * bytes the body consumed. On failure the cursor goes back to where the head began, so a caller
 * can try again or skip the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/basemsg.h"
#include "message/msg_alarm.h"
#include "message/msg_package.h"

namespace {

// Fixture classes, never registered.
class TestWord : public BaseMsg {
  // Id 600 is 0x0258, which appears as 0x58, 0x02 in the byte tables below; 0x59, 0x02 is 601, the
  // other fixture class.
  DECLARE_MSG_CLASS(TestWord, 600)
  uint16_t value = 0;

 protected:
  // The same field list drives both storing and loading, so the order of its calls is the wire
  // order.
  template <class F> void fields(F& f) { f.u16(value); }
};
IMPLEMENT_MSG_FIELDS(TestWord);

class TestBlob : public BaseMsg {
  DECLARE_MSG_CLASS(TestBlob, 601)
  std::string data;

 protected:
  // The text is preceded by a four-byte count. Its limit of 0x100000 lies far above what a head
  // can express, which lets a test reach the head's own limit first.
  template <class F> void fields(F& f) { f.text32(data, 0x100000); }
};
IMPLEMENT_MSG_FIELDS(TestBlob);

std::vector<uint8_t> encode(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  // EXPECT is used because the ASSERT macros return without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE((ar << msg).isSucceeded());
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

TEST(MsgResult, Parts) {
  EXPECT_EQ(MsgResult::success().word(), 1u);
  // A failure built with code 0 reports code 1.
  EXPECT_EQ(MsgResult(false, 0, false).code(), 1);
  EXPECT_EQ(MsgResult::failure(2).word(), 0x80000002u);
  // The top bit marks failure, the reason sits in the upper half and the code in the lower half,
  // so reason 6 gives 0x80060000.
  EXPECT_EQ(MsgResult::failedReason(6).word(), 0x80060000u);
  EXPECT_EQ(MsgResult::succeededReason(12).word(), 0x000C0000u);
  EXPECT_TRUE(MsgResult::succeededReason(11));
  EXPECT_FALSE(MsgResult::failure());
}

TEST(BaseMsg, EncodesToItsHeadAlone) {
  BaseMsg msg;
  EXPECT_EQ(encode(msg), (std::vector<uint8_t>{0x04, 0x00, 0x01, 0x00}));
  EXPECT_EQ(msg.getObjectLength(), 4u);
}

TEST(BaseMsg, HeadCarriesTheWrittenLength) {
  TestBlob blob;
  blob.data = "hello";
  auto bytes = encode(blob);
  ASSERT_EQ(bytes.size(), 4u + 4u + 5u);
  EXPECT_EQ(BaseMsg::getMsgHead(bytes.data(), bytes.size()).len, 13);
  EXPECT_EQ(BaseMsg::getMsgHead(bytes.data(), bytes.size()).id, 601);
  EXPECT_EQ(blob.getObjectLength(), 13u);
}

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  MsgResult status;
  // Whether the archive itself is still valid. Only a read past its end clears this; a message
  // refused for its head or its length leaves the archive usable.
  bool validAfter;
};

class DecodeStatus : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStatus, FailuresLeaveTheCursorAtTheHead) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> bytes = c.bytes;
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  TestWord msg;
  // Each case decodes as id 600 with a two-byte body, so a matching message is exactly 6 bytes. A
  // head of 8 with 8 bytes present fails because the body consumes only 2 of the 4 announced,
  // while a head of 5 makes the word read run out of bytes.
  MsgResult status = msg.serializeWithHead(ar);
  EXPECT_EQ(status.word(), c.status.word());
  EXPECT_EQ(ar.isValid(), c.validAfter);
  if (status.isFailed()) {
    EXPECT_EQ(ar.getPosition(), 0u);
  } else {
    EXPECT_EQ(ar.getPosition(), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeStatus,
    ::testing::Values(
        DecodeCase{"Decodes", {6, 0, 0x58, 0x02, 0x34, 0x12}, MsgResult::success(), true},
        DecodeCase{"WrongClass", {6, 0, 0x59, 0x02, 0x34, 0x12}, MsgResult::failedReason(6), true},
        DecodeCase{"HeadLongerThanTheBytesLeft", {100, 0, 0x58, 0x02, 0, 0}, MsgResult::failure(1), true},
        DecodeCase{"BodyShorterThanTheHeadSays", {8, 0, 0x58, 0x02, 1, 2, 3, 4}, MsgResult::failedReason(3), true},
        DecodeCase{"ReadsPastTheEnd", {5, 0, 0x58, 0x02, 1}, MsgResult::failure(2), false},
        DecodeCase{"FewerThanFourBytes", {6, 0, 0x58}, MsgResult::failure(1), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BaseMsg, StoreWithThreeBytesOfRoomWritesNothing) {
  uint8_t room[3] = {0xEE, 0xEE, 0xEE};
  Archive ar(Archive::store, sizeof room, room);
  TestWord msg;
  EXPECT_EQ(msg.serializeWithHead(ar).word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 0u);
  EXPECT_EQ(ar.getCount(), 0u);
  EXPECT_TRUE(ar.isValid());
  // The head needs four bytes, so the store is refused before the first byte is touched.
  EXPECT_EQ(room[0], 0xEE);
}

TEST(BaseMsg, StoreWithFourBytesOfRoomCutsTheHeadOffAgain) {
  uint8_t room[4];
  Archive ar(Archive::store, sizeof room, room);
  TestWord msg;
  // The head fits but the two-byte body does not. The store takes the head off again and leaves
  // the archive valid, as if nothing had been tried.
  EXPECT_EQ(msg.serializeWithHead(ar).word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 0u);
  EXPECT_EQ(ar.getCount(), 0u);
  EXPECT_TRUE(ar.isValid());
}

TEST(BaseMsg, MessageLongerThanAHeadCanSayIsRefused) {
  Archive ar(Archive::store, 256, 32, 10);
  // A first message of 6 bytes shows that a refused second one is cut back to its own start and
  // not to the start of the archive.
  TestWord first;
  ASSERT_TRUE((ar << first).isSucceeded());
  TestBlob blob;
  // The archive can grow to hold this, but 70000 + 8 does not fit the 16-bit length in the head.
  blob.data.assign(70000, 'x');
  MsgResult status = ar << blob;
  EXPECT_EQ(status.word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 6u);
  EXPECT_EQ(ar.getCount(), 6u);
  EXPECT_TRUE(ar.isValid());

  blob.data.assign(0xFFFF - 8, 'y');  // exactly 65535 with head and count
  EXPECT_TRUE((ar << blob).isSucceeded());
  EXPECT_EQ(ar.getPosition(), 6u + 0xFFFF);
}

TEST(BaseMsg, OperatorsReportTheStatus) {
  uint8_t bytes[] = {6, 0, 0x59, 0x02, 0, 0};
  Archive ar(Archive::load, sizeof bytes, bytes);
  TestWord msg;
  // A head of another class is a failed decode, not an assertion.
  EXPECT_EQ((ar >> msg).word(), MsgResult::failedReason(6).word());
  // The failed decode above left the cursor at the head, so this one reads the same bytes. It
  // looks the class up by id, finds none, and leaves the pointer null.
  BaseMsg* created = nullptr;
  EXPECT_TRUE((ar >> created).isFailed());  // id 601 is not registered
  EXPECT_EQ(created, nullptr);
}

TEST(BaseMsg, GetMsgHeadIsAPeek) {
  uint8_t bytes[] = {0x34, 0x12};
  Archive ar(Archive::load, sizeof bytes, bytes);
  // With two bytes left the length is read and the id comes back as 0. The cursor is restored, but
  // the failed read still marks the archive invalid.
  MsgHead head = BaseMsg::getMsgHead(ar);
  EXPECT_EQ(head.len, 0x1234);
  EXPECT_EQ(head.id, 0);
  EXPECT_EQ(ar.getPosition(), 0u);
  EXPECT_FALSE(ar.isValid());
  EXPECT_EQ(BaseMsg::getMsgHead(nullptr, 4).len, 0);
  // The buffer form gives a zero length when fewer than four bytes are passed, unlike the archive
  // form, which returned the length it could read.
  EXPECT_EQ(BaseMsg::getMsgHead(bytes, 2).len, 0);
}

TEST(BaseMsg, SkipMsgMovesByTheHeadLength) {
  uint8_t bytes[] = {6, 0, 0x58, 0x02, 0, 0, 9, 0, 0, 0};
  Archive ar(Archive::load, sizeof bytes, bytes);
  EXPECT_EQ(BaseMsg::skipMsg(ar), 6u);
  EXPECT_EQ(BaseMsg::skipMsg(ar), 4u);  // announces 9, only 4 left
  EXPECT_TRUE(ar.isEOF());
}

TEST(BaseMsg, GetClassNameCutsToTheBuffer) {
  MsgPackage package;
  char five[5];
  // A buffer shorter than the name is filled completely and gets no NUL, hence memcmp and not a
  // string compare. Ten characters need eleven bytes to be terminated.
  EXPECT_EQ(package.getClassName(five, sizeof five), 5);
  EXPECT_EQ(0, std::memcmp(five, "MsgPa", 5));
  char eleven[11];
  EXPECT_EQ(package.getClassName(eleven, sizeof eleven), 10);
  EXPECT_STREQ(eleven, "MsgPackage");
  EXPECT_EQ(package.getClassName(nullptr, 10), -1);
}

TEST(BaseMsg, KindTestComparesTheOwnIdOnly) {
  MsgAlarmEx ex;
  EXPECT_TRUE(ex.isKindOf(MsgAlarmEx::getTypeID()));
  // The base class does not match, although MsgAlarmEx derives from MsgAlarm.
  EXPECT_FALSE(ex.isKindOf(MsgAlarm::getTypeID()));
}

TEST(BaseMsg, CloneGoesThroughTheEncodedForm) {
  MsgAlarm alarm;
  alarm.level = 2;
  alarm.setText("copy me");
  // The caller owns the clone.
  std::unique_ptr<BaseMsg> copy(alarm.clone());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->getTypeIDVirtual(), MsgAlarm::getTypeID());
  auto* a = static_cast<MsgAlarm*>(copy.get());
  EXPECT_EQ(a->level, 2);
  EXPECT_STREQ(a->text, "copy me");

  TestWord unregistered;
  // The copy is created from its id, so a class that was never registered can't be cloned and
  // yields null.
  EXPECT_EQ(unregistered.clone(), nullptr);
}

TEST(BaseMsg, BufferFormsAdvanceTheCallersPointer) {
  uint8_t room[16];
  uint8_t* p = room;
  TestWord msg;
  msg.value = 0xBEEF;
  EXPECT_TRUE(msg.serializeWithHead(Archive::store, &p, sizeof room).isSucceeded());
  EXPECT_EQ(p, room + 6);
  p = room;
  TestWord back;
  EXPECT_TRUE(back.serializeWithHead(Archive::load, &p, 6).isSucceeded());
  EXPECT_EQ(back.value, 0xBEEF);
  uint8_t* q = room;
  // The head says 6 but only 5 bytes are offered, so the load fails and the caller's pointer does
  // not move.
  EXPECT_TRUE(back.serializeWithHead(Archive::load, &q, 5).isFailed());
  EXPECT_EQ(q, room);
}

}  // namespace

// BaseMsg's own body reports the archive's state; a class's field list
// reports only its own checks and leaves the state to serializeWithHead.
TEST(BaseMsg, OwnSerializeReportsTheArchiveState) {
  uint8_t one[1] = {0};
  Archive loading(Archive::load, sizeof one, one);
  uint16_t word;
  // A two-byte read from one byte puts the archive into its failed state before any message is
  // involved.
  loading.readWord(word);
  ASSERT_FALSE(loading.isValid());
  Archive storing(Archive::store, sizeof one, one);
  storing.writeWord(1);
  ASSERT_FALSE(storing.isValid());

  BaseMsg base;
  // The code depends on the direction: 2 for a failed load, 1 for a failed store.
  EXPECT_EQ(base.serialize(loading).word(), MsgResult::failure(2).word());
  EXPECT_EQ(base.serialize(storing).word(), MsgResult::failure(1).word());
  TestWord derived;
  // This succeeds on an archive that has already failed, so a caller of serialize must check the
  // archive's validity separately.
  EXPECT_TRUE(derived.serialize(storing).isSucceeded());

  uint8_t room[4];
  Archive fresh(Archive::store, sizeof room, room);
  EXPECT_TRUE(base.serialize(fresh).isSucceeded());
}
