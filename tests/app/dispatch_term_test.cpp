// The tools as a user runs them, as child processes: dispatch_term's and
// commsvr's usage, their options without values, wrong calls, a --timeout
// that bounds the link, errors that name what they are about, bad edit
// lines refused before any link, signals, and dispatch_term's exit codes
// against the real pontar on the example.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/task/version_output.h"
#include "tests/app/example_copy.h"
#include "tests/app/pontar_fixture.h"
#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// The line that follows the reason of a wrong call.
constexpr char kHelpLine[] = "Run 'dispatch_term --help' for the commands and their arguments.\n";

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

// The command run in folder, as a user runs it from there.
cToolRun RunIn(const std::string& folder, const std::vector<std::string>& argv) {
  std::string line = "cd '" + folder + "' || exit 99; exec";
  for (const std::string& word : argv) line += " '" + word + "'";
  return RunTool({"/bin/sh", "-c", line});
}

// A TCP port of 127.0.0.1 that the test holds: bound only, a connection to
// it is refused; listening, a connection is made but nobody ever accepts
// it, so no link login is answered.
class cLoopbackPort {
 public:
  explicit cLoopbackPort(bool listening) : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(m_socket, 4) != 0) ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  ~cLoopbackPort() { close(m_socket); }
  cLoopbackPort(const cLoopbackPort&) = delete;
  cLoopbackPort& operator=(const cLoopbackPort&) = delete;
  int Port() const { return m_port; }

 private:
  int m_socket;
  int m_port = 0;
};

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
      {{COMMSVR_BINARY, "commlc.cfg", "commsvr", "--fast"}, "commsvr: unknown argument --fast\n"},
      {{COMMSVR_BINARY, "commlc.cfg"}, "commsvr: a main file and a link are needed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    const cToolRun run = RunTool(c.argv);
    EXPECT_EQ(run.code, 255);
    // The reason, and where the usage is: the whole usage is for --help.
    const bool terminal = c.argv[0] == DISPATCH_TERM_BINARY;
    EXPECT_EQ(run.err, std::string(c.why) + (terminal ? kHelpLine : "Run 'commsvr --help' for its arguments.\n"));
    EXPECT_THAT(run.out, IsEmpty());
  }
}

// --version prints one line, the name and the version, as pontar's does.
TEST(ToolCommandLines, VersionPrintsOneLine) {
  for (const auto& [binary, name] : {std::pair{DISPATCH_TERM_BINARY, "dispatch_term"}, std::pair{COMMSVR_BINARY, "commsvr"}}) {
    SCOPED_TRACE(name);
    const cToolRun run = RunTool({binary, "--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, std::string(name) + " " + kProgramVersion + "\n");
    EXPECT_THAT(run.err, IsEmpty());
  }
}

// A wrong call says what is wrong with which word, and points at --help
// in one line instead of printing the whole usage. Nothing is sent: the
// main file named does not exist.
TEST(ToolCommandLines, AWrongCallNamesTheWordItIsAbout) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"load"}, "load needs CONID, a console id from 0 to 255"},
      {{"load", "x"}, "x is not a console id from 0 to 255"},
      {{"load", "3", "36000"}, "a window needs END after BEGIN 36000"},
      {{"load", "3", "99999", "0"}, "the window ends at 0, before it begins at 99999"},
      {{"load", "3", "10:00:00", "10:60:00"}, "10:60:00 is not a time (HH:MM:SS or seconds, -1 for none)"},
      {{"load", "3", "basic", "trains", "-1", "-1", "extra"}, "unexpected argument extra"},
      {{"load", "3", "bloks"}, "unexpected argument bloks"},
      {{"names", "3", "prev"}, "unexpected argument prev"},
      {{"archive", "3", "prev", "20:00:00", "19:00:00"},
       "the window ends at 19:00:00, before it begins at 20:00:00"},
      {{"station", "3", "x"}, "x is not a station id from 0 to 65535"},
      {{"schdload", "3", "7"}, "pontar answers schdload for the schedule types 1 (basic) and 2 (prev), not 7"},
      {{"convert", "3"}, "convert needs FLAG, 0 or 1"},
      {{"convert", "3", "x"}, "x is not a flag from -32768 to 32767"},
      {{"convert-new", "3", "1", "x"}, "x is not a schedule type from 0 to 255"},
      {{"set", "3", "1"}, "set needs NAME"},
      {{"set", "3", "1", "name", "1", "2"}, "set takes INT1 INT2 INT3 INT4 or none of them, not 2 numbers"},
      {{"watch", "3", "many"}, "many is not a count of messages (0 for no limit)"},
      {{"listen", "--hx"}, "unexpected argument --hx"},
      {{"delete-train", "3", "-5"}, "-5 is not a train index from 1 to 2147483647"},
      {{"add-block", "3"}, "add-block needs FILE, the edit's file (- for the standard input)"},
      {{"add-block", "3", "prev", "b5.txt", "more"}, "unexpected argument more"},
      {{"--timeout", "0", "add-block", "3", "b5.txt"},
       "--timeout 0 waits for an answer, and an applied edit has none: give an edit seconds to wait for a refusal "
       "(2 without --timeout)"},
      {{"nosuch", "3"}, "unknown command nosuch"},
      {{}, "a command is needed"},
  };
  cTempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const cToolRun run = RunTool(Terminal(folder / "none.cfg", c.args));
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.err, "dispatch_term: " + c.why + "\n" + kHelpLine);
    EXPECT_THAT(run.out, IsEmpty());
  }
}

// The main file is named as missing, with the option that names another.
TEST(ToolCommandLines, AMissingMainFileIsNamedWithTheOption) {
  cTempFolder folder;
  folder.AddFolder("config");
  const cToolRun fromElsewhere = RunIn(folder / "config", {DISPATCH_TERM_BINARY, "load", "3"});
  EXPECT_EQ(fromElsewhere.code, 255);
  EXPECT_EQ(fromElsewhere.err,
            "dispatch_term: ../config/comm/term.cfg does not exist: run dispatch_term in the example's config/ "
            "folder, or name the main file with --comm\n");
  const cToolRun named = RunTool(Terminal(folder / "none.cfg", {"load", "3"}));
  EXPECT_EQ(named.code, 255);
  EXPECT_EQ(named.err, "dispatch_term: --comm names " + (folder / "none.cfg") + ", which does not exist\n");
  const cToolRun aFolder = RunTool(Terminal(folder / "config", {"load", "3"}));
  EXPECT_EQ(aFolder.code, 255);
  EXPECT_EQ(aFolder.err, "dispatch_term: --comm names " + (folder / "config") + ", a folder, not a main file\n");
}

// Nothing listens on the port the copy names: the refusal ends the command
// at once, naming where it tried, instead of its 10 s.
TEST(ToolCommandLines, ARefusedConnectionNamesHostAndPort) {
  cLoopbackPort closed(false);
  ASSERT_GT(closed.Port(), 0);
  cExampleCopy example;
  example.SetPort(closed.Port());
  const cToolRun run = RunTool(Terminal(example.TerminalMain(), {"--timeout", "0", "load", "3"}));
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(run.err, "dispatch_term: no communication server at 127.0.0.1:" + std::to_string(closed.Port()) +
                         ": the connection was refused (link commlink of " + example.TerminalMain() + ")\n");
  EXPECT_THAT(run.out, IsEmpty());
}

// The port takes the connection but nobody answers its link login: the
// link never comes, and --timeout ends the wait for it.
TEST(ToolCommandLines, TheTimeoutBoundsTheLinkToo) {
  cLoopbackPort deaf(true);
  ASSERT_GT(deaf.Port(), 0);
  cExampleCopy example;
  example.SetPort(deaf.Port());
  const cToolRun run = RunTool(Terminal(example.TerminalMain(), {"--timeout", "1", "load", "3"}), 6000);
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(run.err, "dispatch_term: no link to the communication server at 127.0.0.1:" +
                         std::to_string(deaf.Port()) + " within 1000 ms (link commlink of " +
                         example.TerminalMain() + ")\n");
}

// An edit file that cannot be read is named with the reason, as a missing
// one is, before any link.
TEST(ToolCommandLines, AnEditFileThatCannotBeReadIsNamed) {
  cTempFolder folder;
  folder.AddFolder("edits");
  const struct {
    std::string file;
    std::string why;
  } cases[] = {
      {folder / "edits", "cannot read " + (folder / "edits") + ": Is a directory"},
      {folder / "none.txt", "cannot open " + (folder / "none.txt") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const cToolRun run = RunTool(Terminal(folder / "none.cfg", {"add-train", "3", c.file}));
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.err, "dispatch_term: " + c.why + "\n");
    EXPECT_THAT(run.out, IsEmpty());
  }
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
  EXPECT_EQ(applied.out, "sent; pontar refused nothing within 2000 ms\n");
  const cToolRun bounded = Run({"--as", "2004", "--timeout", "3", "delete-block", "3", block});
  EXPECT_EQ(bounded.code, 0);
  EXPECT_EQ(bounded.out, "sent; pontar refused nothing within 3000 ms\n");
  const cToolRun refused = Run({"--as", "2004", "delete-block", "3", block});
  EXPECT_EQ(refused.code, 2);
  EXPECT_THAT(refused.out,
              StartsWith("MsgSchdMsgEcho from e1100 msg_id 435 result 1 conid 3 schd_type 1 b5 "));
}

// A terminal that logs in as pontar's entity, or as one the entity file
// lacks, is refused, and the stand-in logs it with the peer's address;
// pontar keeps its link and its login.
TEST_F(TerminalOnPontar, ATerminalCannotTakePontarsPlace) {
  Start();
  for (const char* entity : {"1100", "9999"}) {
    SCOPED_TRACE(entity);
    const cToolRun refused = Run({"--as", entity, "load", "3"});
    EXPECT_EQ(refused.code, 255);
    EXPECT_EQ(refused.err, std::string("dispatch_term: the communication server refused the login of e") + entity +
                               " (result 2): another link holds the entity, or its entity file lacks it\n");
  }
  const cToolRun load = Run({"load", "3"});
  EXPECT_EQ(load.code, 0) << load.err;
  EXPECT_THAT(load.out, HasSubstr("trains end count 48"));
  EXPECT_EQ(CountOf(run->Log(), "login success"), 1u);
  const std::string events = run->Read("commsvr.err");
  EXPECT_THAT(events, testing::ContainsRegex("refused the login of e1100 from 127\\.0\\.0\\.1:[0-9]+: e1100 is "
                                             "held by the link from 127\\.0\\.0\\.1:[0-9]+"));
  EXPECT_THAT(events, testing::ContainsRegex("refused the login of e9999 from 127\\.0\\.0\\.1:[0-9]+: the "
                                             "entity file holds no e9999"));
}

// A window is given as times of the day or as seconds, alike.
TEST_F(TerminalOnPontar, AWindowTakesClockTimesOrSeconds) {
  Start();
  const cToolRun clock = Run({"load", "3", "05:00:00", "06:00:00"});
  const cToolRun seconds = Run({"load", "3", "18000", "21600"});
  EXPECT_EQ(clock.code, 0) << clock.err;
  EXPECT_EQ(clock.out, seconds.out);
  EXPECT_THAT(clock.out, HasSubstr("G1001"));
  EXPECT_THAT(clock.out, Not(HasSubstr("trains end count 48")));
}

// load prints the blocks it received as it prints trains, so that the
// block an edit added shows.
TEST_F(TerminalOnPontar, LoadPrintsTheBlocks) {
  Start();
  ASSERT_EQ(Run({"add-block", "3", run->Path("edits/b5.txt")}).code, 0);
  const cToolRun blocks = Run({"load", "3", "blocks"});
  EXPECT_EQ(blocks.code, 0) << blocks.err;
  EXPECT_EQ(blocks.out,
            " block  type  flag    starts      ends  elements  text\n"
            "     5     1     0  10:00:00  11:00:00  304/305   works\n"
            "blocks end count 1\n");
}

// The stand-in alone, its events on its error stream: pontar is not there.
class TerminalWithoutPontar : public testing::Test {
 protected:
  void SetUp() override {
    standIn = std::make_unique<cChildProcess>(
        std::vector<std::string>{COMMSVR_BINARY, example.StandInMain(), "commsvr", "--port", "0"});
    int port = 0;
    ASSERT_EQ(std::sscanf(standIn->ReadOut("\n", 10000).c_str(), "commsvr listening on port %d", &port), 1);
    example.SetPort(port);
  }
  // The terminal as a shell starts a job in the background: with SIGINT
  // ignored, as it inherits it.
  std::unique_ptr<cChildProcess> InBackground(const std::vector<std::string>& args) {
    std::string line = std::string("trap '' INT; exec ") + DISPATCH_TERM_BINARY + " --comm " + example.TerminalMain();
    for (const std::string& arg : args) line += " " + arg;
    return std::make_unique<cChildProcess>(std::vector<std::string>{"/bin/sh", "-c", line});
  }
  // Until the stand-in has routed the terminal's request to pontar's
  // entity.
  void WaitRouted(const std::string& from) {
    const std::string routed = "route e" + from + "->e1100";
    ASSERT_THAT(standIn->ReadErrLine(routed, 10000), HasSubstr(routed));
  }

  cExampleCopy example;
  std::unique_ptr<cChildProcess> standIn;
};

// The communication server says that pontar's entity is not connected:
// every command that asks pontar ends at once with 5, nothing sent (an
// edit is not told as sent), whatever its time.
TEST_F(TerminalWithoutPontar, TheServerSaysPontarIsNotConnected) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--timeout", "60", "load", "3"}, "dispatch_term: e1100 is not connected to the communication server\n"},
      {{"add-block", "3", example / "edits/b5.txt"},
       "dispatch_term: e1100 is not connected to the communication server\n"},
      {{"--timeout", "0", "convert", "3", "0"}, "dispatch_term: e1100 is not connected to the communication server\n"},
      {{"--timeout", "60", "watch", "3"}, "dispatch_term: e1100 is not connected to the communication server\n"},
      {{"--to", "1999", "--timeout", "0", "station", "3", "301"},
       "dispatch_term: e1999 is not connected to the communication server\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::unique_ptr<cChildProcess> terminal = InBackground(c.args);
    EXPECT_EQ(terminal->WaitExit(20000), 5);
    EXPECT_EQ(terminal->ReadOut("\x01", 1000), "");
    EXPECT_EQ(terminal->ReadErr("\x01", 1000), c.err);
  }
  EXPECT_THAT(standIn->ReadErr("\x01", 1000), Not(HasSubstr("route drop")));
}

// A client of the test's in pontar's place, logged in as its entity: it
// takes what comes and never answers, and it goes when the test says.
class TerminalWithSilentPontar : public TerminalWithoutPontar {
 protected:
  void SetUp() override {
    TerminalWithoutPontar::SetUp();
    std::string error;
    ASSERT_TRUE(pontar.Open(example.TerminalMain(), cExampleCopy::kPontarEntity, &error)) << error;
  }

  cTerminalClient pontar;
};

// SIGINT and SIGTERM end a command at once, with 128 and the signal's
// number; an edit is not told as sent, nor as refused.
TEST_F(TerminalWithSilentPontar, ASignalEndsAnyCommandAndNeverAsDone) {
  const struct {
    std::vector<std::string> args;
    int signal;
    std::string waitFor;  // the terminal's first line; else its request routed
    std::string out;
    std::string err;
    int code;
  } cases[] = {
      {{"--as", "2001", "--timeout", "0", "load", "3"}, SIGINT, "", "", "dispatch_term: interrupted by SIGINT\n", 130},
      {{"--as", "2002", "--timeout", "60", "add-block", "3", example / "edits/b5.txt"}, SIGTERM, "", "",
       "dispatch_term: interrupted by SIGTERM after the edit was sent: whether pontar refused it is unknown\n", 143},
      {{"--as", "2003", "--timeout", "0", "watch", "3"}, SIGINT, "", "", "dispatch_term: interrupted by SIGINT\n", 130},
      {{"--as", "2004", "listen"}, SIGINT, "listening as e2004\n", "listening as e2004\n",
       "dispatch_term: interrupted by SIGINT\n", 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::unique_ptr<cChildProcess> terminal = InBackground(c.args);
    if (c.waitFor.empty())
      WaitRouted(c.args[1]);
    else
      ASSERT_THAT(terminal->ReadOut(c.waitFor, 10000), HasSubstr(c.waitFor));
    ASSERT_EQ(kill(terminal->Pid(), c.signal), 0);
    EXPECT_EQ(terminal->WaitExit(10000), c.code);
    EXPECT_EQ(terminal->ReadOut("\x01", 1000), c.out);
    EXPECT_EQ(terminal->ReadErr("\x01", 1000), c.err);
  }
}

// No answer names whom the terminal waited for.
TEST_F(TerminalWithSilentPontar, NoAnswerNamesWhomItWaitedFor) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--timeout", "1", "load", "3"},
                                               std::vector<std::string>{"--timeout", "1", "convert", "3", "0"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const cToolRun run = RunTool(Terminal(example.TerminalMain(), args));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "dispatch_term: no answer from e1100 within 1000 ms: is pontar running and logged in?\n");
  }
}

// pontar's entity goes while the terminal waits for it: the server tells
// the terminal, which ends at once, long before its time, as a command
// whose answer did not come ends (an edit: sent, whether refused
// unknown).
TEST_F(TerminalWithSilentPontar, ACommandEndsAtOnceWhenPontarGoes) {
  const struct {
    std::vector<std::string> args;
    std::string out;  // a regular expression each, of the whole stream
    std::string err;
  } cases[] = {
      {{"--as", "2001", "--timeout", "600", "load", "3"},
       " index  train .*\ntrains end count none\n",
       "dispatch_term: no answer from e1100 within [0-9]+ ms: is pontar running and logged in\\?\n"},
      {{"--as", "2002", "--timeout", "0", "archive", "3"}, "",
       "dispatch_term: no answer from e1100 within [0-9]+ ms: is pontar running and logged in\\?\n"},
      {{"--as", "2003", "--timeout", "600", "add-block", "3", example / "edits/b5.txt"}, "",
       "dispatch_term: e1100 left the communication server [0-9]+ ms after the edit was sent: whether pontar "
       "refused it is unknown\n"},
      {{"--as", "2004", "--timeout", "600", "watch", "3"}, "no end of the load within [0-9]+ ms\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string error;
    if (pontar.GetServerEntity() == 0) {
      ASSERT_TRUE(pontar.Open(example.TerminalMain(), cExampleCopy::kPontarEntity, &error)) << error;
    }
    std::unique_ptr<cChildProcess> terminal = InBackground(c.args);
    WaitRouted(c.args[1]);
    pontar.Close();
    EXPECT_EQ(terminal->WaitExit(20000), 1);
    EXPECT_THAT(terminal->ReadOut("\x01", 1000), testing::MatchesRegex(c.out));
    EXPECT_THAT(terminal->ReadErr("\x01", 1000), testing::MatchesRegex(c.err));
  }
}

}  // namespace
