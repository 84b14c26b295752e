// What pontar says and refuses at its start: a second pontar in a log
// folder that a live one holds, where the schedule files are read from,
// sizes that refuse the updates of long trains, and the mistakes of its
// configuration files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/pontar_fixture.h"
#include "tests/common/child_process.h"

namespace {

using testing::HasSubstr;
using testing::Not;

using PontarStart = PontarProcess;

// A second pontar on the same configuration refuses before it touches a
// file of the folder; once the first has died, the folder is taken over.
TEST_F(PontarStart, ASecondPontarInALiveOnesLogFolderRefuses) {
  // Without the key the defaults file gets a line at every start that
  // reads the configuration to its end.
  std::string config = run->Read("config/pontar.cfg");
  config.erase(config.find("ReloadCtrlName = update_basic\n"));
  run->Write("config/pontar.cfg", config);
  Start();
  const std::string defaults = run->Read("log/basic_config.cfg.default");
  ASSERT_THAT(defaults, HasSubstr("BASIC_SCHD-ReloadCtrlName: update_basic"));
  const std::string logBefore = run->Log();

  const std::string folder = std::filesystem::canonical(run->Path("log")).string();
  cChildProcess second({PONTAR_BINARY, run->Path("config/pontar.cfg")});
  const std::string err = second.ReadErr("\x01", 20000);  // until the stream ends
  EXPECT_EQ(second.WaitExit(20000), 255);
  EXPECT_THAT(err, HasSubstr("pontar already runs with log folder " + folder + " (pid " +
                             std::to_string(run->GetPontarPid()) + ")\n"));
  EXPECT_THAT(err, Not(HasSubstr("pontar start as")));

  EXPECT_TRUE(run->PontarRunning());
  EXPECT_EQ(run->Read("log/basic_config.cfg.default"), defaults);
  EXPECT_EQ(CountLogFiles(*run, ".kpt"), 0);
  EXPECT_THAT(run->Read("log/basic.log"), HasSubstr(logBefore));
  EXPECT_EQ(run->InterruptPontar(), 0);
  EXPECT_EQ(CountLogFiles(*run, ".end"), 1);

  // A pontar that died leaves its log behind and its folder free.
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(HoldsWithin([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
  ASSERT_TRUE(run->WaitLoggedIn());
  kill(run->GetPontarPid(), SIGKILL);
  EXPECT_EQ(run->WaitPontar(), -1);
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  EXPECT_TRUE(HoldsWithin([&] { return CountLogFiles(*run, ".kpt") == 1; })) << run->Read("pontar.err");
  ASSERT_TRUE(run->WaitLoggedIn()) << run->Read("pontar.err");
  EXPECT_EQ(run->InterruptPontar(), 0);
}

// A log folder whose lock cannot be taken, for any reason but a live
// holder, keeps pontar from starting: one line names the folder and the
// system's reason, and nothing is written there, the defaults file
// included (the configuration lacks a key).
TEST_F(PontarStart, ALogFolderThatCannotBeLockedStopsTheStart) {
  std::string config = run->Read("config/pontar.cfg");
  config.erase(config.find("ReloadCtrlName = update_basic\n"));
  run->Write("config/pontar.cfg", config);
  const std::string copy = std::filesystem::canonical(run->Path("")).string();
  const struct {
    const char* name;
    const char* logPath;  // in pontar.cfg; null: as shipped
    std::string line;
  } cases[] = {
      {"pontar.lock is a folder", nullptr,
       "[BASIC]:pontar cannot lock log folder " + copy + "/log: pontar.lock: Is a directory\n"},
      {"a log folder that does not exist", "../nolog/",
       "[BASIC]:pontar cannot lock log folder " + copy + "/nolog: pontar.lock: No such file or directory\n"},
  };
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyLogFolder(*run);
    if (c.logPath)
      run->SetKey("LogPath", c.logPath);
    else
      std::filesystem::create_directory(run->Path("log/pontar.lock"));
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    EXPECT_EQ(run->WaitPontar(), 255);
    EXPECT_EQ(run->Read("pontar.err"), c.line + "[BASIC]:want to shutdown\n");
    EXPECT_EQ(run->Read("pontar.out"), "");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(run->Path("log")))
      written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>(c.logPath ? 0 : 1, "pontar.lock"));
  }
}

// Absolute paths for the log folder and the comm system's main file are
// taken as written: pontar logs in, and logs into that folder.
TEST_F(PontarStart, AbsolutePathsAreTakenAsWritten) {
  const std::string copy = std::filesystem::canonical(run->Path("")).string();
  std::filesystem::create_directory(run->Path("elsewhere"));
  run->SetKey("LogPath", copy + "/elsewhere/");
  run->SetKey("CommFile", copy + "/config/comm/commlc.cfg");
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  EXPECT_TRUE(HoldsWithin([&] { return run->Read("elsewhere/basic.log").find("login success") != std::string::npos; }))
      << run->Read("pontar.err");
  EXPECT_TRUE(std::filesystem::exists(run->Path("elsewhere/pontar.lock")));
  EXPECT_EQ(run->InterruptPontar(), 0);
}

// The schedule files come from ../input/ of the folder pontar runs in,
// the rest from the configuration file's folder: the start says which
// folder that is, and warns when it does not exist; the open that fails
// names the file by its absolute path.
TEST_F(PontarStart, TheScheduleFolderIsNamedAtTheStart) {
  const std::string copy = std::filesystem::canonical(run->Path("")).string();
  const std::string outside = std::filesystem::path(copy).parent_path().string();
  struct Case {
    std::string folder;  // where pontar runs, in the copy
    std::string config;
    std::string input;   // what it reads the files from
    bool exists;
  };
  const Case cases[] = {
      {"config", "pontar.cfg", copy + "/input/", true},
      {".", "config/pontar.cfg", outside + "/input/", false},
  };
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EmptyLogFolder(*run);
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY, c.config, c.folder));
    ASSERT_TRUE(HoldsWithin([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
    ASSERT_TRUE(run->WaitLoggedIn()) << run->Read("pontar.err");
    const std::string runsIn = std::filesystem::canonical(run->Path(c.folder)).string();
    const std::string log = run->Log();
    EXPECT_THAT(log, HasSubstr("[BASIC]:the schedule files are read from " + c.input + "\n"));
    const std::string warning = "[BASIC]:the schedule folder " + c.input +
                                " does not exist: it is ../input/ of the folder pontar runs in, " + runsIn;
    if (c.exists)
      EXPECT_THAT(log, Not(HasSubstr("does not exist")));
    else
      EXPECT_THAT(log, HasSubstr(warning));

    cTerminalClient terminal;
    Open(terminal);
    cLoadRequest request;
    request.conid = 3;
    cLoadAnswer answer;
    ASSERT_TRUE(terminal.Load(kPontar, request, &answer));
    EXPECT_EQ(answer.trains.end.getCount(), c.exists ? 48 : 0xFFFF);
    if (!c.exists) {
      EXPECT_TRUE(run->WaitForLog("Error open " + c.input + "bsinfo03.txt\n")) << run->Log();
    }
    EXPECT_EQ(run->InterruptPontar(), 0);
  }
}

// A DBLangLength whose items cannot hold the update of a train of
// RecordCount records is told at the start, with the largest train they
// hold: 5 records of train numbers at their full nine characters (1013
// bytes), each record 172 bytes more.
TEST_F(PontarStart, ADBLangLengthTooSmallForRecordCountIsToldAtTheStart) {
  ASSERT_NO_FATAL_FAILURE(ExpectStartLines("DBLangLength", "RecordCount", "DBLangLength", {
      {"1024", "64",
       "[BASIC]:config DATABASE-DBLangLength: 1024 holds the update of a train of at most 5 records, not of "
       "SCHD_GROUP-RecordCount 64, which takes 11161 bytes: the update of a longer train is refused\n"},
      {"1200", "8",
       "[BASIC]:config DATABASE-DBLangLength: 1200 holds the update of a train of at most 6 records, not of "
       "SCHD_GROUP-RecordCount 8, which takes 1529 bytes: the update of a longer train is refused\n"},
      {"1024", "5", nullptr},
      {"65535", "64", nullptr},
  }));
}

// Keys and sections that nothing reads, in pontar.cfg and in the comm
// files, are told one line each; a value that is not what its key takes
// keeps the key's default and is named as written. The start goes on.
TEST_F(PontarStart, TyposInTheConfigurationAreToldAndTheStartGoesOn) {
  std::string config = run->Read("config/pontar.cfg");
  const auto replace = [&](const std::string& from, const std::string& to) {
    ASSERT_NE(config.find(from), std::string::npos) << from;
    config.replace(config.find(from), from.size(), to);
  };
  replace("CommLength = 4096\n", "CommLenght = 4096\n");
  replace("ConsoleCount = 8\n", "ConsoleCount = 8\nConsoleCont = 8\n");
  replace("TrainCount = 256\n", "TrainCount = 25x\n");
  replace("Verbose = 1\n", "Verbose = loud\n");
  replace("Debug = OFF\n", "Debug = off\n");
  replace("ForceReadDBCount = 5\n", "ForceReadDBCount = five\n");
  config += "\n[BASIC_SCHED]\nInitLoad = OFF\n";
  run->Write("config/pontar.cfg", config);
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  std::string main = run->Read("config/comm/commlc.cfg");
  main.replace(main.find("QUEUE_SIZE = 1024"), 17, "QUEUE_SIZE = 1024\nQUEUE_SIZ = 512");
  run->Write("config/comm/commlc.cfg", main + "\n[CLIENTS]\nlink2 = comm_tcp svr 3000\n");
  run->Write("config/comm/commhost.cfg", run->Read("config/comm/commhost.cfg") + "[HOST]\nsvr = 127.0.0.1\n");

  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(HoldsWithin([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
  ASSERT_TRUE(run->WaitLoggedIn()) << run->Read("pontar.err");
  // Read with the configuration, before the log is open.
  const std::string err = run->Read("pontar.err");
  for (const char* line : {
           "[BASIC]:unknown key CommLenght in [BASE_INFO] of pontar.cfg\n",
           "[BASIC]:unknown key ConsoleCont in [SCHD_GROUP] of pontar.cfg\n",
           "[BASIC]:unknown section [BASIC_SCHED] of pontar.cfg\n",
           "[BASIC]:config BASE_INFO-Debug: 'off' is not ON or OFF, its default OFF is kept\n",
           "[BASIC]:config BASE_INFO-Verbose: 'loud' is not a number, its default 1 is kept\n",
           "[BASIC]:config SCHD_GROUP-TrainCount: '25x' is not a number, its default 256 is kept\n",
           "[BASIC]:config BASIC_SCHD-ForceReadDBCount: 'five' is not a number, its default 5 is kept\n",
           "[BASIC]:unknown key QUEUE_SIZ in [COMMTASK] of ./../config/comm/commlc.cfg\n",
           "[BASIC]:unknown section [CLIENTS] of ./../config/comm/commlc.cfg\n",
           "[BASIC]:unknown section [HOST] of ./../config/comm/commhost.cfg\n",
       })
    EXPECT_EQ(CountOf(err, line), 1u) << line << err;
  EXPECT_THAT(err, Not(HasSubstr("InitLoad")));  // the key of an unknown section is not told again
  const std::string defaults = run->Read("log/basic_config.cfg.default");
  for (const char* line : {"BASE_INFO-Debug: OFF\n", "BASE_INFO-Verbose: 1\n", "BASE_INFO-CommLength: 4096\n",
                           "SCHD_GROUP-TrainCount: 256\n", "BASIC_SCHD-ForceReadDBCount: 5\n"})
    EXPECT_THAT(defaults, HasSubstr(line));
  EXPECT_EQ(run->InterruptPontar(), 0);
}

// A link of the comm task that could never connect stops the start with a
// line that names its file, key and value: a port that is no number from
// 1 to 65535, a service or a link that is not there.
TEST_F(PontarStart, ALinkThatCannotComeUpStopsTheStart) {
  const std::string services = "./../config/comm/commsvc.cfg";
  const std::string main = "./../config/comm/commlc.cfg";
  const std::string port = "' is not \"port frame-length frame-type\" with a port from 1 to 65535";
  struct Case {
    const char* service;  // the service file's line
    const char* link;     // CLIENT_SOCKET
    std::string line;
  };
  const Case cases[] = {
      {"comm_tcp = 99999 1024 3", "commlink", "config " + services + " SERVICE-comm_tcp: '99999 1024 3" + port},
      {"comm_tcp = abc", "commlink", "config " + services + " SERVICE-comm_tcp: 'abc" + port},
      {"comm_tcp = 0 1024 3", "commlink", "config " + services + " SERVICE-comm_tcp: '0 1024 3" + port},
      {"comm_tpc = 7300 1024 3", "commlink",
       "config " + main + " CLIENT-commlink: 'comm_tcp svr 3000' names the service comm_tcp, which " + services +
           " does not hold"},
      {"comm_tcp = 7300 1024 3", "commlnk", "config " + main + " COMMTASK-CLIENT_SOCKET: 'commlnk' names no link of " + main},
  };
  const std::string commlc = run->Read("config/comm/commlc.cfg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    run->Write("config/comm/commsvc.cfg", std::string("[SERVICE]\n") + c.service + "\n");
    std::string file = commlc;
    file.replace(file.find("CLIENT_SOCKET = commlink"), 24, std::string("CLIENT_SOCKET = ") + c.link);
    run->Write("config/comm/commlc.cfg", file);
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    EXPECT_EQ(run->WaitPontar(), 255);
    const std::string err = run->Read("pontar.err");
    EXPECT_THAT(err, HasSubstr("[BASIC]:" + c.line + "\n[BASIC]:init config err\n"));
    EXPECT_THAT(err, Not(HasSubstr("pontar start as")));
    EXPECT_FALSE(std::filesystem::exists(run->Path("log/basic.log")));
  }
}

// A loopback port that nothing listens on (as far as one can tell).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// Without a communication server the link's failed connect is told with
// host, port and reason, once while it lasts less than a minute; once the
// server is there, pontar logs in.
TEST_F(PontarStart, ALinkThatDoesNotComeUpSaysWhy) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  run->SetPort(port);
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  const std::string line =
      "[Comm00]:link 0 cannot connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused\n";
  ASSERT_TRUE(HoldsWithin([&] { return run->Log().find(line) != std::string::npos; })) << run->Log();
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY, 10000, port));
  ASSERT_TRUE(run->WaitLoggedIn()) << run->Log();
  EXPECT_EQ(CountOf(run->Log(), "cannot connect"), 1u) << run->Log();
  EXPECT_EQ(run->InterruptPontar(), 0);
}

}  // namespace
