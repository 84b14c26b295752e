/*
 * Tests a subscribing processor that asks servers for message ids and repeats each request until
 * its echo arrives. The fixture feeds encoded messages straight into ProcessMsg, and the requests
 * that result are read back from the posts of a fake comm task. A connect status triggers the
 * first requests, echoes mark them as answered, and a timer call sends again what is still open.
 * Start must succeed before a test delivers a status, since it reads the server list and fills the
 * link table. Log lines and posts accumulate, so the tests drain them between steps.
 */
#include "framework/collection/tg_register.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/collection/entity_group_list.h"
#include "framework/task/msg_task.h"
#include "message/msg_login.h"
#include "tests/framework/link_fixture.h"
#include "tests/message/wire_bytes.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint16_t kOwnIds[] = {425, 426, 433, 184};

// A subscribing processor with four ids of its own; with keyed set, id 426
// is asked for under two keys and id 433 cannot be keyed.
class cTestRegister : public cTgRegister {
 public:
  // The qualified call picks this class's list. While the base constructor runs, a virtual call
  // would not reach this override yet, so the ids are appended here.
  cTestRegister(cMsgTask* owner, const cEntityGroupList* group) : cTgRegister(owner, group, nullptr) {
    cTestRegister::set_my_msg();
  }
  void set_my_msg() override { append_my_msg(4, kOwnIds); }
  int16_t GetCollectKey(MsgCollector& request, uint16_t msgId, int32_t& cursor) override {
    // Ids 425 and 184 keep the base class's request even when keyed is set, so one test covers
    // plain, keyed and refused ids side by side.
    if (!keyed || msgId == 425 || msgId == 184) return cTgRegister::GetCollectKey(request, msgId, cursor);
    if (msgId == 433) return -1;
    request.source = 0;
    request.receiver = 0;
    request.msg_id = msgId;
    std::memset(request.key, 0, sizeof request.key);
    request.key[0] = 0xE0;
    // The cursor tells the caller whether to ask again. Starting at 0, the first call gives key
    // byte 10 and sets the cursor to 1; the second gives 11 and sets it to -1, which ends the
    // series.
    request.key[1] = uint8_t(10 + cursor);
    cursor = cursor == 0 ? 1 : -1;
    return 0;
  }
  bool keyed = false;
};

// A subscribing processor on its message task, over the link of a fake
// comm task.
class TgRegisterTest : public testing::Test {
 protected:
  explicit TgRegisterTest(int32_t tableCapacity = 64, const char* group = "EQUIP_TG")
      : m_link(tableCapacity),
        m_group(m_env.Config().Data(), group),
        m_input(nullptr, "DISPATCH_Q", cQueue::kAnyLength, 65536, 64),
        m_task("BASIC_SCHD", &m_input, nullptr),
        m_proc(&m_task, &m_group) {
    // The task and the processor refer to each other: the processor takes the task in its
    // constructor, so the task can learn of the processor only here.
    m_task.SetProcessor(&m_proc);
  }

  void Status(int32_t entity, int32_t status, int32_t source = kCommSvr) {
    MsgEntityConnStatus msg;
    msg.entity = entity;
    msg.status = status;
    Deliver(msg, source);
  }
  // Answers a request as a server would, by wrapping the same request in an echo. A keyByte other
  // than 0 builds the two leading key bytes the way GetCollectKey does, so that the echo matches
  // one keyed request.
  int16_t Echo(uint16_t msgId, int32_t source, uint8_t keyByte = 0) {
    MsgCollector request;
    request.msg_id = msgId;
    if (keyByte) {
      request.key[0] = 0xE0;
      request.key[1] = keyByte;
    }
    MsgCollectorEcho echo(request);
    return Deliver(echo, source);
  }
  // Encodes the message and calls the processor directly. The input queue and its filter are
  // bypassed, so ids that the filter would not list can be delivered too.
  int16_t Deliver(BaseMsg& msg, int32_t source) {
    const Bytes bytes = encoded(msg);
    return m_proc.ProcessMsg(bytes.data(), BaseMsg::getMsgHead(bytes.data(), bytes.size()), source);
  }
  // The requests of each post: destination and message ids.
  std::vector<std::pair<int32_t, std::vector<uint16_t>>> Sent() {
    // One post may carry several requests back to back, so each post is decoded until its bytes
    // are used up. The result has one pair per post, in the order of sending.
    std::vector<std::pair<int32_t, std::vector<uint16_t>>> sent;
    for (const cFakeCommTask::Post& post : m_link.Fake().Posts()) {
      std::vector<uint16_t> ids;
      Archive ar(Archive::load, uint32_t(post.bytes.size()), const_cast<uint8_t*>(post.bytes.data()));
      while (!ar.isEOF()) {
        MsgCollector request;
        if (request.serializeWithHead(ar).isFailed()) {
          ADD_FAILURE() << "not a request";
          // A failed decode may not move the archive on, so the loop has to stop here.
          break;
        }
        ids.push_back(request.msg_id);
      }
      sent.push_back({post.desc.dest_entity, ids});
    }
    // Clearing makes each call return just the posts since the previous call. Posts that a test
    // wants to see in raw form must be copied before it.
    m_link.Fake().ClearPosts();
    return sent;
  }
  // Runs one timer round at the current clock time. The tests do not need to let the interval
  // pass.
  void Timer() { m_proc.OnTimer(int32_t(m_env.Clock().NowSeconds())); }

  // The declaration order matters: the processor is built last and destroyed first, because it
  // holds pointers to the task and the group, and the task holds one to the input queue.
  cLinkEnv m_env;
  cLink m_link;
  cEntityGroupList m_group;
  cQueue m_input;
  cMsgTask m_task;
  cTestRegister m_proc;
};

using Sends = std::vector<std::pair<int32_t, std::vector<uint16_t>>>;
const std::vector<uint16_t> kAll(std::begin(kOwnIds), std::end(kOwnIds));

TEST_F(TgRegisterTest, StartLetsTheIdsThroughAndFollowsTheServers) {
  m_env.NewLines();
  ASSERT_EQ(m_proc.Start(), 0);
  EXPECT_THAT(m_env.NewLines(), ElementsAre("get tg entity list count 3"));
  const cQueueFilter* filter = m_task.GetInputPort()->GetFilter();
  ASSERT_NE(filter, nullptr);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < filter->GetCount(); ++i) ids.push_back(filter->GetEntries()[i].id);
  // Start puts 41 and 502 in front of the processor's own four ids. They pass the filter but are
  // not collected, which is why IsCollectId(41) gives -1 below.
  EXPECT_THAT(ids, ElementsAre(41, 502, 425, 426, 433, 184));
  // The three servers of the group and kTransfer make four entries.
  EXPECT_EQ(m_link.Table().GetCount(), 4);
  for (int32_t entity : {1100, 1101, 1102, kTransfer}) EXPECT_EQ(m_link.Table().Contains(entity), 0) << entity;
  EXPECT_EQ(m_proc.IsCollectId(433), 0);
  EXPECT_EQ(m_proc.IsCollectId(41), -1);
  EXPECT_EQ(m_proc.GetTimerInterval(), 15);
}

class TgRegisterEmptyGroupTest : public TgRegisterTest {
 protected:
  TgRegisterEmptyGroupTest() : TgRegisterTest(64, "EMPTY_TG") {}
};

TEST_F(TgRegisterEmptyGroupTest, StartFails) {
  m_env.NewLines();
  EXPECT_EQ(m_proc.Start(), -1);
  EXPECT_THAT(m_env.NewLines(), ElementsAre("cannot get tg entity list"));
}

class TgRegisterFullTableTest : public TgRegisterTest {
 protected:
  // Three places are one too few for the three listed servers plus kTransfer, so Start fails after
  // it has read the list.
  TgRegisterFullTableTest() : TgRegisterTest(3) {}
};

TEST_F(TgRegisterFullTableTest, StartFails) {
  m_env.NewLines();
  EXPECT_EQ(m_proc.Start(), -1);
  EXPECT_THAT(m_env.NewLines(),
              ElementsAre("get tg entity list count 3", "fatal err max entity overflow to hold count 4"));
}

TEST_F(TgRegisterTest, RequestsGoUntilEchoed) {
  ASSERT_EQ(m_proc.Start(), 0);
  m_env.NewLines();
  Status(1100, 0);
  EXPECT_EQ(m_proc.GetRequestList()->GetCapacity(), 32);
  const std::vector<cFakeCommTask::Post> posts = m_link.Fake().Posts();
  ASSERT_EQ(posts.size(), 1u);
  // Four requests of 30 bytes each travel in one post.
  ASSERT_EQ(posts[0].bytes.size(), 120u);
  const Bytes first(posts[0].bytes.begin(), posts[0].bytes.begin() + 30);
  // The 30 bytes are the length 30, the message id 324, eight zero bytes, the requested id 425 and
  // 16 zero bytes for the key: 2 + 2 + 8 + 2 + 16.
  EXPECT_EQ(first, WireBytes{}.u16(30).u16(324).zeros(8).u16(425).zeros(16).v);
  EXPECT_EQ(Sent(), (Sends{{1100, kAll}}));
  EXPECT_THAT(m_env.NewLines(),
              ElementsAre("recv e1100 connect status connect from e1000", "send request msgid count 4 to e1100"));

  Timer();
  EXPECT_EQ(Sent(), (Sends{{1100, kAll}}));
  EXPECT_THAT(m_env.NewLines(), ElementsAre("send collect request to e1100 success len 120"));
  EXPECT_EQ(Echo(425, 1100), 0);
  EXPECT_EQ(Echo(184, 1100), 0);
  EXPECT_THAT(m_env.NewLines(), ElementsAre("recv msgid 425 collect echo success from e1100",
                                            "recv msgid 184 collect echo success from e1100"));
  Timer();
  // 425 and 184 were echoed, so the round repeats just the other two, still in their original
  // order.
  EXPECT_EQ(Sent(), (Sends{{1100, {426, 433}}}));
  Echo(426, 1100);
  Echo(433, 1100);
  Timer();
  EXPECT_THAT(Sent(), IsEmpty());
  // With nothing left to wait for, the round sets the flag to 0 and stretches the interval from 15
  // to 86400. A new connect brings 15 back.
  EXPECT_EQ(m_proc.GetEchoedFlag(), 0);
  EXPECT_EQ(m_proc.GetTimerInterval(), 86400);

  // A server that restarted may have lost them: they go again and are
  // waited for again.
  Status(1100, 0);
  EXPECT_EQ(Sent(), (Sends{{1100, kAll}}));
  EXPECT_EQ(m_proc.GetTimerInterval(), 15);
  Timer();
  EXPECT_EQ(Sent(), (Sends{{1100, kAll}}));
  for (uint16_t id : kOwnIds) Echo(id, 1100);
  Timer();
  EXPECT_THAT(Sent(), IsEmpty());
  // The second connect reopened the existing four entries and did not add four more.
  EXPECT_EQ(m_proc.GetRequestList()->GetCount(), 4);
}

TEST_F(TgRegisterTest, RunsOfOneServerTravelTogether) {
  ASSERT_EQ(m_proc.Start(), 0);
  Status(1100, 0);
  Status(kTransfer, 2, kOwnEntity);  // data lost, told by the process itself
  Status(1101, 0);
  EXPECT_EQ(Sent(), (Sends{{1100, kAll}, {kTransfer, kAll}, {1101, kAll}}));
  for (uint16_t id : kOwnIds) Echo(id, kTransfer);
  Echo(425, 1100);
  Timer();
  // kTransfer has answered everything and drops out from between the other two. What remains is
  // still one post per server, with 425 gone for 1100 alone.
  EXPECT_EQ(Sent(), (Sends{{1100, {426, 433, 184}}, {1101, kAll}}));
}

TEST_F(TgRegisterTest, WhatIsNotActedOn) {
  ASSERT_EQ(m_proc.Start(), 0);
  m_env.NewLines();
  Status(1100, 1);  // close
  EXPECT_THAT(Sent(), IsEmpty());
  EXPECT_THAT(m_env.NewLines(), IsEmpty());
  Timer();
  // No request is open, so a single timer round is enough to set the flag to 0.
  EXPECT_EQ(m_proc.GetEchoedFlag(), 0);

  Status(kPeer, 0);  // not a server of ours
  EXPECT_THAT(Sent(), IsEmpty());
  // A connect from an unlisted entity sends nothing, yet it resets the flag to -1 until the next
  // timer round.
  EXPECT_EQ(m_proc.GetEchoedFlag(), -1);
  Timer();
  EXPECT_EQ(m_proc.GetEchoedFlag(), 0);

  Status(1100, 0, 2005);  // not from the communication server
  EXPECT_THAT(Sent(), IsEmpty());
  // The flag stays at 0 here, unlike after the kPeer status: a status from the wrong source is
  // dropped before it touches the flag.
  EXPECT_EQ(m_proc.GetEchoedFlag(), 0);

  Status(1100, 0);
  m_env.NewLines();
  EXPECT_EQ(Echo(41, 1100), 0);  // not collected: no line
  EXPECT_THAT(m_env.NewLines(), IsEmpty());
  Echo(425, 1101);  // never asked of 1101
  EXPECT_THAT(m_env.NewLines(), ElementsAre("set msgid 425 collect echo from e1101 err"));
  // A message of length 8 and id 41, low byte first, whose body ends after four bytes. That is too
  // short for a status message, so decoding fails and the result is -1.
  const Bytes cut = {8, 0, 41, 0, 0, 0, 0, 0};
  EXPECT_EQ(m_proc.ProcessMsg(cut.data(), BaseMsg::getMsgHead(cut.data(), cut.size()), kCommSvr), -1);
  EXPECT_THAT(m_env.NewLines(), ElementsAre("MsgEntityConnStatus serialize err msgid 41 msglen 8 from e1000"));
}

TEST_F(TgRegisterTest, DerivedKeysGiveSeveralRequestsOrNone) {
  m_proc.keyed = true;
  ASSERT_EQ(m_proc.Start(), 0);
  m_env.NewLines();
  Status(1102, 0);
  // 425 and 184 give one request each and 426 gives two. 433 is refused with a log line, but the
  // ids after it are still asked for, which makes four.
  EXPECT_EQ(Sent(), (Sends{{1102, {425, 426, 426, 184}}}));
  EXPECT_THAT(m_env.NewLines(), ElementsAre("recv e1102 connect status connect from e1000",
                                            "get msg collecter for msgid 433 to e1102 err",
                                            "send request msgid count 4 to e1102"));
  EXPECT_EQ(Echo(426, 1102, 11), 0);
  Timer();
  // The echo carried key byte 11 and closed that one request; the 426 with key byte 10 is still
  // open and goes again.
  EXPECT_EQ(Sent(), (Sends{{1102, {425, 426, 184}}}));
}

}  // namespace
