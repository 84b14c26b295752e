// The data socket: fragments, checks, acknowledgements, keep-alives, the
// datagram channel; over a scripted transport and over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/login_handshake.h"
#include "comm/packet_stream_reader.h"
#include "comm/socket_errors.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"

namespace COMM_IMPL {
namespace {

constexpr int32_t kLocal = 1001;
constexpr int32_t kPeer = 2002;

// A data packet from the peer to us, sent at kStart.
PACKET_HEAD_STRUCT FromPeer(uint16_t flags = 0, uint32_t msgId = 500) {
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.flags = flags;
  head.dest_entity = kLocal;
  head.source_entity = kPeer;
  head.send_time = uint32_t(kStart);
  head.msg_id = msgId;
  head.sequence = 5;
  return head;
}

// The packets in bytes that a channel wrote, read back as a peer would.
struct WrittenPacket {
  PACKET_HEAD_STRUCT head;
  Bytes data;
  int entities;
};
std::vector<WrittenPacket> ReadBack(const Bytes& wire, int32_t key = 0) {
  std::vector<WrittenPacket> packets;
  CPacketStreamReader reader(wire.data(), int(wire.size()), key);
  Bytes buffer(0xFFFF);
  int length = 0;
  while (reader.Next(buffer.data(), int(buffer.size()), &length) == 0)
    packets.push_back({reader.Packet().Head(), Bytes(buffer.begin(), buffer.begin() + length),
                       reader.Packet().EntityCount()});
  return packets;
}

// One pooled channel of a comm system (entity 1001, MAX_DELAY 10 s) on a
// scripted socket, connected at kStart.
class ScriptedChannel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.startup, 0); }
  CDataSocket* Open(int mode = kModeStream) {
    handle = transport.AddSocket(mode == kModeStream ? kStreamSocket : kDatagramSocket);
    CDataSocket* channel = s.system.AllocDataSocket(handle, &transport);
    channel->SetMode(mode);
    channel->MarkConnected();
    return channel;
  }
  void Feed(const Bytes& bytes, const std::string& from = "127.0.0.1", int port = 0) {
    transport.socket(handle).reads.push_back(Script::Bytes(bytes, from, port));
  }
  Bytes& Written() { return transport.socket(handle).sent; }
  std::vector<Script::Datagram>& Datagrams() { return transport.socket(handle).datagrams; }

  CManualCommClock clock{kStart};
  Script transport;
  CommSystemUnderTest s{transport, kLocal};
  SocketHandle handle = kInvalidSocket;
};

TEST_F(ScriptedChannel, TwoKilobytesGoOutAsThreeFrames) {
  CDataSocket* channel = Open();
  const Bytes data = Pattern(2048, 1);
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.dest_entity = kPeer;
  head.data_len = 2048;
  ASSERT_EQ(channel->SendData(data.data(), &head), 0);
  // The head was completed on the way.
  EXPECT_EQ(head.source_entity, kLocal);
  EXPECT_EQ(head.send_time, uint32_t(kStart));
  EXPECT_EQ(head.data_sum, ComputeDataSum(data.data(), 2048));
  EXPECT_NE(head.msg_id, 0u);

  const std::vector<Bytes> frames = SplitFrames(Written());
  ASSERT_EQ(frames.size(), 3u);
  const struct {
    uint8_t kind;
    uint16_t more;
    uint32_t offset;
    uint16_t length;
  } expected[] = {{4, 0xFFFE, 0, 1024}, {3, 0xFFFE, 993, 1024}, {3, 0, 2017, 31}};
  for (int i = 0; i < 3; ++i) {
    const FRAGMENT_HEAD_STRUCT f = FragmentOf(frames[size_t(i)]);
    EXPECT_EQ(f.kind, expected[i].kind) << i;
    EXPECT_EQ(f.more, expected[i].more) << i;
    EXPECT_EQ(f.offset, expected[i].offset) << i;
    EXPECT_EQ(f.length, expected[i].length) << i;
  }
  const std::vector<WrittenPacket> back = ReadBack(Written());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].data, data);
  EXPECT_EQ(s.system.GetCounter(kPacketsSent), 1u);
  EXPECT_EQ(s.system.GetCounter(kBytesSent), Written().size());
}

TEST_F(ScriptedChannel, RefusesBrokenPackets) {
  using Frames3 = std::vector<Bytes>;
  const Bytes data = Pattern(2048, 2);
  const struct {
    const char* name;
    std::function<Bytes(Frames3)> wire;
    int capacity;
    int result;
  } cases[] = {
      {"in order", [](Frames3 f) { return f[0] + f[1] + f[2]; }, 2048, SOCKET_SUCCESS},
      {"second and third swapped", [](Frames3 f) { return f[0] + f[2] + f[1]; }, 2048, SOCKET_ERR_FRAME_INVALID},
      {"second missing", [](Frames3 f) { return f[0] + f[2]; }, 2048, SOCKET_ERR_FRAME_INVALID},
      {"a data byte changed", [](Frames3 f) { f[1][40] ^= 1; return f[0] + f[1] + f[2]; }, 2048,
       SOCKET_ERR_FRAME_INVALID_CHECK_ERR},
      {"the packet cut short", [](Frames3 f) { return f[0] + f[1]; }, 2048, SOCKET_ERR_FRAME_INVALID},
      {"a buffer too small", [](Frames3 f) { return f[0] + f[1] + f[2]; }, 2047, SOCKET_ERR_BUFFER_OVERFLOW},
      {"a wrong mark", [](Frames3 f) { f[0][1] = 'x'; return f[0]; }, 2048, SOCKET_ERR_FRAME_INVALID},
      {"a mark of 1085 body bytes", [](Frames3 f) { f[0][2] = 0x3D; f[0][3] = 0x04; return f[0]; }, 2048,
       SOCKET_ERR_FRAME_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDataSocket* channel = Open();
    Feed(c.wire(SplitFrames(Frames(FromPeer(), data))));
    Bytes buffer(size_t(c.capacity));
    PACKET_HEAD_STRUCT head;
    EXPECT_EQ(channel->RecvData(buffer.data(), c.capacity, &head), c.result);
    if (c.result == 0) {
      EXPECT_EQ(buffer, data);
    }
    channel->Release();
  }
}

TEST_F(ScriptedChannel, APacketTooLongIsLostNotTheLine) {
  CDataSocket* channel = Open();
  const Bytes small = Pattern(100, 4);
  Feed(Frames(FromPeer(0, 1), Pattern(3000, 3)) + Frames(FromPeer(0, 2), small));
  Bytes buffer(200);
  PACKET_HEAD_STRUCT head;
  ASSERT_EQ(channel->ReceivePacket(&head, 0), 0);
  EXPECT_EQ(channel->RecvData(buffer.data(), 200, &head), SOCKET_ERR_BUFFER_OVERFLOW);
  ASSERT_EQ(channel->ReceivePacket(&head, 0), 0);
  EXPECT_EQ(head.msg_id, 2u);
  ASSERT_EQ(channel->RecvData(buffer.data(), 200, &head), 0);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), small);
}

TEST_F(ScriptedChannel, KeepAliveAfterIdleAndSilenceAfterTheLimit) {
  constexpr int32_t kKey = 1001;
  CDataSocket* channel = Open();
  channel->SetKey(kKey);
  PACKET_HEAD_STRUCT raw = ClearedHead();
  raw.flags = HEAD_FLAG_RAW;
  const Bytes keepAlive = Frames(raw, Bytes(kKeepAliveText, kKeepAliveText + kKeepAliveSize), kKey);
  ASSERT_EQ(keepAlive.size(), 25u);

  // Receive time-out 2000 ms: idle after 30 s, silent after 120 s.
  const struct {
    int32_t at;  // seconds after the connection
    bool keepAliveComes;
    int result;
    bool keepAliveGoes;
  } steps[] = {
      {30, false, SOCKET_ERR_NO_DATA, false},
      {31, false, SOCKET_ERR_NO_DATA, true},
      {60, false, SOCKET_ERR_NO_DATA, false},
      {100, true, SOCKET_ERR_NO_DATA, true},  // taken out, but it counts as heard
      {220, false, SOCKET_ERR_NO_DATA, true},
      {221, false, SOCKET_ERR_REMOTE_NO_RESPONSE, false},
      {200, false, SOCKET_ERR_NO_DATA, true},  // the clock went back: a keep-alive
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    clock.Set(kStart + step.at);
    if (step.keepAliveComes) Feed(keepAlive);
    Written().clear();
    PACKET_HEAD_STRUCT head;
    EXPECT_EQ(channel->ReceivePacket(&head, 0), step.result);
    EXPECT_EQ(Written(), step.keepAliveGoes ? keepAlive : Bytes());
  }
}

TEST(DataSocketChecks, WhatAReceivedPacketGoesThrough) {
  constexpr uint16_t kAck = HEAD_FLAG_ACK_REQUIRED;
  const struct {
    const char* name;
    const char* maxDelay;
    int mode;
    int32_t dest;
    uint16_t flags;
    int32_t age;
    int result;
    int ackStatus;  // -1: no acknowledgement
    uint16_t flagsAfter;
  } cases[] = {
      {"fresh", "10000", kModeStream, kLocal, kAck, 0, SOCKET_SUCCESS, ACK_DELIVERED, kAck},
      {"fresh, no ack wanted", "10000", kModeStream, kLocal, 0, 0, SOCKET_SUCCESS, -1, 0},
      {"11 s old", "10000", kModeStream, kLocal, kAck, 11, SOCKET_ERR_NO_DATA, ACK_DELAYED,
       kAck | HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DELAY_CHECK},
      {"11 s ahead", "10000", kModeStream, kLocal, kAck, -11, SOCKET_ERR_NO_DATA, ACK_DELAYED,
       kAck | HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DELAY_CHECK},
      {"10 s old", "10000", kModeStream, kLocal, kAck, 10, SOCKET_SUCCESS, ACK_DELIVERED, kAck},
      {"11 s old, not to be checked", "10000", kModeStream, kLocal, kAck | HEAD_FLAG_NO_DELAY_CHECK, 11,
       SOCKET_SUCCESS, ACK_DELIVERED, kAck | HEAD_FLAG_NO_DELAY_CHECK},
      {"to an entity of the list", "10000", kModeStream, 3003, kAck, 11, SOCKET_ERR_NO_DATA, ACK_DELAYED,
       kAck | HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DELAY_CHECK},
      {"to an unknown entity", "10000", kModeStream, 5555, kAck, 11, SOCKET_SUCCESS, -1, kAck},
      {"MAX_DELAY below a second", "999", kModeStream, kLocal, kAck, 11, SOCKET_SUCCESS, ACK_DELIVERED, kAck},
      {"on a datagram client", "10000", kModeDatagramClient, kLocal, kAck, 0, SOCKET_SUCCESS, -1, kAck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CManualCommClock clock(kStart);
    Script transport;
    CommSystemUnderTest s(transport, kLocal, std::string("MAX_DELAY = ") + c.maxDelay + "\n");
    const int32_t listed = 3003;
    s.system.SetEntityList(&listed, 1);
    const SocketHandle handle = transport.AddSocket(c.mode == kModeStream ? kStreamSocket : kDatagramSocket);
    CDataSocket* channel = s.system.AllocDataSocket(handle, &transport);
    channel->SetMode(c.mode);
    channel->AddAddress("127.0.0.1", 7000);

    PACKET_HEAD_STRUCT sent = FromPeer(c.flags, 4242);
    sent.dest_entity = c.dest;
    sent.send_time = uint32_t(kStart - c.age);
    const Bytes data = Pattern(300, 5);
    Bytes wire = Frames(sent, data);
    if (c.mode == kModeStream) transport.socket(handle).reads.push_back(Script::Bytes(wire));
    else
      for (const Bytes& frame : SplitFrames(wire)) transport.socket(handle).reads.push_back(Script::Bytes(frame));

    Bytes buffer(400);
    PACKET_HEAD_STRUCT head;
    EXPECT_EQ(channel->RecvData(buffer.data(), 400, &head), c.result);
    EXPECT_EQ(head.flags, c.flagsAfter);
    Bytes written = transport.socket(handle).sent;
    for (const Script::Datagram& d : transport.socket(handle).datagrams) written.insert(written.end(), d.bytes.begin(), d.bytes.end());
    const std::vector<WrittenPacket> acks = ReadBack(written);
    ASSERT_EQ(acks.size(), c.ackStatus < 0 ? 0u : 1u);
    if (c.ackStatus < 0) continue;
    const PACKET_HEAD_STRUCT& ack = acks[0].head;
    EXPECT_EQ(ack.flags, HEAD_FLAG_CONTROL);
    EXPECT_EQ(ack.dest_entity, kPeer);
    EXPECT_EQ(ack.source_entity, c.dest);
    EXPECT_EQ(ack.sequence, kNoSequence);
    uint8_t body[kAckSize];
    body[0] = CONTROL_ACK;
    WriteAckBody(4242, c.ackStatus, body + 1);
    EXPECT_EQ(acks[0].data, Bytes(body, body + kAckSize));
  }
}

TEST_F(ScriptedChannel, DatagramDestinations) {
  CDataSocket* channel = Open(kModeDatagramClient);
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.data_len = 10;
  const Bytes data = Pattern(1025, 6);
  EXPECT_EQ(channel->SendData(data.data(), &head), SOCKET_ERR_NO_CONN);  // nobody to send to

  ASSERT_EQ(channel->AddAddress("127.0.0.5", 6000), 0);
  ASSERT_EQ(channel->AddAddress("127.0.0.6", 6000), 0);
  ASSERT_EQ(channel->AddAddress("127.0.0.5", 6000), 0);
  EXPECT_EQ(channel->RemoveAddress("127.0.0.5", 6000), 0);  // both entries
  EXPECT_EQ(channel->RemoveAddress("127.0.0.5", 6000), SOCKET_ERR_PARA);

  head = ClearedHead();
  head.data_len = 1025;
  EXPECT_EQ(channel->SendData(data.data(), &head), SOCKET_ERR_BUFFER_OVERFLOW);
  EXPECT_TRUE(Datagrams().empty());
  head = ClearedHead();
  head.data_len = 1024;
  ASSERT_EQ(channel->SendData(data.data(), &head), 0);
  // Two frames, each a mark and a body: four datagrams, all to the one left.
  ASSERT_EQ(Datagrams().size(), 4u);
  for (const Script::Datagram& d : Datagrams()) {
    EXPECT_EQ(d.address, "127.0.0.6");
    EXPECT_EQ(d.port, 6000);
  }
  EXPECT_EQ(Datagrams()[0].bytes.size(), 4u);

  for (int i = 1; i < CDataSocket::kMaxDestinations; ++i) ASSERT_EQ(channel->AddAddress("127.0.0.7", 6000 + i), 0);
  EXPECT_EQ(channel->AddAddress("127.0.0.8", 6000), SOCKET_ERR_NO_MEM);
}

// A raw frame of the given body length (mark included), as one byte
// string: its fragment head and a pattern behind it.
Bytes RawFrame(int body) {
  Bytes frame(size_t(kStreamMarkSize + kFragmentHeadSize));
  WriteStreamMark(uint16_t(body), frame.data());
  WriteFragmentHead({kFragmentData, 0, 0, uint16_t(body - kFragmentHeadSize)}, frame.data() + kStreamMarkSize);
  return frame + Pattern(body - kFragmentHeadSize, 13);
}

TEST_F(ScriptedChannel, FramesOfUpTo1088BytesComeWhole) {
  const struct {
    const char* name;
    int mode;
    int frameSize;  // mark included
    int result;
  } cases[] = {
      {"stream, 1088", kModeStream, 1088, SOCKET_SUCCESS},
      {"stream, 1089", kModeStream, 1089, SOCKET_ERR_FRAME_INVALID},
      {"stream, 1039", kModeStream, 1039, SOCKET_SUCCESS},
      {"one datagram, 1088", kModeDatagramClient, 1088, SOCKET_SUCCESS},
      {"one datagram, 1089: cut", kModeDatagramClient, 1089, WSAEMSGSIZE},
      {"one datagram, 1039", kModeDatagramClient, 1039, SOCKET_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDataSocket* channel = Open(c.mode);
    const Bytes frame = RawFrame(c.frameSize - kStreamMarkSize);
    Feed(frame);
    Bytes buffer(2048);
    PACKET_HEAD_STRUCT head;
    EXPECT_EQ(channel->RecvData(buffer.data(), 2048, &head), c.result);
    if (c.result == 0) {
      EXPECT_EQ(head.data_len, c.frameSize - kStreamMarkSize - kFragmentHeadSize);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + head.data_len),
                Bytes(frame.begin() + kStreamMarkSize + kFragmentHeadSize, frame.end()));
    }
    channel->Release();
  }
}

TEST_F(ScriptedChannel, ADatagramServerTakesItsDestinationOnlyFromALogin) {
  CDataSocket* channel = Open(kModeDatagramServer);
  auto feedPacket = [&](const PACKET_HEAD_STRUCT& head, const Bytes& data, const char* from, int port) {
    for (const Bytes& frame : SplitFrames(Frames(head, data))) Feed(frame, from, port);
  };
  auto receive = [&] {
    Bytes buffer(128);
    PACKET_HEAD_STRUCT head;
    return channel->RecvData(buffer.data(), 128, &head);
  };
  auto sentTo = [&] {
    std::vector<std::string> targets;
    for (const Script::Datagram& d : Datagrams()) targets.push_back(d.address + ":" + std::to_string(d.port));
    Datagrams().clear();
    return targets;
  };
  auto login = [&](int length) {
    PACKET_HEAD_STRUCT head;
    Bytes body(kLoginRequestSize);
    BuildLoginRequest(kPeer, kPeer, 3000, &head, body.data());
    head.send_time = uint32_t(kStart);
    body.resize(size_t(length));
    return std::make_pair(head, body);
  };
  // One frame a packet: its mark and its body, two datagrams.
  const std::vector<std::string> stranger(2, "127.0.0.9:4000"), peer(2, "127.0.0.7:5000");
  const Bytes appData = Pattern(20, 7);
  PACKET_HEAD_STRUCT out = ClearedHead();
  out.data_len = 20;

  // Data from a sender that did not log in is acknowledged to it alone.
  feedPacket(FromPeer(HEAD_FLAG_ACK_REQUIRED), appData, "127.0.0.9", 4000);
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(sentTo(), stranger);
  EXPECT_EQ(channel->SendData(appData.data(), &out), SOCKET_ERR_NO_CONN);

  // A login one byte short is no login.
  auto [shortHead, shortBody] = login(kLoginRequestSize - 1);
  feedPacket(shortHead, shortBody, "127.0.0.9", 4000);
  EXPECT_EQ(receive(), SOCKET_ERR_NO_DATA);
  EXPECT_TRUE(sentTo().empty());

  // A proper login makes its sender the destination, and it is answered.
  auto [loginHead, loginBody] = login(kLoginRequestSize);
  feedPacket(loginHead, loginBody, "127.0.0.7", 5000);
  EXPECT_EQ(receive(), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(sentTo(), peer);
  int port = 0;
  EXPECT_STREQ(channel->GetLoggedInPeer(&port), "127.0.0.7");
  EXPECT_EQ(port, 5000);

  // The stranger's next acknowledgement still goes to the stranger only.
  feedPacket(FromPeer(HEAD_FLAG_ACK_REQUIRED, 501), appData, "127.0.0.9", 4000);
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(sentTo(), stranger);
  out = ClearedHead();
  out.data_len = 20;
  EXPECT_EQ(channel->SendData(appData.data(), &out), 0);
  EXPECT_EQ(sentTo(), peer);
}

TEST_F(ScriptedChannel, TheEntityListStaysUntilAPacketReplacesIt) {
  CDataSocket* channel = Open();
  const int32_t ids[] = {7, 8};
  EXPECT_EQ(channel->SetEntityList(ids, 2), 2);
  for (int i = 0; i < 2; ++i) {
    PACKET_HEAD_STRUCT head = ClearedHead();
    head.data_len = 5;
    ASSERT_EQ(channel->SendData(Pattern(5, 8).data(), &head), 0);
  }
  const std::vector<WrittenPacket> sent = ReadBack(Written());
  ASSERT_EQ(sent.size(), 2u);
  for (const WrittenPacket& p : sent) {
    EXPECT_TRUE(p.head.flags & HEAD_FLAG_ENTITY_LIST);
    EXPECT_EQ(p.entities, 2);
  }
  const int32_t theirs[] = {9, 10, 11};
  Feed(Frames(FromPeer(), Pattern(5, 9), 0, theirs, 3) + Frames(FromPeer(), Pattern(5, 9)));
  Bytes data;
  PACKET_HEAD_STRUCT head;
  int32_t got[8];
  ASSERT_EQ(ReceiveWhole(channel, &data, &head, 0), 0);
  EXPECT_EQ(channel->GetEntityList(got, 8), 3);
  EXPECT_EQ(got[2], 11);
  ASSERT_EQ(ReceiveWhole(channel, &data, &head, 0), 0);
  EXPECT_EQ(channel->GetEntityList(got, 8), 0);
}

TEST_F(ScriptedChannel, AnAcknowledgementGoesToTheSourceAloneWithoutAList) {
  CDataSocket* channel = Open();
  const int32_t theirs[] = {9, 10, 11};
  Feed(Frames(FromPeer(HEAD_FLAG_ACK_REQUIRED, 700), Pattern(5, 9), 0, theirs, 3));
  Bytes data;
  PACKET_HEAD_STRUCT head;
  ASSERT_EQ(ReceiveWhole(channel, &data, &head, 0), 0);
  int32_t got[8];
  EXPECT_EQ(channel->GetEntityList(got, 8), 3);

  const std::vector<WrittenPacket> sent = ReadBack(Written());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].head.flags, HEAD_FLAG_CONTROL);
  EXPECT_EQ(sent[0].entities, 0);
  EXPECT_EQ(sent[0].head.dest_entity, kPeer);
  EXPECT_EQ(sent[0].head.source_entity, kLocal);
  EXPECT_EQ(sent[0].data.size(), size_t(kAckSize));
  // What the channel sends next still carries the list it read.
  Written().clear();
  PACKET_HEAD_STRUCT out = ClearedHead();
  out.data_len = 5;
  ASSERT_EQ(channel->SendData(Pattern(5, 8).data(), &out), 0);
  const std::vector<WrittenPacket> next = ReadBack(Written());
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].entities, 3);
}

// Two data sockets of two comm systems (1001 and 2002) over loopback,
// both keyed with 1001; the clock stands at kStart.
class DataSocketLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(a.startup, 0);
    ASSERT_EQ(b.startup, 0);
    a.system.SetDeliveryTracking(true);
    ASSERT_TRUE(pair.Connect(transport, a.system, b.system, 1001));
  }
  CManualCommClock clock{kStart};
  CTCPCommSupply transport;
  CommSystemUnderTest a{transport, kLocal};
  CommSystemUnderTest b{transport, kPeer};
  LoopbackChannels pair;
};

TEST_F(DataSocketLoopback, TwoKilobytesEachWay) {
  for (auto [from, to] : {std::pair{pair.a, pair.b}, std::pair{pair.b, pair.a}}) {
    const Bytes data = Pattern(2048, uint32_t(from->GetPoolIndex() + 10));
    PACKET_HEAD_STRUCT head = ClearedHead();
    head.data_len = 2048;
    head.sequence = 9;
    ASSERT_EQ(from->SendData(data.data(), &head), 0);
    Bytes got;
    PACKET_HEAD_STRUCT received;
    ASSERT_EQ(ReceiveWhole(to, &got, &received), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(received.msg_id, head.msg_id);
    EXPECT_EQ(received.source_entity, head.source_entity);
    EXPECT_EQ(received.sequence, 9);
  }
  uint32_t delayed = 9, duplicates = 9, received = 0, sent = 0;
  pair.b->GetStatistics(&delayed, &duplicates, &received, &sent);
  EXPECT_EQ(delayed, 0u);
  EXPECT_EQ(duplicates, 0u);
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(sent, 1u);
}

// A channel that holds its sends sends them together, in their order: at
// the flush, once more than kHeldSendBytes would wait, or when it stops
// holding.
TEST_F(DataSocketLoopback, HeldSendsGoTogetherInTheirOrder) {
  auto send = [&](uint32_t seed) {
    PACKET_HEAD_STRUCT head = ClearedHead();
    head.data_len = 2048;
    return pair.a->SendData(Pattern(2048, seed).data(), &head);
  };
  auto receive = [&](uint32_t first, uint32_t count) {
    for (uint32_t seed = first; seed < first + count; ++seed) {
      Bytes got;
      PACKET_HEAD_STRUCT head;
      ASSERT_EQ(ReceiveWhole(pair.b, &got, &head), 0) << seed;
      EXPECT_EQ(got, Pattern(2048, seed)) << seed;
    }
  };
  pair.a->HoldSends(true);
  EXPECT_EQ(pair.a->GetUnsentBytes(), 0);
  for (uint32_t seed = 0; seed < 3; ++seed) ASSERT_EQ(send(seed), 0);
  EXPECT_EQ(transport.SelectRead(pair.b->GetHandle(), 50), 0);
  // What it holds may not have reached the peer: three packets of 2048
  // data bytes, each in three frames with their marks and heads.
  EXPECT_GE(pair.a->GetUnsentBytes(), 3 * 2048);
  EXPECT_EQ(pair.a->FlushSends(), 0);
  receive(0, 3);
  // Read by the peer: its kernel has acknowledged every byte.
  EXPECT_EQ(pair.a->GetUnsentBytes(), 0);
  EXPECT_EQ(pair.a->FlushSends(), 0);  // nothing held
  // 40 packets of about 2 kB: the first ones go without a flush.
  for (uint32_t seed = 10; seed < 50; ++seed) ASSERT_EQ(send(seed), 0);
  receive(10, 20);
  pair.a->HoldSends(false);
  receive(30, 20);
  ASSERT_EQ(send(60), 0);  // at once again
  receive(60, 1);
  uint32_t delayed = 0, duplicates = 0, received = 0, sent = 0;
  pair.a->GetStatistics(&delayed, &duplicates, &received, &sent);
  EXPECT_EQ(sent, 44u);
}

// The channel's part in a wait on several handles: its socket to wait on,
// no wait while bytes are read ahead, and a wait that found the socket
// quiet, or readable before a read that took all, standing for the next
// look without time-out.
TEST_F(DataSocketLoopback, WaitingOnTheChannelsHandle) {
  SocketHandle handle = kInvalidSocket;
  EXPECT_EQ(pair.b->GetWaitHandle(&transport, &handle), 0);
  EXPECT_EQ(handle, pair.b->GetHandle());
  CTCPCommSupply other;
  EXPECT_EQ(pair.b->GetWaitHandle(&other, &handle), 0);
  EXPECT_EQ(handle, kInvalidSocket);  // not through that transport

  PACKET_HEAD_STRUCT head;
  EXPECT_EQ(pair.b->ReceivePacket(&head, 0), SOCKET_ERR_NO_DATA);  // the socket is drained
  const Bytes data = Pattern(100, 3);
  for (int i = 0; i < 2; ++i) {
    PACKET_HEAD_STRUCT sent = ClearedHead();
    sent.data_len = 100;
    ASSERT_EQ(pair.a->SendData(data.data(), &sent), 0);
  }
  const SocketHandle watched = pair.b->GetHandle();
  ASSERT_EQ(transport.WaitReadAny(&watched, 1, kInvalidSocket, 2000), 1);
  // Noted quiet (as by a wait that ran out just before the bytes came):
  // the next look finds nothing, the one after it the packet.
  pair.b->NoteQuiet();
  EXPECT_EQ(pair.b->ReceivePacket(&head, 0), SOCKET_ERR_NO_DATA);
  Bytes got;
  ASSERT_EQ(ReceiveWhole(pair.b, &got, &head, 0), 0);
  EXPECT_EQ(got, data);
  // The second packet came in the same read: nothing to wait for.
  EXPECT_EQ(pair.b->GetWaitHandle(&transport, &handle), 1);
  ASSERT_EQ(ReceiveWhole(pair.b, &got, &head, 0), 0);
  EXPECT_EQ(pair.b->GetWaitHandle(&transport, &handle), 0);
  // A time-out of its own is never cut short by a note.
  pair.b->NoteQuiet();
  PACKET_HEAD_STRUCT third = ClearedHead();
  third.data_len = 100;
  ASSERT_EQ(pair.a->SendData(data.data(), &third), 0);
  ASSERT_EQ(ReceiveWhole(pair.b, &got, &head, 2000), 0);
  EXPECT_EQ(got, data);
  // Noted readable (as by a wait that found bytes), the next look reads at
  // once; it takes the place of a quiet noted before it.
  PACKET_HEAD_STRUCT fourth = ClearedHead();
  fourth.data_len = 100;
  ASSERT_EQ(pair.a->SendData(data.data(), &fourth), 0);
  ASSERT_EQ(transport.WaitReadAny(&watched, 1, kInvalidSocket, 2000), 1);
  pair.b->NoteQuiet();
  pair.b->NoteReadable();
  ASSERT_EQ(ReceiveWhole(pair.b, &got, &head, 0), 0);
  EXPECT_EQ(got, data);
  // A note that finds nothing left is a look that found nothing.
  pair.b->NoteReadable();
  EXPECT_EQ(pair.b->ReceivePacket(&head, 0), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(pair.b->ReceivePacket(&head, 0), SOCKET_ERR_NO_DATA);
  // A read that took all a readable wait found stands that wait for the
  // next look: bytes that came since are left for the caller's next wait,
  // so that what it read goes on first.
  for (int i = 0; i < 2; ++i) {
    PACKET_HEAD_STRUCT later = ClearedHead();
    later.data_len = 100;
    ASSERT_EQ(pair.a->SendData(data.data(), &later), 0);
    ASSERT_EQ(transport.WaitReadAny(&watched, 1, kInvalidSocket, 2000), 1);
    if (i == 0) {
      pair.b->NoteReadable();
      ASSERT_EQ(ReceiveWhole(pair.b, &got, &head, 0), 0);
    }
  }
  EXPECT_EQ(pair.b->ReceivePacket(&head, 0), SOCKET_ERR_NO_DATA);
  ASSERT_EQ(ReceiveWhole(pair.b, &got, &head, 0), 0);
  EXPECT_EQ(got, data);
}

TEST_F(DataSocketLoopback, FramesAndThePeersAddress) {
  // A frame body may hold up to 1084 bytes.
  const Bytes body = Pattern(1085, 12);
  EXPECT_EQ(pair.a->SendFrame(body.data(), 1085), SOCKET_ERR_BUFFER_OVERFLOW);
  ASSERT_EQ(pair.a->SendFrame(body.data(), 1084), 0);
  int length = 0;
  ASSERT_EQ(pair.b->WaitFrame(&length, 1000), 0);
  EXPECT_EQ(length, 1084);
  Bytes got(1084);
  length = 1083;
  EXPECT_EQ(pair.b->ReadFrameBody(got.data(), &length), SOCKET_ERR_BUFFER_OVERFLOW);
  length = 1084;
  ASSERT_EQ(pair.b->ReadFrameBody(got.data(), &length), 0);
  EXPECT_EQ(got, Bytes(body.begin(), body.begin() + 1084));  // unscrambled on the way in

  char name[kAddressTextSize], address[kAddressTextSize];
  int port = 0;
  ASSERT_EQ(pair.b->GetPeerAddress(name, address, &port), 0);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(port, LocalPort(pair.a->GetHandle()));
  EXPECT_EQ(pair.b->RecvFrom(got.data(), &length, address, sizeof address, &port, 0), SOCKET_ERR_INVALID_CALL);
}

TEST_F(DataSocketLoopback, WhatTheSenderLearnsFromTheAcknowledgement) {
  constexpr uint16_t kAck = HEAD_FLAG_ACK_REQUIRED;
  const struct {
    const char* name;
    int frameType;
    uint16_t flags;
    int32_t age;
    int sends;
    int lastReceived;   // what the receiver's RecvData said to the last send
    uint16_t ackFlags;  // what the sender's acknowledgement head says of it
    int delivery;       // and the sender's GetDeliveryStatus
  } cases[] = {
      {"delivered", 0, kAck, 0, 1, SOCKET_SUCCESS, HEAD_FLAG_ACK_DELIVERED, SOCKET_SUCCESS},
      {"sent 11 s ago", 0, kAck, 11, 1, SOCKET_ERR_NO_DATA, HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DELAY_CHECK,
       SOCKET_ERR_DELAYED_MSG},
      {"sent 11 s ago, not to be checked", 0, kAck | HEAD_FLAG_NO_DELAY_CHECK, 11, 1, SOCKET_SUCCESS,
       HEAD_FLAG_ACK_DELIVERED, SOCKET_SUCCESS},
      {"sent twice through the duplicate filter", 103, kAck | HEAD_FLAG_NO_DUPLICATE, 0, 2, SOCKET_ERR_NO_DATA,
       HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DUPLICATE, SOCKET_ERR_DUPLICATE_MSG},
      {"sent twice without the filter", 3, kAck | HEAD_FLAG_NO_DUPLICATE, 0, 2, SOCKET_SUCCESS,
       HEAD_FLAG_ACK_DELIVERED, SOCKET_SUCCESS},
  };
  const Bytes data = Pattern(700, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pair.b->SetFrameType(c.frameType);
    for (int i = 0; i < c.sends; ++i) {
      PACKET_HEAD_STRUCT head = ClearedHead();
      head.flags = c.flags;
      head.dest_entity = kPeer;
      head.send_time = uint32_t(kStart - c.age);
      head.msg_id = 900u + uint32_t(&c - cases);
      head.data_len = uint16_t(data.size());
      ASSERT_EQ(pair.a->SendData(data.data(), &head), 0);
      EXPECT_EQ(pair.a->GetDeliveryStatus(), SOCKET_ERR_NO_DATA);

      Bytes got;
      PACKET_HEAD_STRUCT received;
      const int result = ReceiveWhole(pair.b, &got, &received);
      if (i + 1 < c.sends) ASSERT_EQ(result, 0);
      else EXPECT_EQ(result, c.lastReceived);

      PACKET_HEAD_STRUCT ack;
      ASSERT_EQ(ReceiveWhole(pair.a, &got, &ack), 0);
      EXPECT_EQ(ack.msg_id, head.msg_id);
      if (i + 1 < c.sends) {
        EXPECT_EQ(pair.a->GetDeliveryStatus(), SOCKET_SUCCESS);
        continue;
      }
      EXPECT_EQ(ack.flags, HEAD_FLAG_CONTROL | c.ackFlags);
      EXPECT_EQ(pair.a->GetDeliveryStatus(), c.delivery);
      EXPECT_EQ(pair.a->GetDeliveryStatus(), SOCKET_SUCCESS);  // answered: nothing pending any more
    }
  }
}

}  // namespace
}  // namespace COMM_IMPL
