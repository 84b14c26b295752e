// Two data sockets over loopback, each pumped by a thread of its own,
// exchange packets of random sizes both ways, every one acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "comm/client_socket.h"
#include "comm/comm_result.h"
#include "comm/data_socket.h"
#include "comm/server_socket.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"

namespace COMM_IMPL {
namespace {

constexpr int kPackets = 10000;
constexpr int kMaxSize = 8192;
// Packets in flight that wait for their acknowledgement: well within what
// the loopback buffers hold, so that neither side blocks in a write while
// the other does too.
constexpr int kWindow = 8;
constexpr auto kTimeLimit = std::chrono::seconds(240);

uint32_t PacketSeed(uint32_t sideSeed, int index) { return sideSeed << 16 ^ uint32_t(index); }

struct Side {
  IDataInterface* channel = nullptr;
  CCommSystem* system = nullptr;
  int32_t peer = 0;
  uint32_t seed = 0, peerSeed = 0;
  int sent = 0, received = 0, acked = 0;
  std::string failure;
};

// Sends kPackets, reads the peer's and every acknowledgement; each packet
// must come once, whole and in order, and be reported delivered.
void Pump(Side& side, std::chrono::steady_clock::time_point deadline) {
  std::mt19937 mine(side.seed), theirs(side.peerSeed);
  std::uniform_int_distribution<int> sizes(0, kMaxSize);
  Bytes buffer(kMaxSize);
  auto fail = [&](const std::string& what, int result) {
    side.failure = what + " " + std::to_string(result) + " after " + std::to_string(side.sent) + " sent, " +
                   std::to_string(side.received) + " received, " + std::to_string(side.acked) + " acked";
  };
  while (side.received < kPackets || side.acked < kPackets) {
    if (std::chrono::steady_clock::now() > deadline) return fail("out of time", 0);
    const bool canSend = side.sent < kPackets && side.sent - side.acked < kWindow;
    if (canSend) {
      const Bytes data = Pattern(sizes(mine), PacketSeed(side.seed, side.sent));
      PACKET_HEAD_STRUCT head = ClearedHead();
      head.flags = HEAD_FLAG_ACK_REQUIRED;
      head.dest_entity = side.peer;
      head.msg_id = uint32_t(side.sent + 1);
      head.data_len = uint16_t(data.size());
      if (const int result = side.channel->SendData(data.data(), &head)) return fail("send", result);
      ++side.sent;
    }
    PACKET_HEAD_STRUCT head;
    int result = side.channel->ReceivePacket(&head, canSend ? 0 : 5);
    if (result == SOCKET_ERR_NO_DATA) continue;
    if (result == 0) result = side.channel->RecvData(buffer.data(), kMaxSize, &head);
    if (result != 0) return fail("receive", result);

    if (head.flags & HEAD_FLAG_CONTROL) {
      if (!(head.flags & HEAD_FLAG_ACK_DELIVERED) || head.msg_id != uint32_t(side.acked + 1))
        return fail("acknowledgement of " + std::to_string(head.msg_id), head.flags);
      ++side.acked;
      result = side.system->GetDeliveryStatus(side.peer, int32_t(head.msg_id), 0);
      if (result != 0) return fail("delivery status", result);
      continue;
    }
    const Bytes expected = Pattern(sizes(theirs), PacketSeed(side.peerSeed, side.received));
    if (head.msg_id != uint32_t(side.received + 1) || head.data_len != expected.size() ||
        !std::equal(expected.begin(), expected.end(), buffer.begin()))
      return fail("packet " + std::to_string(head.msg_id), head.data_len);
    ++side.received;
  }
}

TEST(DataSocketConcurrency, TenThousandPacketsEachWayAcknowledged) {
  CManualCommClock clock(1700000000);  // read by both threads, moved by none
  CTCPCommSupply transport;
  // One comm system for both ends, as for the two links of a process: its
  // pool, delivery table and counters are used from both threads. It
  // answers for 1001 and, through its entity list, for 2002.
  CommSystemUnderTest shared(transport, 1001);
  ASSERT_EQ(shared.startup, 0);
  CCommSystem& system = shared.system;
  const int32_t other = 2002;
  system.SetEntityList(&other, 1);
  system.SetDeliveryTracking(true);

  // A logged-in link: both sides scramble.
  CServerSocket listener(&system, &transport, kModeStream);
  SERVER_CFG_STRUCT service;
  service.service = {0, 1024, 3};
  listener.SetService(service);
  ASSERT_EQ(listener.Open(), 0);
  listener.SetAcceptTimeout(1000);
  CLIENT_CFG_STRUCT block;
  std::snprintf(block.addr[0].address, sizeof block.addr[0].address, "127.0.0.1");
  block.addr[0].port = uint16_t(LocalPort(listener.GetHandle()));
  block.addr[0].timeout_ms = 3000;
  block.count = 1;
  block.frame_type = 3;
  block.bind_mode = -1;
  CClientSocket client(&system, &transport, kModeStream);
  client.SetAddressBlock(block);
  client.SetLoginSource(1001);
  client.BeginConnect();
  IDataInterface *clientChannel = nullptr, *serverChannel = nullptr;
  for (int i = 0; i < 500 && client.GetState() != CClientSocket::kAwaitReply; ++i) {
    ASSERT_EQ(client.ContinueConnect(&clientChannel), SOCKET_ERR_NO_DATA);
    transport.Sleep(2);
  }
  ASSERT_EQ(listener.Accept(&serverChannel, nullptr, nullptr, nullptr), 0);
  int connected = SOCKET_ERR_NO_DATA;
  for (int i = 0; i < 500 && connected == SOCKET_ERR_NO_DATA; ++i) {
    connected = client.ContinueConnect(&clientChannel);
    transport.Sleep(2);
  }
  ASSERT_EQ(connected, 0);

  Side clientSide{clientChannel, &system, 2002, 11, 22, 0, 0, 0, {}};
  Side serverSide{serverChannel, &system, 1001, 22, 11, 0, 0, 0, {}};
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  std::thread one(Pump, std::ref(clientSide), deadline);
  std::thread two(Pump, std::ref(serverSide), deadline);
  one.join();
  two.join();

  for (const Side* side : {&clientSide, &serverSide}) {
    EXPECT_EQ(side->failure, "");
    EXPECT_EQ(side->received, kPackets);
    EXPECT_EQ(side->acked, kPackets);
    uint32_t delayed = 1, duplicates = 1, intact = 0, sent = 0;
    side->channel->GetStatistics(&delayed, &duplicates, &intact, &sent);
    EXPECT_EQ(delayed, 0u);
    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(intact, uint32_t(2 * kPackets + 1));  // packets, acknowledgements, the login
  }
  EXPECT_EQ(system.GetCounter(kPacketsSent), uint32_t(4 * kPackets + 2));
  EXPECT_EQ(system.GetCounter(kPacketsReceived), uint32_t(4 * kPackets + 2));
  clientChannel->Release();
  serverChannel->Release();
}

}  // namespace
}  // namespace COMM_IMPL
