/*
 * Sends real signals to a helper process and reads its two output streams. Each signal must print
 * one line and raise a counter, and the helper must end by itself with code 0 after the second.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"

namespace {

TEST(OsSignals, InterruptAndTerminateEachPrintOneLineAndRaiseTheCounter) {
  cChildProcess child({FRAMEWORK_SIGNAL_HELPER});
  ASSERT_TRUE(child.Started());
  // Signals wait for this line, since one sent before the handlers are set could end the helper.
  ASSERT_THAT(child.ReadErr("[helper]:ready\n"), testing::HasSubstr("[helper]:ready\n"));
  const std::string tail = ": recv signal to shutdown !!!\r\n";

  int64_t before = std::time(nullptr);
  ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
  std::string out = child.ReadOut(tail);
  std::smatch line;
  ASSERT_TRUE(std::regex_match(out, line, std::regex("\n([0-9]+): recv signal to shutdown !!!\r\n"))) << out;
  int64_t printed = std::stoll(line[1].str());
  // One second of slack on either side allows for clocks read in whole seconds.
  EXPECT_GE(printed, before - 1);
  EXPECT_LE(printed, std::time(nullptr) + 1);

  // One request is not an exit: the process decides when it ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(child.Alive());

  ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
  std::string err = child.ReadErr("shutdown counter 2\n");
  // A child that did not see both requests is killed by the fixture.
  ASSERT_EQ(err, "[helper]:ready\n[helper]:shutdown counter 2\n");
  int status = child.Wait();
  // This text never comes, so the read collects everything up to the pipe's end.
  out = child.ReadOut("to the end of the pipe");
  EXPECT_EQ(CountOf(out, tail), 2u) << out;
  // Each message has a newline before and after it: 2 x 2 = 4.
  EXPECT_EQ(CountOf(out, "\n"), 4u) << out;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
