/*
 * Drives the back end of a communication link through a fake transport and a clock the test moves,
 * then compares what comes out: the log lines, the packets posted to the transport, the frames
 * queued for the application and the states in the entity table. A link has to go from connected
 * through a sent login to an accepted reply before peer data is passed on, so tests of received
 * data log in first. Reading the log lines or the frames also empties them, and so calls whose
 * result is ignored are there to clear the ground for the next check.
 */
#include "framework/link/back_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_result.h"
#include "comm/link_config.h"
#include "message/msg_login.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/link_fixture.h"
#include "tests/message/wire_bytes.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Little-endian: length 5, message id 40, then the result byte, where 0 means accepted.
const Bytes kLoginReply = {5, 0, 40, 0, 0};

// Builds a status message, both as input from the communication server and as the frame expected
// in the application's queue. Status 0 is a connect, 1 a close and 2 lost data.
Bytes StatusBytes(int32_t entity, int32_t status) {
  MsgEntityConnStatus msg;
  msg.entity = entity;
  msg.status = status;
  return encoded(msg);
}

// Walks one link through its statuses: 0 broken, 1 connected, 2 login sent, 3 logged in. The steps
// build on each other, so the order of the blocks matters.
TEST(BackProcLogin, StateMachine) {
  cLinkEnv env;
  cLink link;
  for (int32_t entity : {2001, 2002}) link.Table().Add(entity);
  link.Table().SetActive(2001);
  // Drops the lines of the setup, so that the exact comparison below sees just those of the status
  // change.
  env.NewLines();

  link.LinkStatus(2);
  EXPECT_THAT(env.NewLines(), ElementsAre("recv comm EVT_CONNECT_STATUS CONNECTED"));
  EXPECT_EQ(link.Status(), 1);

  // Connecting alone sends nothing; the login goes out with the next pump, which moves the status
  // from 1 to 2.
  link.Task().PumpOnce();
  std::vector<cFakeCommTask::Post> posts = link.Fake().Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].desc.dest_entity, kCommSvr);
  // The length 0x0E is 14 and counts the whole message, the id 0x27 is 39, and 0xE9 0x03 at offset
  // 8 is entity 1001, low byte first.
  EXPECT_EQ(posts[0].bytes, (Bytes{0x0E, 0, 0x27, 0, 0, 0, 1, 0, 0xE9, 0x03, 0, 0, 0, 0}));
  EXPECT_THAT(env.NewLines(), ElementsAre("send login msg 0"));
  EXPECT_EQ(link.Status(), 2);

  // Each idle pump sleeps 5 ms; the reply is waited for more than 4 s.
  env.Clock().AdvanceMs(4000 - 5);
  // The clock is now exactly 4000 ms past the login, which is not yet more than the limit, so no
  // reset is due. The second added below takes it over.
  link.Task().PumpOnce();
  EXPECT_EQ(link.Fake().Resets(), 0);
  env.Clock().AdvanceMs(1000);
  link.Task().PumpOnce();
  EXPECT_EQ(link.Fake().Resets(), 1);
  EXPECT_THAT(env.NewLines(), ElementsAre("cannot recv login reply, reset connect 0"));
  // The reset leaves the status alone until the transport reports a change. Thirty more seconds
  // without that report must bring neither a second reset nor a second login.
  for (int i = 0; i < 3; ++i) {
    env.Clock().AdvanceSeconds(10);
    link.Task().PumpOnce();
  }
  EXPECT_EQ(link.Fake().Resets(), 1);  // once per login sent
  EXPECT_EQ(link.Fake().Posts().size(), 1u);

  // Empties the queue, so that the single frame expected below can only come from the break.
  link.Frames();
  link.LinkStatus(0);
  EXPECT_THAT(env.NewLines(), ElementsAre("recv comm EVT_CONNECT_STATUS BROKEN"));
  EXPECT_EQ(link.Status(), 0);
  int32_t broken = 0, brokenTime = 0;
  // Counter 0 counts broken links and keeps the time of the last break in whole seconds of the
  // test's clock.
  link.Proc().GetEventCounter(0)->GetCount(&broken, &brokenTime);
  EXPECT_EQ(broken, 1);
  EXPECT_EQ(brokenTime, int32_t(env.Clock().NowSeconds()));
  // State 3 is unknown. Entity 2001 was active before, but with the link down nothing is known of
  // it any more, so both entities end the same.
  EXPECT_EQ(link.Table().GetState(2001), 3);
  EXPECT_EQ(link.Table().GetState(2002), 3);
  std::vector<cReadFrame> frames = link.Frames();
  ASSERT_EQ(frames.size(), 1u);
  // The application hears of the break through its ordinary queue, as a status message (id 0x29,
  // which is 41) that names the process itself as sender and receiver.
  EXPECT_EQ(frames[0].envelope.comm_event, 1);
  EXPECT_EQ(frames[0].envelope.source_entity, kOwnEntity);
  EXPECT_EQ(frames[0].envelope.dest_entity, kOwnEntity);
  EXPECT_EQ(frames[0].bytes, (Bytes{0x11, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));

  // A new connection starts the login over. The reply counts only after the pump has sent a login.
  link.LinkStatus(2);
  link.Task().PumpOnce();
  env.NewLines();
  link.Receive(kCommSvr, kLoginReply);
  EXPECT_THAT(env.NewLines(), ElementsAre("login success"));
  EXPECT_EQ(link.Status(), 3);
  // With the login accepted the expected value is 0, so the result must not be read as a plain
  // true or false.
  EXPECT_EQ(link.Proc().IsLoggedIn(), 0);
  EXPECT_TRUE(link.Frames().empty());  // a login reply is never passed on

  // Only the communication server logs the process in.
  link.LinkStatus(2);
  link.Task().PumpOnce();
  env.NewLines();
  // The bytes are those of the accepted reply above and only the sender differs. The status stays
  // 2, still waiting for the real answer.
  link.Receive(kPeer, kLoginReply);
  EXPECT_THAT(env.NewLines(), ElementsAre("recv msgid 40 from e2001 not commsvr e1000"));
  EXPECT_EQ(link.Status(), 2);

  const struct {
    uint8_t result;
    const char* name;
  } refusals[] = {{1, "LOGIN_RELOG"}, {2, "LOGIN_INVALID"}, {9, "unknown"}};
  // A refusal leaves the status at 2, which is why one login can be answered three times in this
  // loop. Result 9 has no name of its own and is logged as unknown.
  for (const auto& r : refusals) {
    link.Receive(kCommSvr, {5, 0, 40, 0, r.result});
    EXPECT_THAT(env.NewLines(), ElementsAre(std::string("login failed taskindex 0 ") + r.name + " from e1000"));
    EXPECT_EQ(link.Status(), 2);
  }
  // A length of 4 covers just the head. The result byte is absent, so reading the message fails
  // before any result is looked at.
  link.Receive(kCommSvr, {4, 0, 40, 0});
  EXPECT_THAT(env.NewLines(), ElementsAre("serialize loginreply err taskindex 0 from e1000"));
}

// A server name that cannot be resolved gives entity 0, and the login is still posted, to 0. The
// reply then comes from 0 as well, so comparing sender and server alone would accept it; the test
// demands that 0 is refused.
TEST(BackProcLogin, ALoginReplyFromAnUnknownCommServerIsDropped) {
  cLinkEnv env("CommSvrName = nobody\n");
  cLink link;
  link.LinkStatus(2);
  link.Task().PumpOnce();
  EXPECT_EQ(link.Fake().Posts().at(0).desc.dest_entity, 0);
  env.NewLines();
  link.Receive(0, kLoginReply);
  EXPECT_THAT(env.NewLines(), ElementsAre("recv msgid 40 from e0 not commsvr e0"));
  EXPECT_EQ(link.Status(), 2);
}

// With two links the last byte of the login tells them apart, 64 for link 0 and 128 for link 1.
// With the option off it is 0 on both.
TEST(BackProcLogin, TwoLinksCarryTheirLinkFlag) {
  for (const bool two : {true, false}) {
    SCOPED_TRACE(two);
    cLinkEnv env(two ? "DCommSupport = ON\n" : "DCommSupport = OFF\n");
    cLink link;
    // The second task is built on the first and its proc gets the same queue, so both links post
    // to one fake transport.
    cBackTask comm01("Comm01", &link.Task(), 1);
    cTransBackProc* proc1 = new cTransBackProc(&comm01, nullptr, &link.Queue());
    comm01.SetBackProc(proc1);
    link.LinkStatus(2, 0);
    link.LinkStatus(2, 1);
    // The pump order fixes the order of the posts: link 0 first, then link 1.
    link.Task().PumpOnce();
    comm01.PumpOnce();
    const std::vector<cFakeCommTask::Post> posts = link.Fake().Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].desc.link, 0);
    EXPECT_EQ(posts[0].bytes.back(), two ? 64 : 0);
    EXPECT_EQ(posts[1].desc.link, 1);
    EXPECT_EQ(posts[1].bytes.back(), two ? 128 : 0);
    EXPECT_EQ(proc1->GetLinkStatus()->GetName(), std::string("Comm_Status01"));
    EXPECT_STREQ(proc1->GetEventCounter(1)->GetName(), "CommSkip01");
    // The valid indexes here are 0 and 1; one past them gives null rather than a counter.
    EXPECT_EQ(proc1->GetEventCounter(2), nullptr);
  }
}

TEST(BackProcReceive, UntrustedDataIsCheckedBeforeItIsPassedOn) {
  cLinkEnv env;
  cLink link;
  // A complete message of 8 bytes: length, id 601 and a 4-byte body. It is dropped here and passed
  // on further down, with the login as the only difference.
  const Bytes message = WireBytes{}.u16(8).u16(601).u32(7);
  link.Receive(kPeer, message);  // before the login
  EXPECT_TRUE(link.Frames().empty());
  link.LogIn();
  env.NewLines();

  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::string> lines;
    bool passed;
  };
  // Length 4 and id 0x9F, a head without a body. Alone it is swallowed without a log line.
  const Bytes peerDetect = {4, 0, 0x9F, 0};
  // A packet must hold a whole head, and the length in that head must fit the data received. In
  // the case cut short the head claims 40 bytes while 4 + 8 = 12 arrived. With two bytes there is
  // no full head, so id and length are logged as 0 although the first byte is 40.
  const Case cases[] = {
      {"empty", {}, {"recv invalid data taskindex 0 len 0 from e2001"}, false},
      {"a detect packet alone", peerDetect, {}, false},
      {"a detect packet with a message", Join({peerDetect, message}), {}, true},
      {"cut short", Join({WireBytes{}.u16(40).u16(601), Bytes(8, 0)}),
       {"recv invalid taskindex 0 msgid 601 msglen 40 data len 12 from e2001"}, false},
      {"two bytes", {40, 0}, {"recv invalid taskindex 0 msgid 0 msglen 0 data len 2 from e2001"}, false},
      {"a message", message, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link.Receive(kPeer, c.data);
    std::vector<std::string> lines = env.NewLines();
    // A dump follows the line of data cut short.
    if (!c.lines.empty() && lines.size() > 1) {
      EXPECT_THAT(lines[1], HasSubstr("begin to print data"));
      EXPECT_THAT(lines[2], HasSubstr("recv invalid data"));
      // Leaves just the first line for the comparison with the case, which does not list the dump.
      lines.resize(1);
    }
    EXPECT_EQ(lines, c.lines);
    const std::vector<cReadFrame> frames = link.Frames();
    ASSERT_EQ(frames.size(), c.passed ? 1u : 0u);
    if (!c.passed) continue;
    EXPECT_EQ(frames[0].envelope.comm_context, 0u);
    EXPECT_EQ(frames[0].envelope.comm_event, 2);
    EXPECT_EQ(frames[0].envelope.source_entity, kPeer);
    // The data is passed on unchanged: a leading detect packet stays in front of the message and
    // is left for the reader of the queue.
    EXPECT_EQ(frames[0].bytes, c.data);
  }
}

// A status message that stands alone is dropped when it brings no news to the table. Packed with
// another message it is passed in any case, since dropping the data would lose the other message
// too.
TEST(BackProcReceive, StatusMessagesThatChangeNothingAreDropped) {
  cLinkEnv env;
  struct Case {
    const char* name;
    int16_t state;  // -1: not in the table
    int32_t status;
    bool packed;
    bool passed;
    int16_t stateAfter;
  };
  // States are 1 inactive, 2 active, 3 unknown. An unknown entity that connects goes from 3 to 2
  // and the message passes, but a lone close leaves it at 3 and is dropped. Packed, that same
  // close passes and sets 1. Entities outside the table are passed on and not added, and lost data
  // passes without changing the state.
  const Case cases[] = {
      {"connect of an active one", 2, 0, false, false, 2},
      {"connect of an inactive one", 1, 0, false, true, 2},
      {"connect of an unknown one", 3, 0, false, true, 2},
      {"connect of one not followed", -1, 0, false, true, -1},
      {"close of one not followed", -1, 1, false, true, -1},
      {"close of an inactive one", 1, 1, false, false, 1},
      {"close of an unknown one", 3, 1, false, false, 3},
      {"close of an active one", 2, 1, false, true, 1},
      {"connect packed", 2, 0, true, true, 2},
      {"close packed", 3, 1, true, true, 1},
      {"data lost", 2, 2, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new link for each case gives an empty table, so that no state carries over from the case
    // before.
    cLink link;
    if (c.state != -1) {
      // Add alone leaves the entity unknown, so state 3 needs no further call.
      link.Table().Add(kPeer);
      if (c.state == 2) link.Table().SetActive(kPeer);
      if (c.state == 1) link.Table().SetInactive(kPeer);
    }
    link.LogIn();
    link.Frames();
    const Bytes status = StatusBytes(kPeer, c.status);
    const Bytes data = c.packed ? Join({status, WireBytes{}.u16(6).u16(601).u16(0)}) : status;
    link.Receive(kCommSvr, data);
    EXPECT_EQ(link.Frames().size(), c.passed ? 1u : 0u);
    EXPECT_EQ(link.Table().GetState(kPeer), c.stateAfter);
  }

  cLink link;
  link.Table().Add(kPeer);
  link.LogIn();
  env.NewLines();
  // Status messages are believed only from the communication server. Another sender changes
  // neither the queue nor the table, even though the message itself is well formed.
  link.Receive(2005, StatusBytes(kPeer, 0));
  EXPECT_THAT(env.NewLines(), ElementsAre("recv msgid 41 from e2005 not commsvr e1000"));
  EXPECT_TRUE(link.Frames().empty());
  EXPECT_EQ(link.Table().GetState(kPeer), 3);
  // The length 9 agrees with the data, so the packet check lets it through. The 5 bytes of body
  // are too few for this message, and the failure comes from reading it.
  link.Receive(kCommSvr, {9, 0, 41, 0, 0, 0, 0, 0, 0});
  EXPECT_THAT(env.NewLines(), ElementsAre("serialize MsgEntityConnStatus err from e1000"));
  EXPECT_TRUE(link.Frames().empty());
}

// One message names at most 2048 entities, so 3000 unknown ones need two, 2048 and 952, packed
// into a single post.
TEST(BackProcEntityStatus, UnknownEntitiesAreAskedForEvery301Seconds) {
  cLinkEnv env;
  cLink link(3000);
  for (int32_t i = 0; i < 3000; ++i) link.Table().Add(10000 + i);
  link.LogIn();
  // Removes the login from the posts, so that the counts below are those of the queries alone.
  link.Fake().ClearPosts();
  env.NewLines();

  link.Task().PumpOnce();
  std::vector<cFakeCommTask::Post> posts = link.Fake().Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].desc.dest_entity, kCommSvr);
  // Both messages are read from one archive in turn. Its end must follow the second, which proves
  // that nothing else was packed in.
  Archive ar(Archive::load, uint32_t(posts[0].bytes.size()), posts[0].bytes.data());
  MsgEntityConnStatusOrder first, second;
  ASSERT_TRUE(first.serializeWithHead(ar).isSucceeded());
  ASSERT_TRUE(second.serializeWithHead(ar).isSucceeded());
  EXPECT_TRUE(ar.isEOF());
  EXPECT_EQ(first.count, 2048);
  EXPECT_EQ(second.count, 952);
  // The first and the last id show that the split at 2048 neither skips nor repeats an entity:
  // 10000 + 2999 = 12999.
  EXPECT_EQ(first.entities[0], 10000);
  EXPECT_EQ(second.entities[951], 12999);
  const std::vector<std::string> lines = env.NewLines();
  // One line for each of the 3000 entities and one for the post, which gives the count of the last
  // message only.
  ASSERT_EQ(lines.size(), 3001u);
  EXPECT_EQ(lines[0], "gather e10000 connect status to query commsvr");
  EXPECT_EQ(lines[3000], "send entity request count 952 to commsvr e1000");

  // The idle pump slept 5 ms.
  env.Clock().AdvanceMs(300 * 1000 - 5);
  // At exactly 300 s since the query nothing is asked yet; one more second brings the next query.
  // The entities are still unknown, as no answer was given.
  link.Task().PumpOnce();
  EXPECT_EQ(link.Fake().Posts().size(), 1u);
  env.Clock().AdvanceMs(1000);
  link.Task().PumpOnce();
  EXPECT_EQ(link.Fake().Posts().size(), 2u);

  // Link 1 never asks.
  cBackTask comm01("Comm01", &link.Task(), 1);
  comm01.SetBackProc(new cTransBackProc(&comm01, nullptr, &link.Queue()));
  // Sets link 1 to logged in without an exchange, so that no login is posted and the total stays
  // comparable.
  comm01.GetBackProc()->GetLinkStatus()->SetStatus(3);
  env.Clock().AdvanceSeconds(400);
  // 400 s is well past the interval, and link 0 is not pumped here, so an extra post could only
  // come from link 1.
  comm01.PumpOnce();
  EXPECT_EQ(link.Fake().Posts().size(), 2u);
}

// The transport's events about a peer are turned into the same status messages the communication
// server sends, so the application has one form to handle. An event that matches the state already
// in the table gives neither a line nor a frame.
TEST(BackProcEvents, PeerEventsReachTheApplicationAsStatusMessages) {
  cLinkEnv env;
  struct Case {
    // Kind and status are numbered differently: kind 2 is active and becomes status 0, kind 1 is
    // inactive and becomes status 1.
    int32_t kind;
    bool inTable;
    // -1 is what the table returns for an entity it does not hold. Such an event is still passed
    // on, and the entity stays out of the table.
    int16_t stateBefore;
    // Null marks a case in which nothing may happen.
    const char* line;
    int32_t status;
    int16_t stateAfter;
  };
  const Case cases[] = {
      {2, true, 3, "recv comm EVT_ENTITY_STATUS e2001 ACTIVE", 0, 2},
      {2, false, -1, "recv comm EVT_ENTITY_STATUS e2001 ACTIVE", 0, -1},
      {1, true, 2, "recv comm EVT_ENTITY_STATUS e2001 INACTIVE", 1, 1},
      {1, false, -1, "recv comm EVT_ENTITY_STATUS e2001 INACTIVE", 1, -1},
      {2, true, 2, nullptr, 0, 2},  // already active: nothing
      {1, true, 1, nullptr, 0, 1},  // already inactive: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.inTable << " " << c.stateBefore);
    cLink link;
    if (c.inTable) {
      link.Table().Add(kPeer);
      if (c.stateBefore == 2) link.Table().SetActive(kPeer);
      if (c.stateBefore == 1) link.Table().SetInactive(kPeer);
    }
    env.NewLines();
    link.Fake().Raise(6, cLink::Desc(kPeer, 0, c.kind));
    EXPECT_EQ(link.Table().GetState(kPeer), c.stateAfter);
    const std::vector<cReadFrame> frames = link.Frames();
    if (!c.line) {
      EXPECT_THAT(env.NewLines(), IsEmpty());
      EXPECT_TRUE(frames.empty());
      continue;
    }
    EXPECT_THAT(env.NewLines(), ElementsAre(c.line));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, StatusBytes(kPeer, c.status));
    // The frame keeps the number of the raised event, although its bytes are those of a message.
    EXPECT_EQ(frames[0].envelope.comm_event, 6);
  }

  cLink link;
  env.NewLines();
  // Lost data adds one to counter 1 and reaches the application as status 2, so that it can tell a
  // gap from a closed peer.
  link.Fake().Raise(11, cLink::Desc(kPeer));
  int32_t skipped = 0;
  link.Proc().GetEventCounter(1)->GetCount(&skipped, nullptr);
  EXPECT_EQ(skipped, 1);
  EXPECT_THAT(env.NewLines(), ElementsAre("get comm event EVT_MSG_LOST from e2001"));
  std::vector<cReadFrame> frames = link.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, StatusBytes(kPeer, 2));

  link.Fake().Raise(3, cLink::Desc(0));
  EXPECT_THAT(env.NewLines(), ElementsAre("get comm event EVT_ERROR_INFO"));
  // These events are accepted without a line, unlike 13 below, which has no handler and is
  // reported.
  for (int quiet : {4, 5, 7, 9, 10}) link.Fake().Raise(quiet, cLink::Desc(kPeer));
  EXPECT_THAT(env.NewLines(), IsEmpty());
  link.Fake().Raise(13, cLink::Desc(kPeer));
  EXPECT_THAT(env.NewLines(), ElementsAre("get invalid comm event handle 13"));
  link.LinkStatus(1);
  // A status outside the known ones is logged as ERROR. Neither it nor CONNECTING may count as
  // connected, so the link stays at 0.
  link.LinkStatus(7);
  EXPECT_THAT(env.NewLines(),
              ElementsAre("recv comm EVT_CONNECT_STATUS CONNECTING", "recv comm EVT_CONNECT_STATUS ERROR"));
  EXPECT_EQ(link.Status(), 0);
  // The last argument names link 2, for which this proc does not stand. The data is refused before
  // its content is looked at.
  link.Fake().Raise(2, cLink::Desc(kPeer, 9, 0, 2), "abcdefghi");
  EXPECT_THAT(env.NewLines(), ElementsAre("fatal err invalid taskindex 2 data len 9 from e2001"));
  EXPECT_TRUE(link.Frames().empty());
}

// A link that cannot connect says so: its first failure with host, port
// and the system's reason, the next when one of them changes, and while
// it lasts at most one line a minute, on the process clock.
TEST(BackProcConnect, FailuresAreToldFirstOnChangeAndOnceAMinute) {
  cLinkEnv env;
  cLink link;
  env.NewLines();
  // Raises one failed connect: the address and port travel as the event's data, the reason as the
  // result in its descriptor.
  const auto fail = [&](const char* address, uint16_t port, int32_t result) {
    COMM_IMPL::CLIENT_ADDR_STRUCT failed;
    std::snprintf(failed.address, sizeof failed.address, "%s", address);
    failed.port = port;
    link.Fake().Raise(COMM_IMPL::EVT_CONNECT_FAILED, cLink::Desc(0, int32_t(sizeof failed), result), &failed);
  };
  constexpr int32_t kRefused = 10061;  // the transport's code of ECONNREFUSED
  const std::string refused = "link 0 cannot connect to 127.0.0.1 port 7300: Connection refused";

  fail("127.0.0.1", 7300, kRefused);
  EXPECT_THAT(env.NewLines(), ElementsAre(refused));
  // These five failures fall at 10 to 50 s after the line and stay silent, but they are counted
  // for the next one.
  for (int i = 0; i < 5; ++i) {  // a try every 10 s
    env.Clock().AdvanceSeconds(10);
    fail("127.0.0.1", 7300, kRefused);
  }
  EXPECT_THAT(env.NewLines(), IsEmpty());
  env.Clock().AdvanceSeconds(10);
  // At 60 s the minute is full. The 6 tries are the five silent ones and this one; the first
  // failure had its own line and is not counted again.
  fail("127.0.0.1", 7300, kRefused);
  EXPECT_THAT(env.NewLines(), ElementsAre("link 0 still cannot connect to 127.0.0.1 port 7300: Connection "
                                          "refused, 6 tries in 60 s"));

  // Another reason, another port: each told at once.
  env.Clock().AdvanceSeconds(10);
  fail("127.0.0.1", 7300, COMM_IMPL::SOCKET_ERR_TIME_OUT);
  // No time passes between these two calls, so the second line is owed to the port alone.
  fail("127.0.0.1", 7301, COMM_IMPL::SOCKET_ERR_TIME_OUT);
  EXPECT_THAT(env.NewLines(), ElementsAre("link 0 cannot connect to 127.0.0.1 port 7300: Connection timed out",
                                          "link 0 cannot connect to 127.0.0.1 port 7301: Connection timed out"));

  // Once the link was up, the next failure is a first one again.
  link.LinkStatus(2);
  // The address, port and reason below equal those of the last line, and just a second passes.
  // Without the link having been up in between, that failure would be silent.
  link.LinkStatus(0);
  env.NewLines();
  env.Clock().AdvanceSeconds(1);
  fail("127.0.0.1", 7301, COMM_IMPL::SOCKET_ERR_TIME_OUT);
  EXPECT_THAT(env.NewLines(), ElementsAre("link 0 cannot connect to 127.0.0.1 port 7301: Connection timed out"));
}

// Codes come from two ranges, the transport's own and the socket codes from 10000 up. A code
// without a name gives a fixed text, not null.
TEST(BackProc, CommErrorNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "SUCCESS"},
               {5, "SOCKET_ERR_CFG_FAIL"},
               {13, "SOCKET_ERR_SHUTDOWN_BY_USER"},
               {100, "SOCKET_ERR_PROG_FATAL"},
               {104, "SOCKET_ERR_DELAYED_MSG"},
               {10100, "SOCKET_ERR_PERFECT_CLOSED"},
               {10101, "SOCKET_ERR_LOWLEVEL_TIMEOUT"},
               {10061, "WSAECONNREFUSED"},
               {7777, "UNKNOWN ERROR"}};
  for (const auto& c : cases) EXPECT_STREQ(cBackProc::GetCommErrorName(c.code), c.name) << c.code;
}

// The records of a network record file, parsed back.
struct NetRecord {
  bool sent;
  // Copied byte for byte from the file, so reading it back needs the same layout as the writer's.
  MSG_PARA_STRUCT desc;
  std::string line;
  Bytes data;
};

// Walks the file by position: a 17-byte opening, then for each record a 15-byte head, the raw
// descriptor, a 6-byte direction mark, one line of text, the data and a newline. At the first
// mismatch wellFormed turns false and the records read so far are returned.
std::vector<NetRecord> ParseNetRecord(const std::string& file, bool* wellFormed) {
  std::vector<NetRecord> records;
  *wellFormed = file.rfind("\nBEGIN TO RECORD\n", 0) == 0;
  size_t at = 17;
  while (*wellFormed && at < file.size()) {
    NetRecord r{};
    const std::string head = file.substr(at, 15);
    if (head != "\nsend packhead:" && head != "\nrecv packhead:") {
      *wellFormed = false;
      break;
    }
    // The heads differ in their second character, after the newline: s for sent, r for received.
    r.sent = head[1] == 's';
    at += 15;
    std::memcpy(&r.desc, file.data() + at, sizeof r.desc);
    at += sizeof r.desc;
    // The direction stands twice in a record, and both places must agree.
    if (file.substr(at, 6) != (r.sent ? "\nsend " : "\nrecv ")) {
      *wellFormed = false;
      break;
    }
    at += 6;
    // The search for the line's end may start only here, behind the descriptor, whose raw bytes
    // can hold a newline value themselves.
    const size_t end = file.find('\n', at);
    r.line = file.substr(at, end - at + 1);
    at = end + 1;
    // The data is taken by the length in the descriptor, not up to a newline, because it may
    // contain newlines.
    r.data.assign(file.begin() + long(at), file.begin() + long(at) + r.desc.data_len);
    at += size_t(r.desc.data_len);
    // A record without its closing newline is still added, but the file counts as malformed and
    // the loop ends.
    if (file[at] != '\n') *wellFormed = false;
    ++at;
    records.push_back(r);
  }
  return records;
}

TEST(BackProcNetRecord, EveryPacketSentAndReceived) {
  cLinkEnv env("CommRecord = ON\n");
  cLink link;
  link.LogIn();  // the login sent, the reply received
  // The body is four newline bytes, so a reader that split the file into lines would fail on it.
  const Bytes message = WireBytes{}.u16(8).u16(601).u32(0x0A0A0A0A);
  link.Receive(kPeer, message);
  const std::string path = env.Root() + "/log/comm00_net.log";
  bool wellFormed = false;
  const std::vector<NetRecord> records = ParseNetRecord(ReadFileText(path), &wellFormed);
  EXPECT_TRUE(wellFormed);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].sent);
  EXPECT_EQ(records[0].desc.dest_entity, kCommSvr);
  EXPECT_EQ(records[0].data.size(), 14u);
  EXPECT_FALSE(records[1].sent);
  EXPECT_EQ(records[1].data, kLoginReply);
  EXPECT_EQ(records[2].data, message);
  EXPECT_EQ(records[2].desc.source_entity, kPeer);
  EXPECT_THAT(records[2].line, testing::StartsWith("len=8 time=1700000000 mtime="));
  EXPECT_THAT(records[2].line, testing::EndsWith(" 2001->1001:\n"));
  // The padding of the descriptor is written as zeros.
  const std::string file = ReadFileText(path);
  // The first descriptor starts at 32: the opening of the file takes 17 bytes and the head of the
  // first record 15.
  const size_t desc = 17 + 15;
  EXPECT_EQ(file.substr(desc + 1, 3), std::string(3, '\0'));
  EXPECT_EQ(file.substr(desc + 30, 2), std::string(2, '\0'));
}

// The login is one packet each way, so a file would exist if recording were on by default.
TEST(BackProcNetRecord, NoFileWhenOff) {
  cLinkEnv env;
  cLink link;
  link.LogIn();
  EXPECT_FALSE(std::filesystem::exists(env.Root() + "/log/comm00_net.log"));
}

// Two threads send while the main thread receives, all writing to one record file. Each kind of
// packet has its own length and letter, so bytes mixed between records would match none of them.
TEST(BackProcNetRecordConcurrency, RecordsOfSeveralThreadsDoNotInterleave) {
  cLinkEnv env("CommRecord = ON\n");
  cLink link;
  link.LogIn();
  const Bytes a(40, 'a'), b(70, 'b');
  // The length 25 is the 4-byte head and 21 bytes of body; it must be right for the packet to be
  // accepted as a message.
  const Bytes received = WireBytes{}.u16(25).u16(601).bytes(std::string(21, 'r'));
  auto sender = [&link](const Bytes& bytes) {
    const int32_t entity = kPeer;
    for (int i = 0; i < 1000; ++i) link.Task().Send(1, &entity, bytes.data(), int32_t(bytes.size()), 0);
  };
  std::thread first(sender, a);
  std::thread second(sender, b);
  for (int i = 0; i < 1000; ++i) link.Receive(kPeer, received);
  // Both senders use the link by reference and must be finished before the file is read and the
  // link goes away.
  first.join();
  second.join();
  bool wellFormed = false;
  const std::vector<NetRecord> records = ParseNetRecord(ReadFileText(env.Root() + "/log/comm00_net.log"), &wellFormed);
  EXPECT_TRUE(wellFormed);
  // Besides the login and its reply, each record holds one of the three.
  ASSERT_EQ(records.size(), 3002u);
  int counts[3] = {};
  // The login was complete before the threads started, so its two records come first and are
  // skipped.
  for (size_t i = 2; i < records.size(); ++i) {
    const Bytes& data = records[i].data;
    const int which = data == a ? 0 : data == b ? 1 : data == received ? 2 : -1;
    ASSERT_NE(which, -1) << "record " << i;
    // Kinds 0 and 1 were sent and kind 2 received, so the direction must fit the data as well.
    EXPECT_EQ(records[i].sent, which != 2);
    ++counts[which];
  }
  // Exact counts show that no record was lost or written twice; the total alone could hide one
  // offsetting the other.
  EXPECT_THAT(counts, ElementsAre(1000, 1000, 1000));
}

}  // namespace
