/*
 * Spawns programs and remembers the process id of each started child until waitpid reports it
 * gone. One mutex guards that list, and ReapLocked expects its caller to hold it. Callers reach a
 * starter through GetCommandStarter, which reads an atomic pointer and falls back to one shared
 * spawning starter when the pointer is null.
 */
#include "comm/command_starter.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

extern char** environ;

namespace COMM_IMPL {

int SpawnProgram(const std::vector<std::string>& argv, int* pid) {
  if (argv.empty() || argv[0].empty() || pid == nullptr) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which outlive the call. posix_spawnp wants them as
  // char* and finds the end of the list by a null pointer, hence the cast and the extra slot.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  *pid = int(child);
  return 0;
}

CSpawnCommandStarter::~CSpawnCommandStarter() { ReapFinished(); }

int CSpawnCommandStarter::Start(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> hold(m_mutex);
  ReapLocked();
  int child = 0;
  if (SpawnProgram(argv, &child) != 0) return -1;
  m_pending.push_back(child);
  return 0;
}

void CSpawnCommandStarter::ReapFinished() {
  std::lock_guard<std::mutex> hold(m_mutex);
  ReapLocked();
}

std::vector<int> CSpawnCommandStarter::GetPending() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_pending;
}

void CSpawnCommandStarter::ReapLocked() {
  auto finished = [](int pid) {
    int status = 0;
    pid_t result;
    do {
      // With WNOHANG a child still running gives 0 and stays in the list; its own id or an error
      // other than EINTR takes it out.
      result = waitpid(pid_t(pid), &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // Gone already (ECHILD) counts as reaped.
    return result != 0;
  };
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), finished), m_pending.end());
}

namespace {

CSpawnCommandStarter& SpawnStarter() {
  // Lives as long as the process: a comm system may stop after static
  // objects have gone.
  static CSpawnCommandStarter* const starter = new CSpawnCommandStarter;
  return *starter;
}

std::atomic<ICommandStarter*> g_starter{nullptr};

}  // namespace

ICommandStarter& GetCommandStarter() {
  ICommandStarter* starter = g_starter.load();
  return starter != nullptr ? *starter : SpawnStarter();
}

void SetCommandStarter(ICommandStarter* starter) { g_starter.store(starter); }

}  // namespace COMM_IMPL
