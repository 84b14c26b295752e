/*
 * Walks archives of encoded messages through the dispatch functions and checks the result word,
 * the ids that reached a handler and where the archive stands afterwards. Handlers are plain
 * functions without state, so record and keep report through the global g_seen, which the Dispatch
 * fixture clears before each of its tests. The parameterised skip tests do not use that fixture
 * and judge only the result and position. A handler may also move the context's start to say how
 * much of an unregistered message it consumed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "message/basemsg.h"
#include "message/msg_alarm.h"

namespace {

struct Seen {
  std::vector<uint16_t> ids;
  std::vector<bool> hadMessage;
  // Holds a reference added by keep; the test that uses it has to release it.
  BaseMsg* kept = nullptr;
};
Seen g_seen;

MsgResult record(MsgDispatchContext* ctx) {
  g_seen.ids.push_back(ctx->id);
  // Notes only whether a message was there and never follows the pointer, so it also serves a
  // context without one.
  g_seen.hadMessage.push_back(ctx->msg != nullptr);
  return MsgResult::success();
}

MsgResult keep(MsgDispatchContext* ctx) {
  // Takes a reference before the pointer is stored, since the message must outlive the dispatch
  // that built it.
  ctx->msg->addRef();
  g_seen.kept = ctx->msg;
  return MsgResult::success();
}

// Consumes 3 bytes of an unregistered message whatever its head says.
MsgResult consumeThree(MsgDispatchContext* ctx) {
  ctx->start += 3;
  return MsgResult::success();
}

MsgResult consumeTooMuch(MsgDispatchContext* ctx) {
  // Far beyond the six bytes of its case, to show that the new start is tested against the
  // archive's end.
  ctx->start += 1000;
  return MsgResult::success();
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = Seen{}; }

  // Two registered messages back to back, then whatever a test appends.
  std::vector<uint8_t> twoAlarms() {
    Archive ar(Archive::store, 256, 32, 10);
    MsgAlarmReg reg;
    MsgAlarmReq req;
    ar << reg;
    ar << req;
    // Copies just the bytes written, not the whole buffer, and the copy remains when the storing
    // archive is gone.
    return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
  }
};

TEST_F(Dispatch, AllMessagesReachTheHandler) {
  auto bytes = twoAlarms();
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  // Reason 12 is how a walk ends when nothing is left, as the empty archive below shows, so a full
  // pass is a success with a reason and not a plain success.
  EXPECT_EQ(dispatchAllMsgs(ar, &record, 0).word(), MsgResult::succeededReason(12).word());
  EXPECT_EQ(g_seen.ids, (std::vector<uint16_t>{488, 489}));
  EXPECT_EQ(g_seen.hadMessage, (std::vector<bool>{true, true}));
}

TEST_F(Dispatch, EmptyArchiveIsTheEnd) {
  uint8_t one = 0;
  Archive ar(Archive::load, 1, &one);
  // Leaves no bytes to read without having to build an archive of size zero.
  ar.seek(Archive::end, 0);
  EXPECT_EQ(dispatchAllMsgs(ar, &record, 0).word(), MsgResult::succeededReason(12).word());
  EXPECT_TRUE(g_seen.ids.empty());
}

TEST_F(Dispatch, ReservedIdStopsTheWalkAtItsHead) {
  auto bytes = twoAlarms();
  // A head of length 4 and id 1, low bytes first, in front of two good messages. The position of 0
  // shows that the walk does not step over it to reach them.
  bytes.insert(bytes.begin(), {4, 0, 1, 0});
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  EXPECT_EQ(dispatchAllMsgs(ar, &record, 0).word(), MsgResult::failedReason(5).word());
  EXPECT_EQ(ar.getPosition(), 0u);
}

TEST_F(Dispatch, WithoutAHandlerNothingIsDispatched) {
  auto bytes = twoAlarms();
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  EXPECT_EQ(dispatchAllMsgs(ar, nullptr, 0).word(), MsgResult::failedReason(8).word());
  // No handler map is set, which gives the same refusal as the null handler above.
  MsgDispatcher dispatcher;
  EXPECT_EQ(dispatcher.dispatchAll(ar, 0).word(), MsgResult::failedReason(8).word());
  EXPECT_EQ(dispatcher.dispatchOne(ar, 0).word(), MsgResult::failedReason(8).word());
}

TEST_F(Dispatch, MapWithoutTheIdOrACatchAllRefusesAfterDecoding) {
  auto bytes = twoAlarms();
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  MapWordToPtr handlers;
  setMsgHandler(handlers, 999, &record);
  EXPECT_EQ(dispatchMsgByMap(ar, handlers, 0).word(), MsgResult::failedReason(7).word());
  EXPECT_EQ(ar.getPosition(), 12u);  // decoded before the handler was looked up
  EXPECT_TRUE(g_seen.ids.empty());
}

TEST_F(Dispatch, MapChoosesByIdThenCatchAll) {
  auto bytes = twoAlarms();
  MapWordToPtr handlers;
  setMsgHandler(handlers, 489, &record);
  // Key 0 is the catch-all: 488 has no entry of its own and lands here, while 489 finds its own.
  // Both lead to record, so the ids show that each message arrived once and in order.
  setMsgHandler(handlers, 0, &record);
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  MsgDispatcher dispatcher;
  dispatcher.setHandlerMap(&handlers);
  EXPECT_EQ(dispatcher.dispatchAll(ar, 0).word(), MsgResult::succeededReason(12).word());
  EXPECT_EQ(g_seen.ids, (std::vector<uint16_t>{488, 489}));
  EXPECT_EQ(g_seen.hadMessage, (std::vector<bool>{true, true}));  // built on the stack
}

TEST_F(Dispatch, AHandlerMayKeepTheMessage) {
  auto bytes = twoAlarms();
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  // Dispatches one message only, so the one kept is the first, 488.
  EXPECT_TRUE(dispatchMsg(ar, &keep, 0).isSucceeded());
  ASSERT_NE(g_seen.kept, nullptr);
  EXPECT_EQ(g_seen.kept->getTypeIDVirtual(), 488);
  g_seen.kept->release();  // no leak under the sanitizer
}

struct SkipCase {
  const char* name;
  std::vector<uint8_t> bytes;
  MsgHandler handler;
  MsgResult status;
  // Stays 0 when the skip is refused; otherwise it is where the handler or the head's length put
  // it.
  uint32_t positionAfter;
};

class SkipUnregistered : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipUnregistered, HandlerDecidesHowFar) {
  SkipCase c = GetParam();
  Archive ar(Archive::load, uint32_t(c.bytes.size()), c.bytes.data());
  // The bytes open with a two-byte length and the id, 0x58 0x02 being 600. With length 6 in seven
  // bytes the archive moves to 6 and leaves the last byte. A handler that moved 3 instead wins
  // over the head: the position is 3, and reason 11 reports the difference.
  EXPECT_EQ(dispatchMsg(ar, c.handler, 0).word(), c.status.word());
  EXPECT_EQ(ar.getPosition(), c.positionAfter);
}

// Id 600 is not registered.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipUnregistered,
    ::testing::Values(
        SkipCase{"ByHeadLength", {6, 0, 0x58, 0x02, 0, 0, 9}, &record, MsgResult::success(), 6},
        SkipCase{"HeadBelowFour", {3, 0, 0x58, 0x02, 0, 0}, &record, MsgResult::failedReason(4), 0},
        SkipCase{"LongerThanLeft", {9, 0, 0x58, 0x02, 0, 0}, &record, MsgResult::failedReason(10), 0},
        SkipCase{"HandlerConsumedOther", {6, 0, 0x58, 0x02, 0, 0}, &consumeThree,
                 MsgResult::succeededReason(11), 3},
        SkipCase{"HandlerConsumedTooMuch", {6, 0, 0x58, 0x02, 0, 0}, &consumeTooMuch,
                 MsgResult::failedReason(10), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatch, RegisteredMessageWithAShortHead) {
  // Id 0x01E8 is 488, which is registered, but a length of 3 cannot even cover the four-byte head.
  // It is refused before the handler is called.
  uint8_t bytes[] = {3, 0, 0xE8, 0x01, 0, 0};
  Archive ar(Archive::load, sizeof bytes, bytes);
  EXPECT_EQ(dispatchMsg(ar, &record, 0).word(), MsgResult::failedReason(4).word());
  EXPECT_TRUE(g_seen.ids.empty());
}

}  // namespace
