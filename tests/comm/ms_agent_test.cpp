// The UDP monitoring agent: requests answered from its table and through
// the host's callback, group replies, registrations, pushes, late answers
// and alarms; over a scripted transport and over loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ms_agent.h"
#include "comm/socket_errors.h"
#include "comm/tcp_comm_supply.h"
#include "message/msg_monitor.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"

namespace COMM_IMPL {
namespace {

// Drives a CClientUDPHandler the way a remote manager would: messages are serialized behind a
// "#BIN_DATA#" prefix, handed to the agent, and whatever it sends back is decoded and compared.
// AgentTest does this over a scripted transport, where datagrams enter through DispatchDatagram or
// the script's reads and leave in a list the test empties. AgentLoopback and AgentTwoManagers
// repeat the main paths over real sockets. Direct requests are answered at once, while pushes,
// late answers and alarms are queued and need a Poll. The tests share one global callback, g_host,
// which the set-up and tear-down clear.
constexpr int32_t kAgentEntity = 3005;
constexpr uint16_t kAgentKind = 0x0107;
constexpr char kManager[] = "10.0.0.1";
constexpr uint16_t kReplyPort = 6001;
// Holds four bytes of text, so the tests that store it pass the length 4 explicitly. The replies
// are compared byte for byte, without converting the encoding.
const std::string kMaster = "\xD6\xF7\xBB\xFA";                 // "master", GBK
const std::string kMasterName = "\xD6\xF7\xB1\xB8\xBB\xFA";     // "master or standby", GBK

// The host's attribute callback; tests give it its answers.
std::function<int(MS_GEN_STATUS*)> g_host;
// The result tells the agent what to do with a request its table cannot answer. In these tests 1
// means the status was filled in and can be sent, 0 means the value will come later, and -1 means
// unknown, so no reply goes out. An empty g_host therefore acts as a host that knows nothing.
int HostCallback(MS_GEN_STATUS* status) { return g_host ? g_host(status) : -1; }

// The result is cut to the archive's final position, so it holds exactly the bytes written. The
// buffer is twice the largest datagram the agent sends, which leaves room for any message built
// here.
Bytes Payload(BaseMsg& message) {
  uint8_t buffer[2048];
  Archive ar(Archive::store, sizeof buffer, buffer);
  EXPECT_TRUE(message.serializeWithHead(ar).isSucceeded());
  return Bytes(buffer, buffer + ar.getPosition());
}

Bytes Bin(BaseMsg& message) { return Text("#BIN_DATA#") + Payload(message); }

// The datagram's message, when it is one whole message of class M.
template <class M>
bool DecodeBin(const Bytes& datagram, M* out) {
  // The size is tested before the prefix is compared, so short or empty input is refused without
  // reading past its end. 14 bytes are the 10 of the prefix and at least 4 of payload.
  if (datagram.size() < 14 || std::memcmp(datagram.data(), "#BIN_DATA#", 10) != 0) return false;
  Bytes payload(datagram.begin() + 10, datagram.end());
  Archive ar(Archive::load, uint32_t(payload.size()), payload.data());
  // Success alone is not enough: the archive must also end at the payload's last byte. A reply
  // with bytes left over fails here, although the agent itself accepts a request with trailing
  // bytes.
  return out->serializeWithHead(ar).isSucceeded() && ar.getPosition() == payload.size();
}

// The fixed numbers are there to be recognised in the reply, and ExpectAnswersRequest checks them,
// so both must change together. A negative id asks for a whole group. For queues extraInt decides
// instead: the default 1 asks for one queue, 0 for all of them.
CmsMsgAttrRequest Request(uint8_t type, int16_t id, const char* name = "", int32_t extraInt = 1) {
  CmsMsgAttrRequest request;
  request.requestNo = 77;
  request.managerId = 5;
  request.agentId = 9;
  request.managerKind = 0x42;
  request.attrType = type;
  request.handle = 0x1234;
  request.attrId = id;
  request.replyPort = kReplyPort;
  request.extraInt = extraInt;
  request.extraByte = 0x0E;
  std::strcpy(request.attrName, name);
  std::strcpy(request.clientText, "console 3");
  return request;
}

// The message carries a push port but no address. The agent takes the address from the datagram's
// sender, so where a registration is sent from matters as much as what it says.
CmsMsgSvrRegister Registration(int32_t managerId, uint16_t pushPort, uint8_t kind = 0x21) {
  CmsMsgSvrRegister registration;
  registration.managerId = managerId;
  registration.agentId = kAgentEntity;
  registration.managerKind = kind;
  registration.pushPort = pushPort;
  return registration;
}

// The fields a reply repeats from Request(): who asked, and its handle; a
// late answer names the agent's own entity instead of the request's.
void ExpectAnswersRequest(const CmsMsgSingleAttrReply& reply, int32_t agentId = 9) {
  EXPECT_EQ(reply.requestNo, 77);
  EXPECT_EQ(reply.managerId, 5);
  EXPECT_EQ(reply.agentId, agentId);
  EXPECT_EQ(reply.managerKind, 0x42);
  EXPECT_EQ(reply.handle, 0x1234);
}

// Starts agent as entity 3005 with the host callback (no answers given
// yet) in the time zone of the expected clock texts: Start's result.
int StartWithHost(CClientUDPHandler& agent, uint16_t kind, uint16_t port) {
  // The sign in a POSIX TZ string is reversed: CST-8 lies 8 hours east of UTC. kStart, 22:13:20
  // UTC on 14 November, is therefore expected as 06:13:20 on the 15th. tzset makes the C library
  // take up the new value.
  setenv("TZ", "CST-8", 1);
  tzset();
  g_host = nullptr;
  agent.SetAttributeCallback(HostCallback);
  agent.Init(kAgentEntity, kind, port);
  return agent.Start();
}

// An agent started over a scripted transport (entity 3005, kind 0x107,
// port 4500), the host callback set, the clock at kStart.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartWithHost(*agent, kAgentKind, 4500), 1);
    // The script numbers its sockets, so the agent's is known only once Start has created it. Sent
    // and the tests that queue reads all go through this handle.
    handle = script.LastSocket();
  }
  void TearDown() override { g_host = nullptr; }

  void Receive(const Bytes& datagram, const char* from = kManager, int port = 7777) {
    // Bypasses the socket and Poll, so a request is handled at once and no queued push or alarm
    // leaves along with it. Tests that want those call Poll themselves.
    agent->DispatchDatagram(datagram.data(), int(datagram.size()), from, port);
  }
  void Ask(CmsMsgAttrRequest request, const char* from = kManager) { Receive(Bin(request), from); }
  void Register(int32_t managerId, uint16_t pushPort, const char* from = kManager, uint8_t kind = 0x21) {
    CmsMsgSvrRegister registration = Registration(managerId, pushPort, kind);
    Receive(Bin(registration), from);
  }
  // What the agent sent since the last call.
  std::vector<Script::Datagram> Sent() {
    std::vector<Script::Datagram> sent;
    // Swapping with an empty vector hands over the datagrams and clears the script's list in one
    // step, so each check counts only what was sent since the one before.
    sent.swap(script.socket(handle).datagrams);
    return sent;
  }
  // The one datagram sent since the last call, as an M.
  template <class M>
  M OnlyReply() {
    std::vector<Script::Datagram> sent = Sent();
    // With nothing sent, or an undecodable datagram, the test is marked failed but still gets an M
    // back, so the checks after the call run on a message that may be default or only partly
    // loaded.
    M message;
    EXPECT_EQ(sent.size(), 1u);
    if (!sent.empty()) {
      EXPECT_TRUE(DecodeBin(sent[0].bytes, &message));
    }
    return message;
  }
  // Where an alarm goes: one to every registered manager.
  std::vector<Script::Datagram> AlarmDatagrams() {
    // Makes the private manager records visible: the number of datagrams is the number of
    // registered managers, and their order is the order of the records. Uncollected datagrams or a
    // change still waiting to be pushed would be counted too, so callers start with neither.
    agent->AddAlarm(1, 2, "probe");
    agent->Poll();
    return Sent();
  }
  // The one datagram sent, a single reply to the requester's reply port.
  CmsMsgSingleAttrReply AnswerToRequester() {
    // Both address and port are checked because they come from different places: the address is
    // the request's sender, the port is the replyPort inside the request and not the port 7777 it
    // was sent from.
    std::vector<Script::Datagram> sent = Sent();
    CmsMsgSingleAttrReply reply;
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() == 1) {
      EXPECT_EQ(sent[0].address, kManager);
      EXPECT_EQ(sent[0].port, kReplyPort);
      EXPECT_TRUE(DecodeBin(sent[0].bytes, &reply));
    }
    return reply;
  }
  template <class M>
  std::vector<M> Replies(const std::vector<Script::Datagram>& sent) {
    std::vector<M> replies(sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(DecodeBin(sent[i].bytes, &replies[i])) << i;
    return replies;
  }

  // The order of these members matters. The agent holds a pointer to script, so script is built
  // before it and destroyed after it. The clock comes first and goes last, so the agent sees
  // manual time for its whole life.
  CManualCommClock clock{kStart};
  Script script;
  std::unique_ptr<CClientUDPHandler> agent = std::make_unique<CClientUDPHandler>(&script);
  SocketHandle handle = kInvalidSocket;
};

// ---------------------------------------------------------------- records

TEST(MsGenStatus, Matches) {
  // Which part of the key counts depends on the type. Types 1 and 5 match whatever id is asked
  // for, 3 and 6 also need an equal id, and 7 needs an equal, non-empty name and ignores the id.
  // The row with stored id -1 asks for 0xFFFF, the same 16 bits, and still must not match.
  struct Case {
    uint16_t type;
    int16_t id;
    const char* name;
    uint16_t askedType;
    uint16_t askedId;
    const char* askedName;
    bool matches;
  } cases[] = {
      {1, 0, "", 1, 0xFFFF, nullptr, true},       // by type alone
      {5, 7, "", 5, 3, "", true},
      {1, 0, "", 5, 0, "", false},
      {3, 4, "", 3, 4, "", true},
      {3, 4, "", 3, 5, "", false},
      {6, -1, "", 6, 0xFFFF, "", false},          // a stored negative id never matches
      {7, 0, "VERSION", 7, 9, "version", true},   // by name, any case
      {7, 0, "VERSION", 7, 0, "", false},
      {7, 0, "VERSION", 7, 0, nullptr, false},
      {7, 0, "", 7, 0, "", false},
      {8, 1, "x", 8, 1, "x", false},              // no other type
      {0, 1, "", 0, 1, "", false},
  };
  for (const Case& c : cases) {
    MS_GEN_STATUS record(c.type);
    record.id = c.id;
    record.SetName(c.name);
    EXPECT_EQ(record.Matches(c.askedType, c.askedId, c.askedName), c.matches)
        << c.type << " " << c.id << " " << c.name << " / " << c.askedType << " " << c.askedId;
  }
}

TEST(MsGenStatus, TextsStayInsideTheirFields) {
  MS_GEN_STATUS status;
  EXPECT_EQ(status.id, -1);
  // The name has 29 characters and 23 are kept, followed by the terminator. A longer name is cut
  // silently instead of being refused.
  status.SetName("a-name-of-thirty-characters-x");
  EXPECT_STREQ(status.name, "a-name-of-thirty-charac");  // 23

  const std::string text(801, 't');
  EXPECT_TRUE(status.SetValue(5, text.data(), 800));
  EXPECT_EQ(status.valueLength, 800);
  // A text one byte too long is refused, but the number is stored all the same and the earlier
  // 800-byte text is cleared. A caller that gets false therefore still has the new value, now with
  // an empty text. A negative length counts as no text and succeeds.
  EXPECT_FALSE(status.SetValue(6, text.data(), 801));
  EXPECT_EQ(status.value, 6);
  EXPECT_EQ(status.valueLength, 0);
  EXPECT_EQ(status.valueBytes[0], 0);
  EXPECT_TRUE(status.SetValue(7, text.data(), -1));
  EXPECT_EQ(status.valueLength, 0);

  status.SetExtraInt(-3);
  status.SetExtraByte(0x9C);
  status.total = 11;
  // CopyValue moves what was measured, the total and both extra fields included, but leaves the
  // key alone. The copy stays type 4, id 2, so a record can take over a value without becoming
  // another attribute.
  MS_GEN_STATUS copy(4);
  copy.id = 2;
  copy.CopyValue(status);
  EXPECT_EQ(copy.type, 4);
  EXPECT_EQ(copy.id, 2);
  EXPECT_EQ(copy.ExtraInt(), -3);
  EXPECT_EQ(copy.ExtraByte(), 0x9C);
  EXPECT_EQ(copy.total, 11);
}

// ---------------------------------------------------------------- single requests

TEST_F(AgentTest, SingleRequestsAreAnsweredFromTheTable) {
  agent->SetAttribute(kMsMasterState, 0, kMasterName.c_str(), 0, kMaster.data(), 4, 0);
  agent->SetAttribute(kMsNamed, 0, "VERSION", -1, "1.2.5", 5, 0);
  // The master state is stored under id 0 but asked for as 3 and -1: its type alone finds it, and
  // the reply repeats the id asked for, not the stored one. The clock row has no SetAttribute
  // before it, since its value and text come from the clock at the time of the request.
  struct Case {
    uint8_t type;
    int16_t id;
    const char* name;
    int32_t value;
    std::string text;
  } cases[] = {
      {kMsMasterState, 3, "", 0, kMaster},
      {kMsMasterState, -1, "", 0, kMaster},
      {kMsNamed, 0, "version", -1, "1.2.5"},
      {kMsClock, 0, "", kStart, "2023-11-15 06:13:20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    Ask(Request(c.type, c.id, c.name));
    CmsMsgSingleAttrReply reply = AnswerToRequester();
    ExpectAnswersRequest(reply);
    EXPECT_EQ(reply.attrType, c.type);
    EXPECT_EQ(reply.attrId, c.id);
    EXPECT_EQ(reply.value, c.value);
    EXPECT_EQ(std::string(reply.valueBytes, size_t(reply.valueLength)), c.text);
  }
}

// With no host answer each of these four requests ends in -1 and is dropped silently. The manager
// gets no error message, so it can notice only by the missing reply. Bit 8192 is one past the last
// bit the agent holds.
TEST_F(AgentTest, WhatNeitherTableNorCallbackKnowsGetsNoReply) {
  Ask(Request(kMsNamed, 0, "nothing"));  // no callback answer: -1
  Ask(Request(kMsCapacity, 4));
  Ask(Request(kMsBits, 8192));
  Ask(Request(9, 1));
  EXPECT_TRUE(Sent().empty());

  int asked = 0;
  // The callback gets the request's key, handle and extra fields already filled in, and answers by
  // writing into the same status. Its valueLength is not taken on trust: 900 is cut to 800 before
  // the reply is built.
  g_host = [&](MS_GEN_STATUS* s) {
    ++asked;
    EXPECT_EQ(s->type, 9);
    EXPECT_EQ(s->handle, 0x1234);
    EXPECT_EQ(s->id, 1);
    EXPECT_STREQ(s->name, "n");
    EXPECT_EQ(s->ExtraInt(), 1);
    EXPECT_EQ(s->ExtraByte(), 0x0E);
    s->value = 41;
    s->total = 42;
    s->valueLength = 900;  // more than a reply holds: cut to 800
    return 1;
  };
  Ask(Request(9, 1, "n"));  // only the callback knows a type outside 1 to 7
  EXPECT_EQ(asked, 1);
  CmsMsgSingleAttrReply reply = OnlyReply<CmsMsgSingleAttrReply>();
  EXPECT_EQ(reply.value, 41);
  EXPECT_EQ(reply.total, 42);
  EXPECT_EQ(reply.valueLength, 800);
}

// Even a single queue is answered with the queue message, as a list of one entry. The count is
// asserted before entries[0] is read, so a wrong count stops the test there.
TEST_F(AgentTest, SingleQueueRequestAnswersOneEntry) {
  MS_GEN_STATUS queue(kMsQueue);
  queue.id = 6;
  queue.value = 30;
  queue.total = 1024;
  queue.SetExtraInt(0x5151);
  queue.SetExtraByte(3);
  ASSERT_TRUE(agent->SetAttributeFromStatus(queue, 0));
  Ask(Request(kMsQueue, 6, "", 7));  // extraInt other than 0: one queue
  CmsMsgQueueAttrReply reply = OnlyReply<CmsMsgQueueAttrReply>();
  EXPECT_EQ(reply.requestNo, 77);
  EXPECT_EQ(reply.handle, 0x1234);
  ASSERT_EQ(reply.count, 1);
  EXPECT_EQ(reply.entries[0].extraInt, 0x5151);  // the table's, not the request's
  EXPECT_EQ(reply.entries[0].extraByte, 3);
  EXPECT_EQ(reply.entries[0].attrId, 6);
  EXPECT_EQ(reply.entries[0].value, 30);
  EXPECT_EQ(reply.entries[0].total, 1024);
}

// ---------------------------------------------------------------- group requests

TEST_F(AgentTest, GroupRequestOfATypeWithoutARecordMakesOneOfRangeZero) {
  // Setting attributes does not create a type record; the group request does, with the range 0 to
  // 0 and the request's handle. Bits are sent in words of 32, so id 0 brings word 0 with bits 0 to
  // 31. Bit 0 is its lowest bit, which makes the word 1.
  int32_t first = -1, last = -1, typeHandle = 0;
  EXPECT_FALSE(agent->GetTypeHandle(kMsBits, &typeHandle));
  agent->SetAttribute(kMsBits, 0, nullptr, 1, nullptr, 0, 0);
  agent->SetAttribute(kMsBits, 32, nullptr, 1, nullptr, 0, 0);
  Ask(Request(kMsBits, -1));
  CmsMsgGroupAttrReply reply = OnlyReply<CmsMsgGroupAttrReply>();
  EXPECT_EQ(reply.attrType, kMsBits);
  EXPECT_EQ(reply.handle, 0x1234);
  ASSERT_EQ(reply.count, 1);  // bit 32 lies beyond id 0's word
  EXPECT_EQ(reply.firstId, 0);
  EXPECT_EQ(reply.values[0], 1);
  agent->GetTypeRange(kMsBits, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  ASSERT_TRUE(agent->GetTypeHandle(kMsBits, &typeHandle));
  EXPECT_EQ(typeHandle, 0x1234);
}

TEST_F(AgentTest, AFullTypeTableKeepsNoHandleAndWalksZeroTo128) {
  // Fills the last 19 places beside the 5 default types, so the group request below finds no room
  // to record kMsBits. It is still answered, over ids 0 to 128: 128 / 32 = 4, which gives words 0
  // to 4, five values. The request's handle is not kept for later pushes.
  for (uint16_t type = 10; type < 29; ++type) ASSERT_EQ(agent->SetAttrTypeRange(type, 0, 1), 1) << type;
  EXPECT_EQ(agent->SetAttrTypeRange(29, 0, 1), 0);  // 24 records: 5 defaults and 19
  Ask(Request(kMsBits, -1));
  int32_t typeHandle = 0;
  EXPECT_FALSE(agent->GetTypeHandle(kMsBits, &typeHandle));
  CmsMsgGroupAttrReply reply = OnlyReply<CmsMsgGroupAttrReply>();
  EXPECT_EQ(reply.count, 5);  // bytes 0 to 16
}

TEST_F(AgentTest, CapacityGroupRepliesCoverConsecutiveIds) {
  ASSERT_EQ(agent->SetAttrTypeRange(kMsCapacity, 0, 5), 1);
  // Ids 2 and 3 are left out on purpose. A group reply carries only its first id and a count, so
  // it cannot express a gap: the run 0, 1 is closed and a second reply starts at 4.
  for (uint16_t id : {0, 1, 4, 5}) {
    MS_GEN_STATUS status(kMsCapacity);
    status.id = int16_t(id);
    status.value = 10 * id;
    status.total = 100 + id;
    ASSERT_TRUE(agent->SetAttributeFromStatus(status, 0));
  }
  std::vector<int> asked;
  // Only the ids missing from the table reach the host. A 0 that would make a single request wait
  // just skips the id here, which is why the NotifyValue for id 2 at the end finds nobody waiting.
  g_host = [&](MS_GEN_STATUS* s) {
    asked.push_back(s->id);
    return 0;  // "not now" skips an id of a group
  };
  Ask(Request(kMsCapacity, -1));
  EXPECT_EQ(asked, (std::vector<int>{2, 3}));
  std::vector<CmsMsgCapaAttrReply> replies = Replies<CmsMsgCapaAttrReply>(Sent());
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].firstId, 0);
  ASSERT_EQ(replies[0].count, 2);
  EXPECT_EQ(replies[0].values[1], 10);
  EXPECT_EQ(replies[0].totals[1], 101);
  EXPECT_EQ(replies[1].firstId, 4);
  ASSERT_EQ(replies[1].count, 2);
  EXPECT_EQ(replies[1].values[0], 40);
  EXPECT_EQ(replies[1].totals[1], 105);
  EXPECT_EQ(replies[1].handle, 0x1234);
  // Group ids that were skipped left no request waiting.
  EXPECT_FALSE(agent->NotifyValue(kMsCapacity, 2, nullptr, 1, nullptr, 0));
}

TEST_F(AgentTest, LinkStateGroupRepliesHoldAHundredValues) {
  ASSERT_EQ(agent->SetAttrTypeRange(kMsLinkState, 0, 249), 1);
  // Each value is the id's lowest bit, so values[1] of every reply belongs to an odd id (1, 101,
  // 201) and must be 1. The 250 ids split into 100, 100 and 50. The request's id of -5 shows that
  // -1 is not the only id that asks for a group.
  for (uint16_t id = 0; id < 250; ++id) ASSERT_TRUE(agent->SetAttribute(kMsLinkState, id, nullptr, id % 2, nullptr, 0, 0));
  Ask(Request(kMsLinkState, -5));
  std::vector<CmsMsgGroupAttrReply> replies = Replies<CmsMsgGroupAttrReply>(Sent());
  ASSERT_EQ(replies.size(), 3u);
  const int counts[] = {100, 100, 50};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(replies[i].attrType, kMsLinkState);
    EXPECT_EQ(replies[i].firstId, 100 * i);
    EXPECT_EQ(replies[i].count, counts[i]);
    EXPECT_EQ(replies[i].values[1], 1);
  }
}

TEST_F(AgentTest, QueueGroupRepliesHoldSixtyEntries) {
  ASSERT_EQ(agent->SetAttrTypeRange(kMsQueue, 0, 69), 1);
  // Filling from 69 down to 0 puts the records in the table backwards. The replies must still list
  // the queues by rising id, so the agent cannot simply walk the table.
  for (int16_t id = 69; id >= 0; --id) {  // table order is not id order
    MS_GEN_STATUS queue(kMsQueue);
    queue.id = id;
    queue.value = id;
    queue.total = 500;
    queue.SetExtraInt(1000 + id);
    ASSERT_TRUE(agent->SetAttributeFromStatus(queue, 0));
  }
  Ask(Request(kMsQueue, 3, "", 0));  // extraInt 0: every queue, whatever the id
  std::vector<CmsMsgQueueAttrReply> replies = Replies<CmsMsgQueueAttrReply>(Sent());
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_EQ(replies[0].count, 60);
  ASSERT_EQ(replies[1].count, 10);
  for (int i = 0; i < 70; ++i) {
    // Queue i sits in reply i / 60 at place i % 60: queue 65, for example, is entry 5 of the
    // second reply.
    const CmsMsgQueueAttrReply::Entry& e = replies[i / 60].entries[i % 60];
    EXPECT_EQ(e.attrId, i);
    EXPECT_EQ(e.extraInt, 1000 + i);
    EXPECT_EQ(e.total, 500);
  }
}

TEST_F(AgentTest, BitGroupRepliesAreWholeWords) {
  // Bits 33, 40 and 63 are bits 1, 8 and 31 of word 1: 0x2 + 0x100 + 0x80000000 = 0x80000102. The
  // range 40 to 40 returns that entire word, so neighbours outside the range are sent too, and
  // firstId counts words rather than bits.
  for (uint16_t bit : {0, 33, 40, 63}) agent->SetAttribute(kMsBits, bit, nullptr, 1, nullptr, 0, 0);
  EXPECT_FALSE(agent->SetAttribute(kMsBits, 8192, nullptr, 1, nullptr, 0, 0));
  EXPECT_TRUE(agent->SetAttribute(kMsBits, 8191, nullptr, 1, nullptr, 0, 0));
  struct Case {
    int32_t first, last;
    int16_t firstWord;
    std::vector<int32_t> words;
  } cases[] = {
      {0, 40, 0, {1, int32_t(0x80000102u)}},
      {40, 40, 1, {int32_t(0x80000102u)}},
      {8191, 8191, 255, {int32_t(0x80000000u)}},
      {8000, 9000, 250, std::vector<int32_t>(6, 0)},  // ends with the array
  };
  // Bit 8191 is bit 31 of word 255. The range 8000 to 9000 starts at word 8000 / 32 = 250 and is
  // clipped at word 255, so six words are sent and the last one holds that bit.
  cases[3].words[5] = int32_t(0x80000000u);
  for (const Case& c : cases) {
    agent->SetAttrTypeRange(kMsBits, c.first, c.last);
    Ask(Request(kMsBits, -1));
    CmsMsgGroupAttrReply reply = OnlyReply<CmsMsgGroupAttrReply>();
    EXPECT_EQ(reply.firstId, c.firstWord) << c.first;
    ASSERT_EQ(reply.count, int(c.words.size())) << c.first;
    EXPECT_EQ(std::vector<int32_t>(reply.values, reply.values + reply.count), c.words);
  }
  agent->SetAttrTypeRange(kMsBits, 0, 8191);
  Ask(Request(kMsBits, -1));
  std::vector<CmsMsgGroupAttrReply> replies = Replies<CmsMsgGroupAttrReply>(Sent());
  ASSERT_EQ(replies.size(), 3u);  // 256 words: 96, 96, 64
  EXPECT_EQ(replies[1].firstId, 96);
  EXPECT_EQ(replies[2].count, 64);
}

// ---------------------------------------------------------------- late answers

TEST_F(AgentTest, ARequestTheHostCannotAnswerNowWaitsForItsValue) {
  // A 0 from the host parks the request instead of dropping it. The record keeps who asked and for
  // what, so the value can be matched to it later.
  g_host = [](MS_GEN_STATUS*) { return 0; };
  Ask(Request(kMsCapacity, 9));
  EXPECT_TRUE(Sent().empty());
  MS_GEN_STATUS other(kMsCapacity);
  other.id = 8;
  // A value is taken only when its key fits a waiting request. Id 8 fits none, so the call returns
  // false and the request for id 9 goes on waiting.
  EXPECT_FALSE(agent->NotifyStatus(other));

  MS_GEN_STATUS value(kMsCapacity);
  value.id = 9;
  value.value = 64;
  value.total = 128;
  value.SetValue(64, "half", 4);
  EXPECT_TRUE(agent->NotifyStatus(value));
  // The late reply goes to the original requester's reply port with its request number and handle.
  // Poll returns true because it had work to do, and false below once nothing is left.
  EXPECT_TRUE(agent->Poll());
  CmsMsgSingleAttrReply reply = AnswerToRequester();
  ExpectAnswersRequest(reply, kAgentEntity);
  EXPECT_EQ(reply.attrId, 9);
  EXPECT_EQ(reply.value, 64);
  EXPECT_EQ(reply.total, 128);
  EXPECT_EQ(std::string(reply.valueBytes, 4), "half");
  // The record is free again.
  EXPECT_FALSE(agent->NotifyStatus(value));
  EXPECT_FALSE(agent->Poll());
}

TEST_F(AgentTest, The33rdWaitingRequestIsDropped) {
  g_host = [](MS_GEN_STATUS*) { return 0; };
  // There is room for 32 waiting requests and the last of the 33 finds none. Identical requests
  // are not merged: each takes a record of its own, one NotifyValue answers them all, and a single
  // Poll sends all 32 replies. The name is matched whatever its case.
  for (int i = 0; i < 33; ++i) Ask(Request(kMsNamed, 0, "slow"));
  EXPECT_TRUE(agent->NotifyValue(kMsNamed, 0, "SLOW", 3, nullptr, 0));
  agent->Poll();
  EXPECT_EQ(Sent().size(), 32u);
}

// ---------------------------------------------------------------- value texts

TEST_F(AgentTest, AnEightHundredByteTextIsSentOnlyInADirectReply) {
  const std::string text(800, 'v');
  ASSERT_TRUE(agent->SetAttribute(kMsCapacity, 2, nullptr, 1, text.data(), 800, 0));
  EXPECT_FALSE(agent->SetAttribute(kMsCapacity, 3, nullptr, 1, text.data(), 801, 0));
  Ask(Request(kMsCapacity, 2));
  EXPECT_EQ(OnlyReply<CmsMsgSingleAttrReply>().valueLength, 800);

  Register(11, 9100);
  // The same 800-byte text is now marked as changed and so goes out as a push. The push still
  // carries the number, but its text is left out whole, not shortened. The late answer below
  // behaves the same way.
  ASSERT_TRUE(agent->SetAttribute(kMsCapacity, 2, nullptr, 1, text.data(), 800, 1));
  agent->Poll();
  EXPECT_EQ(OnlyReply<CmsMsgSingleAttrReply>().valueLength, 0);

  g_host = [](MS_GEN_STATUS*) { return 0; };
  Ask(Request(kMsCapacity, 12));
  ASSERT_TRUE(agent->NotifyValue(kMsCapacity, 12, nullptr, 1, text.data(), 800));
  agent->Poll();
  EXPECT_EQ(OnlyReply<CmsMsgSingleAttrReply>().valueLength, 0);
}

// ---------------------------------------------------------------- pushes and registrations

TEST_F(AgentTest, ChangesArePushedOneAPollToEveryManager) {
  Register(11, 9100, "10.0.0.1", 0x21);
  Register(12, 9200, "10.0.0.2", 0x22);
  Ask(Request(kMsCapacity, -1));  // hands the type its handle
  Sent();
  // The last argument marks the attribute as changed, and that mark, not a comparison of values,
  // decides whether it is pushed. Attribute 3 is new to the table but has the mark 0, so no
  // manager hears of it.
  agent->SetAttribute(kMsCapacity, 1, nullptr, 5, "five", 4, 1);
  agent->SetAttribute(kMsCapacity, 2, nullptr, 6, nullptr, 0, 1);
  agent->SetAttribute(kMsCapacity, 3, nullptr, 7, nullptr, 0, 0);  // unchanged: not pushed

  // One Poll takes one changed attribute and sends it to each manager, in the order they
  // registered. Two changes for two managers therefore need two Polls of two datagrams each, and
  // the third Poll finds nothing.
  EXPECT_TRUE(agent->Poll());
  std::vector<Script::Datagram> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  std::vector<CmsMsgSingleAttrReply> pushes = Replies<CmsMsgSingleAttrReply>(sent);
  EXPECT_EQ(sent[0].address, "10.0.0.1");
  EXPECT_EQ(sent[0].port, 9100);
  EXPECT_EQ(sent[1].address, "10.0.0.2");
  EXPECT_EQ(sent[1].port, 9200);
  EXPECT_EQ(pushes[0].managerId, 11);
  EXPECT_EQ(pushes[0].managerKind, 0x21);
  EXPECT_EQ(pushes[1].managerId, 12);
  EXPECT_EQ(pushes[1].managerKind, 0x22);
  for (const CmsMsgSingleAttrReply& push : pushes) {
    // A push answers no request, so its number is 0. The handle is the one the earlier group
    // request left with the type, whereas manager id and kind are those of the receiver's own
    // registration.
    EXPECT_EQ(push.requestNo, 0);
    EXPECT_EQ(push.agentId, kAgentEntity);
    EXPECT_EQ(push.handle, 0x1234);
    EXPECT_EQ(push.attrId, 1);
    EXPECT_EQ(push.value, 5);
    EXPECT_EQ(std::string(push.valueBytes, size_t(push.valueLength)), "five");
  }
  agent->Poll();
  std::vector<CmsMsgSingleAttrReply> next = Replies<CmsMsgSingleAttrReply>(Sent());
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].attrId, 2);
  EXPECT_FALSE(agent->Poll());
}

TEST_F(AgentTest, ChangedBitsArePushedOnceTheirTypeHasAHandle) {
  Register(11, 9100);
  // The changed mark is used up by the next Poll even though nothing can be sent. Adding the type
  // record afterwards does not bring the change back, so the bit has to be set again below.
  agent->SetAttribute(kMsBits, 70, nullptr, 1, nullptr, 0, 1);
  EXPECT_FALSE(agent->Poll());  // no type record: consumed unsent
  EXPECT_TRUE(Sent().empty());

  agent->SetAttrTypeRange(kMsBits, 0, 100);
  agent->SetAttribute(kMsBits, 70, nullptr, 1, nullptr, 0, 1);
  // Bit 9 is set after bit 70 but pushed before it, because changed bits are searched from the
  // lowest upwards. Its value of 0 is pushed as well, since the mark counts and not the value.
  agent->SetAttribute(kMsBits, 9, nullptr, 0, nullptr, 0, 1);
  agent->Poll();
  CmsMsgSingleAttrReply push = OnlyReply<CmsMsgSingleAttrReply>();
  EXPECT_EQ(push.attrType, kMsBits);
  EXPECT_EQ(push.attrId, 9);  // bits in order
  EXPECT_EQ(push.value, 0);
  agent->Poll();
  push = OnlyReply<CmsMsgSingleAttrReply>();
  EXPECT_EQ(push.attrId, 70);
  EXPECT_EQ(push.value, 1);
}

TEST_F(AgentTest, AManagerRefreshesItsOwnRecordAtAnyAge) {
  Register(11, 9100, kManager, 0x21);
  // 1000 s is far beyond the age at which a record may be taken over, yet the same id from the
  // same address still updates its own record, with the new port and kind. One datagram below
  // shows that no second record was made.
  clock.Advance(1000);
  Register(11, 9300, kManager, 0x23);
  agent->SetAttribute(kMsCapacity, 1, nullptr, 5, nullptr, 0, 1);
  agent->Poll();
  std::vector<Script::Datagram> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port, 9300);
  CmsMsgSingleAttrReply push;
  ASSERT_TRUE(DecodeBin(sent[0].bytes, &push));
  EXPECT_EQ(push.managerKind, 0x23);
  // The refresh made it live again: nobody else takes its id now.
  clock.Advance(170);
  // Counted from the first registration the record would be 1170 s old and free to take. Counted
  // from the refresh it is 170 s old, so this request from another address is ignored and the push
  // still goes to kManager.
  Register(11, 9400, "10.9.9.9");
  agent->SetAttribute(kMsCapacity, 1, nullptr, 6, nullptr, 0, 1);
  agent->Poll();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address, kManager);
}

TEST_F(AgentTest, ANewManagerTakesTheOldestRecordOnlyOnceItIsStale) {
  // Fills all 32 manager records with registrations one second apart, so the first is the oldest.
  // When manager 500 asks, that one is 32 s old and still live, and the newcomer is turned away.
  for (int i = 0; i < 32; ++i) {
    const std::string address = "10.0.1." + std::to_string(i);
    Register(100 + i, uint16_t(9000 + i), address.c_str());
    clock.Advance(1);
  }
  Register(500, 9999, "10.0.2.1");
  std::vector<Script::Datagram> sent = AlarmDatagrams();
  ASSERT_EQ(sent.size(), 32u);
  for (const Script::Datagram& d : sent) EXPECT_NE(d.port, 9999);

  clock.Advance(181 - 32);  // the first registration is 181 s old, the last 150 s
  Register(500, 9999, "10.0.2.1");
  sent = AlarmDatagrams();
  ASSERT_EQ(sent.size(), 32u);
  // The newcomer takes the place of the oldest record, so it comes first in the sending order. The
  // second registration, on port 9001, is 180 s old by now and keeps its place.
  EXPECT_EQ(sent[0].port, 9999);
  EXPECT_EQ(sent[0].address, "10.0.2.1");
  EXPECT_EQ(sent[1].port, 9001);
}

TEST_F(AgentTest, ALiveManagerIdIsNotTakenFromAnotherAddress) {
  Register(11, 9100, "10.0.0.1");
  Register(0, 9500, "10.0.0.5");  // id 0 marks a free record: ignored
  // Tests the limit from both sides. At exactly 180 s the record is still live and the other
  // address is refused; one second later it may take the id, and it replaces the old record
  // instead of adding one.
  clock.Advance(180);
  Register(11, 9200, "10.0.0.2");
  std::vector<Script::Datagram> sent = AlarmDatagrams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address, "10.0.0.1");

  clock.Advance(1);  // 181 s: stale, and so free to be taken over
  Register(11, 9200, "10.0.0.2");
  sent = AlarmDatagrams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].address, "10.0.0.2");
  EXPECT_EQ(sent[0].port, 9200);
}

TEST_F(AgentTest, AManagerListAdmitsOnlyItsHostsAddresses) {
  CHostList list;
  ASSERT_TRUE(list.AddHostAddress("mgr", "10.0.0.1", 0));
  // The ports in the list play no part. The registrations come from port 7777 and name push ports
  // 9100 and 9300, neither of which matches the list's 0 or 5001, and both are admitted by their
  // address.
  ASSERT_TRUE(list.AddHostAddress("mgr", "10.0.3.1", 5001));
  agent->SetManagerList(&list);
  list.Clear();  // the agent keeps its own copy
  Register(11, 9100, "10.0.0.1");
  Register(12, 9200, "10.0.0.2");
  Register(13, 9300, "10.0.3.1");
  std::vector<Script::Datagram> sent = AlarmDatagrams();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].port, 9100);
  EXPECT_EQ(sent[1].port, 9300);

  // Lifting the list does not drop the managers already admitted: the two from before and the new
  // one make three alarms.
  agent->SetManagerList(nullptr);  // open registration again
  Register(12, 9200, "10.0.0.2");
  EXPECT_EQ(AlarmDatagrams().size(), 3u);
}

// ---------------------------------------------------------------- alarms

TEST_F(AgentTest, AlarmsReachEveryManagerWithTheirLowBytes) {
  Register(11, 9100, "10.0.0.1");
  Register(12, 9200, "10.0.0.2");
  // The message has one byte for each code and for the agent's kind: 0x107 becomes 7, 0x209
  // becomes 9 and the kind 0x0107 becomes 0x07. The clock is moved before Poll because the alarm's
  // time is that of sending, not of AddAlarm.
  EXPECT_EQ(agent->AddAlarm(0x107, 0x209, "disk full"), 1);
  clock.Advance(5);
  EXPECT_TRUE(agent->Poll());
  std::vector<Script::Datagram> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const CmsMsgAlarm& alarm : Replies<CmsMsgAlarm>(sent)) {
    EXPECT_EQ(alarm.agentId, kAgentEntity);
    EXPECT_EQ(alarm.agentKind, 0x07);
    EXPECT_EQ(alarm.time, kStart + 5);
    EXPECT_EQ(alarm.alarmCode1, 7);
    EXPECT_EQ(alarm.alarmCode2, 9);
    EXPECT_STREQ(alarm.alarmText, "disk full");
  }
  EXPECT_EQ(sent[1].port, 9200);

  // A long text is cut to 254 characters and a terminator, and the alarm is still sent.
  agent->AddAlarm(1, 1, std::string(300, 'x').c_str());
  agent->Poll();
  CmsMsgAlarm cut = Replies<CmsMsgAlarm>(Sent()).at(0);
  EXPECT_EQ(std::strlen(cut.alarmText), 254u);
}

TEST_F(AgentTest, TheAlarmRingKeepsTheLast127) {
  Register(11, 9100);
  for (int added : {128, 200}) {
    // When the ring is full the oldest alarm gives way. Of 128 alarms a1 to a127 remain, of 200
    // a73 to a199. One Poll sends them all and leaves the ring empty, so the second round starts
    // afresh.
    for (int i = 0; i < added; ++i) agent->AddAlarm(1, 1, ("a" + std::to_string(i)).c_str());
    agent->Poll();
    std::vector<CmsMsgAlarm> alarms = Replies<CmsMsgAlarm>(Sent());
    ASSERT_EQ(alarms.size(), 127u) << added;
    EXPECT_EQ(std::string(alarms.front().alarmText), "a" + std::to_string(added - 127));
    EXPECT_EQ(std::string(alarms.back().alarmText), "a" + std::to_string(added - 1));
  }
}

TEST_F(AgentTest, TheHostsLockIsHeldAroundSettersAndAlarms) {
  // Static variables can be used by lambdas without a capture, which lets these be passed as plain
  // functions. They outlive the test, so they are set to 0 before use.
  static int depth, sections;
  depth = sections = 0;
  agent->SetLockFunction([] {
    ++sections;
    return ++depth;
  });
  agent->SetUnlockFunction([] { return --depth; });
  agent->SetAttribute(kMsCapacity, 1, nullptr, 1, nullptr, 0, 0);
  agent->UpdateAttributeValue(kMsCapacity, 1, nullptr, 1, nullptr, 0, 0);
  agent->SetAttributeFromStatus(MS_GEN_STATUS(kMsLinkState), 0);
  agent->AddAlarm(1, 1, "x");
  agent->Poll();
  // Three setters and AddAlarm take the lock once each, and Poll once for the alarm it sends. A
  // depth of 0 at the end shows that each lock was matched by an unlock.
  EXPECT_EQ(sections, 5);
  EXPECT_EQ(depth, 0);
}

// ---------------------------------------------------------------- setters

TEST_F(AgentTest, UpdateAttributeValueAddsToAnExistingValueOnly) {
  // Adding to an attribute that does not exist fails and leaves no record behind, as the lookup
  // after it confirms. With a record of 10, the amount -3 gives 7, and the final argument marks
  // the change for the next push.
  EXPECT_FALSE(agent->UpdateAttributeValue(kMsCapacity, 4, nullptr, 5, nullptr, 0, 0));
  EXPECT_EQ(agent->FindAttribute(kMsCapacity, 4, nullptr), nullptr);
  agent->SetAttribute(kMsCapacity, 4, nullptr, 10, nullptr, 0, 0);
  EXPECT_TRUE(agent->UpdateAttributeValue(kMsCapacity, 4, nullptr, -3, "t", 1, 1));
  MS_GEN_STATUS* record = agent->FindAttribute(kMsCapacity, 4, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value, 7);
  MS_GEN_STATUS changed;
  ASSERT_TRUE(agent->NextChangedAttribute(changed));
  EXPECT_EQ(changed.id, 4);
}

TEST_F(AgentTest, ATableOf256FillsButAKeyNoRequestMatchesKeepsOneRecord) {
  // The watcher sets the objects it could not map under type and id -1.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(agent->SetAttribute(0xFFFF, 0xFFFF, "unmapped", i, nullptr, 0, 1));
  // An empty name matches no request, and neither does type 0xFFFF. A setter that looked for its
  // record by request matching would add one per call and fill the table. Instead the 300 calls of
  // each loop share one record, which leaves 256 - 2 = 254 places for the ids below.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(agent->SetAttribute(kMsNamed, 0, "", i, nullptr, 0, 0));
  for (uint16_t id = 0; id < 254; ++id) ASSERT_TRUE(agent->SetAttribute(kMsCapacity, id, nullptr, 1, nullptr, 0, 0)) << id;
  EXPECT_FALSE(agent->SetAttribute(kMsCapacity, 254, nullptr, 1, nullptr, 0, 0));
  EXPECT_TRUE(agent->SetAttribute(kMsCapacity, 253, nullptr, 2, nullptr, 0, 0));  // an existing one still takes values
}

// ---------------------------------------------------------------- datagrams

TEST_F(AgentTest, OnlyWholeBinaryDatagramsOfTheTwoRequestsAreRead) {
  agent->SetAttribute(kMsMasterState, 0, nullptr, 0, kMaster.data(), 4, 0);
  CmsMsgAttrRequest request = Request(kMsMasterState, 0);
  const Bytes good = Bin(request);
  Bytes badName = good;
  badName[10 + 4 + 27] = 20;  // attrName's length byte: 20 does not fit its buffer
  CmsMsgSingleAttrReply reply;  // not a request
  Bytes cut(good.begin(), good.end() - 1);
  // Each entry breaks one condition: another prefix, no prefix, an incomplete one, one in lower
  // case, a length byte that is too large, a message that is no request, a payload one byte short,
  // and no payload at all.
  const std::vector<Bytes> dropped = {
      Text("#XML_DATA#<attr type=\"1\"/>"), Payload(request), Text("#BIN_DATA"), Text("#bin_data#") + Payload(request),
      badName, Bin(reply), cut, Text("#BIN_DATA#"),
  };
  for (const Bytes& d : dropped) Receive(d);
  EXPECT_TRUE(Sent().empty());

  Receive(good + Bytes(5, 0xEE));  // what follows the first message is not read
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(AgentTest, ADatagramOf1024BytesIsDroppedWhole) {
  agent->SetAttribute(kMsMasterState, 0, nullptr, 0, kMaster.data(), 4, 0);
  CmsMsgAttrRequest request = Request(kMsMasterState, 0);
  const Bytes good = Bin(request);
  // The padding after the request is ignored, so only the total size decides: 1023 bytes are
  // answered, 1024 and more are not. Each size goes in twice, through the socket and straight to
  // DispatchDatagram, because the limit has to hold on both ways in.
  for (size_t size : {size_t(1023), size_t(1024), size_t(1500)}) {
    Bytes datagram = good + Bytes(size - good.size(), 0);
    script.socket(handle).reads.push_back(Script::Bytes(datagram, kManager, 7000));
    EXPECT_TRUE(agent->Poll()) << size;  // read, whatever came of it
    EXPECT_EQ(Sent().size(), size == 1023 ? 1u : 0u) << size;
    Receive(datagram);
    EXPECT_EQ(Sent().size(), size == 1023 ? 1u : 0u) << size;
  }
}

TEST_F(AgentTest, PayloadsAbove1014BytesAreNotSent) {
  const Bytes payload(1015, 0x61);
  // The prefix takes 10 bytes, so 1014 bytes of payload fill a datagram of 1024. Sending thus
  // allows one byte more than receiving, where 1024 is already too long.
  EXPECT_FALSE(agent->SendBinData(payload.data(), 1015, kManager, 6000));
  EXPECT_TRUE(agent->SendBinData(payload.data(), 1014, kManager, 6000));
  std::vector<Script::Datagram> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes.size(), 1024u);
  EXPECT_EQ(Bytes(sent[0].bytes.begin(), sent[0].bytes.begin() + 10), Text("#BIN_DATA#"));
  EXPECT_FALSE(agent->SendBinData(payload.data(), 10, nullptr, 6000));  // never a broadcast
  EXPECT_FALSE(agent->SendBinData(payload.data(), 10, kManager, 0));
}

TEST_F(AgentTest, AfterStopNothingIsReadOrSent) {
  agent->SetAttribute(kMsMasterState, 0, nullptr, 0, nullptr, 0, 0);
  Register(11, 9100);
  EXPECT_EQ(agent->Stop(), 1);
  EXPECT_FALSE(script.socket(handle).open);
  // Queues a datagram behind the closed socket and an alarm beside it. Poll must touch neither and
  // return false, and a request handed directly to DispatchDatagram must stay unanswered as well.
  script.socket(handle).reads.push_back(Script::Bytes(Text("#BIN_DATA#"), kManager, 7000));
  agent->AddAlarm(1, 1, "x");
  EXPECT_FALSE(agent->Poll());
  Ask(Request(kMsMasterState, 0));
  EXPECT_TRUE(Sent().empty());
}

TEST(ClientUDPHandler, StartFailsWhenTheSocketCannotBeBound) {
  struct NoBind : Script {
    // Lets the socket be created and fails only the step after it. That way the test can check
    // that Start closes the socket it had already opened, not just that it returns 0.
    int Bind(SocketHandle, const char*, int) override { return WSAEADDRINUSE; }
  } transport;
  CClientUDPHandler* agent = new CClientUDPHandler(&transport);
  agent->Init(1, 0, 4500);
  EXPECT_EQ(agent->Start(), 0);
  EXPECT_FALSE(agent->IsOpen());
  EXPECT_FALSE(transport.socket(transport.LastSocket()).open);  // not left behind
  EXPECT_FALSE(agent->Poll());
  agent->Release();
}

// ---------------------------------------------------------------- over loopback

// The agent on its own transport, on a free port of every local address;
// a manager's socket on 127.0.0.1 (and on 127.0.0.2 where a test asks).
class AgentLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartWithHost(*agent, 0, 0), 1);  // port 0: the system picks one
    // With port 0 the number is known only after Start has bound the socket, so it is read back
    // from the socket itself. No fixed port is used, so parallel test runs do not collide.
    agentPort = LocalPort(agent->GetHandle());
    manager = Bound("127.0.0.1");
    ASSERT_NE(manager, kInvalidSocket);
    managerPort = LocalPort(manager);
  }
  void TearDown() override {
    g_host = nullptr;
    for (SocketHandle s : sockets) net.CloseSocket(s);
  }
  SocketHandle Bound(const char* address) {
    SocketHandle s = kInvalidSocket;
    if (net.CreateSocket(&s, kDatagramSocket) != 0) return kInvalidSocket;
    // The socket is recorded before it is bound, so that TearDown closes it even when Bind fails
    // and the caller receives kInvalidSocket.
    sockets.push_back(s);
    return net.Bind(s, address, 0) == 0 ? s : kInvalidSocket;
  }
  // Sends from socket and lets the agent read it.
  void Deliver(const Bytes& datagram, SocketHandle from) {
    int n = int(datagram.size());
    ASSERT_EQ(net.SendTo(from, datagram.data(), &n, 1000, "127.0.0.1", agentPort), 0);
    // Waits until the datagram has arrived at the agent's socket, so the Poll that follows is sure
    // to find it. Without this wait a slow delivery would look like a request the agent ignored.
    ASSERT_EQ(net.SelectRead(agent->GetHandle(), 2000), 1);
    EXPECT_TRUE(agent->Poll());
  }
  void Ask(CmsMsgAttrRequest request, SocketHandle from) { Deliver(Bin(request), from); }
  // The next datagram at socket within 2 s; empty when none came.
  Bytes Next(SocketHandle socket) {
    uint8_t buffer[2048];
    char address[kAddressTextSize];
    int port = 0;
    int n = sizeof buffer;
    // A time-out yields an empty result, which DecodeBin refuses by its size. Callers can
    // therefore decode directly and need no separate check for a missing datagram.
    if (net.RecvFrom(socket, buffer, &n, 2000, address, &port) != 0) return {};
    return Bytes(buffer, buffer + n);
  }
  // A request for the master state from socket at, which the agent answers
  // after whatever it sent before: a reply that comes first shows that
  // nothing else reached at.
  void ExpectNothingBeforeAProbe(SocketHandle at) {
    // The number 999 tells the probe's reply from ordinary answers, which carry 77, and from
    // pushes, which carry 0. An alarm would not even decode as this message. The table must hold a
    // master state beforehand, or the probe itself gets no answer. This proves silence without
    // waiting for a time-out.
    CmsMsgAttrRequest probe = Request(kMsMasterState, 0);
    probe.requestNo = 999;
    probe.replyPort = uint16_t(LocalPort(at));
    Ask(probe, at);
    CmsMsgSingleAttrReply reply;
    ASSERT_TRUE(DecodeBin(Next(at), &reply));
    EXPECT_EQ(reply.requestNo, 999);
  }

  CTCPCommSupply net;
  std::unique_ptr<CClientUDPHandler> agent = std::make_unique<CClientUDPHandler>();
  std::vector<SocketHandle> sockets;
  int agentPort = 0;
  SocketHandle manager = kInvalidSocket;
  int managerPort = 0;
};

TEST_F(AgentLoopback, MasterStateVersionAndClockAreAnswered) {
  agent->SetAttribute(kMsMasterState, 0, kMasterName.c_str(), 0, kMaster.data(), 4, 0);
  agent->SetAttribute(kMsNamed, 0, "VERSION", -1, "1.2.5", 5, 0);
  for (int16_t id : {3, -1}) {
    CmsMsgAttrRequest request = Request(kMsMasterState, id);
    request.replyPort = uint16_t(managerPort);
    Ask(request, manager);
    CmsMsgSingleAttrReply reply;
    ASSERT_TRUE(DecodeBin(Next(manager), &reply));
    ExpectAnswersRequest(reply);
    EXPECT_EQ(reply.attrType, kMsMasterState);
    EXPECT_EQ(reply.attrId, id);
    EXPECT_EQ(reply.value, 0);
    EXPECT_EQ(Bytes(reply.valueBytes, reply.valueBytes + reply.valueLength), (Bytes{0xD6, 0xF7, 0xBB, 0xFA}));
  }
  CmsMsgAttrRequest version = Request(kMsNamed, 0, "version");
  version.replyPort = uint16_t(managerPort);
  Ask(version, manager);
  CmsMsgSingleAttrReply reply;
  ASSERT_TRUE(DecodeBin(Next(manager), &reply));
  EXPECT_EQ(reply.value, -1);
  EXPECT_EQ(std::string(reply.valueBytes, size_t(reply.valueLength)), "1.2.5");

  // Installed only now, just ahead of the clock request. It fixes the time at kStart, so both the
  // number and the text can be compared exactly, and it is removed again when the test ends.
  CManualCommClock clock(kStart);
  CmsMsgAttrRequest time = Request(kMsClock, 0);
  time.replyPort = uint16_t(managerPort);
  Ask(time, manager);
  ASSERT_TRUE(DecodeBin(Next(manager), &reply));
  EXPECT_EQ(reply.value, kStart);
  EXPECT_EQ(std::string(reply.valueBytes, size_t(reply.valueLength)), "2023-11-15 06:13:20");
}

TEST_F(AgentLoopback, RegisteredManagersGetPushesAndAlarms) {
  agent->SetAttribute(kMsMasterState, 0, nullptr, 0, kMaster.data(), 4, 0);
  // A second socket, apart from the one that registers, shows that pushes go to the port named in
  // the registration and not back to the port it came from.
  const SocketHandle push = Bound("127.0.0.1");
  ASSERT_NE(push, kInvalidSocket);
  CmsMsgSvrRegister registration = Registration(11, uint16_t(LocalPort(push)));
  Deliver(Bin(registration), manager);

  ASSERT_TRUE(agent->SetAttribute(kMsCapacity, 2, nullptr, 40, nullptr, 0, 1));
  EXPECT_TRUE(agent->Poll());
  CmsMsgSingleAttrReply pushed;
  ASSERT_TRUE(DecodeBin(Next(push), &pushed));
  EXPECT_EQ(pushed.requestNo, 0);
  EXPECT_EQ(pushed.managerId, 11);
  EXPECT_EQ(pushed.managerKind, 0x21);
  EXPECT_EQ(pushed.agentId, kAgentEntity);
  EXPECT_EQ(pushed.attrType, kMsCapacity);
  EXPECT_EQ(pushed.attrId, 2);
  EXPECT_EQ(pushed.value, 40);
  EXPECT_EQ(pushed.handle, 0);  // the type's handle: none asked for all of it yet

  // A bit of a type without a record is consumed unsent.
  ASSERT_TRUE(agent->SetAttribute(kMsBits, 5, nullptr, 1, nullptr, 0, 1));
  EXPECT_FALSE(agent->Poll());

  EXPECT_EQ(agent->AddAlarm(7, 9, "disk full"), 1);
  EXPECT_TRUE(agent->Poll());
  CmsMsgAlarm alarm;
  ASSERT_TRUE(DecodeBin(Next(push), &alarm));
  EXPECT_EQ(alarm.alarmCode1, 7);
  EXPECT_EQ(alarm.alarmCode2, 9);
  EXPECT_STREQ(alarm.alarmText, "disk full");
  // Catches a late push of bit 5: had it been sent after all, it would lie ahead of the probe's
  // reply in this socket.
  ExpectNothingBeforeAProbe(push);
}

TEST_F(AgentLoopback, AWaitingRequestIsAnsweredAfterNotifyStatus) {
  agent->SetAttribute(kMsMasterState, 0, nullptr, 0, nullptr, 0, 0);
  // Only the link state is put off; other types are unknown to this host. The request therefore
  // waits, and the first datagram the manager receives must be the late answer.
  g_host = [](MS_GEN_STATUS* s) { return s->type == kMsLinkState ? 0 : -1; };
  CmsMsgAttrRequest request = Request(kMsLinkState, 4);
  request.replyPort = uint16_t(managerPort);
  Ask(request, manager);
  MS_GEN_STATUS value(kMsLinkState);
  value.id = 4;
  value.value = 1;
  ASSERT_TRUE(agent->NotifyStatus(value));
  EXPECT_TRUE(agent->Poll());
  CmsMsgSingleAttrReply reply;
  ASSERT_TRUE(DecodeBin(Next(manager), &reply));
  EXPECT_EQ(reply.requestNo, 77);
  EXPECT_EQ(reply.attrId, 4);
  EXPECT_EQ(reply.value, 1);
  EXPECT_FALSE(agent->NotifyStatus(value));  // freed
}

TEST_F(AgentLoopback, DatagramsThatAreNoRequestGetNoAnswer) {
  agent->SetAttribute(kMsMasterState, 0, nullptr, 0, nullptr, 0, 0);
  CmsMsgAttrRequest request = Request(kMsMasterState, 0);
  // Points the reply port at the manager's own socket, so an answer to one of the broken datagrams
  // would arrive exactly where the probe looks.
  request.replyPort = uint16_t(managerPort);
  Bytes badName = Bin(request);
  badName[10 + 4 + 27] = 20;
  CmsMsgAlarm alarm;
  const Bytes good = Bin(request);
  // The last entry is a valid request padded to 1024 bytes, one more than the agent accepts.
  // Deliver still expects Poll to return true for each entry, because a datagram that is read and
  // dropped counts as work done.
  for (const Bytes& d : {Text("#XML_DATA#<attr/>"), Payload(request), badName, Bin(alarm),
                         good + Bytes(1024 - good.size(), 0)})
    Deliver(d, manager);
  ExpectNothingBeforeAProbe(manager);
}

// Managers on 127.0.0.1 (the fixture's) and on 127.0.0.2 (all of
// 127.0.0.0/8 is loopback), each with a push socket of its own address.
class AgentTwoManagers : public AgentLoopback {
 protected:
  void SetUp() override {
    // The base has to run first: it starts the agent, and its agentPort is needed for any
    // delivery. The sockets added here go into the same list, so the inherited TearDown closes
    // them.
    AgentLoopback::SetUp();
    other = Bound("127.0.0.2");
    push1 = Bound("127.0.0.1");
    push2 = Bound("127.0.0.2");
    ASSERT_NE(other, kInvalidSocket);
    ASSERT_NE(push1, kInvalidSocket);
    ASSERT_NE(push2, kInvalidSocket);
    agent->SetAttribute(kMsMasterState, 0, nullptr, 0, nullptr, 0, 0);  // for the probes
  }
  void RegisterFrom(SocketHandle from, int32_t managerId, SocketHandle push) {
    // Only push's port is in the message, while the address is that of `from`. Both sockets must
    // therefore be bound to the same address, or the alarms would go to a place where push does
    // not listen.
    CmsMsgSvrRegister registration = Registration(managerId, uint16_t(LocalPort(push)));
    Deliver(Bin(registration), from);
  }
  // An alarm reaches `to` and nothing reaches `notTo`.
  void ExpectAlarmOnlyAt(SocketHandle to, SocketHandle notTo, const char* text) {
    agent->AddAlarm(1, 2, text);
    agent->Poll();
    CmsMsgAlarm alarm;
    ASSERT_TRUE(DecodeBin(Next(to), &alarm));
    EXPECT_STREQ(alarm.alarmText, text);
    // The alarm was sent before the probe, so if it had also gone to notTo it would be read first
    // there and fail the check.
    ExpectNothingBeforeAProbe(notTo);
  }
  SocketHandle other = kInvalidSocket, push1 = kInvalidSocket, push2 = kInvalidSocket;
};

TEST_F(AgentTwoManagers, AManagerListTurnsAwayOtherAddresses) {
  CHostList list;
  ASSERT_TRUE(list.AddHostAddress("mgr", "127.0.0.1", 0));
  agent->SetManagerList(&list);
  RegisterFrom(manager, 11, push1);
  // This registration comes from an address that is not in the list. It is read and then ignored,
  // so the alarm reaches push1 alone.
  RegisterFrom(other, 12, push2);
  ExpectAlarmOnlyAt(push1, push2, "x");
}

TEST_F(AgentTwoManagers, AnotherAddressTakesALiveManagersIdOnlyOnceItIsStale) {
  CManualCommClock clock(kStart);
  RegisterFrom(manager, 11, push1);
  // At this point the record is 0 s old on the fixed clock, so the second address is refused. The
  // same registration succeeds after 181 s, and since it takes over the record, push1 gets nothing
  // more.
  RegisterFrom(other, 11, push2);
  ExpectAlarmOnlyAt(push1, push2, "x");
  clock.Advance(181);
  RegisterFrom(other, 11, push2);
  ExpectAlarmOnlyAt(push2, push1, "y");
}

}  // namespace
}  // namespace COMM_IMPL
