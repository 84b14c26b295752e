// The tools as a user runs them, as child processes: dispatch_term's and
// commsvr's usage, their options without values, a --timeout that bounds
// the link, bad edit lines refused before any link, and dispatch_term's
// exit codes against the real pontar on the example.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/example_copy.h"
#include "tests/app/pontar_fixture.h"
#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

struct cToolRun {
  int code = -1;  // -1: still running after the time, or ended by a signal
  std::string out;
  std::string err;
};

// Runs the command to its end, at most timeoutMs.
cToolRun RunTool(const std::vector<std::string>& argv, int timeoutMs = 20000) {
  cChildProcess child(argv);
  cToolRun run;
  run.out = child.ReadOut("\x01", timeoutMs);  // until the stream ends
  run.err = child.ReadErr("\x01", 1000);
  run.code = child.WaitExit(1000);
  return run;
}

// dispatch_term with its arguments, over the main file.
std::vector<std::string> Terminal(const std::string& mainFile, std::vector<std::string> args) {
  args.insert(args.begin(), {DISPATCH_TERM_BINARY, "--comm", mainFile});
  return args;
}

TEST(ToolCommandLines, HelpPrintsTheUsageOnTheStandardOutput) {
  const struct {
    const char* binary;
    const char* usage;
  } tools[] = {{DISPATCH_TERM_BINARY, "usage: dispatch_term "}, {COMMSVR_BINARY, "usage: commsvr "}};
  for (const auto& tool : tools) {
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool.binary) + " " + option);
      const cToolRun run = RunTool({tool.binary, option});
      EXPECT_EQ(run.code, 0);
      EXPECT_THAT(run.out, StartsWith(tool.usage));
      EXPECT_THAT(run.err, IsEmpty());
    }
  }
  // The exit codes are part of the usage.
  EXPECT_THAT(RunTool({DISPATCH_TERM_BINARY, "--help"}).out, HasSubstr("3 pontar could not read the"));
}

TEST(ToolCommandLines, AnOptionWithoutItsValueSaysWhatItNeeds) {
  const struct {
    std::vector<std::string> argv;
    const char* why;
  } cases[] = {
      {{DISPATCH_TERM_BINARY, "--comm"}, "dispatch_term: --comm needs a file\n"},
      {{DISPATCH_TERM_BINARY, "--as"}, "dispatch_term: --as needs an entity id\n"},
      {{DISPATCH_TERM_BINARY, "--to"}, "dispatch_term: --to needs an entity id\n"},
      {{DISPATCH_TERM_BINARY, "--timeout"}, "dispatch_term: --timeout needs seconds from 0 to 86400\n"},
      {{DISPATCH_TERM_BINARY, "--timeout", "many", "load", "3"},
       "dispatch_term: --timeout needs seconds from 0 to 86400\n"},
      {{DISPATCH_TERM_BINARY, "--hurry", "load", "3"}, "dispatch_term: unknown option --hurry\n"},
      {{COMMSVR_BINARY, "commlc.cfg", "commsvr", "--port"}, "commsvr: --port needs a port from 0 to 65535\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    const cToolRun run = RunTool(c.argv);
    EXPECT_EQ(run.code, 255);
    EXPECT_THAT(run.err, StartsWith(c.why));
    EXPECT_THAT(run.out, IsEmpty());
  }
}

// Nothing listens on the port the copy names: the link never comes, and
// --timeout ends the wait for it.
TEST(ToolCommandLines, TheTimeoutBoundsTheLinkToo) {
  cExampleCopy example;
  example.SetPort(1);
  const cToolRun run = RunTool(Terminal(example.TerminalMain(), {"--timeout", "1", "load", "3"}), 6000);
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(run.err, "dispatch_term: no link to the communication server\n");
}

// Each line is refused with its file, line and reason before the terminal
// starts its link: the main file named does not exist.
TEST(ToolCommandLines, BadEditLinesAreRefusedBeforeAnyLink) {
  cTempFolder folder;
  const std::string record =
      "TRAIN_INDEX=77, TRAIN_ID=G1077, INDEX=1, STATION=302, ENTRY=1, EXIT=2, SIDE=0, PLAN_SIDE=0, "
      "ARRIVE_TIME=18600, DEPART_TIME=18600, MIN_STOP_TIME=0, FLAG=1, STOP_CONDITION=0, ADJUST_STATUS=0";
  const struct {
    std::string from;
    std::string to;
    std::string why;
  } cases[] = {
      {"STATION=302", "STATION=99999", "STATION is not a number from 0 to 65535"},
      {"ARRIVE_TIME=18600", "ARRIVE_TIME=abc", "ARRIVE_TIME is abc, not a time as HH:MM:SS or whole seconds"},
      {"DEPART_TIME=18600", "DEPART_TIME=5:01",
       "DEPART_TIME is 5:01, not a time as HH:MM:SS or whole seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string line = record;
    line.replace(line.find(c.from), c.from.size(), c.to);
    const std::string file = folder.Write("rec.txt", "# one record\n" + line + "\n");
    const cToolRun run = RunTool(Terminal(folder / "none.cfg", {"update-records", "3", file}));
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.err, "dispatch_term: " + file + " line 2: " + c.why + "\n");
    EXPECT_THAT(run.out, IsEmpty());
  }
  // From the standard input, the same.
  const std::string shell = "echo '" + record + "' | sed s/STATION=302/STATION=-2/ | " +
                            DISPATCH_TERM_BINARY + " --comm " + (folder / "none.cfg") + " update-records 3 -";
  const cToolRun piped = RunTool({"/bin/sh", "-c", shell});
  EXPECT_EQ(piped.code, 255);
  EXPECT_EQ(piped.err, "dispatch_term: (standard input) line 1: STATION is not a number from 0 to 65535\n");
}

class TerminalOnPontar : public PontarProcess {
 protected:
  cToolRun Run(std::vector<std::string> args) {
    return RunTool(Terminal(run->TerminalMain(), std::move(args)));
  }
};

// A failure a script must tell from success has its own exit code and a
// line that says what it means.
TEST_F(TerminalOnPontar, EachFailureHasItsOwnExitCode) {
  Start();
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // the whole standard error
    std::string out;  // a part of the standard output
  } cases[] = {
      // Console 5 has no files in the example.
      {{"load", "5"},
       3,
       "dispatch_term: pontar could not read console 5's schedule files; see its log\n",
       "trains end count 65535"},
      {{"archive", "5"},
       3,
       "dispatch_term: pontar could not read console 5's schedule files; see its log\n",
       "data 429 end count 65535"},
      // Before a load the memory holds nothing of console 3.
      {{"station", "3", "301"},
       4,
       "dispatch_term: pontar holds no train of console 3 at station 301: station is answered from its "
       "memory, "
       "so load the console first (or no train of it stops there)\n",
       "records end count 0"},
      {{"schdload", "3"},
       4,
       "dispatch_term: pontar holds nothing of console 3's schedule 1: schdload is answered from its memory, "
       "so "
       "load the console first\n",
       "data 436 end count 0"},
      // Only the flag 0 is a conversion to make.
      {{"convert-new", "3", "1", "2", "7"},
       2,
       "dispatch_term: pontar refused the conversion (flag 2); see its log\n",
       "convert-new echo conid 3 from 1 to 2 flag 2"},
      {{"convert", "3", "5"},
       2,
       "dispatch_term: pontar refused the conversion (flag 3); see its log\n",
       "convert echo conid 3 flag 3"},
      {{"convert", "3", "1"}, 0, "", "convert echo conid 3 flag 2"},
      {{"load", "3"}, 0, "", "trains end count 48"},
      {{"station", "3", "301"}, 0, "", "records end count 42"},
      {{"schdload", "3"}, 0, "", "data 429 end count 48"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const cToolRun got = Run(c.args);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.err, c.err);
    EXPECT_THAT(got.out, HasSubstr(c.out));
  }
}

// An applied edit sends nothing back to a terminal that has not loaded
// the console: the edit waits only the time pontar takes to refuse one.
TEST_F(TerminalOnPontar, AnEditWaitsTheTimePontarTakesToRefuseIt) {
  Start();
  const std::string block = run->Path("edits/b5.txt");
  const cToolRun applied = Run({"--as", "2004", "add-block", "3", block});
  EXPECT_EQ(applied.code, 0);
  EXPECT_EQ(applied.out, "no echo within 2000 ms\n");
  const cToolRun bounded = Run({"--as", "2004", "--timeout", "3", "delete-block", "3", block});
  EXPECT_EQ(bounded.code, 0);
  EXPECT_EQ(bounded.out, "no echo within 3000 ms\n");
  const cToolRun refused = Run({"--as", "2004", "delete-block", "3", block});
  EXPECT_EQ(refused.code, 2);
  EXPECT_THAT(refused.out,
              StartsWith("MsgSchdMsgEcho from e1100 msg_id 435 result 1 conid 3 schd_type 1 b5 "));
}

}  // namespace
