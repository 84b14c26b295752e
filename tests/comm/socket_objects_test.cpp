// Client, server and datagram sockets: connecting, accepting, the login
// and the access list; over loopback and over a scripted transport.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "comm/client_socket.h"
#include "comm/comm_result.h"
#include "comm/data_socket.h"
#include "comm/login_handshake.h"
#include "comm/packet_socket.h"
#include "comm/packet_stream_reader.h"
#include "comm/server_socket.h"
#include "comm/socket_errors.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"

namespace COMM_IMPL {
namespace {

// The tests drive a listening server socket, a connecting client socket and a datagram socket
// through whole exchanges, first over real loopback TCP, then over a transport whose reads,
// connects and accepts are scripted. Connecting is stepwise: BeginConnect arms it and repeated
// ContinueConnect calls open, connect, log in and finally hand out a channel, while the server
// does its half inside one Accept call. Most tests run both halves on one thread, so the client
// has to have sent its login before Accept is called. Time limits are judged against a manual
// clock, which lets the tests stand exactly on a limit and then step past it.
constexpr int32_t kClientEntity = 1001;
constexpr int32_t kSocketServerEntity = 2002;
// The shift binds tighter than the bar, so this is 16777216 + 1001 = 16778217: the link number in
// the top byte, the entity below it. Adding 1 << 24 gives the same entity on link 2.
constexpr int32_t kLoginSource = 1 << 24 | kClientEntity;  // link 1 of entity 1001
constexpr int kTimeoutMs = 1000;

// The cast is unchecked, so it may be given channels from Accept or ContinueConnect but not a
// CPacketSocket, which is an IDataInterface too.
CDataSocket* AsChannel(IDataInterface* channel) { return static_cast<CDataSocket*>(channel); }

// Releases what a test was handed.
struct Owned {
  ~Owned() {
    // Channels go before the sockets that made them.
    for (IDataInterface* c : channels) c->Release();
    for (ICommInterface* o : objects) o->Release();
  }
  template <typename T>
  T* Keep(T* object) {
    // The choice is made at compile time because the branch not taken would not compile: a
    // CServerSocket pointer does not convert to IDataInterface*. A null pointer must not be kept,
    // since the destructor calls Release through each entry.
    if constexpr (std::is_base_of_v<IDataInterface, T>) channels.push_back(object);
    else objects.push_back(object);
    return object;
  }
  std::vector<IDataInterface*> channels;
  std::vector<ICommInterface*> objects;
};

// Builds the client's list of addresses, tried in the order given, with one time-out shared by
// them all. The tests rely on multiples of that time-out: five times it for a connect and three
// times it for the login reply.
CLIENT_CFG_STRUCT AddressBlock(int frameType, std::vector<std::pair<const char*, int>> addresses,
                               int timeoutMs = kTimeoutMs) {
  CLIENT_CFG_STRUCT block;
  for (const auto& [address, port] : addresses) {
    // count serves as the next free index and ends as the number of entries, so it has to start at
    // zero.
    CLIENT_ADDR_STRUCT& entry = block.addr[block.count++];
    std::strcpy(entry.address, address);
    entry.port = uint16_t(port);
    entry.timeout_ms = timeoutMs;
  }
  block.max_frame_len = 1024;
  block.frame_type = uint16_t(frameType);
  block.bind_mode = -1;  // no local address
  return block;
}

// Frame type 3 makes Accept wait for a login; with type 0 a peer is accepted without one. The 1024
// is the longest frame, which the server repeats to the client in its login reply.
SERVER_CFG_STRUCT Service(int frameType, const char* accessFile = "") {
  SERVER_CFG_STRUCT service;
  service.service = {0, 1024, uint16_t(frameType)};
  std::strcpy(service.access_file, accessFile);
  return service;
}

// A server comm system (2002, MAX_DELAY 5 s) and a client one (1001) over
// loopback; the clock stands still unless a test moves it.
class SocketObjectsLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.startup, 0);
    ASSERT_EQ(client.startup, 0);
  }
  // Opens a listener and records its port, so clients made afterwards go to the server opened
  // last. Earlier listeners stay open until the test ends.
  CServerSocket* OpenServer(int frameType, const std::string& access = "") {
    // The file has to be in place before Open. Without a list the service gets an empty file name,
    // so an access.cfg left by an earlier call is not used.
    if (!access.empty()) server.folder.Write("access.cfg", access);
    auto* socket = owned.Keep(new CServerSocket(&server.system, &transport, kModeStream));
    socket->SetService(Service(frameType, access.empty() ? "" : "access.cfg"));
    EXPECT_EQ(socket->Open(), 0);
    EXPECT_EQ(socket->GetState(), CServerSocket::kReady);
    socket->SetAcceptTimeout(1000);
    // The service asks for port 0, so the system picks a free one and the real number has to be
    // read back from the open socket.
    port = LocalPort(socket->GetHandle());
    return socket;
  }
  // Returns a client that is armed but has not connected yet; the connect starts with the first
  // ContinueConnect.
  CClientSocket* MakeClient(int frameType, int32_t loginSource = kLoginSource) {
    auto* socket = owned.Keep(new CClientSocket(&client.system, &transport, kModeStream));
    socket->SetAddressBlock(AddressBlock(frameType, {{"127.0.0.1", port}}));
    socket->SetLoginSource(loginSource);
    socket->BeginConnect();
    return socket;
  }
  // Polls the client until it settles or reaches state: its last answer.
  int Drive(CClientSocket* socket, IDataInterface** channel, int state = -1) {
    for (int i = 0; i < 500; ++i) {
      const int result = socket->ContinueConnect(channel);
      if (result != SOCKET_ERR_NO_DATA || socket->GetState() == state) return result;
      transport.Sleep(2);
    }
    return SOCKET_ERR_NO_DATA;
  }
  // A client with a login of its own, connected through server.
  IDataInterface* LogIn(CServerSocket* listener, int32_t loginSource, IDataInterface** serverSide) {
    CClientSocket* socket = MakeClient(3, loginSource);
    IDataInterface* channel = nullptr;
    EXPECT_EQ(Drive(socket, &channel, CClientSocket::kAwaitReply), SOCKET_ERR_NO_DATA);
    char host[kPeerNameSize], address[kAddressTextSize];
    int peerPort = 0;
    EXPECT_EQ(listener->Accept(serverSide, host, address, &peerPort), 0);
    owned.Keep(*serverSide);
    EXPECT_EQ(Drive(socket, &channel), 0);
    return owned.Keep(channel);
  }
  // A plain socket connected to the server from the given local address.
  SocketHandle RawClient(const char* from) {
    SocketHandle handle = kInvalidSocket;
    EXPECT_EQ(transport.CreateSocket(&handle, kStreamSocket), 0);
    EXPECT_EQ(transport.Bind(handle, from, 0), 0);
    EXPECT_EQ(transport.Connect(handle, nullptr, "127.0.0.1", port, 1000), 0);
    raw.push_back(handle);
    return handle;
  }
  // Runs before the members are destroyed, so the transport is still there to close the handles.
  void TearDown() override {
    for (SocketHandle h : raw) transport.CloseSocket(h);
  }

  CManualCommClock clock{kStart};
  CTCPCommSupply transport;
  CommSystemUnderTest server{transport, kSocketServerEntity, "MAX_DELAY = 5000\n"};
  CommSystemUnderTest client{transport, kClientEntity};
  Owned owned;
  std::vector<SocketHandle> raw;
  int port = 0;
};

TEST_F(SocketObjectsLoopback, LoginThenBothSidesScrambleWithTheClientsEntity) {
  CServerSocket* listener = OpenServer(3);
  CClientSocket* socket = MakeClient(3);
  IDataInterface* channel = nullptr;
  ASSERT_EQ(Drive(socket, &channel, CClientSocket::kAwaitReply), SOCKET_ERR_NO_DATA);

  IDataInterface* accepted = nullptr;
  char host[kPeerNameSize], address[kAddressTextSize];
  int peerPort = 0;
  ASSERT_EQ(listener->Accept(&accepted, host, address, &peerPort), 0);
  owned.Keep(accepted);
  EXPECT_STREQ(host, "127.0.0.1");  // no host file lists it
  EXPECT_STREQ(address, "127.0.0.1");
  ASSERT_EQ(Drive(socket, &channel), 0);
  owned.Keep(channel);
  EXPECT_EQ(socket->GetState(), CClientSocket::kIdle);

  CDataSocket* serverSide = AsChannel(accepted);
  CDataSocket* clientSide = AsChannel(channel);
  // The server was never told 1001; it learned the key from the login request, and the client uses
  // the same one.
  EXPECT_EQ(serverSide->GetKey(), kClientEntity);
  EXPECT_EQ(clientSide->GetKey(), kClientEntity);
  EXPECT_EQ(serverSide->GetFrameType(), 3);
  // Both figures come from the client's login, which carried 1000 ms: the server receives with
  // that and sends with five times it, 5000 ms.
  EXPECT_EQ(serverSide->GetReceiveTimeout(), kTimeoutMs);
  EXPECT_EQ(serverSide->GetSendTimeout(), 5 * kTimeoutMs);
  const CONN_INFO_STRUCT* info = server.system.GetConnectionInfo(serverSide->GetPoolIndex());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->peer_name, "127.0.0.1");
  // The connection keeps the whole login source, link byte included, which is what lets two links
  // of one entity be told apart.
  EXPECT_EQ(info->peer_entity, kLoginSource);

  // On the wire the client's frame bodies are scrambled with 1001.
  const Bytes data = Pattern(100, 1);
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.data_len = 100;
  ASSERT_EQ(clientSide->SendData(data.data(), &head), 0);
  // Sized for exactly one packet in a single fragment: mark, fragment head, packet head and the
  // 100 bytes. RecvAll below waits for the full length, so a larger buffer would not be filled.
  Bytes wire(kStreamMarkSize + kFragmentHeadSize + kPacketHeadSize + 100);
  int length = int(wire.size());
  // Reads from the handle directly and not through the channel, so the bytes are seen as they
  // travelled, still scrambled.
  ASSERT_EQ(transport.RecvAll(serverSide->GetHandle(), wire.data(), &length, 1000), 0);
  // The stream mark is left plain and scrambling starts behind it. The low byte of 1001 (0x3E9) is
  // 0xE9, so the first byte of the fragment head arrives XORed with 0xE9.
  EXPECT_EQ(wire[kStreamMarkSize], kFragmentFirst ^ (kClientEntity & 0xFF));
  CPacketStreamReader reader(wire.data(), length, kClientEntity);
  Bytes got(100);
  ASSERT_EQ(reader.Next(got.data(), 100, &length), 0);
  EXPECT_EQ(got, data);

  // And the server's are read back by the client.
  head = ClearedHead();
  head.data_len = 100;
  ASSERT_EQ(serverSide->SendData(data.data(), &head), 0);
  PACKET_HEAD_STRUCT received;
  ASSERT_EQ(ReceiveWhole(clientSide, &got, &received), 0);
  EXPECT_EQ(got, data);
}

// The login is stamped when the client sends it, then the clock moves before Accept reads it. At
// an age of 5 s it equals MAX_DELAY and still passes; at 6 s it is refused as if no login had
// come.
TEST_F(SocketObjectsLoopback, ALoginOlderThanMaxDelayIsRefused) {
  CServerSocket* listener = OpenServer(3);
  for (const auto& [age, result] : {std::pair<int, int>{5, 0}, std::pair<int, int>{6, SOCKET_ERR_NO_DATA}}) {
    SCOPED_TRACE(age);
    // The previous pass moved the clock, and each login has to be sent at the same starting time.
    clock.Set(kStart);
    CClientSocket* socket = MakeClient(3);
    IDataInterface* channel = nullptr;
    ASSERT_EQ(Drive(socket, &channel, CClientSocket::kAwaitReply), SOCKET_ERR_NO_DATA);
    clock.Advance(age);
    IDataInterface* accepted = nullptr;
    char host[kPeerNameSize], address[kAddressTextSize];
    int peerPort = 0;
    EXPECT_EQ(listener->Accept(&accepted, host, address, &peerPort), result);
    int used = -1;
    // A refused login must leave no connection slot taken; an accepted one takes exactly one. The
    // release at the end of the pass returns it, so the next pass counts from zero again.
    server.system.GetConnectionStats(nullptr, &used, nullptr);
    EXPECT_EQ(used, result == 0 ? 1 : 0);
    if (accepted != nullptr) accepted->Release();
  }
}

// Frame type 0 has no login, so the outcome rests on the peer's address alone. A COUNT of 0 admits
// a host that is not listed even though a host line follows it, and so does having no file.
TEST_F(SocketObjectsLoopback, TheAccessList) {
  const struct {
    const char* name;
    std::string file;
    const char* from;
    int result;
  } cases[] = {
      {"one host, another comes", "[ENABLE]\nCOUNT = 1\n127.0.0.2 = on\n", "127.0.0.1", SOCKET_ERR_NA_CLIENT},
      {"one host, it comes", "[ENABLE]\nCOUNT = 1\n127.0.0.2 = on\n", "127.0.0.2", SOCKET_SUCCESS},
      {"COUNT 0", "[ENABLE]\nCOUNT = 0\n127.0.0.2 = on\n", "127.0.0.1", SOCKET_SUCCESS},
      {"no file", "", "127.0.0.1", SOCKET_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CServerSocket* listener = OpenServer(0, c.file);
    const SocketHandle peer = RawClient(c.from);
    IDataInterface* accepted = nullptr;
    char host[kPeerNameSize], address[kAddressTextSize];
    int peerPort = 0;
    EXPECT_EQ(listener->Accept(&accepted, host, address, &peerPort), c.result);
    // The address is filled in for a refused peer as well, so a caller can tell who was turned
    // away.
    EXPECT_STREQ(address, c.from);
    if (accepted != nullptr) owned.Keep(accepted);
    if (c.result == SOCKET_ERR_NA_CLIENT) {
      uint8_t byte;
      int length = 1;
      // The refusal is visible to the peer as an orderly close, with no byte sent first.
      EXPECT_EQ(transport.RecvAll(peer, &byte, &length, 1000), SOCKET_ERR_PERFECT_CLOSED);  // closed on it
    }
  }
}

// The server tells links apart by host and login source together. A new login with the same pair
// shuts down the older channel, which learns of it at its next call; the older channel object
// itself stays valid until released.
TEST_F(SocketObjectsLoopback, ASecondLoginFromTheSameHostAndSourceSupersedesTheFirst) {
  CServerSocket* listener = OpenServer(3);
  IDataInterface *first = nullptr, *second = nullptr, *other = nullptr;
  LogIn(listener, kLoginSource, &first);
  ASSERT_NE(first, nullptr);
  // No data means alive but idle, the state to compare with after the second login.
  EXPECT_EQ(first->WaitReadable(0), SOCKET_ERR_NO_DATA);
  LogIn(listener, kLoginSource, &second);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->WaitReadable(0), SOCKET_ERR_SHUTDOWN_BY_USER);
  PACKET_HEAD_STRUCT head;
  // Receiving has to report the same as waiting, so a caller that skips the wait also finds out.
  EXPECT_EQ(first->ReceivePacket(&head, 0), SOCKET_ERR_SHUTDOWN_BY_USER);
  // Another login source is another link: nothing is superseded.
  LogIn(listener, kLoginSource + (1 << 24), &other);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(second->WaitReadable(0), SOCKET_ERR_NO_DATA);
}

// A datagram socket needs Open and then Bind before it can receive; no connect or login is
// involved. It reports the sender's address and port with each datagram, which is how an answer
// could be directed.
TEST_F(SocketObjectsLoopback, ADatagramEndpoint) {
  CPacketSocket* one = owned.Keep(new CPacketSocket(&client.system, &transport));
  CPacketSocket* two = owned.Keep(new CPacketSocket(&client.system, &transport));
  // Using it before Open is reported as a programming error and not as an idle line.
  EXPECT_EQ(one->WaitReadable(0), SOCKET_ERR_PROG_FATAL);  // no socket yet
  for (CPacketSocket* s : {one, two}) {
    ASSERT_EQ(s->Open(), 0);
    ASSERT_EQ(s->Bind("127.0.0.1", 0), 0);
  }
  EXPECT_EQ(two->WaitReadable(0), SOCKET_ERR_NO_DATA);
  const Bytes data = Pattern(300, 2);
  // Both sockets were bound to port 0, so the target port has to be asked for.
  ASSERT_EQ(one->SendTo(data.data(), 300, "127.0.0.1", LocalPort(two->GetHandle())), 0);
  Bytes got(1024);
  // The length goes in as the room in the buffer and comes out as the size of the datagram, here
  // 300. That is why it is set to 1024 again before the second receive.
  int length = 1024;
  char from[kAddressTextSize];
  int fromPort = 0;
  ASSERT_EQ(two->RecvFrom(got.data(), &length, from, sizeof from, &fromPort, 1000), 0);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + length), data);
  EXPECT_STREQ(from, "127.0.0.1");
  EXPECT_EQ(fromPort, LocalPort(one->GetHandle()));
  length = 1024;
  // One datagram was sent and the first call took it whole, so a wait of 0 finds nothing left.
  EXPECT_EQ(two->RecvFrom(got.data(), &length, from, sizeof from, &fromPort, 0), SOCKET_ERR_NO_DATA);
}

// The login wait must be one limit over the whole wait, not one restarted by each packet. The
// silent peer connects first and is therefore accepted first; the real client queues behind it and
// has to survive the delay.
TEST(SocketObjectsLoginWait, APeerSendingKeepAlivesCannotHoldTheLoginWait) {
  // MAX_DELAY 10 s; the keep-alive peer moves the clock a second with each
  // keep-alive it sends, so the server's 6 s wait runs out after about six.
  CManualCommClock clock{kStart};
  CTCPCommSupply transport;
  CommSystemUnderTest server{transport, kSocketServerEntity};
  CommSystemUnderTest client{transport, kClientEntity};
  ASSERT_EQ(server.startup, 0);
  ASSERT_EQ(client.startup, 0);
  Owned owned;
  auto* listener = owned.Keep(new CServerSocket(&server.system, &transport, kModeStream));
  listener->SetService(Service(3));
  ASSERT_EQ(listener->Open(), 0);
  listener->SetAcceptTimeout(1000);
  const int port = LocalPort(listener->GetHandle());

  SocketHandle holder = kInvalidSocket;
  ASSERT_EQ(transport.CreateSocket(&holder, kStreamSocket), 0);
  ASSERT_EQ(transport.Connect(holder, nullptr, "127.0.0.1", port, 1000), 0);
  // A real client behind it, its login sent; it waits 3 x 5000 ms.
  auto* socket = owned.Keep(new CClientSocket(&client.system, &transport, kModeStream));
  // With 5000 ms the client waits 15 s for its reply. At the 1000 ms used elsewhere it would give
  // up after 3 s, before the server is done with the peer in front.
  socket->SetAddressBlock(AddressBlock(3, {{"127.0.0.1", port}}, 5000));
  socket->SetLoginSource(kLoginSource);
  socket->BeginConnect();
  IDataInterface* channel = nullptr;
  // The login is sent before the other thread starts, while the clock still stands at kStart.
  for (int i = 0; i < 500 && socket->GetState() != CClientSocket::kAwaitReply; ++i) {
    ASSERT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
    transport.Sleep(2);
  }
  ASSERT_EQ(socket->GetState(), CClientSocket::kAwaitReply);

  constexpr int kMostKeepAlives = 300;  // about 3 s
  std::atomic<bool> stop{false};
  std::atomic<int> keepAlives{0};
  // Runs beside Accept because that call blocks this thread. The clock is moved before each send,
  // so time passes for the server even while data keeps arriving.
  std::thread peer([&] {
    PACKET_HEAD_STRUCT raw = ClearedHead();
    raw.flags = HEAD_FLAG_RAW;
    // A keep-alive is sent as a raw packet holding just the fixed text, so it is valid traffic on
    // the stream but not a login.
    const Bytes keepAlive = Frames(raw, Bytes(kKeepAliveText, kKeepAliveText + kKeepAliveSize));
    while (!stop.load() && keepAlives.load() < kMostKeepAlives) {
      clock.Advance(1);
      int length = int(keepAlive.size());
      // Sending fails once the server has closed the connection, which ends the loop as well.
      if (transport.SendAll(holder, keepAlive.data(), &length, 1000) != 0) break;
      keepAlives.fetch_add(1);
      transport.Sleep(10);
    }
  });
  IDataInterface* accepted = nullptr;
  const int held = listener->Accept(&accepted, nullptr, nullptr, nullptr);
  // Read before the thread is told to stop, so that it counts what was sent up to the end of the
  // wait. Reaching the cap of 300 would mean the wait was held for as long as the peer kept
  // sending.
  const int sentMeanwhile = keepAlives.load();
  stop.store(true);
  // The thread uses locals of this test by reference and must be joined before any ASSERT can
  // return; destroying a joinable std::thread ends the program.
  peer.join();
  EXPECT_EQ(held, SOCKET_ERR_NO_DATA);
  EXPECT_EQ(accepted, nullptr);
  EXPECT_LT(sentMeanwhile, kMostKeepAlives);  // the wait ended while the peer went on
  uint8_t byte = 0;
  int length = 1;
  // Any failure will do: closing a TCP socket that still has unread keep-alives can reach the peer
  // as a reset instead of an orderly close.
  EXPECT_NE(transport.RecvAll(holder, &byte, &length, 1000), 0);  // closed on it
  transport.CloseSocket(holder);

  // The client behind it is served and gets its reply.
  ASSERT_EQ(listener->Accept(&accepted, nullptr, nullptr, nullptr), 0);
  owned.Keep(accepted);
  int result = SOCKET_ERR_NO_DATA;
  for (int i = 0; i < 500 && result == SOCKET_ERR_NO_DATA; ++i) {
    result = socket->ContinueConnect(&channel);
    transport.Sleep(2);
  }
  ASSERT_EQ(result, 0);
  owned.Keep(channel);
  EXPECT_EQ(static_cast<CDataSocket*>(accepted)->GetKey(), kClientEntity);
}

// ---- over the scripted transport -------------------------------------------

// A login request as a client sends it, at the given time.
Bytes LoginFrames(int32_t sentAt, int length = kLoginRequestSize, int32_t timeoutMs = 3000,
                  uint8_t type = CONTROL_LOGIN_REQUEST, uint16_t flags = HEAD_FLAG_CONTROL) {
  PACKET_HEAD_STRUCT head;
  Bytes body(kLoginRequestSize);
  BuildLoginRequest(kLoginSource, kClientEntity, timeoutMs, &head, body.data());
  head.flags = flags;
  head.send_time = uint32_t(sentAt);
  body[0] = type;
  // Cuts the body short or lengthens it with a zero byte, after the valid contents are in place.
  body.resize(size_t(length));
  return Frames(head, body);
}

// A stream server with login (MAX_DELAY 5 s) on a scripted transport.
class ScriptedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.startup, 0);
    listener.SetService(Service(3));
    ASSERT_EQ(listener.Open(), 0);
  }
  // Accepts a peer whose socket reads bytes; the result, the peer's socket.
  int AcceptPeer(const Bytes& bytes, IDataInterface** channel, SocketHandle* peer) {
    *peer = transport.AddSocket();
    // With no bytes no read is scripted, so Accept meets a peer that connects and stays silent.
    // The handle goes back to the test, which can then look at what was sent and whether the
    // socket was closed.
    if (!bytes.empty()) transport.socket(*peer).reads.push_back(Script::Bytes(bytes));
    transport.pendingAccepts.push_back(*peer);
    char host[kPeerNameSize], address[kAddressTextSize];
    int port = 0;
    return listener.Accept(channel, host, address, &port);
  }

  CManualCommClock clock{kStart};
  Script transport;
  CommSystemUnderTest s{transport, kSocketServerEntity, "MAX_DELAY = 5000\n"};
  CServerSocket listener{&s.system, &transport, kModeStream};
  Owned owned;
};

// Superseding must happen only after a login has been fully checked. Otherwise a bad login from
// the same host and source could cut off a working link.
TEST_F(ScriptedServer, AMalformedLoginLeavesTheLiveLinkAlone) {
  IDataInterface* live = nullptr;
  EXPECT_EQ(listener.Accept(&live, nullptr, nullptr, nullptr), SOCKET_ERR_NO_DATA);  // nobody waiting
  SocketHandle livePeer;
  ASSERT_EQ(AcceptPeer(LoginFrames(kStart), &live, &livePeer), 0);
  owned.Keep(live);
  // The reply echoes the entity and gives the service's longest frame.
  std::vector<uint8_t> reply = transport.socket(livePeer).sent;
  // Key 0 reads the reply unscrambled: the login exchange itself travels plain, and the key
  // applies to the channel made from it.
  CPacketStreamReader reader(reply.data(), int(reply.size()), 0);
  Bytes body(16);
  int length = 0;
  ASSERT_EQ(reader.Next(body.data(), 16, &length), 0);
  // The reply is addressed to the full login source, link byte included, while its body carries
  // the bare entity 1001.
  EXPECT_EQ(reader.Packet().Head().dest_entity, kLoginSource);
  uint8_t expected[kLoginReplySize] = {CONTROL_LOGIN_REPLY};
  WriteLoginReplyBody(kClientEntity, 1024, expected + 1);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + length), Bytes(expected, expected + kLoginReplySize));

  // A wrong length or a broken frame is reported as an invalid frame; a well-formed packet that is
  // no acceptable login counts as no login at all. The delay check works in both directions, so 6
  // s ahead fails like 6 s behind.
  const struct {
    const char* name;
    Bytes bytes;
    int result;
  } cases[] = {
      {"a body one byte short", LoginFrames(kStart, kLoginRequestSize - 1), SOCKET_ERR_FRAME_INVALID},
      {"a body one byte long", LoginFrames(kStart, kLoginRequestSize + 1), SOCKET_ERR_FRAME_INVALID},
      {"sent 6 s ago", LoginFrames(kStart - 6), SOCKET_ERR_NO_DATA},
      {"sent 6 s ahead", LoginFrames(kStart + 6), SOCKET_ERR_NO_DATA},
      {"another body type", LoginFrames(kStart, kLoginRequestSize, 3000, CONTROL_ACK), SOCKET_ERR_NO_DATA},
      {"not a control packet", LoginFrames(kStart, kLoginRequestSize, 3000, CONTROL_LOGIN_REQUEST, 0),
       SOCKET_ERR_NO_DATA},
      {"nothing within the wait", Bytes(), SOCKET_ERR_NO_DATA},
      {"a broken frame", Bytes{'*', '#', 0x3D, 0x04}, SOCKET_ERR_FRAME_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IDataInterface* channel = nullptr;
    SocketHandle peer;
    EXPECT_EQ(AcceptPeer(c.bytes, &channel, &peer), c.result);
    EXPECT_EQ(channel, nullptr);
    EXPECT_TRUE(transport.socket(peer).sent.empty());  // not answered
    EXPECT_FALSE(transport.socket(peer).open);
    // Checked after each case, together with the count of slots: the live link is untouched and
    // the failed peer has given its slot back.
    EXPECT_FALSE(s.system.IsDataSocketSuperseded(AsChannel(live)->GetPoolIndex()));
    int used = 0;
    s.system.GetConnectionStats(nullptr, &used, nullptr);
    EXPECT_EQ(used, 1);
  }
  // A proper login from the same host and source does supersede it.
  IDataInterface* next = nullptr;
  SocketHandle peer;
  ASSERT_EQ(AcceptPeer(LoginFrames(kStart), &next, &peer), 0);
  owned.Keep(next);
  EXPECT_TRUE(s.system.IsDataSocketSuperseded(AsChannel(live)->GetPoolIndex()));
}

// From 100 to 600000 ms inclusive the peer's value is used, with five times it for sending: 100
// gives 500 and 600000 gives 3000000. Outside that range both become 2000 ms, with no factor of
// five. The range has to be tested before multiplying, since five times INT_MAX does not fit in an
// int.
TEST_F(ScriptedServer, ThePeersTimeoutIsTakenOnlyInItsRange) {
  const struct {
    int32_t timeoutMs;
    int receiveMs, sendMs;
  } cases[] = {
      {3000, 3000, 15000},     {100, 100, 500},    {600000, 600000, 3000000}, {99, 2000, 2000},
      {600001, 2000, 2000},    {INT_MAX, 2000, 2000}, {0, 2000, 2000},       {-5, 2000, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    IDataInterface* channel = nullptr;
    SocketHandle peer;
    ASSERT_EQ(AcceptPeer(LoginFrames(kStart, kLoginRequestSize, c.timeoutMs), &channel, &peer), 0);
    EXPECT_EQ(AsChannel(channel)->GetReceiveTimeout(), c.receiveMs);
    EXPECT_EQ(AsChannel(channel)->GetSendTimeout(), c.sendMs);
    EXPECT_EQ(AsChannel(channel)->GetKey(), kClientEntity);
    // Gives the slot back, so the cases do not pile up connections.
    channel->Release();
  }
}

// A datagram server has no peers to accept, so Accept passes its own socket to the channel and
// keeps none. From then on the channel owns the handle, and a further Accept is an invalid call
// both before and after Close.
TEST(ScriptedDatagramServer, HandsOutItsOwnSocketOnce) {
  Script transport;
  CommSystemUnderTest s(transport, kSocketServerEntity);
  CServerSocket listener(&s.system, &transport, kModeDatagramServer);
  listener.SetService(Service(3));
  ASSERT_EQ(listener.Open(), 0);
  const SocketHandle own = listener.GetHandle();
  EXPECT_EQ(transport.socket(own).type, kDatagramSocket);
  EXPECT_FALSE(transport.socket(own).listening);
  IDataInterface* channel = nullptr;
  ASSERT_EQ(listener.Accept(&channel, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(AsChannel(channel)->GetHandle(), own);
  EXPECT_EQ(AsChannel(channel)->GetMode(), kModeDatagramServer);
  EXPECT_EQ(AsChannel(channel)->GetKey(), 0);  // no login on accepting a datagram server
  EXPECT_EQ(listener.GetHandle(), kInvalidSocket);
  IDataInterface* again = nullptr;
  EXPECT_EQ(listener.Accept(&again, nullptr, nullptr, nullptr), SOCKET_ERR_INVALID_CALL);
  listener.Close();
  EXPECT_EQ(listener.GetState(), CServerSocket::kClosed);
  EXPECT_EQ(listener.Accept(&again, nullptr, nullptr, nullptr), SOCKET_ERR_INVALID_CALL);
  channel->Release();
}

// A client of the client comm system (1001) on a scripted transport.
class ScriptedClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.startup, 0); }
  // Results can still be scripted after this returns, because the first connect is made by the
  // first ContinueConnect.
  CClientSocket* Make(const CLIENT_CFG_STRUCT& block) {
    auto* socket = owned.Keep(new CClientSocket(&s.system, &transport, kModeStream));
    socket->SetAddressBlock(block);
    socket->SetLoginSource(kLoginSource);
    socket->BeginConnect();
    return socket;
  }
  // The socket of the attempt under way: the last one made.
  SocketHandle Current() const { return transport.LastSocket(); }
  int SlotsInUse() {
    int used = 0;
    s.system.GetConnectionStats(nullptr, &used, nullptr);
    return used;
  }

  CManualCommClock clock{kStart};
  Script transport;
  CommSystemUnderTest s{transport, kClientEntity};
  Owned owned;
};

TEST_F(ScriptedClient, ARefusedAddressMovesOnToTheNext) {
  CClientSocket* socket = Make(AddressBlock(0, {{"127.0.0.3", 7001}, {"127.0.0.4", 7002}}));
  // One scripted refusal is used up by the first address; with the list empty again the second
  // connect succeeds.
  transport.connectResults.push_back(WSAECONNREFUSED);
  IDataInterface* channel = nullptr;
  int failed = 0;
  EXPECT_EQ(socket->GetAddressFailure(&failed), 0);
  // Minus one means no address has failed yet, which index 0 could not express.
  EXPECT_EQ(failed, -1);
  // The step that finds the refusal moves on; the next connect starts at
  // the next call. The address that failed is kept, and why.
  EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(socket->GetAddressIndex(), 1);
  EXPECT_EQ(socket->GetAddressFailure(&failed), WSAECONNREFUSED);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(socket->GetState(), CClientSocket::kOpenSocket);
  // The first socket made has handle 0; it must be closed before the next address is tried.
  EXPECT_FALSE(transport.socket(0).open);
  EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(socket->GetState(), CClientSocket::kConnecting);
  ASSERT_EQ(socket->ContinueConnect(&channel), 0);
  owned.Keep(channel);
  EXPECT_EQ(transport.socket(AsChannel(channel)->GetHandle()).peerAddress, "127.0.0.4");
  EXPECT_EQ(transport.socket(AsChannel(channel)->GetHandle()).peerPort, 7002);
  EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);  // idle after success
}

// The limit is 5 x 1000 ms for each address, counted from the start of its own connect. Exactly 5
// s is still allowed. The step that finds the limit passed only moves on, so the second address
// begins its connect, and its own 5 s, one call later.
TEST_F(ScriptedClient, AddressesThatAllTimeOut) {
  CClientSocket* socket = Make(AddressBlock(0, {{"127.0.0.3", 7001}, {"127.0.0.4", 7002}}));
  // More scripted "not yet" answers than the steps can use, since an empty list would mean
  // connected.
  transport.waitConnectResults.assign(100, 0);  // never connected
  IDataInterface* channel = nullptr;
  const struct {
    int32_t advance;
    int result;
    int address;
  } steps[] = {
      {0, SOCKET_ERR_NO_DATA, 0},  // the first connect starts
      {5, SOCKET_ERR_NO_DATA, 0},  // 5 x 1000 ms: still allowed
      {1, SOCKET_ERR_NO_DATA, 1},  // over: the second address
      {0, SOCKET_ERR_NO_DATA, 1},  // its connect starts
      {6, SOCKET_ERR_NO_CONN, 0},  // over too: every address failed
      {0, SOCKET_ERR_NO_CONN, 0},  // and stays so
  };
  for (const auto& step : steps) {
    clock.Advance(step.advance);
    EXPECT_EQ(socket->ContinueConnect(&channel), step.result);
    EXPECT_EQ(socket->GetAddressIndex(), step.address);
  }
  EXPECT_EQ(socket->GetState(), CClientSocket::kAllFailed);
  int failed = -1;
  EXPECT_EQ(socket->GetAddressFailure(&failed), SOCKET_ERR_TIME_OUT);  // the last address
  EXPECT_EQ(failed, 1);
  // The failure is final until BeginConnect, which starts again from the first address.
  EXPECT_EQ(socket->BeginConnect(), 0);
  EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(transport.socket(Current()).peerAddress, "127.0.0.3");
}

// The client takes a reply only when it echoes the entity it sent. A wrong echo does not end the
// attempt, so the right reply can still follow on the same connection; the two passes cover that
// and the case where none comes.
TEST_F(ScriptedClient, TheLoginAndAWrongEcho) {
  auto reply = [](int32_t echoed) {
    PACKET_HEAD_STRUCT head;
    Bytes body(kLoginReplySize);
    BuildLoginReply(kLoginSource, echoed, 1024, &head, body.data());
    head.send_time = uint32_t(kStart);
    return Frames(head, body);
  };
  for (bool answerRight : {true, false}) {
    SCOPED_TRACE(answerRight);
    clock.Set(kStart);
    CClientSocket* socket = Make(AddressBlock(3, {{"127.0.0.3", 7001}}));
    IDataInterface* channel = nullptr;
    // The first call opens the socket and starts the connect; the second finds it connected and
    // sends the login.
    ASSERT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
    ASSERT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
    ASSERT_EQ(socket->GetState(), CClientSocket::kAwaitReply);
    const SocketHandle line = Current();
    // The slot is taken while the login is still open, so each way out of this state has to return
    // it.
    EXPECT_EQ(SlotsInUse(), 1);

    // The request: from the login source, our entity and the time-out.
    const Bytes& sent = transport.socket(line).sent;
    CPacketStreamReader reader(sent.data(), int(sent.size()), 0);
    Bytes body(16);
    int length = 0;
    ASSERT_EQ(reader.Next(body.data(), 16, &length), 0);
    EXPECT_EQ(reader.Packet().Head().flags, HEAD_FLAG_CONTROL);
    EXPECT_EQ(reader.Packet().Head().source_entity, kLoginSource);
    uint8_t expected[kLoginRequestSize] = {CONTROL_LOGIN_REQUEST};
    WriteLoginRequestBody(kClientEntity, kTimeoutMs, expected + 1);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + length), Bytes(expected, expected + kLoginRequestSize));

    // A wrong echo is reported and the wait goes on, up to 3 x 1000 ms.
    transport.socket(line).reads.push_back(Script::Bytes(reply(999)));
    EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
    EXPECT_EQ(socket->GetLastResult(), SOCKET_ERR_KEY_CHECK_ERR);
    EXPECT_EQ(socket->GetState(), CClientSocket::kAwaitReply);
    // Exactly 3 s is still within the limit, and the wrong reply has not restarted the count.
    clock.Advance(3);
    EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
    if (answerRight) {
      transport.socket(line).reads.push_back(Script::Bytes(reply(kClientEntity)));
      ASSERT_EQ(socket->ContinueConnect(&channel), 0);
      EXPECT_EQ(AsChannel(channel)->GetKey(), kClientEntity);
      EXPECT_EQ(AsChannel(channel)->GetReceiveTimeout(), kTimeoutMs);
      channel->Release();
    } else {
      // Now 4 s have passed. With no further address to try, the result is no connection, and both
      // the socket and the slot are given back.
      clock.Advance(1);
      EXPECT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_CONN);
      EXPECT_FALSE(transport.socket(line).open);
    }
    EXPECT_EQ(SlotsInUse(), 0);
  }
}

TEST_F(ScriptedClient, WaitsCountInMilliseconds) {
  // A time-out of 200 ms: 1000 ms to connect and 600 ms for the reply,
  // whatever second boundaries lie on the way.
  transport.waitConnectResults.assign(100, 0);  // the first connect never comes
  CClientSocket* socket = Make(AddressBlock(3, {{"127.0.0.3", 7001}}, 200));
  // Set after BeginConnect, which is fine because the wait is counted from the step that starts
  // the connect. From .900, 150 ms reaches the next second at .050 and 1000 ms ends at .900, so
  // counting whole seconds would not give these answers.
  clock.Set(kStart, 900);
  IDataInterface* channel = nullptr;
  struct Step {
    int32_t advanceMs;
    int state;
  };
  // Checks the state and not the result, because the result is the same on each side of a step
  // that merely goes on waiting.
  auto walk = [&](std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.advanceMs);
      clock.AdvanceMs(step.advanceMs);
      socket->ContinueConnect(&channel);
      EXPECT_EQ(socket->GetState(), step.state);
    }
  };
  walk({
      {0, CClientSocket::kConnecting},    // started at .900
      {150, CClientSocket::kConnecting},  // past the second boundary
      {850, CClientSocket::kConnecting},  // 1000 ms: still allowed
      {1, CClientSocket::kAllFailed},     // over
  });

  transport.waitConnectResults.clear();  // connects at once from now on
  socket->BeginConnect();
  // The same start at .900 for the reply: 150 + 450 makes the 600 ms that are still allowed, and
  // one more millisecond is too much.
  clock.Set(kStart + 10, 900);
  ASSERT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
  ASSERT_EQ(socket->ContinueConnect(&channel), SOCKET_ERR_NO_DATA);
  ASSERT_EQ(socket->GetState(), CClientSocket::kAwaitReply);  // the request went at .900
  walk({
      {150, CClientSocket::kAwaitReply},  // past the second boundary
      {450, CClientSocket::kAwaitReply},  // 600 ms: still allowed
      {1, CClientSocket::kAllFailed},     // over
  });
  EXPECT_EQ(channel, nullptr);
}

// Starting over during the login has to undo the attempt under way, slot and socket both.
// BeginConnect makes no socket itself, so Current still names the old one afterwards.
TEST_F(ScriptedClient, BeginConnectGivesBackAChannelHalfMade) {
  CClientSocket* socket = Make(AddressBlock(3, {{"127.0.0.3", 7001}}));
  IDataInterface* channel = nullptr;
  socket->ContinueConnect(&channel);
  socket->ContinueConnect(&channel);
  ASSERT_EQ(socket->GetState(), CClientSocket::kAwaitReply);
  ASSERT_EQ(SlotsInUse(), 1);
  socket->BeginConnect();
  EXPECT_EQ(SlotsInUse(), 0);
  EXPECT_FALSE(transport.socket(Current()).open);
}

}  // namespace
}  // namespace COMM_IMPL
