/*
 * Checks the configuration object that the rest of a process asks for its settings. Constructing
 * it publishes the configuration's folder in g_szConfigDir, Init() reads the file and what it
 * refers to, and the destructor withdraws the folder again. The process name and the maintenance
 * port are not plain settings but are put together from the settings and the entity file, so they
 * are asked for after Init().
 */
#include "framework/task/config.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/task/task.h"
#include "tests/framework/config_files.h"

namespace {

TEST(Config, GettersAndTheConfigurationFolder) {
  cConfigFiles files(
      "Debug = ON\nVerbose = 0\nRemoteLog = ON\nCommLength = -1\nEntityName = basic\n"
      "BureauName = north\n");
  {
    cTestConfig config("a.cfg");
    // The folder is there before Init(), derived from the name alone: "./" for a bare file name,
    // the part up to the last slash otherwise.
    EXPECT_STREQ(g_szConfigDir.load(), "./");
    ASSERT_EQ(config.Init(nullptr), 0);
    EXPECT_EQ(config.GetDebug(), 0);
    EXPECT_EQ(config.GetVerbose(), 0);
    EXPECT_EQ(config.GetRemoteLog(), 0);
    EXPECT_EQ(config.GetCommRecord(), -1);
    // -1 is a value like others here and is not replaced by the default of 4096.
    EXPECT_EQ(config.GetCommLength(), -1);
    EXPECT_STREQ(config.GetBureauName(), "north");
    EXPECT_EQ(config.GetNodeName(), nullptr);
    EXPECT_STREQ(config.GetEntityName(), "basic");
    EXPECT_EQ(config.GetLocalEntity(), 1003);
    EXPECT_EQ(config.GetCommSvrEntity(), 1001);
    EXPECT_EQ(config.GetAlarmEntity(), 1004);
    EXPECT_STREQ(config.GetLogPath(), "./../log/");
    EXPECT_STREQ(config.GetEntityFile(), "./../config/comm/entity.cfg");
    EXPECT_STREQ(config.GetConfigName(), "a.cfg");
    cLogConfig& forLogging = config;  // what g_pLogConfig is given
    EXPECT_EQ(forLogging.GetDebug(), 0);
  }
  EXPECT_EQ(g_szConfigDir.load(), nullptr);  // withdrawn with its object

  cTestConfig nested((files.Root() + "/cfg/a.cfg").c_str());
  EXPECT_EQ(g_szConfigDir.load(), files.Root() + "/cfg/");
  ASSERT_EQ(nested.Init(nullptr), 0);
  EXPECT_EQ(nested.GetLogPath(), files.Root() + "/cfg/../log/");
  cTestConfig missing("missing.cfg");
  EXPECT_EQ(missing.Init(nullptr), -1);
}

// The name is MsgSvcName followed by the process index in at least two digits: 7 gives svc07, 123
// gives svc123. Index 0 adds nothing, nor does -1 as long as no own line supplies an index, which
// is why the table uses the entity name nobody.
TEST(Config, ProcessName) {
  struct Case {
    const char* svcLine;
    int32_t processIndex;
    const char* name;  // null: none
  };
  const Case cases[] = {
      {"MsgSvcName = svc\n", 0, "svc"},   {"MsgSvcName = svc\n", -1, "svc"},  // the own line's index is 3
      {"MsgSvcName = svc\n", 7, "svc07"}, {"MsgSvcName = svc\n", 123, "svc123"}, {"", 7, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.svcLine) + std::to_string(c.processIndex));
    cConfigFiles files(std::string(c.svcLine) + "EntityName = nobody\n");
    cTestConfig config("a.cfg", c.processIndex);
    ASSERT_EQ(config.Init(nullptr), 0);
    const char* name = config.GetProcessName();
    if (c.name)
      EXPECT_STREQ(name, c.name);
    else
      EXPECT_EQ(name, nullptr);
    // Comparing two char pointers compares addresses, so the second call has to return the very
    // same text.
    EXPECT_EQ(config.GetProcessName(), name);  // kept
  }
  cConfigFiles files("MsgSvcName = svc\nEntityName = basic\n");
  cTestConfig config("a.cfg");
  ASSERT_EQ(config.Init(nullptr), 0);
  EXPECT_STREQ(config.GetProcessName(), "svc03");  // index from the own line
}

// The port is looked up in [UDP_PORT] under the own entity id, 1003 for basic. In the second case
// the entry without a value is passed over and the first number of the next one taken, so 5002.
// Whatever is absent, be it file, section or entry, gives 0 and does not make Init() fail.
TEST(Config, MaintenancePort) {
  struct Case {
    const char* listLine;  // MMProcUdpList
    const char* list;      // the file's text, written as <root>/config/udp.cfg
    int32_t port;
  };
  const Case cases[] = {
      {"MMProcUdpList = ../config/udp.cfg", "[UDP_PORT]\n1003 = 5001\n", 5001},
      {"MMProcUdpList = ../config/udp.cfg", "[UDP_PORT]\n1002 = 4000\n1003 =\n1003 = 5002, 9\n", 5002},
      {"MMProcUdpList = ../config/udp.cfg", "[UDP_PORT]\n1002 = 4000\n", 0},
      {"MMProcUdpList = ../config/udp.cfg", "[OTHER]\n1003 = 5001\n", 0},
      {"MMProcUdpList = ../config/none.cfg", "[UDP_PORT]\n1003 = 5001\n", 0},
      {"MMProcUdpList = OFF", "[UDP_PORT]\n1003 = 5001\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    cConfigFiles files(std::string(c.listLine) + "\nEntityName = basic\n");
    files.Write("config/udp.cfg", c.list);
    cTestConfig config("a.cfg");
    ASSERT_EQ(config.Init(nullptr), 0);
    EXPECT_EQ(config.GetUdpPort(), c.port);
  }
}

}  // namespace
