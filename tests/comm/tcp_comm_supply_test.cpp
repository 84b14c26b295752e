// The socket transport over loopback only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "comm/tcp_comm_supply.h"
#include "tests/comm/comm_test_env.h"
#include "tests/common/bytes.h"

namespace COMM_IMPL {
namespace {

// A listener on 127.0.0.1 and one connected pair through it.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    transport.SetOptions(0, 0, 1);
    ASSERT_EQ(transport.CreateSocket(&listener, kStreamSocket), 0);
    ASSERT_EQ(transport.Bind(listener, "127.0.0.1", 0), 0);
    ASSERT_EQ(transport.Listen(listener), 0);
    port = LocalPort(listener);
  }
  void TearDown() override {
    for (SocketHandle h : {client, server, listener})
      if (h != kInvalidSocket) transport.CloseSocket(h);
  }
  void ConnectPair() {
    ASSERT_EQ(transport.CreateSocket(&client, kStreamSocket), 0);
    ASSERT_EQ(transport.Connect(client, nullptr, "127.0.0.1", port, 1000), 0);
    char address[kAddressTextSize];
    int peerPort = 0;
    ASSERT_EQ(transport.Accept(listener, &server, address, &peerPort, 1000), 0);
    ASSERT_NE(server, kInvalidSocket);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(peerPort, LocalPort(client));
  }
  // A port on which nobody listens.
  int FreePort() {
    SocketHandle h;
    transport.CreateSocket(&h, kStreamSocket);
    transport.Bind(h, "127.0.0.1", 0);
    const int free = LocalPort(h);
    transport.CloseSocket(h);
    return free;
  }

  CTCPCommSupply transport;
  SocketHandle listener = kInvalidSocket, client = kInvalidSocket, server = kInvalidSocket;
  int port = 0;
};

TEST_F(Loopback, RecvAllWhenThePeerSends40AndStops) {
  ConnectPair();
  const Bytes forty(40, 0x5A);
  int length = 40;
  ASSERT_EQ(transport.SendAll(client, forty.data(), &length, 1000), 0);
  Bytes buffer(100);
  length = 100;
  EXPECT_EQ(transport.RecvAll(server, buffer.data(), &length, 150), 0);
  EXPECT_EQ(length, 40);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 40), forty);
}

// A wait on several handles ends for the one that is readable, for a
// signalled wake handle (whose signal it takes), or for a peer that closed.
TEST_F(Loopback, WaitReadAnyEndsForDataAWakeOrAClose) {
  ConnectPair();
  SocketHandle wake = kInvalidSocket;
  ASSERT_EQ(transport.CreateWakeHandle(&wake), 0);
  const SocketHandle both[] = {server, kInvalidSocket, listener};
  EXPECT_EQ(transport.WaitReadAny(both, 3, wake, 0), 0);
  // Signalled before the wait: the wait ends at once and takes the signal.
  transport.SignalWakeHandle(wake);
  transport.SignalWakeHandle(wake);
  EXPECT_EQ(transport.WaitReadAny(both, 3, wake, 600000), 1);
  EXPECT_EQ(transport.WaitReadAny(both, 3, wake, 0), 0);
  // Bytes on one of the handles; they stay to be read.
  int length = 3;
  ASSERT_EQ(transport.SendAll(client, "abc", &length, 1000), 0);
  EXPECT_EQ(transport.WaitReadAny(both, 3, wake, 600000), 1);
  bool readable[3] = {false, true, true};
  EXPECT_EQ(transport.WaitReadAny(both, 3, kInvalidSocket, 600000, readable), 1);
  EXPECT_TRUE(readable[0]);
  EXPECT_FALSE(readable[1]);  // no handle
  EXPECT_FALSE(readable[2]);
  char got[3];
  length = 3;
  ASSERT_EQ(transport.RecvAll(server, got, &length, 1000), 0);
  EXPECT_EQ(transport.WaitReadAny(both, 3, wake, 0), 0);
  // A connection waiting on the listener.
  SocketHandle second = kInvalidSocket;
  ASSERT_EQ(transport.CreateSocket(&second, kStreamSocket), 0);
  ASSERT_EQ(transport.Connect(second, nullptr, "127.0.0.1", port, 1000), 0);
  EXPECT_EQ(transport.WaitReadAny(both, 3, wake, 600000, readable), 1);
  EXPECT_FALSE(readable[0]);
  EXPECT_TRUE(readable[2]);
  transport.CloseSocket(second);
  // The peer closed.
  transport.CloseSocket(client);
  client = kInvalidSocket;
  const SocketHandle one[] = {server};
  EXPECT_EQ(transport.WaitReadAny(one, 1, wake, 600000), 1);
  transport.CloseWakeHandle(wake);
}

// The look for bytes without a wait tells, from the same poll, what a
// SelectWrite would find.
TEST_F(Loopback, ALookForBytesAlsoTellsWhetherASendWouldFindRoom) {
  ConnectPair();
  bool writable = false;
  EXPECT_EQ(transport.SelectReadNow(server, &writable), 0);
  EXPECT_TRUE(writable);
  int length = 3;
  ASSERT_EQ(transport.SendAll(client, "abc", &length, 1000), 0);
  ASSERT_EQ(transport.SelectRead(server, 1000), 1);
  writable = false;
  EXPECT_EQ(transport.SelectReadNow(server, &writable), 1);
  EXPECT_TRUE(writable);
  // The server's sends fill both buffers while the client reads nothing.
  const Bytes block(65536, 0x11);
  while (send(server, block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  ASSERT_EQ(transport.SelectWrite(server, 0), 0);
  EXPECT_EQ(transport.SelectReadNow(server, &writable), 1);
  EXPECT_FALSE(writable);
  writable = true;
  EXPECT_EQ(transport.SelectReadNow(kInvalidSocket, &writable), -1);
  EXPECT_FALSE(writable);
}

// Another thread's signal ends a wait that is blocked.
TEST(TcpCommSupplyConcurrency, ASignalEndsABlockedWait) {
  CTCPCommSupply transport;
  SocketHandle wake = kInvalidSocket;
  ASSERT_EQ(transport.CreateWakeHandle(&wake), 0);
  std::atomic<int> result{-2};
  std::thread waiter([&] { result = transport.WaitReadAny(nullptr, 0, wake, 600000); });
  transport.SignalWakeHandle(wake);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  transport.CloseWakeHandle(wake);
}

TEST_F(Loopback, RecvAllWhenThePeerCloses) {
  ConnectPair();
  const Bytes forty(40, 0x5A);
  int length = 40;
  ASSERT_EQ(transport.SendAll(client, forty.data(), &length, 1000), 0);
  transport.CloseSocket(client);
  client = kInvalidSocket;
  Bytes buffer(100);
  length = 100;
  EXPECT_EQ(transport.RecvAll(server, buffer.data(), &length, 1000), SOCKET_ERR_PERFECT_CLOSED);
  EXPECT_EQ(length, 40);
}

TEST_F(Loopback, SendAllIntoAFullLine) {
  transport.SetOptions(4096, 4096, 1);
  ConnectPair();
  // Fill what the two buffers take while the peer reads nothing, until a
  // wait of 50 ms no longer finds room.
  const Bytes block(4096, 1);
  int written = 0;
  do {
    while (transport.Send(client, block.data(), int(block.size())) > 0) ++written;
    ASSERT_EQ(transport.GetLastError(), WSAEWOULDBLOCK);
  } while (transport.SelectWrite(client, 50) == 1);
  ASSERT_GT(written, 0);
  int length = int(block.size());
  EXPECT_EQ(transport.SendAll(client, block.data(), &length, 100), 0);
  EXPECT_EQ(length, 0);  // the first wait ran out: the caller compares
}

// A send that waits for a line that takes nothing ends once the stop handle
// is readable, as the shutdown makes it, not at its time-out.
TEST(TcpCommSupplyConcurrency, TheStopHandleEndsASendIntoAFullLine) {
  CTCPCommSupply transport;
  transport.SetOptions(4096, 4096, 1);
  SocketHandle listener = kInvalidSocket, client = kInvalidSocket, server = kInvalidSocket, stop = kInvalidSocket;
  ASSERT_EQ(transport.CreateSocket(&listener, kStreamSocket), 0);
  ASSERT_EQ(transport.Bind(listener, "127.0.0.1", 0), 0);
  ASSERT_EQ(transport.Listen(listener), 0);
  ASSERT_EQ(transport.CreateSocket(&client, kStreamSocket), 0);
  ASSERT_EQ(transport.Connect(client, nullptr, "127.0.0.1", LocalPort(listener), 1000), 0);
  ASSERT_EQ(transport.Accept(listener, &server, nullptr, nullptr, 1000), 0);
  ASSERT_EQ(transport.CreateWakeHandle(&stop), 0);
  transport.SetStopHandle(stop);
  const Bytes block(1 << 20, 1);  // far more than the two buffers take
  std::atomic<int> result{-1};
  std::atomic<int> written{0};
  std::thread sender([&] {
    int length = int(block.size());
    result = transport.SendAll(client, block.data(), &length, 600000);
    written = length;
  });
  transport.SignalWakeHandle(stop);
  sender.join();
  EXPECT_EQ(result.load(), SOCKET_ERR_SHUTDOWN_BY_USER);
  EXPECT_LT(written.load(), int(block.size()));
  for (SocketHandle h : {client, server, listener}) transport.CloseSocket(h);
  transport.CloseWakeHandle(stop);
}

// Reads and writes try the socket before they wait; on blocking sockets
// that try must not block, or the time-outs would be lost.
TEST_F(Loopback, BlockingSocketsKeepTheirTimeOuts) {
  transport.SetOptions(4096, 4096, 0);
  ConnectPair();
  for (SocketHandle h : {client, server}) ASSERT_EQ(fcntl(h, F_SETFL, fcntl(h, F_GETFL) & ~O_NONBLOCK), 0);

  Bytes buffer(100);
  int length = 10;
  EXPECT_EQ(transport.RecvAll(server, buffer.data(), &length, 100), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(transport.RecvAtLeast(server, buffer.data(), 100, &length, 100), 0);
  EXPECT_EQ(length, 0);

  // What is there is taken beyond what was asked.
  const Bytes forty(40, 0x5A);
  length = 40;
  ASSERT_EQ(transport.SendAll(client, forty.data(), &length, 1000), 0);
  ASSERT_EQ(transport.SelectRead(server, 1000), 1);
  length = 10;
  EXPECT_EQ(transport.RecvAtLeast(server, buffer.data(), 100, &length, 1000), 0);
  EXPECT_EQ(length, 40);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 40), forty);

  // A full line: the first wait runs out, nothing written. A send that does
  // not wait may still find room that poll does not call writable (less
  // than a third of the buffer, which the receiver's delayed acknowledgement
  // frees after the sends stop): the line is full once such a send, tried
  // after a wait, takes nothing.
  const Bytes block(4096, 1);
  const auto fill = [&] {
    ssize_t taken = 0, n;
    while ((n = ::send(client, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0) taken += n;
    return taken;
  };
  do {
    fill();
  } while (transport.SelectWrite(client, 300) == 1 || fill() > 0);
  length = int(block.size());
  EXPECT_EQ(transport.SendAll(client, block.data(), &length, 100), 0);
  EXPECT_EQ(length, 0);
}

TEST_F(Loopback, ConnectRefused) {
  const int nobody = FreePort();
  // Waited for.
  ASSERT_EQ(transport.CreateSocket(&client, kStreamSocket), 0);
  const int waited = transport.Connect(client, nullptr, "127.0.0.1", nobody, 1000);
  EXPECT_TRUE(waited == -1 || waited == WSAECONNREFUSED) << waited;
  EXPECT_EQ(transport.GetLastError(), WSAECONNREFUSED);
  transport.CloseSocket(client);

  // Left pending, then polled.
  ASSERT_EQ(transport.CreateSocket(&client, kStreamSocket), 0);
  const int pending = transport.Connect(client, nullptr, "127.0.0.1", nobody, 0);
  if (pending == 0) {
    EXPECT_EQ(transport.WaitConnect(client, 1000), -1);
  } else {
    EXPECT_EQ(pending, WSAECONNREFUSED);
  }
  EXPECT_EQ(transport.GetLastError(), WSAECONNREFUSED);

  EXPECT_EQ(transport.Connect(client, nullptr, "not an address", nobody, 0), WSAEINVAL);
}

TEST_F(Loopback, PendingConnectCompletes) {
  ASSERT_EQ(transport.CreateSocket(&client, kStreamSocket), 0);
  ASSERT_EQ(transport.Connect(client, nullptr, "127.0.0.1", port, 0), 0);
  EXPECT_EQ(transport.WaitConnect(client, 1000), 1);
  char address[kAddressTextSize];
  int peerPort = 0;
  EXPECT_EQ(transport.GetPeerName(client, nullptr, address, &peerPort), 0);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(peerPort, port);
}

TEST_F(Loopback, AcceptWithNobodyWaitingAndTimeOuts) {
  SocketHandle accepted = 99;
  EXPECT_EQ(transport.Accept(listener, &accepted, nullptr, nullptr, 100), 0);
  EXPECT_EQ(accepted, kInvalidSocket);
  ConnectPair();
  EXPECT_EQ(transport.SelectRead(server, 100), 0);
  EXPECT_EQ(transport.SelectWrite(server, 100), 1);
  Bytes buffer(10);
  int length = 10;
  EXPECT_EQ(transport.RecvAll(server, buffer.data(), &length, 100), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(transport.SelectRead(1 << 20, 0), -1);
  EXPECT_EQ(transport.GetLastError(), WSAENOTSOCK);
}

TEST_F(Loopback, AcceptedSocketsKeepTheListenersBlockingMode) {
  ConnectPair();
  // Non-blocking like the listener: an empty read would block at once.
  uint8_t byte;
  EXPECT_LT(transport.Recv(server, &byte, 1), 0);
  EXPECT_EQ(transport.GetLastError(), WSAEWOULDBLOCK);
  // And both ends send small frames at once.
  for (SocketHandle h : {client, server}) {
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(h, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
  }
}

TEST_F(Loopback, DescriptorsAbove1023AndDescriptorZero) {
  ConnectPair();
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 1600 && limit.rlim_max >= 1600) {
    limit.rlim_cur = 1600;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const SocketHandle high = dup2(server, 1500);
  if (high != 1500) GTEST_SKIP() << "no descriptor 1500 here";
  const Bytes data = {1, 2, 3};
  int length = 3;
  ASSERT_EQ(transport.SendAll(client, data.data(), &length, 1000), 0);
  Bytes got(3);
  length = 3;
  EXPECT_EQ(transport.RecvAll(high, got.data(), &length, 1000), 0);
  EXPECT_EQ(got, data);
  transport.CloseSocket(high);

  // With standard input closed, a new socket gets descriptor 0 and works.
  const int savedInput = dup(0);
  close(0);
  SocketHandle zero = kInvalidSocket;
  ASSERT_EQ(transport.CreateSocket(&zero, kStreamSocket), 0);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(transport.Connect(zero, nullptr, "127.0.0.1", port, 1000), 0);
  SocketHandle peer = kInvalidSocket;
  ASSERT_EQ(transport.Accept(listener, &peer, nullptr, nullptr, 1000), 0);
  length = 3;
  EXPECT_EQ(transport.SendAll(peer, data.data(), &length, 1000), 0);
  length = 3;
  EXPECT_EQ(transport.RecvAll(zero, got.data(), &length, 1000), 0);
  EXPECT_EQ(got, data);
  EXPECT_EQ(transport.CloseSocket(zero), 0);
  transport.CloseSocket(peer);
  dup2(savedInput, 0);
  close(savedInput);
}

TEST(TcpCommSupplyDatagrams, SendToAndRecvFromOverLoopback) {
  CTCPCommSupply transport;
  SocketHandle a, b;
  ASSERT_EQ(transport.CreateSocket(&a, kDatagramSocket), 0);
  ASSERT_EQ(transport.CreateSocket(&b, kDatagramSocket), 0);
  ASSERT_EQ(transport.Bind(b, "127.0.0.1", 0), 0);
  ASSERT_EQ(transport.Bind(a, "127.0.0.1", 0), 0);
  const int portB = LocalPort(b);

  char address[kAddressTextSize];
  int from = 0;
  uint8_t buffer[64];
  int length = sizeof buffer;
  EXPECT_EQ(transport.RecvFrom(b, buffer, &length, 50, address, &from), 0);
  EXPECT_EQ(length, 0);  // nothing came

  const Bytes datagram(20, 9);
  length = 20;
  ASSERT_EQ(transport.SendTo(a, datagram.data(), &length, 100, "127.0.0.1", portB), 0);
  EXPECT_EQ(length, 20);
  length = sizeof buffer;
  ASSERT_EQ(transport.RecvFrom(b, buffer, &length, 1000, address, &from), 0);
  EXPECT_EQ(Bytes(buffer, buffer + length), datagram);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(from, LocalPort(a));

  // A datagram larger than the buffer is reported, not passed off as whole.
  length = 20;
  ASSERT_EQ(transport.SendTo(a, datagram.data(), &length, 100, "127.0.0.1", portB), 0);
  length = 8;
  EXPECT_EQ(transport.RecvFrom(b, buffer, &length, 1000, address, &from), WSAEMSGSIZE);
  EXPECT_EQ(length, 8);
  transport.CloseSocket(a);
  transport.CloseSocket(b);
}

TEST(TcpCommSupplyPing, LoopbackAnswers) {
  // Raw ICMP needs the right to open it, the echo socket the right group.
  int probe = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (probe < 0) probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (probe < 0) GTEST_SKIP() << "no ICMP socket may be opened here";
  close(probe);
  CTCPCommSupply transport;
  EXPECT_EQ(transport.Ping("127.0.0.1", 1000, nullptr), 0);
  EXPECT_EQ(transport.Ping("127.0.0.1", 1000, "127.0.0.1"), 0);
  EXPECT_EQ(transport.Ping("no address", 100, nullptr), SOCKET_ERR_NO_DATA);
}

}  // namespace
}  // namespace COMM_IMPL
