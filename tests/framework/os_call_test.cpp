/*
 * Covers both sides of running a command. With a fake runner in place, the first test checks which
 * argument list CallCommand hands over, which lines it logs and at what level. The second starts
 * real programs through GetCommandRunner and compares their exit codes. It needs the fake to be
 * unregistered by then.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/os/os_layer.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"

namespace {

using Args = std::vector<std::string>;

class cFakeRunner : public cCommandRunner {
 public:
  // The object's scope is the span in which CallCommand reaches it. Two must not overlap, since
  // either destructor clears the registration for both.
  explicit cFakeRunner(int32_t result) : m_result(result) { SetCommandRunner(this); }
  ~cFakeRunner() override { SetCommandRunner(nullptr); }
  int32_t Run(const Args& argv) override {
    m_calls.push_back(argv);
    return m_result;
  }
  int32_t m_result;
  std::vector<Args> m_calls;
};

TEST(OsCall, RunsThroughTheRunnerAndReportsItsResult) {
  cCapturedLog log;
  cTaskInfo task("Comm00", 0, 60);
  {
    cFakeRunner runner(0);
    EXPECT_EQ(CallCommand(&task, {"route", "add", "10.1.0.0"}), 0);
    EXPECT_THAT(runner.m_calls, testing::ElementsAre(Args{"route", "add", "10.1.0.0"}));
  }
  {
    cFakeRunner runner(2);
    EXPECT_EQ(CallCommand(&task, {"route", "delete", "10.1.0.0"}), -1);
  }
  // The runner's 2 appears only in the log, because CallCommand turns it into -1. The failure line
  // follows the finish line, which puts it at index 4 below.
  EXPECT_THAT(log.Texts(), testing::ElementsAre("[Comm00]:begin to call - route add 10.1.0.0",
                                                "[Comm00]:finish of call - route add 10.1.0.0",
                                                "[Comm00]:begin to call - route delete 10.1.0.0",
                                                "[Comm00]:finish of call - route delete 10.1.0.0",
                                                "[Comm00]:call - route delete 10.1.0.0 failed with 2"));
  std::vector<LoggedLine> lines = log.Lines();
  EXPECT_EQ(lines[0].level, LOG_LEVEL_INFO);
  EXPECT_EQ(lines[4].level, LOG_LEVEL_ERROR);
}

TEST(OsCall, SpawnsProgramsWithoutAShell) {
  struct Case {
    Args argv;
    int32_t code;
  };
  const Case cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{FRAMEWORK_SIGNAL_HELPER, "--exit", "7"}, 7},
      {{FRAMEWORK_SIGNAL_HELPER, "--abort"}, -1},  // ended by a signal
      {{"/nonexistent/program"}, -1},
      {{}, -1},
      // Through a shell the ';' would end the first command and fail.
      {{"test", "a;false", "=", "a;false"}, 0},
      {{"test", "$HOME", "=", "$HOME"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    EXPECT_EQ(GetCommandRunner().Run(c.argv), c.code);
    // A null task is accepted. Codes are folded here: 7 from the runner becomes -1, just like a
    // program that could not be started.
    EXPECT_EQ(CallCommand(nullptr, c.argv), c.code == 0 ? 0 : -1);
  }
}

}  // namespace
