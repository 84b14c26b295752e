#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

extern char** environ;

namespace {

// The helper process with its standard output and error on pipes.
class cChild {
 public:
  cChild() {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    char* argv[] = {const_cast<char*>(FRAMEWORK_SIGNAL_HELPER), nullptr};
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~cChild() {
    if (m_pid > 0 && !m_reaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
    close(m_err);
  }

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // Reads from the pipe until the text holds `until` or the pipe ends;
  // gives up after five seconds.
  static std::string ReadUntil(int fd, std::string& text, const std::string& until) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[256];
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, size_t(n));
    }
    return text;
  }
  std::string ReadOut(const std::string& until) { return ReadUntil(m_out, m_outText, until); }
  std::string ReadErr(const std::string& until) { return ReadUntil(m_err, m_errText, until); }

  bool Alive() { return waitpid(m_pid, nullptr, WNOHANG) == 0; }
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reaped = true;
    return status;
  }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_out = -1;
  int m_err = -1;
  std::string m_outText;
  std::string m_errText;
};

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(OsSignals, InterruptAndTerminateEachPrintOneLineAndRaiseTheCounter) {
  cChild child;
  ASSERT_TRUE(child.Started());
  ASSERT_THAT(child.ReadErr("[helper]:ready\n"), testing::HasSubstr("[helper]:ready\n"));
  const std::string tail = ": recv signal to shutdown !!!\r\n";

  int64_t before = std::time(nullptr);
  ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
  std::string out = child.ReadOut(tail);
  std::smatch line;
  ASSERT_TRUE(std::regex_match(out, line, std::regex("\n([0-9]+): recv signal to shutdown !!!\r\n"))) << out;
  int64_t printed = std::stoll(line[1].str());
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
  out = child.ReadOut("to the end of the pipe");
  EXPECT_EQ(CountOf(out, tail), 2) << out;
  EXPECT_EQ(CountOf(out, "\n"), 4) << out;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
