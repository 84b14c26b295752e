// Running programs: posix_spawn from an argument vector, never a shell, so
// no argument can change what runs (the communication library's spawn).
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "comm/command_starter.h"
#include "framework/os/os_layer.h"

namespace {

class cSpawnRunner : public cCommandRunner {
 public:
  int32_t Run(const std::vector<std::string>& argv) override {
    int pid = 0;
    if (COMM_IMPL::SpawnProgram(argv, &pid) != 0) return -1;
    const pid_t child = pid_t(pid);
    int status = 0;
    // A signal handler that runs meanwhile makes waitpid fail with EINTR while the child still
    // runs; asking again keeps its exit code from being lost.
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    // Only a normal exit has a code: a program that ends with exit(3) gives 3, one killed by a
    // signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

cSpawnRunner g_spawnRunner;
// Never null, since SetCommandRunner stores g_spawnRunner in place of null; GetCommandRunner
// therefore dereferences it without a check.
std::atomic<cCommandRunner*> g_pCommandRunner{&g_spawnRunner};

}  // namespace

cCommandRunner& GetCommandRunner() { return *g_pCommandRunner.load(); }

void SetCommandRunner(cCommandRunner* runner) { g_pCommandRunner.store(runner ? runner : &g_spawnRunner); }

std::string OsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += arg;
  }
  return line;
}

int32_t OsCall(const std::vector<std::string>& argv) { return GetCommandRunner().Run(argv); }
