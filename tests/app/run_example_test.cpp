// tools/run-example as a child process: on this build's binaries and on
// an install of them; a pontar that ends during its start stops the run at
// once, with what pontar wrote; an interrupt stops pontar as the normal
// end does; wrong options are told; and what it installs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/example_copy.h"
#include "tests/common/child_process.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr char kRunExample[] = PONTAR_SOURCE_DIR "/tools/run-example";

struct cScriptRun {
  int code = -1;
  std::string out;
  std::string err;
};

cScriptRun RunScript(const std::vector<std::string>& argv, int timeoutMs = 120000) {
  cChildProcess script(argv);
  cScriptRun run;
  run.out = script.ReadOut("\x01", timeoutMs);
  run.err = script.ReadErr("\x01", 1000);
  run.code = script.WaitExit(5000);
  return run;
}

// The names of the files in the folder.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  return names;
}

// An EntityName the entity file does not hold: pontar ends with 255 at
// once, before it writes a log. The run's own wait for the login is 30 s.
TEST(RunExample, StopsAtOnceWhenPontarEndsDuringItsStart) {
  cExampleCopy example;
  example.SetKey("EntityName", "nosuch");

  cTempFolder folder;
  cChildProcess script({PONTAR_SOURCE_DIR "/tools/run-example", "--built", PONTAR_BUILD_DIR, "--example",
                        example.Folder().Path(), "--folder", folder / "run"});
  const std::string err = script.ReadErr("\x01", 15000);  // until the stream ends
  EXPECT_EQ(script.WaitExit(1000), 1);
  EXPECT_THAT(err, HasSubstr("run-example: pontar ended during its start with exit code 255\n"
                             "-- the last lines of " +
                             (folder / "run") + "/pontar.err:\n[BASIC]:cannot set entity as 0\n"));
  EXPECT_THAT(err, HasSubstr("-- pontar wrote no log in " + (folder / "run") + "/log/\n"));
  EXPECT_THAT(err, HasSubstr("run-example: starting pontar failed\n"));
  EXPECT_THAT(script.ReadOut("\x01", 1000), HasSubstr("== starting pontar on config/pontar.cfg\n"));
}

// A processor that cannot start (the peer table holds too few entities)
// ends pontar after its log has opened: the run shows that log's last
// lines, the archive pontar left as it stopped.
TEST(RunExample, ShowsTheLogOfAPontarThatEndsAfterOpeningIt) {
  cExampleCopy example;
  example.SetKey("EntityCount", "1");

  cTempFolder folder;
  cChildProcess script({PONTAR_SOURCE_DIR "/tools/run-example", "--built", PONTAR_BUILD_DIR, "--example",
                        example.Folder().Path(), "--folder", folder / "run"});
  const std::string err = script.ReadErr("\x01", 30000);
  EXPECT_EQ(script.WaitExit(1000), 1);
  EXPECT_THAT(err, HasSubstr("run-example: pontar ended during its start with exit code 255\n"));
  EXPECT_THAT(err, testing::ContainsRegex("-- the last lines of " + (folder / "run") +
                                          "/log/basic\\.[0-9]{6}\\.01\\.end:\n(.*\n)*.*start err"));
  EXPECT_THAT(err, HasSubstr("run-example: starting pontar failed\n"));
}

// A wrong option is told in one line, and nothing ran, so no line says
// where logs are; -h prints every option.
TEST(RunExample, SaysWhatIsWrongWithItsOptions) {
  cTempFolder folder;
  folder.AddFolder("empty");
  const std::string help = "Run 'tools/run-example --help' for its options.\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--built", folder / "nosuch"}, "run-example: --built " + (folder / "nosuch") + ": no such folder\n" + help},
      {{"--example", folder / "nosuch"},
       "run-example: --example " + (folder / "nosuch") + ": no such folder\n" + help},
      {{"--built", folder / "empty"},
       "run-example: " + (folder / "empty") +
           " holds no pontar: neither app/pontar of a build folder nor bin/pontar of an install\n" + help},
      {{"--folder"}, "run-example: --folder needs a folder\n" + help},
      {{"--fast"}, "run-example: unknown option --fast\n" + help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> argv = {kRunExample};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const cScriptRun run = RunScript(argv);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  const cScriptRun usage = RunScript({kRunExample, "-h"});
  EXPECT_EQ(usage.code, 0);
  for (const char* option : {"\n  --built DIR ", "\n  --example DIR ", "\n  --folder DIR ", "\n  -h, --help "})
    EXPECT_THAT(usage.out, HasSubstr(option));
}

// Ctrl-C while the run waits for pontar's login: it says so and stops
// pontar with SIGINT, as at its normal end, so that pontar archives its
// log. pontar's service file names a port nobody listens on, so the wait
// lasts.
TEST(RunExample, AnInterruptStopsPontarAsTheNormalEndDoes) {
  cExampleCopy example;
  example.Folder().Write("config/comm/nowhere.cfg", "[SERVICE]\ncomm_tcp = 1 1024 3\n");
  std::string main = example.Folder().Read("config/comm/commlc.cfg");
  const size_t at = main.find("SERVICE = commsvc.cfg");
  ASSERT_NE(at, std::string::npos);
  main.replace(at, 21, "SERVICE = nowhere.cfg");
  example.Folder().Write("config/comm/commlc.cfg", main);

  cTempFolder folder;
  const std::string run = folder / "run";
  cChildProcess script({kRunExample, "--built", PONTAR_BUILD_DIR, "--example", example.Folder().Path(), "--folder", run});
  ASSERT_THAT(script.ReadOut("== starting pontar", 60000), HasSubstr("== starting pontar"));
  // pontar's log is open once its signal handlers are in place.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFileText(run + "/log/basic.log").empty() && std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 20);
  ASSERT_FALSE(ReadFileText(run + "/log/basic.log").empty());
  ASSERT_EQ(kill(script.Pid(), SIGINT), 0);
  const std::string err = script.ReadErr("\x01", 30000);
  EXPECT_EQ(script.WaitExit(5000), 130);
  EXPECT_THAT(err, HasSubstr("run-example: interrupted; pontar stopped with SIGINT (exit code 0)"));
  EXPECT_THAT(err, Not(HasSubstr("failed")));
  const std::vector<std::string> logs = FileNames(run + "/log");
  EXPECT_THAT(logs, Not(testing::Contains("basic.log")));
  EXPECT_THAT(logs, testing::Contains(testing::EndsWith(".end")));
}

// Without --built the run installs what is missing before it builds: only
// what the release build needs. A dpkg that knows no package and an
// apt-get that records what it is asked, and refuses to install, show it.
TEST(RunExample, InstallsOnlyWhatTheReleaseBuildNeeds) {
  cTempFolder fake;
  const std::string asked = fake / "asked";
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"dpkg", "#!/bin/sh\nexit 1\n"},
        {"apt-get", "#!/bin/sh\necho \"$@\" >> '" + asked + "'\n[ \"$1\" = update ]\n"},
        {"sudo", "#!/bin/sh\nexec \"$@\"\n"}}) {
    const std::string path = fake.Write("bin/" + name, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  const cScriptRun run = RunScript({"/bin/sh", "-c",
                                    "PATH='" + (fake / "bin") + "':$PATH; export PATH; exec '" + kRunExample +
                                        "' --folder '" + (fake / "run") + "'"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(ReadFileText(asked), "update\ninstall -y --no-install-recommends cmake ninja-build g++ libbenchmark-dev\n");
  EXPECT_THAT(run.err, HasSubstr("run-example: installing cmake ninja-build g++ libbenchmark-dev failed\n"));
}

// --built takes an install prefix as well as a build folder.
TEST(RunExample, TakesTheProgramsOfAnInstall) {
  cTempFolder prefix;
  cChildProcess install({PONTAR_CMAKE, "--install", PONTAR_BUILD_DIR, "--prefix", prefix.Path()});
  const std::string installed = install.ReadOut("\x01", 60000);
  ASSERT_EQ(install.WaitExit(5000), 0) << installed;
  cTempFolder folder;
  const cScriptRun run = RunScript({kRunExample, "--built", prefix.Path(), "--folder", folder / "run"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("== taking the programs of " + prefix.Path() + "/bin\n"));
  EXPECT_THAT(run.out, HasSubstr("trains end count 48\n"));
}

}  // namespace
