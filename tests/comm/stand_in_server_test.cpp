// The stand-in communication server with plain data-socket clients: its
// answers to MsgLogin and to status orders, its announcements, its
// routing, superseded and refused logins, a port in use; and the commsvr
// executable as a child.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_result.h"
#include "comm/data_socket.h"
#include "message/msg_login.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/tessel_test_env.h"
#include "tests/common/child_process.h"
#include "tests/message/wire_bytes.h"
#include "tools/commsvr/link_throttle.h"

namespace COMM_IMPL {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A client process without comm task: a comm system of its own and one
// data channel to the stand-in, logged in on a link.
class PlainClient {
 public:
  PlainClient() { m_system.SetSupply(&m_transport); }
  ~PlainClient() { Close(); }

  bool Connect(const std::string& mainFile, int link) {
    if (m_system.Startup(mainFile.c_str(), 1) != 0) return false;
    ICommInterface* made = nullptr;
    if (m_system.CreateInterface("commlink", &made) != 0 || made == nullptr) return false;
    m_client = static_cast<IClientInterface*>(made);
    m_client->SetLoginSource(int32_t(uint32_t(m_system.GetLocalEntity()) | uint32_t(link) << 24));
    return m_client->Connect(&m_channel) == 0 && m_channel != nullptr;
  }
  void Close() {
    if (m_channel != nullptr) m_channel->Release();
    if (m_client != nullptr) m_client->Release();
    m_channel = nullptr;
    m_client = nullptr;
  }
  int Send(int32_t dest, const Bytes& data, const std::vector<int32_t>& list = {}, uint32_t msgId = 0,
           uint8_t sequence = kNoSequence) {
    PACKET_HEAD_STRUCT head = ClearedHead();
    head.dest_entity = dest;
    head.data_len = uint16_t(data.size());
    head.msg_id = msgId;
    head.sequence = sequence;
    m_channel->SetEntityList(list.data(), int(list.size()));
    return m_channel->SendData(data.data(), &head);
  }
  // The next packet within timeoutMs: 0, or why not.
  int Receive(PACKET_HEAD_STRUCT* head, Bytes* data, int timeoutMs = 2000) {
    return ReceiveWhole(m_channel, data, head, timeoutMs);
  }
  IDataInterface* Channel() { return m_channel; }
  // True once every byte sent has reached the peer's socket (waits at most
  // timeoutMs).
  bool AllSentArrived(int timeoutMs = 5000) {
    const int handle = static_cast<CDataSocket*>(m_channel)->GetHandle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int unacknowledged = -1;
      if (ioctl(handle, SIOCOUTQ, &unacknowledged) != 0) return false;
      if (unacknowledged == 0) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
  }

 private:
  CTCPCommSupply m_transport;
  CCommSystem m_system;
  IClientInterface* m_client = nullptr;
  IDataInterface* m_channel = nullptr;
};

template <typename Message>
bool Decode(const Bytes& data, Message* msg) {
  Archive ar(Archive::load, uint32_t(data.size()), const_cast<uint8_t*>(data.data()));
  return !msg->serializeWithHead(ar).isFailed() && ar.getPosition() == data.size();
}

Bytes LoginOf(int32_t entity) {
  auto login = std::make_unique<MsgLogin>();
  login->entity_count = 1;
  login->entities[0] = entity;
  return encoded(*login);
}

Bytes StatusOrder(std::vector<int32_t> entities) {
  auto order = std::make_unique<MsgEntityConnStatusOrder>();
  order->count = int16_t(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) order->entities[i] = entities[i];
  return encoded(*order);
}

// The login reply a client gets to its MsgLogin: its result, or -1 for
// none.
int LoginResult(PlainClient& client, int32_t entity) {
  PACKET_HEAD_STRUCT head;
  Bytes data;
  MsgLoginReply reply;
  if (client.Send(kServerEntity, LoginOf(entity)) != 0 || client.Receive(&head, &data) != 0 ||
      !Decode(data, &reply))
    return -1;
  return reply.result;
}

class StandIn : public testing::Test {
 protected:
  // entities: [ENTITY] lines the stand-in's entity file holds besides its
  // own.
  void Begin(const StandInOptions& options = {}, const std::string& entities = "") {
    server = std::make_unique<CStandInServer>(options);
    const std::string main = WriteStandInFiles(folder);
    folder.Write("svr/entity.cfg", folder.Read("svr/entity.cfg") + entities);
    std::string error;
    ASSERT_TRUE(server->Start(main.c_str(), "commsvr", &error)) << error;
  }
  std::string Main(int32_t entity) {
    return WriteProcessFiles(folder, "c" + std::to_string(entity), entity, server->GetPort(), ClientSections(0));
  }
  // A client of entity logged in on link; its login seen by the stand-in.
  std::unique_ptr<PlainClient> Client(int32_t entity, int link = 0) {
    auto client = std::make_unique<PlainClient>();
    EXPECT_TRUE(client->Connect(Main(entity), link));
    EXPECT_TRUE(server->WaitFor([&](const StandInEvent& e) {
      return e.kind == StandInEventKind::kLinkLogin && e.entity == entity && e.link == link;
    }));
    return client;
  }
  // A client of entity that has also sent its MsgLogin and had the reply,
  // as every process does before it counts as connected.
  std::unique_ptr<PlainClient> LoggedInClient(int32_t entity) {
    auto client = Client(entity);
    EXPECT_EQ(client->Send(kServerEntity, LoginOf(entity)), 0);
    PACKET_HEAD_STRUCT head;
    Bytes data;
    MsgLoginReply reply;
    EXPECT_EQ(client->Receive(&head, &data), 0);
    EXPECT_TRUE(Decode(data, &reply));
    return client;
  }

  // The stand-in without its loop thread: the test runs its passes.
  void Open() {
    server = std::make_unique<CStandInServer>();
    std::string error;
    ASSERT_TRUE(server->Open(WriteStandInFiles(folder).c_str(), "commsvr", &error)) << error;
  }
  // A client of entity logged in on link 0 while the test runs the passes
  // that accept it.
  std::unique_ptr<PlainClient> ClientByPasses(int32_t entity) {
    auto client = std::make_unique<PlainClient>();
    const std::string main = Main(entity);
    std::atomic<bool> done{false};
    bool connected = false;
    std::thread connect([&] {
      connected = client->Connect(main, 0);
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) server->RunOnce();
    connect.join();
    EXPECT_TRUE(connected);
    return client;
  }

  CManualCommClock clock{1700000000};
  cTempFolder folder;
  std::unique_ptr<CStandInServer> server;
};

struct LoginCase {
  const char* name;
  StandInOptions options;
  int result;  // -1: no reply
};

class StandInLogin : public StandIn, public testing::WithParamInterface<LoginCase> {};

TEST_P(StandInLogin, AnswersMsgLogin) {
  Begin(GetParam().options);
  auto client = Client(kEntityB);
  ASSERT_EQ(client->Send(kServerEntity, LoginOf(kEntityB)), 0);
  PACKET_HEAD_STRUCT head;
  Bytes data;
  if (GetParam().result < 0) {
    ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) { return e.kind == StandInEventKind::kMsgLogin; }));
    EXPECT_EQ(client->Receive(&head, &data, 200), SOCKET_ERR_NO_DATA);
    return;
  }
  ASSERT_EQ(client->Receive(&head, &data), 0);
  EXPECT_EQ(head.source_entity, kServerEntity);
  EXPECT_EQ(head.dest_entity, kEntityB);
  MsgLoginReply reply;
  ASSERT_TRUE(Decode(data, &reply));  // one message in the packet
  EXPECT_EQ(reply.result, GetParam().result);
}

StandInOptions Options(int loginResult, bool loginReply) {
  StandInOptions options;
  options.loginResult = loginResult;
  options.loginReply = loginReply;
  return options;
}

INSTANTIATE_TEST_SUITE_P(Cases, StandInLogin,
                         testing::Values(LoginCase{"Accepted", Options(0, true), 0},
                                         LoginCase{"Refused", Options(1, true), 1},
                                         LoginCase{"Silent", Options(0, false), -1}),
                         [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(StandIn, StatusOrdersAndAnnouncements) {
  Begin();
  auto asker = Client(kEntityB);
  auto present = LoggedInClient(1100);
  ASSERT_EQ(asker->Send(kServerEntity, StatusOrder({1100, 1200})), 0);
  PACKET_HEAD_STRUCT head;
  Bytes data;
  MsgEntityConnStatus status;
  ASSERT_EQ(asker->Receive(&head, &data), 0);
  ASSERT_TRUE(Decode(data, &status));
  EXPECT_EQ(status.entity, 1100);
  EXPECT_EQ(status.status, MsgEntityConnStatus::kConnected);
  EXPECT_EQ(status.value_a, 0);
  EXPECT_EQ(asker->Receive(&head, &data, 200), SOCKET_ERR_NO_DATA);  // nothing about 1200

  auto later = LoggedInClient(1200);
  ASSERT_EQ(asker->Receive(&head, &data), 0);
  ASSERT_TRUE(Decode(data, &status));
  EXPECT_EQ(status.entity, 1200);
  EXPECT_EQ(status.status, MsgEntityConnStatus::kConnected);

  present->Close();
  ASSERT_EQ(asker->Receive(&head, &data), 0);
  ASSERT_TRUE(Decode(data, &status));
  EXPECT_EQ(status.entity, 1100);
  EXPECT_EQ(status.status, MsgEntityConnStatus::kClosed);
}

// A server process drops what comes before its login reply: a peer told
// of it at its link login sent its first request too early.
TEST_F(StandIn, AnEntityIsAnnouncedOnceItsLoginIsAnswered) {
  Begin();
  auto asker = Client(kEntityB);
  ASSERT_EQ(asker->Send(kServerEntity, StatusOrder({1100})), 0);
  ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) { return e.kind == StandInEventKind::kStatusQuery; }));
  auto peer = Client(1100);
  PACKET_HEAD_STRUCT head;
  Bytes data;
  EXPECT_EQ(asker->Receive(&head, &data, 200), SOCKET_ERR_NO_DATA);
  EXPECT_TRUE(server->ConnectedEntities().empty());

  ASSERT_EQ(peer->Send(kServerEntity, LoginOf(1100)), 0);
  MsgEntityConnStatus status;
  ASSERT_EQ(asker->Receive(&head, &data), 0);
  ASSERT_TRUE(Decode(data, &status));
  EXPECT_EQ(status.entity, 1100);
  EXPECT_EQ(status.status, MsgEntityConnStatus::kConnected);
  // What the asker sends on hearing it reaches the peer behind its reply.
  const Bytes request = Pattern(30, 5);
  ASSERT_EQ(asker->Send(1100, request), 0);
  MsgLoginReply reply;
  ASSERT_EQ(peer->Receive(&head, &data), 0);
  EXPECT_EQ(head.source_entity, kServerEntity);
  EXPECT_TRUE(Decode(data, &reply));
  ASSERT_EQ(peer->Receive(&head, &data), 0);
  EXPECT_EQ(head.source_entity, kEntityB);
  EXPECT_EQ(data, request);
}

// A refused login leaves its entity unannounced.
TEST_F(StandIn, ARefusedLoginIsNotAnnounced) {
  Begin(Options(MsgLoginReply::kRelog, true));
  auto asker = Client(kEntityB);
  ASSERT_EQ(asker->Send(kServerEntity, StatusOrder({1100})), 0);
  ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) { return e.kind == StandInEventKind::kStatusQuery; }));
  auto peer = Client(1100);
  ASSERT_EQ(peer->Send(kServerEntity, LoginOf(1100)), 0);
  PACKET_HEAD_STRUCT head;
  Bytes data;
  ASSERT_EQ(peer->Receive(&head, &data), 0);  // the refusal
  EXPECT_EQ(asker->Receive(&head, &data, 200), SOCKET_ERR_NO_DATA);
}

TEST_F(StandIn, ReportsAbsentEntitiesWhenAsked) {
  StandInOptions options;
  options.reportClosed = true;
  Begin(options);
  auto asker = Client(kEntityB);
  ASSERT_EQ(asker->Send(kServerEntity, StatusOrder({1200, kServerEntity})), 0);
  std::vector<std::pair<int32_t, int32_t>> answers;
  for (int i = 0; i < 2; ++i) {
    PACKET_HEAD_STRUCT head;
    Bytes data;
    MsgEntityConnStatus status;
    ASSERT_EQ(asker->Receive(&head, &data), 0);
    ASSERT_TRUE(Decode(data, &status));
    answers.emplace_back(status.entity, status.status);
  }
  EXPECT_THAT(answers, ElementsAre(std::make_pair(1200, 1), std::make_pair(kServerEntity, 0)));
}

TEST_F(StandIn, RoutesToTheDestinationAndItsList) {
  Begin();
  auto sender = Client(kEntityA);
  std::vector<std::unique_ptr<PlainClient>> targets;
  for (int32_t entity : {2001, 2002, 2003}) targets.push_back(Client(entity));
  const Bytes data = Pattern(3000, 1);
  ASSERT_EQ(sender->Send(2001, data, {2002, 2003, 9999}, 0x5151, 42), 0);
  for (size_t i = 0; i < targets.size(); ++i) {
    PACKET_HEAD_STRUCT head;
    Bytes got;
    ASSERT_EQ(targets[i]->Receive(&head, &got), 0);
    EXPECT_EQ(head.dest_entity, 2001 + int32_t(i));
    EXPECT_EQ(head.source_entity, kEntityA);
    EXPECT_EQ(head.msg_id, 0x5151u);
    EXPECT_EQ(head.sequence, 42);
    EXPECT_EQ(head.flags & HEAD_FLAG_ENTITY_LIST, 0);
    int32_t ids[kMaxEntityList];
    EXPECT_EQ(targets[i]->Channel()->GetEntityList(ids, kMaxEntityList), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(targets[i]->Receive(&head, &got, 100), SOCKET_ERR_NO_DATA);  // once
  }
  ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) {
    return e.kind == StandInEventKind::kRouteDrop && e.target == 9999;
  }));
}

// A relay that took one packet of a channel per pass fell behind a client
// that sends in bulk.
TEST_F(StandIn, RelaysWhatAChannelSentInOnePass) {
  Open();
  auto sender = ClientByPasses(kEntityA);
  auto target = ClientByPasses(2001);
  // One pass more than the bound: the rest waits for the next pass.
  constexpr uint32_t kSent = CStandInServer::kPacketsPerPass + 4;
  for (uint32_t i = 0; i < kSent; ++i) ASSERT_EQ(sender->Send(2001, Pattern(100, i), {}, 0x100 + i), 0);
  ASSERT_TRUE(sender->AllSentArrived());
  server->ClearEvents();
  std::vector<uint32_t> routed;
  auto routedNow = [&] {
    routed.clear();
    for (const StandInEvent& e : server->Events())
      if (e.kind == StandInEventKind::kRoute) routed.push_back(e.msg_id);
    return routed.size();
  };
  server->RunOnce();
  EXPECT_EQ(routedNow(), size_t(CStandInServer::kPacketsPerPass));
  server->RunOnce();
  ASSERT_EQ(routedNow(), size_t(kSent));
  for (uint32_t i = 0; i < kSent; ++i) {
    EXPECT_EQ(routed[i], 0x100 + i);
    PACKET_HEAD_STRUCT head;
    Bytes got;
    ASSERT_EQ(target->Receive(&head, &got), 0);
    EXPECT_EQ(head.msg_id, 0x100 + i);
    EXPECT_EQ(got, Pattern(100, i));
  }
}

TEST_F(StandIn, ASecondLoginOfALinkSupersedesTheFirst) {
  Begin();
  auto first = Client(kEntityB);
  auto second = std::make_unique<PlainClient>();
  ASSERT_TRUE(second->Connect(Main(kEntityB), 0));
  ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) {
    return e.kind == StandInEventKind::kClose && e.entity == kEntityB && e.value == SOCKET_ERR_SHUTDOWN_BY_USER;
  }));
  EXPECT_EQ(server->ChannelCount(kEntityB), 1);
  // The first channel's peer sees it closed.
  PACKET_HEAD_STRUCT head;
  Bytes data;
  EXPECT_NE(first->Receive(&head, &data, 1000), SOCKET_ERR_NO_DATA);
  // The second one carries on.
  auto sender = Client(kEntityA);
  ASSERT_EQ(sender->Send(kEntityB, Pattern(10, 2)), 0);
  EXPECT_EQ(second->Receive(&head, &data), 0);
}

// A login of an entity that another live link holds is refused, told with
// both peers' addresses, and its link closed; the first link stays.
TEST_F(StandIn, ALoginOfAnEntityAnotherLinkHoldsIsRefused) {
  Begin();
  auto first = LoggedInClient(1100);
  auto second = Client(1100);
  EXPECT_EQ(LoginResult(*second, 1100), MsgLoginReply::kInvalid);
  ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) { return e.kind == StandInEventKind::kClose; }));
  EXPECT_EQ(server->ChannelCount(1100), 1);
  const std::vector<StandInEvent> refused = EventsOf(*server, StandInEventKind::kLoginRefused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].entity, 1100);
  EXPECT_THAT(refused[0].text, testing::MatchesRegex("refused the login of e1100 from 127\\.0\\.0\\.1:[0-9]+: e1100 "
                                                     "is held by the link from 127\\.0\\.0\\.1:[0-9]+"));
  EXPECT_EQ(DescribeStandInEvent(refused[0]), refused[0].text);
  // The first carries on.
  EXPECT_THAT(server->ConnectedEntities(), testing::Contains(1100));
  auto sender = Client(kEntityA);
  ASSERT_EQ(sender->Send(1100, Pattern(10, 2)), 0);
  PACKET_HEAD_STRUCT head;
  Bytes data;
  ASSERT_EQ(first->Receive(&head, &data), 0);
  EXPECT_EQ(data, Pattern(10, 2));
}

// Asked to, the stand-in takes only the entities its entity file holds.
TEST_F(StandIn, RefusesAnEntityItsEntityFileLacksWhenAsked) {
  StandInOptions options;
  options.knownEntitiesOnly = true;
  Begin(options, "2001 = lo\n");
  auto known = Client(kEntityB);
  EXPECT_EQ(LoginResult(*known, kEntityB), MsgLoginReply::kAccepted);
  auto unknown = Client(9999);
  EXPECT_EQ(LoginResult(*unknown, 9999), MsgLoginReply::kInvalid);
  const std::vector<StandInEvent> refused = EventsOf(*server, StandInEventKind::kLoginRefused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_THAT(refused[0].text, testing::MatchesRegex("refused the login of e9999 from 127\\.0\\.0\\.1:[0-9]+: the "
                                                     "entity file holds no e9999"));
  EXPECT_THAT(server->ConnectedEntities(), ElementsAre(kEntityB));
}

TEST_F(StandIn, WhatAClientSendsNeverStopsIt) {
  Begin();
  auto client = Client(kEntityB);
  // Too short for a message (no note), a head longer than the packet, a
  // login that does not decode, an unknown message, a head of 61166 bytes.
  for (const Bytes& data : {Bytes{1, 2, 3}, Bytes{200, 0, 39, 0, 1}, Bytes{4, 0, 39, 0}, Bytes{4, 0, 0xFF, 0xFF},
                            Bytes(500, 0xEE)})
    ASSERT_EQ(client->Send(kServerEntity, data), 0);
  PACKET_HEAD_STRUCT raw = ClearedHead();
  raw.flags = HEAD_FLAG_RAW;
  raw.data_len = 20;
  const Bytes rawData = Pattern(20, 4);
  ASSERT_EQ(client->Channel()->SendData(rawData.data(), &raw), 0);
  // Still served.
  auto loginAnswered = [&](PlainClient& c, int32_t entity) {
    PACKET_HEAD_STRUCT head;
    Bytes data;
    MsgLoginReply reply;
    return c.Send(kServerEntity, LoginOf(entity)) == 0 && c.Receive(&head, &data) == 0 && Decode(data, &reply);
  };
  EXPECT_TRUE(loginAnswered(*client, kEntityB));
  EXPECT_TRUE(server->WaitFor([](const StandInEvent& e) {
    return e.kind == StandInEventKind::kNote && e.text == "raw packet of 20 bytes dropped";
  }));
  int notes = 0;
  for (const StandInEvent& e : EventsOf(*server, StandInEventKind::kNote)) notes += e.entity == kEntityB;
  EXPECT_EQ(notes, 5);

  // Bytes that are no frame close that channel, and only that one.
  auto other = Client(kEntityA);
  const char noise[] = "no frame at all";
  int length = sizeof noise;
  ASSERT_EQ(other->Channel()->SendBytes(noise, &length), 0);
  ASSERT_TRUE(server->WaitFor([](const StandInEvent& e) {
    return e.kind == StandInEventKind::kClose && e.entity == kEntityA;
  }));
  EXPECT_TRUE(loginAnswered(*client, kEntityB));
}

// A port that another socket holds: the system's error name and the
// operating system's own words.
TEST(StandInOpen, APortInUseIsToldInTheSystemsWords) {
  cTempFolder folder;
  const std::string main = WriteStandInFiles(folder);
  std::string error;
  CStandInServer first;
  ASSERT_TRUE(first.Open(main.c_str(), "commsvr", &error)) << error;
  StandInOptions samePort;
  samePort.port = first.GetPort();
  CStandInServer second(samePort);
  EXPECT_FALSE(second.Open(main.c_str(), "commsvr", &error));
  EXPECT_EQ(error, "cannot listen on port " + std::to_string(first.GetPort()) +
                       ": WSAEADDRINUSE (Address already in use)");
}

TEST(StandInOpen, RefusesALinkWithoutLogin) {
  cTempFolder folder;
  folder.Write("svr/access.cfg", "[ENABLE]\nCOUNT = 0\n");
  const std::string main = WriteProcessFiles(folder, "svr", kServerEntity, 0,
                                             "[SERVER]\nplain = comm_plain access.cfg\n[CLIENT]\nout = comm_tcp svr 3000\n",
                                             "comm_plain = 0 1024 0\n");
  std::string error;
  CStandInServer plain;
  EXPECT_FALSE(plain.Open(main.c_str(), "plain", &error));
  EXPECT_THAT(error, HasSubstr("frame type 0"));
  CStandInServer client;
  EXPECT_FALSE(client.Open(main.c_str(), "out", &error));
  EXPECT_THAT(error, HasSubstr("not a [SERVER] link"));
  CStandInServer missing;
  EXPECT_FALSE(missing.Open((folder / "none.cfg").c_str(), "plain", &error));
  EXPECT_THAT(error, HasSubstr("cannot start the comm system"));
}

// ---- the read rates --------------------------------------------------------

TEST(StandInThrottle, AControlTextSetsTheRatesOfItsEntities) {
  CLinkThrottle throttle;
  const struct {
    const char* text;
    const char* changes;
  } cases[] = {
      {"1100 25000\n", "e1100 25000\n"},
      {"1100 25000\n", ""},  // the same text again
      // A line that is not two numbers counts for nothing; -1 is the rate
      // of an entity that no line names.
      {"1100 0\n2001 -1\nno line\n1200 x\n1300 5 6\n", "e1100 0\n"},
      {"1200 100\n", "e1100 -1\ne1200 100\n"},
      {"", "e1200 -1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(throttle.ApplyControl(c.text), c.changes) << c.text;
}

TEST(StandInThrottle, AChannelIsReadAsFarAsItsRateAllows) {
  using std::chrono::milliseconds;
  CLinkThrottle throttle;
  const auto start = CLinkThrottle::Clock::now();
  EXPECT_TRUE(throttle.MayRead(kEntityA, start));
  throttle.SetRate(kEntityA, CLinkThrottle::kPaused);
  EXPECT_FALSE(throttle.MayRead(kEntityA, start + milliseconds(10000)));
  EXPECT_EQ(throttle.WaitMs(kEntityA, start, 5), 5);
  throttle.SetRate(kEntityA, 1000);
  const auto set = CLinkThrottle::Clock::now();
  EXPECT_TRUE(throttle.MayRead(kEntityA, set + milliseconds(1000)));
  throttle.Took(kEntityA, 3000);  // 2000 more than the second allowed
  EXPECT_FALSE(throttle.MayRead(kEntityA, set + milliseconds(1000)));
  EXPECT_NEAR(throttle.WaitMs(kEntityA, set + milliseconds(1000), 10000), 2001, 2);
  EXPECT_EQ(throttle.WaitMs(kEntityA, set + milliseconds(1000), 50), 50);
  EXPECT_TRUE(throttle.MayRead(kEntityA, set + milliseconds(3500)));
  // An idle hour fills the bucket with a packet's worth, not an hour's.
  const auto hour = set + milliseconds(3600000);
  EXPECT_TRUE(throttle.MayRead(kEntityA, hour));
  throttle.Took(kEntityA, 0x10000 + 1);
  EXPECT_FALSE(throttle.MayRead(kEntityA, hour));
}

// ---- the executable --------------------------------------------------------

// The child reads the system's clock: so does this test.
TEST(StandInProcess, ListensOnAFreePortAndEndsOnASignal) {
  cTempFolder folder;
  const std::string main = WriteStandInFiles(folder);
  cChildProcess child({COMMSVR_PATH, main, "commsvr", "--port", "0", "--any-entity"});
  ASSERT_TRUE(child.Started());
  const std::string out = child.ReadOut("\n");
  int port = 0, entity = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "commsvr listening on port %d as e%d\n", &port, &entity), 2) << out;
  EXPECT_GT(port, 0);
  EXPECT_EQ(entity, kServerEntity);

  PlainClient client;
  ASSERT_TRUE(client.Connect(WriteProcessFiles(folder, "c", kEntityB, port, ClientSections(0)), 0));
  ASSERT_EQ(client.Send(kServerEntity, LoginOf(kEntityB)), 0);
  PACKET_HEAD_STRUCT head;
  Bytes data;
  ASSERT_EQ(client.Receive(&head, &data), 0);
  MsgLoginReply reply;
  ASSERT_TRUE(Decode(data, &reply));
  EXPECT_THAT(child.ReadErr("msglogin"), HasSubstr("link login e2001 link 0"));

  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The executable takes only the entities its entity file holds unless
// told otherwise, and tells a refusal even when it is quiet.
TEST(StandInProcess, TakesTheEntitiesOfItsEntityFileUnlessTold) {
  for (const bool anyEntity : {false, true}) {
    SCOPED_TRACE(anyEntity);
    cTempFolder folder;
    std::vector<std::string> argv = {COMMSVR_PATH, WriteStandInFiles(folder), "commsvr", "--port", "0", "-q"};
    if (anyEntity) argv.push_back("--any-entity");
    cChildProcess child(argv);
    int port = 0;
    ASSERT_EQ(std::sscanf(child.ReadOut("\n").c_str(), "commsvr listening on port %d", &port), 1);
    PlainClient client;
    ASSERT_TRUE(client.Connect(WriteProcessFiles(folder, "c", kEntityB, port, ClientSections(0)), 0));
    EXPECT_EQ(LoginResult(client, kEntityB), anyEntity ? MsgLoginReply::kAccepted : MsgLoginReply::kInvalid);
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    child.Wait();
    const std::string err = child.ReadErr("\x01", 1000);
    if (anyEntity)
      EXPECT_EQ(err, "");
    else
      EXPECT_THAT(err, testing::MatchesRegex("refused the login of e2001 from 127\\.0\\.0\\.1:[0-9]+: the entity "
                                             "file holds no e2001\n"));
  }
}

TEST(StandInProcess, AConfigurationThatDoesNotStart) {
  cTempFolder folder;
  cChildProcess child({COMMSVR_PATH, folder / "none.cfg", "commsvr"});
  ASSERT_TRUE(child.Started());
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_THAT(child.ReadErr("\n"), HasSubstr("commsvr: cannot start the comm system"));
  cChildProcess usage({COMMSVR_PATH, "only-one"});
  EXPECT_EQ(WEXITSTATUS(usage.Wait()), 255);
}

}  // namespace
}  // namespace COMM_IMPL
