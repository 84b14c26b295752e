// What pontar says and refuses at its start: a second pontar in a log
// folder that a live one holds, where the schedule files are read from,
// and sizes that refuse the updates of long trains.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/pontar_fixture.h"
#include "tests/common/child_process.h"

namespace {

using testing::HasSubstr;
using testing::Not;

using PontarStart = PontarProcess;

int CountFilesEndingIn(const cExampleRun& run, const std::string& ending) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(run.Path("log")))
    if (entry.path().filename().string().ends_with(ending)) ++count;
  return count;
}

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
  EXPECT_EQ(CountFilesEndingIn(*run, ".kpt"), 0);
  EXPECT_THAT(run->Read("log/basic.log"), HasSubstr(logBefore));
  EXPECT_EQ(run->InterruptPontar(), 0);
  EXPECT_EQ(CountFilesEndingIn(*run, ".end"), 1);

  // A pontar that died leaves its log behind and its folder free.
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(PollFor([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
  ASSERT_TRUE(run->WaitLoggedIn());
  kill(run->GetPontarPid(), SIGKILL);
  EXPECT_EQ(run->WaitPontar(), -1);
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  EXPECT_TRUE(PollFor([&] { return CountFilesEndingIn(*run, ".kpt") == 1; })) << run->Read("pontar.err");
  ASSERT_TRUE(run->WaitLoggedIn()) << run->Read("pontar.err");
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
    std::filesystem::remove_all(run->Path("log"));
    std::filesystem::create_directory(run->Path("log"));
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY, c.config, c.folder));
    ASSERT_TRUE(PollFor([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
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
    if (!c.exists) EXPECT_THAT(run->Log(), HasSubstr("Error open " + c.input + "bsinfo03.txt\n"));
    EXPECT_EQ(run->InterruptPontar(), 0);
  }
}

// A DBLangLength whose items cannot hold the update of a train of
// RecordCount records is told at the start, with the largest train they
// hold: 5 records of train numbers at their full nine characters (1013
// bytes), each record 172 bytes more.
TEST_F(PontarStart, ADBLangLengthTooSmallForRecordCountIsToldAtTheStart) {
  const struct {
    const char* langLength;
    const char* recordCount;
    const char* line;  // null: no line
  } cases[] = {
      {"1024", "64",
       "[BASIC]:config DATABASE-DBLangLength: 1024 holds the update of a train of at most 5 records, not of "
       "SCHD_GROUP-RecordCount 64, which takes 11161 bytes: the update of a longer train is refused\n"},
      {"1200", "8",
       "[BASIC]:config DATABASE-DBLangLength: 1200 holds the update of a train of at most 6 records, not of "
       "SCHD_GROUP-RecordCount 8, which takes 1529 bytes: the update of a longer train is refused\n"},
      {"1024", "5", nullptr},
      {"65535", "64", nullptr},
  };
  const std::string config = run->Read("config/pontar.cfg");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.langLength) + " " + c.recordCount);
    std::filesystem::remove_all(run->Path("log"));
    std::filesystem::create_directory(run->Path("log"));
    run->Write("config/pontar.cfg", config);
    run->SetKey("DBLangLength", c.langLength);
    run->SetKey("RecordCount", c.recordCount);
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    ASSERT_TRUE(PollFor([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
    ASSERT_TRUE(run->WaitForLog("start success"));
    if (c.line)
      EXPECT_THAT(run->Log(), HasSubstr(c.line));
    else
      EXPECT_THAT(run->Log(), Not(HasSubstr("DBLangLength")));
    EXPECT_EQ(run->InterruptPontar(), 0);
  }
}

}  // namespace
