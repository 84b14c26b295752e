// The commands README.md and the pages of docs/ show, run as they stand
// on the example, so that what the pages say cannot drift from what the
// tools do.
//
// A page shows a command behind "$ " on an indented line (four blanks),
// and what it prints, its standard output and error as a terminal shows
// them, on the indented lines right below it, up to the next command or
// the end of the block. Each page's commands run in their order, in
// config/ of a fresh copy of the example with the stand-in and pontar
// started on it, dispatch_term, commsvr and pontar found on the PATH and TZ
// as the tests set it. tools/run-example runs from the checkout on this build's binaries
// (--built) into a folder of its own. The lines shown must be the lines
// printed, except that
//   - "..." alone on a line stands for any lines (a table cut short);
//   - a stamp's time ("stamp" and its date and time) is the time of sending;
//   - run-example's port, run folder and log names are this run's, and its
//     first line names the binaries it took instead of the build.
// A watch runs beside the commands after it: the next one starts once the
// watch has printed its first line (it has loaded, so it is registered),
// and what it printed is compared once it has ended, by its count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"
#include "tools/dispatch_term/example_run.h"

namespace {

struct cShownCommand {
  int line = 0;  // of the page
  std::string command;
  std::vector<std::string> shown;
};

std::vector<cShownCommand> ShownCommands(const std::string& page) {
  std::ifstream in(page);
  std::vector<cShownCommand> commands;
  bool inCommand = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.rfind("    $ ", 0) == 0) {
      commands.push_back({number, line.substr(6), {}});
      inCommand = true;
    } else if (inCommand && line.rfind("    ", 0) == 0) {
      commands.back().shown.push_back(line.substr(4));
    } else {
      inCommand = false;
    }
  }
  return commands;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

bool IsElision(const std::string& line) {
  return line.find_first_not_of(' ') != std::string::npos &&
         line.substr(line.find_first_not_of(' ')) == "...";
}

// The shown lines against the printed ones, "..." taking any lines.
bool Matches(const std::vector<std::string>& shown, size_t s, const std::vector<std::string>& printed,
             size_t p) {
  if (s == shown.size()) return p == printed.size();
  if (IsElision(shown[s])) {
    for (size_t skip = p; skip <= printed.size(); ++skip)
      if (Matches(shown, s + 1, printed, skip)) return true;
    return false;
  }
  return p < printed.size() && shown[s] == printed[p] && Matches(shown, s + 1, printed, p + 1);
}

std::string WithoutStamps(const std::string& text) {
  static const std::regex stamp("stamp [0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  return std::regex_replace(text, stamp, "stamp T ");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// run-example's lines as the page shows them: its build line, the shipped
// run folder, and the port and log names masked.
std::string AsShownRun(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find(folder)) != std::string::npos;)
    text.replace(at, folder.size(), "build/example-run");
  text = std::regex_replace(text, std::regex("== taking the programs of [^\n]*"),
                            "== building pontar, commsvr and dispatch_term of the release preset");
  text = std::regex_replace(text, std::regex("listens on port [0-9]+"), "listens on port P");
  return std::regex_replace(text, std::regex("basic\\.[0-9]{6}\\.[0-9]{2}\\.(end|kpt|org|log)"),
                            "basic.D.N.$1");
}

class DocumentedCommands : public testing::Test {
 protected:
  // The commands of the page, run in their order.
  void RunPage(const std::string& page) {
    const std::vector<cShownCommand> commands = ShownCommands(page);
    const bool terminal = std::any_of(commands.begin(), commands.end(), [](const cShownCommand& c) {
      return c.command.find("dispatch_term") != std::string::npos;
    });
    ++m_nPages;
    if (terminal) StartExample();
    struct cBeside {
      const cShownCommand* command;
      std::unique_ptr<cChildProcess> child;
    };
    std::vector<cBeside> beside;
    for (const cShownCommand& command : commands) {
      SCOPED_TRACE(page + ":" + std::to_string(command.line) + ": " + command.command);
      if (command.command.find(" watch ") != std::string::npos) {
        beside.push_back({&command, std::make_unique<cChildProcess>(Shell(command.command))});
        ASSERT_THAT(beside.back().child->ReadOut("\n", 20000), testing::HasSubstr("\n"));
        continue;
      }
      cChildProcess child(Shell(command.command));
      const std::string printed = child.ReadOut("\x01", 60000);  // until the stream ends
      EXPECT_NE(child.WaitExit(5000), -1) << "still running";
      Compare(command, printed);
    }
    for (cBeside& watch : beside) {
      SCOPED_TRACE(page + ":" + std::to_string(watch.command->line) + ": " + watch.command->command);
      const std::string printed = watch.child->ReadOut("\x01", 30000);
      EXPECT_NE(watch.child->WaitExit(5000), -1) << "still running";
      Compare(*watch.command, printed);
    }
  }

  void TearDown() override {
    if (run && run->PontarRunning()) run->InterruptPontar();
    if (run) run->StopCommsvr();
  }

 private:
  void StartExample() {
    run = std::make_unique<cExampleRun>(PONTAR_EXAMPLE_DIR, folder / ("example" + std::to_string(m_nPages)));
    ASSERT_TRUE(run->Copied());
    ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    ASSERT_TRUE(run->WaitLoggedIn()) << run->Log() << run->Read("pontar.err");
  }

  std::vector<std::string> Shell(std::string command) {
    std::string tools;
    for (const char* binary : {DISPATCH_TERM_BINARY, COMMSVR_BINARY, PONTAR_BINARY})
      tools += (tools.empty() ? "" : ":") + std::filesystem::path(binary).parent_path().string();
    const std::string runExample = "tools/run-example";
    std::string where = run ? run->Path("config") : std::string(PONTAR_SOURCE_DIR);
    if (command.rfind(runExample, 0) == 0) {
      where = PONTAR_SOURCE_DIR;
      command.insert(runExample.size(),
                     std::string(" --built ") + PONTAR_BUILD_DIR + " --folder " + RunFolder());
    }
    return {
        "/bin/sh", "-c",
        "PATH='" + tools + "':$PATH; export PATH; cd '" + where + "' || exit 99\n{ " + command + "\n} 2>&1"};
  }

  std::string RunFolder() const { return folder / ("example-run" + std::to_string(m_nPages)); }

  void Compare(const cShownCommand& command, const std::string& printed) {
    std::string got = WithoutStamps(printed);
    std::string shown = WithoutStamps(Joined(command.shown));
    if (command.command.rfind("tools/run-example", 0) == 0) {
      got = AsShownRun(got, RunFolder());
      shown = AsShownRun(shown, RunFolder());
    }
    EXPECT_TRUE(Matches(Lines(shown), 0, Lines(got), 0)) << "shown:\n" << shown << "printed:\n" << got;
  }

  cTempFolder folder;
  int m_nPages = 0;

 protected:
  std::unique_ptr<cExampleRun> run;
};

TEST_F(DocumentedCommands, TheReadmeRunsAsShown) { RunPage(PONTAR_SOURCE_DIR "/README.md"); }

TEST_F(DocumentedCommands, EachPageOfDocsRunsAsShown) {
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(PONTAR_SOURCE_DIR "/docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path().string());
  std::sort(pages.begin(), pages.end());
  ASSERT_FALSE(pages.empty());
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    RunPage(page);
    TearDown();
    run.reset();
  }
}

// The build and test presets docs/running.md names, and its install rule:
// the three programs land in the prefix's bin/, the example and docs/ in
// share/pontar/, and the programs run from there on a copy of the example.
TEST(BuildPage, ThePresetsItNamesExistAndTheInstallPutsTheProgramsIntoBin) {
  cChildProcess presets({"/bin/sh", "-c", "cd '" PONTAR_SOURCE_DIR "' && '" PONTAR_CMAKE "' --list-presets=all 2>&1"});
  const std::string listed = presets.ReadOut("\x01", 30000);
  ASSERT_EQ(presets.WaitExit(5000), 0) << listed;
  for (const char* kind : {"configure", "build"}) {
    const size_t at = listed.find(std::string("Available ") + kind + " presets:");
    ASSERT_NE(at, std::string::npos) << listed;
    const std::string section = listed.substr(at, listed.find("Available", at + 1) - at);
    EXPECT_THAT(section, testing::HasSubstr("\"release\""));
    EXPECT_THAT(section, testing::HasSubstr("\"debug-asan\""));
  }
  const size_t tests = listed.find("Available test presets:");
  ASSERT_NE(tests, std::string::npos) << listed;
  EXPECT_THAT(listed.substr(tests), testing::HasSubstr("\"debug-asan\""));

  cTempFolder prefix;
  cChildProcess install({PONTAR_CMAKE, "--install", PONTAR_BUILD_DIR, "--prefix", prefix.Path()});
  const std::string installed = install.ReadOut("\x01", 60000);
  ASSERT_EQ(install.WaitExit(5000), 0) << installed << install.ReadErr("\x01", 1000);
  for (const char* program : {"pontar", "commsvr", "dispatch_term"})
    EXPECT_EQ(access((prefix / "bin/" + program).c_str(), X_OK), 0) << program;
  cChildProcess version({prefix / "bin/pontar", "-v"});
  EXPECT_THAT(version.ReadErr("\x01", 10000), testing::HasSubstr("Version: "));
  EXPECT_EQ(version.WaitExit(5000), 0);
  for (const char* tool : {"commsvr", "dispatch_term"}) {
    cChildProcess help({prefix / "bin/" + tool, "--help"});
    EXPECT_THAT(help.ReadOut("\x01", 10000), testing::HasSubstr("usage"));
    EXPECT_EQ(help.WaitExit(5000), 0) << tool;
  }
  for (const char* file : {"share/pontar/example/config/pontar.cfg", "share/pontar/example/edits/b5.txt",
                           "share/pontar/docs/running.md", "share/pontar/docs/dispatch_term.md"})
    EXPECT_EQ(access((prefix / file).c_str(), R_OK), 0) << file;

  cTempFolder copy;
  cExampleRun run(prefix / "share/pontar/example", copy / "example");
  ASSERT_TRUE(run.Copied());
  ASSERT_TRUE(run.StartCommsvr(prefix / "bin/commsvr"));
  ASSERT_TRUE(run.StartPontar(prefix / "bin/pontar"));
  ASSERT_TRUE(run.WaitLoggedIn()) << run.Log() << run.Read("pontar.err");
  cChildProcess load({"/bin/sh", "-c", "cd '" + run.Path("config") + "' && exec '" + (prefix / "bin/dispatch_term") + "' load 3"});
  EXPECT_THAT(load.ReadOut("\x01", 20000), testing::HasSubstr("trains end count 48\n"));
  EXPECT_EQ(load.WaitExit(5000), 0);
  EXPECT_EQ(run.InterruptPontar(), 0);
  run.StopCommsvr();
}

}  // namespace
