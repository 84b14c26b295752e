// The comm system's own log as [LOGCFG] sets it up: local files, syslog
// receivers and record receivers, over a scripted transport and over
// loopback to a log server. The binary runs in CST-8.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_log.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/packet_stream_reader.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"
#include "tests/comm/test_log_server.h"
#include "tests/common/temp_folder.h"

namespace COMM_IMPL {
namespace {

const std::string kLogHosts = "[HOSTS]\nloghost = 127.0.0.1\n";

// The links a log configuration names, and [LOGCFG] with its clients.
std::string LogConfig(const std::string& root, const std::string& clients) {
  // The clients text comes last so that its LOG_CLIENT lines fall into [LOGCFG]. The names they
  // use refer to the links above: syslog1 is a datagram client, logsrv a stream client and srv a
  // server.
  return "CHECK_GW = 0\n"
         "[UDPCLIENT]\nsyslog1 = syslog loghost 1000\n"
         "[CLIENT]\nlogsrv = logsvc loghost 1000\n"
         "[SERVER]\nsrv = logsvc none.cfg\n"
         "[LOGCFG]\nROOT_PATH = " + root + "\nLOCAL = 1\n" + clients;
}

// A log root with the folders of the kinds.
struct LogRoot {
  LogRoot() {
    for (const char* kind : {"sys", "debug", "train"}) folder.AddFolder(kind);
  }
  const char* Path() const { return folder.Path().c_str(); }
  std::string operator/(const std::string& name) const { return folder / name; }
  TempFolder folder;
};

// A comm system whose log goes to a scripted transport.
struct ScriptedLogging {
  ScriptedLogging(const std::string& clients, int32_t entity = 1001, std::vector<int> waitConnects = {})
      : transport(Prepared(std::move(waitConnects))),
        s(transport, entity, LogConfig(root.Path(), clients),
          {{"commsvc.cfg", "[SERVICE]\nlogsvc = 4000 1024 0\n"}, {"commhost.cfg", kLogHosts}}) {}
  // The connect results have to be in the transport before the system is built, because the system
  // connects its log clients while it starts up. A -1 in the list refuses the connect that draws
  // it.
  static CScriptedCommSupport Prepared(std::vector<int> waitConnects) {
    CScriptedCommSupport t;
    t.waitConnectResults.assign(waitConnects.begin(), waitConnects.end());
    return t;
  }
  // Only for a connected client: data is null while there is no connection.
  CScriptedCommSupport::Socket& SocketOf(int client) {
    return transport.socket(static_cast<CDataSocket*>(s.system.GetLogClient(client).data)->GetHandle());
  }
  // The packets a stream client's socket has sent, scrambled with the
  // client's entity as every stream client's are.
  std::vector<std::pair<PACKET_HEAD_STRUCT, LOG_RECORD_STRUCT>> Sent(int client) {
    std::vector<std::pair<PACKET_HEAD_STRUCT, LOG_RECORD_STRUCT>> packets;
    const Bytes& wire = SocketOf(client).sent;
    CPacketStreamReader reader(wire.data(), int(wire.size()), s.system.GetLocalEntity());
    uint8_t data[1024];
    int length = 0;
    // Reads from the start of everything the socket has sent, so each call returns all packets so
    // far and not just the new ones.
    while (reader.Next(data, sizeof data, &length) == 0) {
      LOG_RECORD_STRUCT record;
      EXPECT_EQ(DecodeLogRecord(data, length, &record), length);
      packets.emplace_back(reader.Packet().Head(), record);
    }
    return packets;
  }
  std::vector<std::string> SyslogLines(int client) {
    std::vector<std::string> lines;
    for (const auto& d : SocketOf(client).datagrams) lines.emplace_back(d.bytes.begin(), d.bytes.end());
    return lines;
  }

  // Members are built in this order and destroyed in reverse. The system takes the root's path and
  // the transport in its constructor, so both must stand above it, and the clock must be set
  // before it starts.
  CManualCommClock clock{kMay1};
  LogRoot root;
  CScriptedCommSupport transport;
  CommSystemUnderTest s;
};

TEST(RemoteLog, ReadsLogcfgAndConnectsItsClients) {
  ScriptedLogging log("LOG_CLIENT0 = syslog1 TS rfc\nLOG_CLIENT1 = logsrv D\n"
                      "LOG_CLIENT2 = srv A\nLOG_CLIENT3 = logsrv\n");
  ASSERT_EQ(log.s.startup, 0);
  CCommSystem& system = log.s.system;
  EXPECT_TRUE(system.IsLocalLogging());
  EXPECT_TRUE(system.IsRemoteLogging());
  EXPECT_STREQ(system.GetLogRoot(), log.root.Path());
  // The count includes the two slots whose lines were not accepted, so whoever walks the clients
  // must expect a null client. With no usable line at all the count is 0, as serverOnly shows
  // below.
  EXPECT_EQ(system.GetLogClientCount(), 4);
  EXPECT_EQ(system.GetLogClient(0).rfc, 1);
  // kinds is a bit mask: D alone gives 1, T and S together give 6.
  EXPECT_EQ(system.GetLogClient(0).kinds, 6u);
  EXPECT_NE(system.GetLogClient(0).data, nullptr);
  EXPECT_EQ(system.GetLogClient(1).rfc, 0);
  EXPECT_EQ(system.GetLogClient(1).kinds, 1u);
  EXPECT_NE(system.GetLogClient(1).data, nullptr);
  // A server link is no receiver; a line without its kinds is none either.
  EXPECT_EQ(system.GetLogClient(2).client, nullptr);
  EXPECT_EQ(system.GetLogClient(3).client, nullptr);

  ScriptedLogging serverOnly("LOG_CLIENT0 = srv A\n");
  EXPECT_FALSE(serverOnly.s.system.IsRemoteLogging());
  EXPECT_EQ(serverOnly.s.system.GetLogClientCount(), 0);
  // Without its main file the reload fails, and a failed reload must leave the settings from
  // start-up in force.
  ASSERT_EQ(std::remove(serverOnly.s.system.GetMainFile()), 0);
  EXPECT_EQ(serverOnly.s.system.LoadLogConfig(), SOCKET_ERR_CFG_FAIL);
  EXPECT_TRUE(serverOnly.s.system.IsLocalLogging());  // nothing changed
}

TEST(RemoteLog, LocalLoggingNeedsARoot) {
  CScriptedCommSupport transport;
  CommSystemUnderTest s(transport, 1001, "[LOGCFG]\nLOCAL = 1\n");
  ASSERT_EQ(s.startup, 0);
  EXPECT_FALSE(s.system.IsLocalLogging());
  EXPECT_EQ(s.system.LoadLogConfig(), 1);  // nothing to log to
  // With neither files nor receivers set up, Log still reports 1. A result of 0 is kept for
  // records that configured receivers did not take.
  EXPECT_EQ(s.system.Log(kLogSys, 1, 0, 0, "nowhere"), 1);
}

TEST(RemoteLog, EachReceiverGetsItsKindsInItsForm) {
  ScriptedLogging log("LOG_CLIENT0 = syslog1 TS rfc\nLOG_CLIENT1 = logsrv D\n");
  ASSERT_EQ(log.s.startup, 0);
  CCommSystem& system = log.s.system;
  EXPECT_EQ(system.Log(kLogSys, 2, 0, 0, "link %s", "up"), 1);
  EXPECT_EQ(system.Log(kLogTrain, 2, 4711, 0, "train %d", 4711), 1);
  EXPECT_EQ(system.Log(kLogDebug, 5, 0, 0, "debug"), 1);

  // The number in front is the syslog priority, facility * 8 + severity: 13 is 1 * 8 + 5 for a sys
  // record, 14 is 1 * 8 + 6 for a train record. The hour reads 01 here but 13 in the log files for
  // the same clock value, so expected texts cannot be copied from one form to the other.
  EXPECT_EQ(log.SyslogLines(0), (std::vector<std::string>{"<13>2024-05-01 01:04:05[1001]sys: link up",
                                                          "<14>2024-05-01 01:04:05[4711]train: train 4711"}));
  const auto sent = log.Sent(1);
  ASSERT_EQ(sent.size(), 3u);  // a record receiver takes every kind
  const char* texts[] = {"link up", "train 4711", "debug"};
  // A record logged with id 0 goes out under the local entity 1001, one with an id under that id.
  // The syslog line and the file name follow the same rule, hence train.4711 below.
  const int32_t sources[] = {1001, 4711, 1001};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[size_t(i)].first.dest_entity, kLogServerEntity);
    EXPECT_EQ(sent[size_t(i)].first.source_entity, sources[i]);
    EXPECT_STREQ(sent[size_t(i)].second.text, texts[i]);
    // One sequence runs through all kinds, so sys, train and debug get 1, 2 and 3.
    EXPECT_EQ(sent[size_t(i)].second.sequence, i + 1);
    EXPECT_EQ(sent[size_t(i)].second.time, kMay1);
  }
  EXPECT_EQ(sent[1].second.id, 4711);
  EXPECT_EQ(sent[2].second.level, 5);
  EXPECT_EQ(ReadFileLines(log.root / "sys/sys.1001.240501.log"),
            std::vector<std::string>{"24-05-01 13:04:05,,1001,<01>link up"});
  EXPECT_EQ(ReadFileLines(log.root / "train/train.4711.240501.log").size(), 1u);
  EXPECT_EQ(ReadFileLines(log.root / "debug/debug.1001.240501_.log").size(), 1u);
}

TEST(RemoteLog, ASyslogReceiverAloneTakesTheRecordsOfItsKinds) {
  ScriptedLogging log("LOG_CLIENT0 = syslog1 TS rfc\n");
  ASSERT_EQ(log.s.startup, 0);
  EXPECT_EQ(log.s.system.Log(kLogSys, 1, 0, 0, "taken"), 1);
  // Once receivers are configured, the result tells whether one of them took the record. Local
  // logging is on here as well, but it does not turn the 0 into a 1.
  EXPECT_EQ(log.s.system.Log(kLogDebug, 1, 0, 0, "nobody's kind"), 0);
  EXPECT_EQ(log.SyslogLines(0), std::vector<std::string>{"<13>2024-05-01 01:04:05[1001]sys: taken"});
}

TEST(RemoteLog, TheSequenceCountsToNinetyNineThenZero) {
  ScriptedLogging log("");
  ASSERT_EQ(log.s.startup, 0);
  // 101 records are just enough to see the two-digit number wrap: record 100 gets 00 and record
  // 101 gets 01 again.
  for (int i = 0; i < 101; ++i) ASSERT_EQ(log.s.system.Log(kLogSys, 1, 0, 0, "record %d", i + 1), 1);
  const std::vector<std::string> lines = ReadFileLines(log.root / "sys/sys.1001.240501.log");
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0], "24-05-01 13:04:05,,1001,<01>record 1");
  EXPECT_EQ(lines[98], "24-05-01 13:04:05,,1001,<99>record 99");
  EXPECT_EQ(lines[99], "24-05-01 13:04:05,,1001,<00>record 100");
  EXPECT_EQ(lines[100], "24-05-01 13:04:05,,1001,<01>record 101");
}

TEST(RemoteLog, TheLogServersOwnRecordsStayLocal) {
  ScriptedLogging log("LOG_CLIENT0 = syslog1 A rfc\nLOG_CLIENT1 = logsrv A\n", kLogServerEntity);
  ASSERT_EQ(log.s.startup, 0);
  EXPECT_EQ(log.s.system.Log(kLogSys, 1, 0, 0, "here only"), 1);
  // The receiver is connected, since SocketOf needs its data, and its kinds cover the record. It
  // is the local entity, kLogServerEntity, that keeps the record from being sent.
  EXPECT_TRUE(log.SyslogLines(0).empty());
  EXPECT_TRUE(log.Sent(1).empty());
  EXPECT_EQ(ReadFileLines(log.root / "sys/sys.99999.240501.log").size(), 1u);
}

TEST(RemoteLog, AReceiverNotConnectedConnectsAgainStepByStep) {
  // The connect at start-up is refused; later ones are not.
  ScriptedLogging log("LOG_CLIENT1 = logsrv D\n", 1001, {-1});
  ASSERT_EQ(log.s.startup, 0);
  CCommSystem& system = log.s.system;
  ASSERT_EQ(system.GetLogClient(1).data, nullptr);
  // Each Log call moves the connect on by one step: the first starts it, the second finds it
  // unfinished, the third finds it done and sends. Records logged meanwhile are not queued, so
  // only "three" reaches the receiver.
  EXPECT_EQ(system.Log(kLogDebug, 1, 0, 0, "one"), 0);  // the connect begins
  EXPECT_EQ(system.Log(kLogDebug, 1, 0, 0, "two"), 0);  // under way
  EXPECT_EQ(system.Log(kLogDebug, 1, 0, 0, "three"), 1);
  const auto sent = log.Sent(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_STREQ(sent[0].second.text, "three");
  // A record that is asked to stay local gives 1 although no receiver gets it, and the receiver's
  // packet count stays at 1.
  EXPECT_EQ(system.LogWithFlags(kLogDebug, 1, 0, 1, 0, 0, "local only"), 1);
  EXPECT_EQ(log.Sent(1).size(), 1u);
}

TEST(RemoteLog, ThroughAGivenChannel) {
  ScriptedLogging log("");
  ASSERT_EQ(log.s.startup, 0);
  CCommSystem& system = log.s.system;
  IDataInterface* channel = nullptr;
  ASSERT_EQ(system.CreateDataInterface(0, &channel), SOCKET_SUCCESS);
  // A datagram channel without an address has nowhere to send to, which gives 0. The same call
  // works once AddAddress has named a destination.
  EXPECT_EQ(system.LogToInterface(channel, kLogSys, 1, 0, 0, 1, 0, "nobody"), 0);  // no destination
  ASSERT_EQ(channel->AddAddress("127.0.0.1", 5000), SOCKET_SUCCESS);
  EXPECT_EQ(system.LogToInterface(channel, kLogSys, 1, 0, 0, 1, 0, "to %s", "5000"), 1);
  const auto& datagrams = log.transport.socket(static_cast<CDataSocket*>(channel)->GetHandle()).datagrams;
  ASSERT_EQ(datagrams.size(), 2u);  // the frame's mark, then its body
  EXPECT_EQ(datagrams[0].port, 5000);
  EXPECT_TRUE(ReadFileLines(log.root / "sys/sys.1001.240501.log").empty());  // local 0
  channel->Release();
}

// ---- over loopback ----------------------------------------------------------

TEST(RemoteLogConcurrency, SyslogLinesAndRecordsReachTheirReceivers) {
  CManualCommClock clock{kMay1};
  CTCPCommSupply transport;
  const int logPort = FreeLoopbackPort(transport, kStreamSocket);
  SocketHandle syslog = kInvalidSocket;
  ASSERT_EQ(transport.CreateSocket(&syslog, kDatagramSocket), 0);
  // Port 0 lets the system pick a free port. The bind must come before the services text is put
  // together, because LocalPort reads the chosen port for it.
  ASSERT_EQ(transport.Bind(syslog, "127.0.0.1", 0), 0);
  // Closes the socket even when a failed ASSERT leaves the test early. It is declared before both
  // systems, so it runs after they are gone.
  struct Closer {
    CTCPCommSupply& t;
    SocketHandle h;
    ~Closer() { t.CloseSocket(h); }
  } closer{transport, syslog};
  // Waits up to 2 seconds for one datagram. On failure it returns a text that matches no expected
  // line, so a lost line fails the comparison instead of blocking the test.
  auto nextSyslogLine = [&] {
    char buffer[1024];
    int length = sizeof buffer;
    char from[kAddressTextSize];
    int port = 0;
    if (transport.RecvFrom(syslog, buffer, &length, 2000, from, &port) != 0) return std::string("(failed)");
    return std::string(buffer, size_t(length));
  };
  // A stream client keys its frames with its entity; only a server with the
  // login (frame type 3) learns that key.
  const std::string services = "[SERVICE]\nlogsvc = " + std::to_string(logPort) + " 1024 3\nsyslog = " +
                               std::to_string(LocalPort(syslog)) + " 1024 0\n";

  LogRoot serverRoot;
  CommSystemUnderTest server(transport, kLogServerEntity, "CHECK_GW = 0\n[SERVER]\nin = logsvc none.cfg\n",
                             {{"commsvc.cfg", services}}, 24);
  ASSERT_EQ(server.startup, 0);
  // Held by pointer so that the server can be stopped and started again in the middle of the test.
  // It must be accepting before the client system is built, because that one connects during
  // start-up.
  auto running = std::make_unique<RunningLogServer>(server.system, "in", serverRoot.Path());
  ASSERT_TRUE(running->WaitAccepting());

  LogRoot clientRoot;
  CommSystemUnderTest client(transport, 1001,
                             LogConfig(clientRoot.Path(), "LOG_CLIENT0 = syslog1 TS rfc\nLOG_CLIENT1 = logsrv D\n"),
                             {{"commsvc.cfg", services}, {"commhost.cfg", kLogHosts}});
  ASSERT_EQ(client.startup, 0);
  CCommSystem& system = client.system;
  ASSERT_NE(system.GetLogClient(1).data, nullptr);

  EXPECT_EQ(system.Log(kLogSys, 2, 0, 0, "link %s", "up"), 1);
  EXPECT_EQ(nextSyslogLine(), "<13>2024-05-01 01:04:05[1001]sys: link up");
  EXPECT_EQ(system.Log(kLogTrain, 2, 4711, 0, "train"), 1);
  EXPECT_EQ(nextSyslogLine(), "<14>2024-05-01 01:04:05[4711]train: train");
  EXPECT_EQ(system.Log(kLogDebug, 2, 0, 0, "debug"), 1);
  EXPECT_EQ(system.Log(kLogSys, 2, 0, 0, "after"), 1);
  // Had the debug record produced a syslog line, it would arrive here ahead of this one.
  EXPECT_EQ(nextSyslogLine(), "<13>2024-05-01 01:04:05[1001]sys: after");  // no line of the debug record

  // The records arrive on the server's side at their own pace, so wait for all four before looking
  // at them.
  ASSERT_TRUE(running->server.WaitReceived(4));
  const auto received = running->server.GetReceived();
  const int32_t sources[] = {1001, 4711, 1001, 1001};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(received[i].head.dest_entity, kLogServerEntity);
    EXPECT_EQ(received[i].head.source_entity, sources[i]);
    EXPECT_EQ(received[i].record.sequence, int(i + 1));
  }
  // The numbers jump from 01 to 04 because 02 and 03 went to the train and debug records.
  EXPECT_EQ(ReadFileLines(serverRoot / "sys/sys.1001.240501.log"),
            (std::vector<std::string>{"24-05-01 13:04:05,,1001,<01>link up", "24-05-01 13:04:05,,1001,<04>after"}));

  // The log server goes: the files and the syslog receiver still get it all.
  running.reset();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(system.Log(kLogSys, 2, 0, 0, "server gone %d", i), 1);
    EXPECT_EQ(nextSyslogLine(), "<13>2024-05-01 01:04:05[1001]sys: server gone " + std::to_string(i));
  }
  // Two sys records from before the stop, "link up" and "after", plus the three logged without a
  // server.
  EXPECT_EQ(ReadFileLines(clientRoot / "sys/sys.1001.240501.log").size(), 5u);

  // It comes back: the record receiver connects again within a few records.
  running = std::make_unique<RunningLogServer>(server.system, "in", serverRoot.Path());
  ASSERT_TRUE(running->WaitAccepting());
  int logged = 0;
  // Logging is what drives the reconnect, so the test keeps logging until something arrives. The
  // cap of 20 rounds ends the loop if the receiver never comes back.
  for (; logged < 20 && running->server.GetReceived().empty(); ++logged) {
    system.Log(kLogDebug, 2, 0, 0, "back %d", logged);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(running->server.WaitReceived(1));
  // Records logged while the link is down are lost, so this bounds how many the reconnect may
  // cost.
  EXPECT_LT(logged, 10);
}

}  // namespace
}  // namespace COMM_IMPL
