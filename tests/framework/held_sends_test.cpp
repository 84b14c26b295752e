// A task's sends in its order: what is kept while the link has no room,
// when it goes, and how long one request waits, over a connection
// interface whose room the test sets, on the manual clock.
#include "framework/link/held_sends.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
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
    if (!loggedIn) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    sent.push_back(bytes[0]);
    sentBytes += length;
    ++marks;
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
  // A link whose sends are delivered as the test says: each send is a
  // mark, delivered up to `delivered` on the connection of `breaks`; a
  // break keeps what the connection it ended had delivered.
  bool IsLoggedIn() const override { return loggedIn; }
  int32_t GetLinkBreaks() const override { return breaks; }
  uint64_t GetSendMark() const override { return marks; }
  cDelivery GetDelivery(uint64_t mark, int32_t sentAt) const override {
    if (sentAt == breaks) return mark <= delivered ? cDelivery::kDelivered : cDelivery::kNotYet;
    return mark <= deliveredAtBreak.at(size_t(sentAt)) ? cDelivery::kDelivered : cDelivery::kLost;
  }
  // The link breaks: what is not delivered yet may be lost.
  void Break() {
    deliveredAtBreak.push_back(delivered);
    ++breaks;
    loggedIn = false;
  }
  bool loggedIn = true;
  int32_t breaks = 0;
  uint64_t marks = 0;
  uint64_t delivered = ~uint64_t(0);  // all, until a test says otherwise
  std::vector<uint64_t> deliveredAtBreak;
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
    return cOrderedSends(connect).Send(&task, 1, &receiver, length, bytes.data(), 0);
  }
  int64_t Waited() { return clock.NowMilliseconds() - kStart; }
  // A transfer to the receiver whose error end is one byte `notice`.
  uint64_t Open(int32_t receiver, uint8_t notice) {
    cHeldSends::cNotice end;
    end.name = "data 429 conid 3 schd_type 1";
    end.end = {notice};
    end.startAndEnd = {notice};
    return cHeldSends::Of(task).Open(&connect, 1, &receiver, end);
  }
  int16_t Piece(uint64_t transfer, uint8_t mark, int32_t length = 10) {
    const std::vector<uint8_t> bytes(size_t(length), mark);
    return cHeldSends::Of(task).SendPiece(transfer, length, bytes.data());
  }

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

// Loads give way to edits within the bound: the pieces of transfers take
// three quarters of it at most, and a transfer that would pass its share
// fails, while plain sends (an edit's copies, its echo) still keep up to
// the whole bound. CanKeep tells an edit beforehand whether its copies
// would be kept.
TEST_F(HeldSends, TransfersAreRefusedBeforeThePlainSendsReserve) {
  cHeldSends& held = cHeldSends::Of(task);
  held.SetKeptBytesMax(400);
  connect.room = 0;
  {
    cSendHold hold(&task);
    const uint64_t first = Open(2001, 'N');
    for (uint8_t piece : {'a', 'b', 'c'}) EXPECT_EQ(Piece(first, piece, 100), 0);
    const uint64_t second = Open(2002, 'M');
    EXPECT_EQ(Piece(second, 'd', 100), -1);  // past the transfers' 300
    EXPECT_EQ(held.GetKeptBytes(), 300);
    EXPECT_TRUE(held.CanKeep(100));
    EXPECT_EQ(Send('e', 100), 0);  // the plain sends' reserve
    EXPECT_FALSE(held.CanKeep(1));
    EXPECT_EQ(Send('f', 1), -1);
    EXPECT_EQ(held.Close(first), 0);
    EXPECT_EQ(held.Close(second), -1);
    connect.room = -1;
  }
  // The first transfer whole, the second's error end in its place, then
  // the plain send.
  EXPECT_THAT(connect.sent, ElementsAre('a', 'b', 'c', 'M', 'e'));
  EXPECT_THAT(log.Texts(),
              testing::Contains("[BASIC_SCHD]:send data 429 conid 3 schd_type 1 to elist count 1 failed, end it "
                                "with count 65535"));
}

// A transfer that has put nothing into the queue within its request's
// bound fails and gives its kept bytes back; one that has begun to go out
// is no failure, however long its bytes wait on a link that stays up.
TEST_F(HeldSends, ATransferUnsentPastTheRequestsBoundFails) {
  cHeldSends& held = cHeldSends::Of(task);
  connect.room = 1;
  uint64_t begun = 0, waiting = 0;
  int64_t opened = 0;
  {
    cSendHold hold(&task);
    begun = Open(2001, 'N');
    EXPECT_EQ(Piece(begun, 'a'), 0);  // went out
    EXPECT_EQ(Piece(begun, 'b'), 0);  // kept
    EXPECT_EQ(held.Close(begun), 0);
    waiting = Open(2002, 'M');
    opened = clock.NowMilliseconds();
    EXPECT_EQ(Piece(waiting, 'c'), 0);
    EXPECT_EQ(held.Close(waiting), 0);
  }
  EXPECT_EQ(held.GetKeptBytes(), 20);
  clock.SetSeconds(0);
  clock.AdvanceMs(opened + cHeldSends::kRequestWaitMs - 1);
  held.PostKept();
  EXPECT_EQ(held.GetKeptBytes(), 20);
  clock.AdvanceMs(1);
  held.PostKept();
  EXPECT_EQ(held.GetKeptBytes(), 10);  // the waiting one's piece gave way to its error end
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:send data 429 conid 3 schd_type 1 to elist count 1 "
                                             "failed unsent past its request's bound, end it with count 65535"));
  connect.room = -1;
  held.PostKept();
  EXPECT_THAT(connect.sent, ElementsAre('a', 'b', 'M'));
  held.PostKept();  // finds the error end delivered
  EXPECT_FALSE(held.HasWork());
}

// A send is forgotten only once the link knows it delivered. A break finds
// two not known delivered: once the link is logged in again they go first,
// in their order, ahead of what was kept meanwhile, and the log counts
// them; a transfer not known delivered at the break gets its error end.
TEST_F(HeldSends, WhatABreakMayHaveLostIsSentAgainAfterTheLogin) {
  cHeldSends& held = cHeldSends::Of(task);
  EXPECT_EQ(Send('a'), 0);
  connect.delivered = connect.marks;  // a is delivered
  const uint64_t transfer = Open(2002, 'N');
  EXPECT_EQ(Piece(transfer, 't'), 0);
  EXPECT_EQ(held.Close(transfer), 0);
  EXPECT_EQ(Send('b'), 0);
  EXPECT_EQ(Send('c'), 0);
  held.PostKept();
  EXPECT_EQ(held.CountUndelivered(), 2u);  // b and c: in the socket
  EXPECT_TRUE(held.HasWork());
  connect.Break();
  EXPECT_EQ(Send('d'), 0);  // kept behind what the break may have lost
  held.PostKept();
  EXPECT_THAT(connect.sent, ElementsAre('a', 't', 'b', 'c'));
  connect.loggedIn = true;
  held.PostKept();
  EXPECT_THAT(connect.sent, ElementsAre('a', 't', 'b', 'c', 'b', 'c', 'N', 'd'));
  EXPECT_THAT(log.Texts(),
              testing::Contains("[BASIC_SCHD]:2 sends not known delivered at a break of the link, 20 bytes: sent "
                                "again once logged in, a receiver may get them twice"));
  EXPECT_THAT(log.Texts(), testing::Contains("[BASIC_SCHD]:send data 429 conid 3 schd_type 1 to elist count 1 "
                                             "failed on a broken link, end it with count 65535"));
  connect.delivered = connect.marks;
  held.PostKept();
  EXPECT_FALSE(held.HasWork());
}

}  // namespace
