// Starting a program without waiting for it: the gateway check's route
// commands go through this seam.
//
// A command is an argument vector, never a command line: argv[0] is looked
// up on PATH and started with posix_spawnp, no shell in between, so no
// argument can add an option or another command. The caller does not wait;
// children that have finished are reaped without blocking at the next
// Start and at ReapFinished (the comm system's Stop calls it), so none is
// left a zombie. Only the starter's own children are reaped: a child that
// other code of the process waits for is never taken from it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace COMM_IMPL {

// Starts argv[0], looked up on PATH, with argv through posix_spawnp: 0 and
// the child's process id through pid, or -1 when it cannot be started. The
// caller waits for the child or reaps it.
int SpawnProgram(const std::vector<std::string>& argv, int* pid);

class ICommandStarter {
 public:
  virtual ~ICommandStarter() = default;
  // 0 when the program was started, -1 when it could not be.
  virtual int Start(const std::vector<std::string>& argv) = 0;
  // Reaps the children that have finished; never blocks.
  virtual void ReapFinished() = 0;
};

class CSpawnCommandStarter : public ICommandStarter {
 public:
  ~CSpawnCommandStarter() override;
  int Start(const std::vector<std::string>& argv) override;
  void ReapFinished() override;
  // The process ids of the children not reaped yet.
  std::vector<int> GetPending();

 private:
  void ReapLocked();

  std::mutex m_mutex;
  std::vector<int> m_pending;
};

// The starter the library uses: a CSpawnCommandStarter until SetCommandStarter
// gives another. The starter given must outlive its use; null restores the
// spawning one.
ICommandStarter& GetCommandStarter();
void SetCommandStarter(ICommandStarter* starter);

}  // namespace COMM_IMPL
