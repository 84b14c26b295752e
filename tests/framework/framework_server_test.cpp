// The framework server program and the stand-in communication server as
// child processes on loopback. The children read the system's clock; every
// wait here is on a condition, bounded.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "message/msg_monitor.h"
#include "tests/comm/tessel_test_env.h"
#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"

namespace {

using COMM_IMPL::DatagramPeer;
using COMM_IMPL::FreeDatagramPort;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using testing::UnorderedElementsAreArray;

constexpr int32_t kServerOwnEntity = 1001;

// The datagrams of one answer: the first within firstMs (a query waits up
// to 4 s for its turn), then every one until none comes for quietMs.
std::vector<std::string> ReceiveAll(DatagramPeer& peer, int firstMs = 10000, int quietMs = 1000) {
  std::vector<std::string> all;
  std::string datagram;
  for (int wait = firstMs; peer.Receive(&datagram, wait); wait = quietMs) all.push_back(datagram);
  return all;
}

// True once the condition holds, false after timeoutMs of real time.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The stand-in communication server and framework servers, each with a
// folder of its own:
//   svr/                       the stand-in's comm files (entity 1000)
//   basic/cfg/a.cfg            a server's configuration
//   basic/cfg/mm.cfg           its maintenance list file
//   basic/config/comm/         its comm main file, service, host and
//                              entity files; the service file names the
//                              comm task's text service after the
//                              process name, basic03
//   basic/log/                 its logs
// The entity file knows basic (1001) and basicb (1002), the one member of
// EQUIP_TG, each with a folder of its name.
class cServerRun {
 public:
  cServerRun() {
    const std::string main = COMM_IMPL::WriteStandInFiles(m_folder);
    // The stand-in's entity file holds none of the servers.
    m_commsvr = std::make_unique<cChildProcess>(
        std::vector<std::string>{COMMSVR_PATH, main, "commsvr", "--port", "0", "--any-entity"});
    const std::string out = m_commsvr->ReadOut("\n");
    int entity = 0;
    if (std::sscanf(out.c_str(), "commsvr listening on port %d as e%d", &m_nCommPort, &entity) != 2) m_nCommPort = 0;
    m_nTextPort = FreeDatagramPort();
  }

  bool Ready() const { return m_nCommPort > 0 && m_nTextPort > 0; }
  int TextPort() const { return m_nTextPort; }
  cChildProcess& CommSvr() { return *m_commsvr; }
  std::string Log(const std::string& name = "basic.log", const std::string& process = "basic") const {
    return m_folder.Read(process + "/log/" + name);
  }
  std::string LogFolder() const { return m_folder / "basic/log"; }

  // A server's files; baseInfo and the list file's text are added. Only
  // basic has a text service.
  void WriteServerFiles(const std::string& baseInfo = "", const std::string& mmList = "",
                        const std::string& process = "basic") {
    const int32_t entity = process == "basic" ? kServerOwnEntity : kServerOwnEntity + 1;
    m_folder.Write(process + "/cfg/a.cfg", "[BASE_INFO]\nEntityName = " + process + "\nCommSvrName = commsvr\n" +
                                               "MsgSvcName = " + process + "\nEntityCount = 50\nMMProcUdpList = mm.cfg\n" +
                                               baseInfo);
    m_folder.Write(process + "/cfg/mm.cfg", mmList);
    const std::string text = process == "basic" ? "basic03 = " + std::to_string(m_nTextPort) + " 512 0\n" : "";
    m_folder.Write(process + "/config/comm/commsvc.cfg",
                   "[SERVICE]\ncomm_tcp = " + std::to_string(m_nCommPort) + " 1024 3\n" + text);
    m_folder.Write(process + "/config/comm/commhost.cfg",
                   "[HOSTS]\ncommsvr = 127.0.0.1\nbasic = 127.0.0.1\nbasicb = 127.0.0.1\n");
    m_folder.Write(process + "/config/comm/entity.cfg",
                   "[GROUP]\n8 = EQUIP_TG\n[ENTITY]\n1000 = commsvr x 5 y 1 0\n1001 = basic x 6 y 3 0\n"
                   "1002 = basicb x 8 y 4 0\n");
    m_folder.Write(process + "/config/comm/commlc.cfg",
                   "[COMMCFG]\nSERVICE = commsvc.cfg\nHOST = commhost.cfg\nENTITY = entity.cfg\n"
                   "ENTITY_ID = " + std::to_string(entity) + "\nLOCAL_HOST_NAME = " + process +
                   "\nCONN_CNT = 16\nMAX_DELAY = 10000\nCHECK_GW = 0\n"
                   "[CLIENT]\ncommlink = comm_tcp commsvr 3000\n"
                   "[COMMTASK]\nCLIENT_SOCKET = commlink\nCOMSVR_ID = 1000\nQUEUE_SIZE = 64\n");
    m_folder.AddFolder(process + "/log");
  }

  // Starts a server (with its role's option, if any) and waits until it has
  // logged in; a log left by a killed run is removed first, as if archived.
  cChildProcess& Start(const std::string& process = "basic", const std::string& role = "") {
    std::vector<std::string> argv = {FRAMEWORK_SERVER, m_folder / (process + "/cfg/a.cfg")};
    if (!role.empty()) argv.push_back(role);
    std::unique_ptr<cChildProcess>& child = m_servers[process];
    if (child) std::filesystem::remove(m_folder / (process + "/log/basic.log"));
    child.reset();
    child = std::make_unique<cChildProcess>(argv);
    m_bLoggedIn = WaitFor([&] { return Logged(process, "[Comm00]:login success"); });
    return *child;
  }
  bool LoggedIn() const { return m_bLoggedIn; }
  cChildProcess& Server(const std::string& process = "basic") { return *m_servers[process]; }
  // The running log of the process (the main task's log, basic.log, in the
  // process's folder) holds the text.
  bool Logged(const std::string& process, const std::string& text) const {
    return Log("basic.log", process).find(text) != std::string::npos;
  }

  // The names of the files in basic's log folder.
  std::vector<std::string> LogNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder()))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  cTempFolder m_folder;
  std::unique_ptr<cChildProcess> m_commsvr;
  std::map<std::string, std::unique_ptr<cChildProcess>> m_servers;
  int m_nCommPort = 0;
  int m_nTextPort = 0;
  bool m_bLoggedIn = false;
};

int ExitCode(cChildProcess& child) {
  const int status = child.Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------- command line

TEST(FrameworkServer, NoArgumentGivesTheUsageLines) {
  cChildProcess child({FRAMEWORK_SERVER});
  const std::string out = child.ReadOut("pontar -v") + child.ReadErr("\x01", 2000);
  EXPECT_THAT(out, HasSubstr("pontar config_file_name"));
  EXPECT_THAT(out, HasSubstr("pontar -v"));
  EXPECT_EQ(ExitCode(child), 255);
}

TEST(FrameworkServer, AMissingConfigurationFails) {
  cTempFolder folder;
  folder.AddFolder("log");
  const std::string path = folder / "cfg/none.cfg";
  cChildProcess child({FRAMEWORK_SERVER, path});
  EXPECT_THAT(child.ReadErr("No such file"),
              HasSubstr("[BASIC]:open file " + path + " fatal err No such file or directory"));
  EXPECT_EQ(ExitCode(child), 255);
  EXPECT_TRUE(std::filesystem::is_empty(folder / "log"));
}

// ---------------------------------------------------------------- run

TEST(FrameworkServer, StartsLogsInAndStopsOnEitherSignal) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    cServerRun run;
    ASSERT_TRUE(run.Ready());
    run.WriteServerFiles();
    run.Start();
    ASSERT_TRUE(run.LoggedIn()) << run.Log() << run.Server().ReadErr("\x01", 2000);

    // The queues come first, in their order, on the error stream.
    const std::string err = run.Server().ReadErr("[BASIC]:Create LOG success");
    const std::vector<std::string> creates = {"[BASIC]:Create DISPATCH_Q success", "[BASIC]:Create LOGIC_Q success",
                                              "[BASIC]:Create WATCH_ITEM success", "[BASIC]:Create LOG success"};
    size_t at = 0;
    for (const std::string& line : creates) {
      const size_t found = err.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << err;
      at = found + line.size();
    }
    EXPECT_THAT(err, StartsWith(creates[0]));
    const std::string log = run.Log();
    EXPECT_THAT(log, HasSubstr("[Comm00]:send login msg 0"));
    EXPECT_THAT(run.CommSvr().ReadErr("msglogin e1001"), HasSubstr("msglogin e1001"));
    ASSERT_TRUE(WaitFor([&] { return run.Log().find("[BASIC]:start success") != std::string::npos; }));

    ASSERT_EQ(kill(run.Server().Pid(), signal), 0);
    EXPECT_THAT(run.Server().ReadOut("recv signal to shutdown !!!"), HasSubstr("recv signal to shutdown !!!"));
    EXPECT_EQ(ExitCode(run.Server()), 0);
    EXPECT_THAT(run.Server().ReadErr("\x01", 2000), Not(HasSubstr("Sanitizer")));

    // The log is archived as .end; its last line is the Logger's.
    std::string ended;
    for (const std::string& name : run.LogNames()) {
      EXPECT_NE(name, "basic.log");
      if (std::regex_match(name, std::regex(R"(basic\.\d{6}\.\d{2}\.end)"))) ended = run.Log(name);
    }
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(CountOf(ended, "[BASIC]:start success"), 1u);
    EXPECT_THAT(ended, HasSubstr("[Watcher]:Want to quit"));
    ASSERT_GE(ended.size(), 2u);
    const std::string last = ended.substr(ended.rfind('\n', ended.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(last, std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d shutdown !!!\r?\n)"))) << last;
  }
}

TEST(FrameworkServer, ALogLeftOverIsKeptFirst) {
  cServerRun run;
  ASSERT_TRUE(run.Ready());
  run.WriteServerFiles();
  std::ofstream(run.LogFolder() + "/basic.log") << "left over\n";
  run.Start();
  ASSERT_TRUE(run.LoggedIn());
  bool kept = false;
  for (const std::string& name : run.LogNames())
    if (std::regex_match(name, std::regex(R"(basic\.\d{6}\.\d{2}\.kpt)")))
      kept = run.Log(name).find("left over") != std::string::npos;
  EXPECT_TRUE(kept) << testing::PrintToString(run.LogNames()) << run.Log("basic.log");
  EXPECT_THAT(run.Log(), Not(HasSubstr("left over")));
  kill(run.Server().Pid(), SIGTERM);
  EXPECT_EQ(ExitCode(run.Server()), 0);
}

// ---------------------------------------------------------------- queries

TEST(FrameworkServer, TextQueriesAreAnsweredFromTheTextService) {
  cServerRun run;
  ASSERT_TRUE(run.Ready());
  run.WriteServerFiles();
  run.Start();
  ASSERT_TRUE(run.LoggedIn());
  DatagramPeer peer;
  auto names = [](const std::vector<std::string>& replies) {
    std::vector<std::string> found;
    for (std::string reply : replies) {
      reply = reply.c_str();  // up to its zero
      found.push_back(reply.substr(0, reply.find(' ')));
      int all = -1, used = -1;
      char name[64];
      EXPECT_EQ(std::sscanf(reply.c_str(), "%63s %d %d", name, &all, &used), 3) << reply;
    }
    return found;
  };
  ASSERT_TRUE(peer.Send(run.TextPort(), "QUEUE"));
  EXPECT_THAT(names(ReceiveAll(peer)), UnorderedElementsAreArray({"CommLog", "CommRecvQueue00", "CommHotel00"}));
  ASSERT_TRUE(peer.Send(run.TextPort(), "MEMORY"));
  EXPECT_THAT(names(ReceiveAll(peer)), UnorderedElementsAreArray({"Entity"}));
  // A query nobody knows is dropped: another peer's later one is answered
  // after it, and it got nothing.
  DatagramPeer other;
  ASSERT_TRUE(other.Send(run.TextPort(), "MEM"));
  ASSERT_TRUE(peer.Send(run.TextPort(), "MEMORY"));
  EXPECT_THAT(names(ReceiveAll(peer)), UnorderedElementsAreArray({"Entity"}));
  std::string datagram;
  EXPECT_FALSE(other.Receive(&datagram, 200)) << datagram;
  kill(run.Server().Pid(), SIGTERM);
  EXPECT_EQ(ExitCode(run.Server()), 0);
}

// The request of a maintenance manager, behind its datagram prefix.
std::string AttrRequest(uint8_t type, int16_t id, int replyPort) {
  CmsMsgAttrRequest request;
  request.requestNo = 77;
  request.managerId = 5;
  request.agentId = kServerOwnEntity;
  request.attrType = type;
  request.attrId = id;
  request.replyPort = uint16_t(replyPort);
  uint8_t buffer[1024];
  Archive ar(Archive::store, sizeof buffer, buffer);
  if (request.serializeWithHead(ar).isFailed()) return "";
  return "#BIN_DATA#" + std::string(reinterpret_cast<char*>(buffer), ar.getPosition());
}

TEST(FrameworkServer, TheAgentAnswersAnAttributeFromTheMap) {
  cServerRun run;
  ASSERT_TRUE(run.Ready());
  const int agentPort = FreeDatagramPort();
  run.WriteServerFiles("", "[UDP_PORT]\n1001 = " + std::to_string(agentPort) + "\n[BASIC]\nEntity = 3 0\n");
  run.Start();
  ASSERT_TRUE(run.LoggedIn());
  ASSERT_TRUE(WaitFor([&] {
    return run.Log().find("start listen on UDP port " + std::to_string(agentPort) + " for mmproc") !=
           std::string::npos;
  }));
  DatagramPeer manager;
  const std::string request = AttrRequest(3, 0, manager.Port());
  ASSERT_TRUE(manager.Send(agentPort, request.data(), int(request.size())));
  std::string datagram;
  ASSERT_TRUE(manager.Receive(&datagram, 5000));
  ASSERT_THAT(datagram, StartsWith("#BIN_DATA#"));
  std::string payload = datagram.substr(10);
  Archive ar(Archive::load, uint32_t(payload.size()), reinterpret_cast<uint8_t*>(payload.data()));
  CmsMsgSingleAttrReply reply;
  ASSERT_TRUE(reply.serializeWithHead(ar).isSucceeded());
  EXPECT_EQ(reply.requestNo, 77);
  EXPECT_EQ(reply.attrType, 3);
  EXPECT_EQ(reply.value, 0);  // the peer table's count
  EXPECT_EQ(reply.total, 50);  // EntityCount
  EXPECT_EQ(std::string(reply.valueBytes, size_t(reply.valueLength)), "Entity");
  kill(run.Server().Pid(), SIGTERM);
  EXPECT_EQ(ExitCode(run.Server()), 0);
}

// ---------------------------------------------------------------- collection

// basic subscribes at basicb, its one EQUIP_TG member, which forwards a
// message of its own every second. The request basic sends when it hears
// that basicb is up reaches basicb and is echoed: the copies come before
// the timer would send an unechoed request again (15 s), and it sends none.
TEST(FrameworkServer, CollectionAcrossTwoProcessesSurvivesARestartOfTheServer) {
  cServerRun run;
  ASSERT_TRUE(run.Ready());
  run.WriteServerFiles();
  run.WriteServerFiles("", "", "basicb");
  run.Start("basic", "--subscriber");
  ASSERT_TRUE(run.LoggedIn());
  auto copies = [&] { return CountOf(run.Log(), "recv collected msgid 499 text copy"); };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t before = copies();
    run.Start("basicb", "--server");
    ASSERT_TRUE(run.LoggedIn());
    EXPECT_TRUE(WaitFor([&] { return copies() > before + 1; }, 10000))
        << run.Log() << run.Log("basic.log", "basicb") << run.CommSvr().ReadErr("\x01", 100);
    EXPECT_THAT(run.Log(), HasSubstr("from e1002"));
    EXPECT_EQ(CountOf(run.Log(), "recv msgid 499 collect echo success from e1002"), size_t(round + 1));
    EXPECT_THAT(run.Log(), Not(HasSubstr("send collect request to e1002")));
    // basicb goes without a word; it is started again.
    ASSERT_EQ(kill(run.Server("basicb").Pid(), SIGKILL), 0);
    run.Server("basicb").Wait();
  }
  kill(run.Server().Pid(), SIGTERM);
  EXPECT_EQ(ExitCode(run.Server()), 0);
}

}  // namespace
