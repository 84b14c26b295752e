// A child process for the signal and command tests.
//
// Without arguments it installs the shutdown signals, says "ready" on the
// standard error stream and stays alive until the shutdown counter has been
// raised twice; then it reports the counter and exits with 0.
// "--abort" ends it by a signal; "--exit N" exits with N.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "framework/os_layer.h"
#include "framework/task.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--abort") == 0) abort();
  if (argc == 3 && strcmp(argv[1], "--exit") == 0) return atoi(argv[2]);

  cTaskInfo task("helper", 0, 5);
  if (OsSetSignals(&task) != 0) return 3;
  raise(SIGPIPE);  // ignored: a closed peer must not end the process
  task.LogInfo("ready");
  while (g_nShutdown.load() < 2) task.Sleep(0);
  task.LogInfo("shutdown counter %d", g_nShutdown.load());
  return 0;
}
