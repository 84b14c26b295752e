// A program run as a child of the test, its standard output and error on
// pipes. Reads wait on the pipe, bounded; a child still running at the end
// of the test is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

class cChildProcess {
 public:
  explicit cChildProcess(const std::vector<std::string>& argv) {
    int out[2];
    int err[2];
    if (argv.empty() || pipe(out) != 0) return;
    if (pipe(err) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~cChildProcess() {
    if (m_pid > 0 && !m_reaped) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
  }
  cChildProcess(const cChildProcess&) = delete;
  cChildProcess& operator=(const cChildProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // What the stream gave so far, once it holds `until`, or the stream
  // ended, or timeoutMs passed.
  std::string ReadOut(const std::string& until, int timeoutMs = 5000) { return ReadUntil(m_out, m_outText, until, timeoutMs); }
  std::string ReadErr(const std::string& until, int timeoutMs = 5000) { return ReadUntil(m_err, m_errText, until, timeoutMs); }
  // The same, read on to the end of the line that holds `until`: a child
  // may be caught between two writes of one line.
  std::string ReadErrLine(const std::string& until, int timeoutMs = 5000) {
    return ReadUntil(m_err, m_errText, until, timeoutMs, true);
  }

  bool Alive() { return !m_reaped && waitpid(m_pid, nullptr, WNOHANG) == 0; }
  // The exit code once the child has ended within timeoutMs (polled every
  // 10 ms), or -1 when it is still running or was ended by a signal.
  int WaitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      if (!m_reaped && waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (m_reaped || std::chrono::steady_clock::now() > deadline) return -1;
      poll(nullptr, 0, 10);
    }
  }
  // The wait status once the child has ended (waiting for it).
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reaped = true;
    return status;
  }

 private:
  static bool Holds(const std::string& text, const std::string& until, bool wholeLine) {
    const size_t at = text.find(until);
    return at != std::string::npos && (!wholeLine || text.find('\n', at + until.size()) != std::string::npos);
  }
  static std::string ReadUntil(int fd, std::string& text, const std::string& until, int timeoutMs,
                               bool wholeLine = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Holds(text, until, wholeLine) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, size_t(n));
    }
    return text;
  }

  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_out = -1;
  int m_err = -1;
  std::string m_outText;
  std::string m_errText;
};
