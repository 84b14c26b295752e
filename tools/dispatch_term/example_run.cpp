/*
 * Runs two child processes on a scratch copy of an example folder and tracks each by its pid. The
 * usual order is to construct, edit the copy's files, call StartCommsvr, then StartPontar, and
 * wait on the log. StartCommsvr belongs first because it learns the port from the child's output
 * and writes it into the service files. Both starts refuse when the copy failed or when a pid is
 * still held; a pid returns to -1 once its child is reaped.
 */
#include "tools/dispatch_term/example_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/dispatch_term/schedule_files.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. A
// wait can overrun by one 10 ms sleep and the time the condition takes.
bool PollUntil(int timeoutMs, const auto& condition) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

cExampleRun::cExampleRun(const std::string& example, const std::string& folder) : m_strFolder(folder) {
  std::error_code error;
  // A failed copy is reported through error instead of thrown: the object still exists, with
  // Copied() false and both starts refusing.
  std::filesystem::copy(example, folder, std::filesystem::copy_options::recursive, error);
  m_bCopied = !error;
}

cExampleRun::~cExampleRun() {
  for (pid_t* pid : {&m_nPontar, &m_nCommsvr}) {
    // kill with -1 would signal every process the caller may signal, so an unset pid must not get
    // past this line.
    if (*pid <= 0) continue;
    kill(*pid, SIGKILL);
    // Reaps the child, which would otherwise stay a zombie for as long as this process lives.
    waitpid(*pid, nullptr, 0);
    *pid = -1;
  }
}

std::string cExampleRun::Read(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string cExampleRun::Log() const {
  if (std::filesystem::exists(Path("log/basic.log"))) return Read("log/basic.log");
  // basic.YYMMDD.NN.end: the names sort by date and number.
  std::string newest;
  std::error_code error;
  // With error passed in, a missing log folder gives an empty loop and so an empty text, not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(Path("log"), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("basic.") && name.ends_with(".end") && name > newest) newest = name;
  }
  return newest.empty() ? std::string() : Read("log/" + newest);
}

void cExampleRun::Write(const std::string& relative, const std::string& content) const {
  std::ofstream(Path(relative), std::ios::binary) << content;
}

void cExampleRun::SetKey(const std::string& key, const std::string& value) const {
  std::string text = Read("config/pontar.cfg");
  // The newline before the key ties the match to the start of a line, so "port" does not match
  // inside "comm_port = 1". A key that is not found leaves the file as it is.
  const size_t at = text.find("\n" + key + " =");
  if (at == std::string::npos) return;
  const size_t end = text.find('\n', at + 1);
  // Both newlines around the line stay. On a last line without one, end is npos and replace stops
  // at the end of the text.
  text.replace(at + 1, end - at - 1, key + " = " + value);
  Write("config/pontar.cfg", text);
}

void cExampleRun::SetPort(int port) const {
  // This becomes the whole content of both files: other settings they held are gone afterwards.
  const std::string line = "[SERVICE]\ncomm_tcp = " + std::to_string(port) + " 1024 3\n";
  Write("config/comm/commsvc.cfg", line);
  Write("commsvr/commsvc.cfg", line);
}

// The file actions run in the child in the order added, the change of folder first, so a relative
// binary, out or err counts from folder and not from the caller's directory. There is no search of
// PATH.
pid_t cExampleRun::Spawn(std::vector<std::string> words, const std::string& folder, const std::string& out,
                         const std::string& err) {
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change or go away before posix_spawn
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool cExampleRun::StartCommsvr(const std::string& binary, int timeoutMs, int port,
                               const std::vector<std::string>& arguments) {
  if (!m_bCopied || m_nCommsvr > 0) return false;
  // Emptied first, so that the port line of an earlier start cannot be taken for this one's.
  Write("commsvr.out", "");
  std::vector<std::string> words = {binary, "commlc.cfg", "commsvr", "--port", std::to_string(port), "-q"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  m_nCommsvr = Spawn(std::move(words), Path("commsvr"), Path("commsvr.out"), Path("commsvr.err"));
  if (m_nCommsvr <= 0) return false;
  const bool listening = PollUntil(timeoutMs, [&] {
    const std::string out = Read("commsvr.out");
    const size_t at = out.find("listening on port ");
    // Waits for the line's end too: with only "listening on port 40" written of 40123, the port
    // would be read as 40.
    if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
    // 18 is the length of "listening on port ".
    m_nPort = std::atoi(out.c_str() + at + 18);
    return true;
  });
  if (listening) SetPort(m_nPort);
  // On a timeout the child keeps running and its pid stays held, so StopCommsvr must come before
  // another start.
  return listening;
}

void cExampleRun::WriteConsole(int conid, int trains, int records) const {
  // A negative count has to become 0 here, as size_t would turn it into a huge length.
  WriteConsole(conid, std::vector<int>(size_t(std::max(trains, 0)), records));
}

void cExampleRun::WriteConsole(int conid, const std::vector<int>& lengths) const {
  std::vector<std::string> info, schedule;
  for (int t = 1; t <= int(lengths.size()); ++t) {
    const int records = lengths[size_t(t - 1)];
    std::string number = std::to_string(t);
    number.insert(number.begin(), 'L');
    info.push_back(schedule_files::InfoLine{
        .train_index = t, .train_ids = {number}, .orig_train_ids = {number}, .end_sta = {records - 1}}
                       .Text());
    for (int r = 0; r < records; ++r) {
      // Train 2's record 1 arrives at 3600 + 120 + 120 = 3840 and departs at 3900, at station 402.
      const int time = 3600 + t * 60 + r * 120;
      schedule.push_back(schedule_files::RecordLine{.train_index = t,
                                                    .train_id = number,
                                                    .index = r,
                                                    .station = 401 + r,
                                                    .side = 1,
                                                    .plan_side = 1,
                                                    .arrive_time = time,
                                                    .depart_time = time + 60,
                                                    .min_stop_time = 60,
                                                    .stop_condition = 1}
                             .Text());
    }
  }
  Write("input/" + schedule_files::InfoName(conid), schedule_files::InfoFile(info));
  Write("input/" + schedule_files::ScheduleName(conid), schedule_files::ScheduleFile(schedule));
}

void cExampleRun::AddTerminals(int32_t first, int32_t last) const {
  for (const char* file : {"config/comm/entity.cfg", "commsvr/entity.cfg"}) {
    std::string text = Read(file);
    // Entity 2005 gives "2005 = term lo 4 0 5 0". Lines are appended without a look at those
    // already there, so a repeated range is written twice.
    for (int32_t entity = first; entity <= last; ++entity)
      text += std::to_string(entity) + " = term lo 4 0 " + std::to_string(entity - 2000) + " 0\n";
    Write(file, text);
  }
}

bool cExampleRun::StartPontar(const std::string& binary, const std::string& configName, const std::string& folder) {
  if (!m_bCopied || m_nPontar > 0) return false;
  m_nPontar = Spawn({binary, configName}, Path(folder), Path("pontar.out"), Path("pontar.err"));
  return m_nPontar > 0;
}

bool cExampleRun::WaitForLog(const std::string& text, int timeoutMs) const {
  // The whole log is read again at each poll, so a text logged before the call counts as well.
  return PollUntil(timeoutMs, [&] { return Log().find(text) != std::string::npos; });
}

// Returns -1 for a timeout and for a death by signal alike. The pid tells them apart: it stays set
// after a timeout, so the child can still be killed, and is -1 once the child was reaped.
int cExampleRun::WaitExit(pid_t& pid, int timeoutMs) {
  if (pid <= 0) return -1;
  int status = 0;
  const bool ended = PollUntil(timeoutMs, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) return -1;
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int cExampleRun::InterruptPontar(int timeoutMs) {
  if (m_nPontar <= 0) return -1;
  kill(m_nPontar, SIGINT);
  return WaitExit(m_nPontar, timeoutMs);
}

int cExampleRun::WaitPontar(int timeoutMs) { return WaitExit(m_nPontar, timeoutMs); }

bool cExampleRun::PontarRunning() {
  if (m_nPontar <= 0) return false;
  int status = 0;
  // 0 from waitpid means still running. When the child has ended, this call reaps it and drops its
  // exit code, so a later WaitPontar returns -1.
  if (waitpid(m_nPontar, &status, WNOHANG) != m_nPontar) return true;
  m_nPontar = -1;
  return false;
}

void cExampleRun::StopCommsvr() {
  if (m_nCommsvr <= 0) return;
  kill(m_nCommsvr, SIGTERM);
  // A child that SIGTERM killed also gives -1, but its pid is cleared by then; only one that
  // outlasted the 5 seconds is killed here.
  if (WaitExit(m_nCommsvr, 5000) == -1 && m_nCommsvr > 0) {
    kill(m_nCommsvr, SIGKILL);
    waitpid(m_nCommsvr, nullptr, 0);
    m_nCommsvr = -1;
  }
}
