// The log server: what it writes, its TRANS clients, and its run loops
// over loopback. The binary runs in CST-8.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_log.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/log_server.h"
#include "comm/text_copy.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/test_log_server.h"
#include "tests/common/temp_folder.h"

namespace COMM_IMPL {
namespace {

Bytes EncodedRecord(int kind, int level, const char* text) {
  LOG_RECORD_STRUCT r;
  r.kind = uint8_t(kind);
  r.level = uint8_t(level);
  r.time = kMay1;
  CopyText(r.text, sizeof r.text, text);
  // The buffer has the greatest size a record can need and is then cut to the length the encoder
  // returns, so that size() is the true record length for the head and for OnData.
  Bytes out(kMaxEncodedLogRecord);
  out.resize(size_t(EncodeLogRecord(r, out.data(), int(out.size()))));
  return out;
}

PACKET_HEAD_STRUCT HeadOf(int32_t source, const Bytes& data) {
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.dest_entity = kLogServerEntity;
  head.source_entity = source;
  // The length has to agree with the bytes passed to OnData, or the record is dropped.
  head.data_len = uint16_t(data.size());
  return head;
}

// A log server with 16 TRANS channels; a datagram channel of the test
// takes what it forwards.
class LogServerTrans : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.startup, 0);
    server.SetCommSystem(&s.system);
    // Commands are accepted from these two hosts. The second is the loopback address at which the
    // receiver can be reached.
    server.SetTransClientHosts({"10.1.1.1", "127.0.0.1"});
    server.ResetTransClients();
    ASSERT_EQ(s.system.CreateDataInterface(0, &receiver), SOCKET_SUCCESS);
    // The system picks the port, so it is read back from the socket. Commands then name it as
    // their sender, because forwarded records go to the address and port a TRNON came from.
    port = LocalPort(static_cast<CDataSocket*>(receiver)->GetHandle());
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, and receiver may then still be null.
    if (receiver != nullptr) receiver->Release();
  }
  // A port below 0 stands for the receiver's own, so a command without further arguments makes the
  // receiver the client.
  void Command(const char* text, const char* from = "127.0.0.1", int fromPort = -1) {
    const Bytes record = EncodedRecord(kLogCommand, 0, text);
    server.OnData(record.data(), int(record.size()), HeadOf(0, record), from, fromPort < 0 ? port : fromPort);
  }
  void Record(const char* text, const char* from) {
    const Bytes record = EncodedRecord(kLogSys, 1, text);
    EXPECT_EQ(server.OnData(record.data(), int(record.size()), HeadOf(2002, record), from, 4000), 1);
  }
  // The text of the next record the receiver gets.
  std::string NextForwarded() {
    // The wait ends after 2000 ms, and the "(none)" returned then makes the caller's comparison
    // fail instead of hanging. The head must still name 2002, the entity the record came from, and
    // not the log server that passed it on.
    Bytes data;
    PACKET_HEAD_STRUCT head;
    LOG_RECORD_STRUCT record;
    if (ReceiveWhole(receiver, &data, &head, 2000) != 0 || DecodeLogRecord(data.data(), int(data.size()), &record) < 0)
      return "(none)";
    EXPECT_EQ(head.source_entity, 2002);
    return record.text;
  }
  int InUse() const {
    int n = 0;
    for (int i = 0; i < CLogServer::kMaxTransClients; ++i) n += server.GetTransClient(i).in_use != 0;
    return n;
  }

  CManualCommClock clock{kMay1};
  CTCPCommSupply transport;
  // This uses transport, and server is given a pointer to its system. Members are destroyed in
  // reverse order, so the log server goes before the system and the system before its transport.
  CommSystemUnderTest s{transport, kLogServerEntity, "CHECK_GW = 0\n", {}, 24};
  CLogServer server;
  IDataInterface* receiver = nullptr;
  int port = 0;
};

TEST_F(LogServerTrans, ATransClientGetsTheRecordsOfItsFilter) {
  // The trailing 0 is the slot the client takes in the table; the Add and Remove messages both end
  // their address part with it.
  const std::string at = "  127.0.0.1  (" + std::to_string(port) + ")  at 0";
  ::testing::internal::CaptureStderr();
  Command("TRNON 10.1.1.1&10.1.1.2");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "COMMAND:TRNON 10.1.1.1&10.1.1.2 from  127.0.0.1  (" + std::to_string(port) + ") \n" +
                "Add TRANS clients" + at + " para=10.1.1.1&10.1.1.2\n");
  ASSERT_EQ(InUse(), 1);
  EXPECT_STREQ(server.GetTransClient(0).address, "127.0.0.1");
  EXPECT_EQ(server.GetTransClient(0).port, port);
  EXPECT_STREQ(server.GetTransClient(0).filter, "10.1.1.1&10.1.1.2");

  // Record B comes from an address outside the filter. It needs no wait of its own: had it been
  // forwarded, it would arrive between A and C and fail the second comparison.
  Record("A", "10.1.1.1");
  Record("B", "10.9.9.9");
  Record("C", "10.1.1.2");
  Record("D", "10.1.1.1");
  EXPECT_EQ(NextForwarded(), "A");
  EXPECT_EQ(NextForwarded(), "C");
  EXPECT_EQ(NextForwarded(), "D");  // the filter works on

  Command("TRNON");  // the same client, now with every source
  EXPECT_EQ(InUse(), 1);
  Record("E", "10.9.9.9");
  EXPECT_EQ(NextForwarded(), "E");

  ::testing::internal::CaptureStderr();
  Command("TRNOFF");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Remove TRANS clients" + at + "\n"), std::string::npos);
  EXPECT_EQ(InUse(), 0);
  // F is sent while no client is registered. As G is the next record received, F was neither
  // forwarded nor held back for later.
  Record("F", "10.1.1.1");
  Command("TRNON");
  Record("G", "10.1.1.1");
  EXPECT_EQ(NextForwarded(), "G");
}

TEST_F(LogServerTrans, OnlyTheListedHostsBecomeTransClients) {
  ::testing::internal::CaptureStderr();
  Command("TRNON", "10.9.9.9", 4000);
  // The command is noted for any sender, but a host that isn't listed gets no "Add" line and no
  // slot.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "COMMAND:TRNON from  10.9.9.9  (4000) \n");
  EXPECT_EQ(InUse(), 0);
  Command("trnon", "10.1.1.1", 4000);
  EXPECT_EQ(InUse(), 1);

  server.SetTransClientHosts({});  // no list: nobody
  Command("TRNON");
  EXPECT_EQ(InUse(), 1);
}

TEST_F(LogServerTrans, SixteenAtMostEachForTwoMinutesAfterItsLastTrnon) {
  // Ports 5000 to 5016 make 17 clients for 16 slots. The last one is turned away and doesn't push
  // out an older one.
  for (int i = 0; i <= CLogServer::kMaxTransClients; ++i) Command("TRNON", "127.0.0.1", 5000 + i);
  EXPECT_EQ(InUse(), CLogServer::kMaxTransClients);
  for (int i = 0; i < CLogServer::kMaxTransClients; ++i) EXPECT_NE(server.GetTransClient(i).port, 5016);

  // At exactly 120 seconds a client is still kept. Port 5003 then renews, so one second later the
  // other fifteen are 121 seconds old and go, while it is 1 second old. It keeps slot 3; the table
  // is not closed up.
  clock.Advance(120);
  server.ExpireTransClients();
  EXPECT_EQ(InUse(), CLogServer::kMaxTransClients);
  Command("TRNON", "127.0.0.1", 5003);
  clock.Advance(1);
  server.ExpireTransClients();
  ASSERT_EQ(InUse(), 1);
  EXPECT_EQ(server.GetTransClient(3).port, 5003);
}

TEST(LogServer, WritesTheRecordsThatReachItsLevel) {
  CManualCommClock clock{kMay1};
  TempFolder root;
  for (const char* kind : {"sys", "debug"}) root.AddFolder(kind);
  CLogServer server;
  server.SetRootPath(root.Path().c_str());
  // Records of level 3 and above are written. The one with level 2 still makes OnData return 1, so
  // the result says that the record was well formed, not that it reached a file.
  server.SetLevel(3);
  const Bytes low = EncodedRecord(kLogSys, 2, "low");
  const Bytes high = EncodedRecord(kLogSys, 3, "high");
  const Bytes debug = EncodedRecord(kLogDebug, 5, "debug");
  EXPECT_EQ(server.OnData(low.data(), int(low.size()), HeadOf(1001, low), "10.1.1.1", 4000), 1);
  EXPECT_EQ(server.OnData(high.data(), int(high.size()), HeadOf(1001, high), "10.1.1.1", 4000), 1);
  EXPECT_EQ(server.OnData(debug.data(), int(debug.size()), HeadOf(1001, debug), "10.1.1.1", 4000), 1);
  // The file name is made of kind, source entity and day. The debug file checked next also carries
  // the sender's address.
  EXPECT_EQ(ReadFileLines(root / "sys/sys.1001.240501.log"), std::vector<std::string>{"24-05-01 13:04:05,,1001,<00>high"});
  EXPECT_EQ(ReadFileLines(root / "debug/debug.1001.240501_10.1.1.1.log").size(), 1u);

  // A record cut short, or longer than the head says, is dropped.
  EXPECT_EQ(server.OnData(high.data(), int(high.size()) - 1, HeadOf(1001, high), "10.1.1.1", 4000), 0);
  // The head now claims one byte less than is passed. Both directions of disagreement give 0,
  // though the record itself is whole here.
  PACKET_HEAD_STRUCT shortHead = HeadOf(1001, high);
  shortHead.data_len = uint16_t(high.size() - 1);
  EXPECT_EQ(server.OnData(high.data(), int(high.size()), shortHead, "10.1.1.1", 4000), 0);
  // Without a root path the record is accepted but not written, so the file keeps its single line.
  server.SetRootPath(nullptr);
  EXPECT_EQ(server.OnData(high.data(), int(high.size()), HeadOf(1001, high), "10.1.1.1", 4000), 1);
  EXPECT_EQ(ReadFileLines(root / "sys/sys.1001.240501.log").size(), 1u);
}

// A log server's comm system (99999) and a client's (1001) over loopback:
// "in" a stream server with login, "udpin" a datagram server, "out" the
// client link to "in".
class LogServerConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.startup, 0);
    ASSERT_EQ(client->startup, 0);
  }
  std::unique_ptr<CommSystemUnderTest> Client(const std::string& extra = "") {
    // The extra text is appended behind the links, whose last section is [CLIENT], so it must open
    // a section of its own.
    return std::make_unique<CommSystemUnderTest>(transport, 1001, kLinks + extra, Files());
  }
  // The link object is released once Connect has returned, and the channel goes on without it. The
  // caller owns the channel and has to release it. A null result means that the link could not be
  // made.
  IDataInterface* Connect(CCommSystem& system) {
    ICommInterface* made = nullptr;
    EXPECT_EQ(system.CreateInterface("out", &made), SOCKET_SUCCESS);
    if (made == nullptr) return nullptr;
    IDataInterface* channel = nullptr;
    EXPECT_EQ(dynamic_cast<IClientInterface*>(made)->Connect(&channel), SOCKET_SUCCESS);
    made->Release();
    return channel;
  }
  // Both systems get the same service and host files, which is how the client's "out" and the
  // server's "in" come to agree on a port.
  FileList Files() const {
    return {{"commsvc.cfg", "[SERVICE]\nlogsvc = " + std::to_string(tcpPort) + " 1024 3\nlogudp = " +
                                std::to_string(udpPort) + " 1024 0\n"},
            {"commhost.cfg", "[HOSTS]\nloghost = 127.0.0.1\n"}};
  }

  const std::string kLinks =
      "CHECK_GW = 0\n[SERVER]\nin = logsvc none.cfg\n[UDPSERVER]\nudpin = logudp none.cfg\n"
      "[CLIENT]\nout = logsvc loghost 1000\n";
  CManualCommClock clock{kMay1};
  CTCPCommSupply transport;
  // Members are set up in the order they are declared. The ports must come after transport, which
  // finds them, and before server and client, whose Files() call writes them into the
  // configuration.
  int tcpPort = FreeLoopbackPort(transport, kStreamSocket);
  int udpPort = FreeLoopbackPort(transport, kDatagramSocket);
  CommSystemUnderTest server{transport, kLogServerEntity, kLinks, Files(), 24};
  std::unique_ptr<CommSystemUnderTest> client = Client();
};

TEST_F(LogServerConcurrency, RecordsOverADatagramServer) {
  RunningLogServer running(server.system, "udpin");
  // A datagram sent before the server's socket is open would be lost without an error, so sending
  // waits for this.
  ASSERT_TRUE(running.WaitAccepting());
  IDataInterface* channel = nullptr;
  ASSERT_EQ(client->system.CreateDataInterface(0, &channel), SOCKET_SUCCESS);
  channel->AddAddress("127.0.0.1", udpPort);
  EXPECT_EQ(client->system.LogToInterface(channel, kLogTrain, 1, 4711, 0, 1, 0, "over %s", "udp"), 1);
  ASSERT_TRUE(running.server.WaitReceived(1));
  const auto got = running.server.GetReceived();
  EXPECT_STREQ(got[0].record.text, "over udp");
  EXPECT_EQ(got[0].record.id, 4711);
  // The id given to LogToInterface is also the source in the head, in place of 1001, the client
  // system's own entity.
  EXPECT_EQ(got[0].head.source_entity, 4711);
  EXPECT_EQ(got[0].address, "127.0.0.1");
  channel->Release();
}

TEST_F(LogServerConcurrency, TakesTheNextPeerWhenOneLeaves) {
  RunningLogServer running(server.system, "in");
  ASSERT_TRUE(running.WaitAccepting());
  // One peer after the other: the server is free again once one has gone.
  for (size_t peer = 1; peer <= 3; ++peer) {
    IDataInterface* channel = Connect(client->system);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(client->system.LogToInterface(channel, kLogSys, 1, 0, 0, 1, 0, "peer %zu", peer), 1);
    // The received list keeps growing over all three peers, so the count to wait for is the peer
    // number and its record is at peer - 1.
    ASSERT_TRUE(running.server.WaitReceived(peer));
    EXPECT_EQ(running.server.GetReceived()[peer - 1].record.text, "peer " + std::to_string(peer));
    // This closes the link. Without it the server would stay with this peer and the next round
    // would wait in vain.
    channel->Release();
  }
}

// A blocking connect waits for the connect and the login reply on its
// socket, which ends the wait once the server answers: it never sleeps in
// its transport between looks.
TEST_F(LogServerConcurrency, ABlockingConnectWaitsOnItsSocketNotInSleeps) {
  // Only the connecting system gets this supply. The log server runs on the fixture's transport,
  // so its sleeps can't disturb the count.
  struct CSleepCountingSupply : CTCPCommSupply {
    void Sleep(int ms) override {
      ++sleeps;
      CTCPCommSupply::Sleep(ms);
    }
    std::atomic<int> sleeps{0};
  } counted;
  RunningLogServer running(server.system, "in");
  ASSERT_TRUE(running.WaitAccepting());
  CommSystemUnderTest own{counted, 1001, kLinks, Files()};
  ASSERT_EQ(own.startup, 0);
  IDataInterface* channel = Connect(own.system);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(counted.sleeps.load(), 0);
  channel->Release();
}

TEST_F(LogServerConcurrency, RunLoopsThatSendRecordsBack) {
  RunningLogServer running(server.system, "in");
  ASSERT_TRUE(running.WaitAccepting());
  IDataInterface* channel = Connect(client->system);
  ASSERT_NE(channel, nullptr);
  CTestLogServer sender;
  sender.SetCommSystem(&client->system);
  for (const char* text : {"one", "two", "three"}) {
    LOG_RECORD_STRUCT r;
    r.kind = kLogSys;
    r.time = kMay1;
    CopyText(r.text, sizeof r.text, text);
    sender.outgoing.push_back(r);
  }
  // The loop sends the three queued records in order and ends by itself. Its return doesn't mean
  // that they have arrived, hence the wait for the server before they are looked at.
  EXPECT_EQ(sender.RunOnInterface(channel), SOCKET_ERR_NO_DATA);  // ends when nothing is left to send
  EXPECT_EQ(sender.RunOnInterface(nullptr), -1);
  ASSERT_TRUE(running.server.WaitReceived(3));
  const auto got = running.server.GetReceived();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].head.flags & HEAD_FLAG_NO_DELAY_CHECK, HEAD_FLAG_NO_DELAY_CHECK);
    EXPECT_EQ(got[i].head.dest_entity, kLogServerEntity);
    // Records sent by the loop carry the entity of the comm system set with SetCommSystem, here
    // 1001.
    EXPECT_EQ(got[i].head.source_entity, 1001);
  }
  EXPECT_STREQ(got[2].record.text, "three");
  // The server takes one peer at a time, so this link has to go before the next system's log
  // client can be served.
  channel->Release();

  // The same through the comm system's own log client.
  std::unique_ptr<CommSystemUnderTest> logging = Client("[LOGCFG]\nLOG_CLIENT2 = out D\n");
  ASSERT_EQ(logging->startup, 0);
  ASSERT_NE(logging->system.GetLogClientChannel(), nullptr);
  CTestLogServer relay;
  relay.SetCommSystem(&logging->system);
  LOG_RECORD_STRUCT r;
  r.kind = kLogDebug;
  CopyText(r.text, sizeof r.text, "relayed");
  relay.outgoing.push_back(r);
  relay.RunOnLogClients();
  // The same server is still running and its list already holds three records, so the relayed one
  // is the fourth, at index 3.
  ASSERT_TRUE(running.server.WaitReceived(4));
  EXPECT_STREQ(running.server.GetReceived()[3].record.text, "relayed");
}

TEST_F(LogServerConcurrency, RunServerNeedsAServerLink) {
  CLogServer server;
  EXPECT_EQ(server.RunServer(), -1);  // no comm system
  server.SetCommSystem(&client->system);
  // In turn, the name is empty, belongs to a client link, is not configured, and is too long.
  // RunServer returns -1 at once for each, and the running flag must not stay set after such a
  // failure.
  for (const char* link : {"", "out", "nolink", "a-name-above-fifteen"}) {
    SCOPED_TRACE(link);
    server.SetServiceName(link);
    EXPECT_EQ(server.RunServer(), -1);
    EXPECT_FALSE(server.IsRunning());
  }
}

}  // namespace
}  // namespace COMM_IMPL
