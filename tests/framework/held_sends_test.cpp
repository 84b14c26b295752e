// A task's sends in its order: what is kept while the link has no room,
// when it goes, and how long one request waits, over a connection
// interface whose room the test sets, on the manual clock.
#include "framework/link/held_sends.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/link/connect_inf.h"
#include "framework/os/clock.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Takes sends while it has room for them, and records them.
class cRoomConnect : public cConnectInf {
 public:
  cRoomConnect() : cConnectInf(-1) {}
  int16_t SendRaw(cTaskInfo*, int32_t, const int32_t*, int32_t length, const void* data, int32_t) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    sent.push_back(bytes[0]);
    sentBytes += length;
    return 0;
  }
  int16_t TrySendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length, const void* data,
                     int32_t source) override {
    if (room == 0) return kNoRoom;
    if (room > 0) --room;
    return SendRaw(task, count, entities, length, data, source);
  }
  // As a link's would, the wait ends when the queue moves: here never, so
  // each wait lasts its whole time.
  void WaitForSendProgress(int32_t ms) const override {
    waits.push_back(ms);
    cConnectInf::WaitForSendProgress(ms);
  }
  int32_t room = -1;          // sends it takes before it has none; -1 no end
  std::vector<uint8_t> sent;  // the first byte of each
  int64_t sentBytes = 0;
  mutable std::vector<int32_t> waits;  // the ms of each wait for the link
};

class HeldSends : public testing::Test {
 protected:
  // A send of `length` bytes that all hold `mark`: 0 or -1.
  int16_t Send(uint8_t mark, int32_t length = 10) {
    const std::vector<uint8_t> bytes(size_t(length), mark);
    const int32_t receiver = 2001;
    return connect.SendInOrder(&task, 1, &receiver, length, bytes.data(), 0);
  }
  int64_t Waited() { return clock.NowMilliseconds() - kStart; }

  static constexpr int64_t kStart = 1000;
  cCapturedLog log;
  cManualClock clock{1};
  cScopedClock useClock{clock};
  cTaskInfo task{"BASIC_SCHD", 0, 60};
  cRoomConnect connect;
};

TEST_F(HeldSends, WhatFindsNoRoomIsKeptAndGoesInOrderAsRoomComes) {
  connect.room = 0;
  {
    cSendHold hold(&task);
    EXPECT_EQ(Send('a'), 0);
    EXPECT_EQ(Send('b'), 0);
    // Nothing waited under the hold.
    EXPECT_EQ(Waited(), 0);
    EXPECT_EQ(cHeldSends::Of(task).GetKeptBytes(), 20);
    connect.room = 1;
    EXPECT_EQ(Send('c'), 0);  // room for one: the first kept goes, c behind b
    EXPECT_THAT(connect.sent, ElementsAre('a'));
    connect.room = -1;
  }
  // The hold's end sends what is kept.
  EXPECT_THAT(connect.sent, ElementsAre('a', 'b', 'c'));

  // Outside a hold a send without room waits while the link takes bytes,
  // not longer: a stopped link keeps it after a few milliseconds, in one
  // wait that only the link's moving would end sooner.
  connect.room = 0;
  connect.waits.clear();
  EXPECT_EQ(Send('d'), 0);
  EXPECT_EQ(Waited(), cHeldSends::kStallMs);
  EXPECT_THAT(connect.waits, ElementsAre(cHeldSends::kStallMs));
  connect.room = -1;
  task.Sleep(1);  // an idle pass
  EXPECT_THAT(connect.sent, ElementsAre('a', 'b', 'c', 'd'));
  EXPECT_EQ(cHeldSends::Of(task).GetKeptBytes(), 0);
}

// Past what a task may keep, a send waits for room, outside a hold only,
// and all the waits of one request end within its bound of its first.
TEST_F(HeldSends, ARequestWaitsForRoomWithinOneBound) {
  cHeldSends& held = cHeldSends::Of(task);
  held.SetKeptBytesMax(100);
  connect.room = 0;
  {
    cSendHold hold(&task);
    EXPECT_EQ(Send('a', 100), 0);
    EXPECT_EQ(Send('b', 1), -1);  // past the limit under the hold: refused at once
    EXPECT_EQ(Waited(), 0);
  }
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:keep send len 1 to elist count 1 err, 100 bytes kept"));
  held.BeginRequest();
  const int64_t first = Waited();
  connect.waits.clear();
  EXPECT_EQ(Send('c', 50), -1);
  // A stall's wait for what is kept before it, then one for room up to the
  // request's bound.
  EXPECT_EQ(Waited() - first, cHeldSends::kRequestWaitMs);
  EXPECT_THAT(connect.waits,
              ElementsAre(cHeldSends::kStallMs, cHeldSends::kRequestWaitMs - cHeldSends::kStallMs));
  // The request's bound is spent: the next send does not wait again.
  const int64_t spent = Waited();
  EXPECT_EQ(Send('d', 50), -1);
  EXPECT_EQ(Waited(), spent);
  // The next request waits, and takes room as it comes.
  held.BeginRequest();
  connect.room = 1;
  EXPECT_EQ(Send('e', 50), 0);
  EXPECT_THAT(connect.sent, ElementsAre('a'));
  EXPECT_EQ(held.GetKeptBytes(), 50);
}

}  // namespace
