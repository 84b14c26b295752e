// A child process for the signal and command tests.
//
// Without arguments it installs the shutdown signals, says "ready" on the
// standard error stream and stays alive until the shutdown counter has been
// raised twice; then it reports the counter and exits with 0.
// "--abort" ends it by a signal; "--exit N" exits with N.
// "--stuck" runs a framework-only main task whose task "stuck" never ends,
// on a manual clock, and asks for shutdown at once: the main task's wait
// runs out and the process ends without release; "released" on the
// standard output would say that it went on.
// "--small-items" makes a table of 100-byte items first, so that the main
// task's WATCH_ITEM cannot be used, and exits with the main task's run.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/process/main_task.h"
#include "framework/task/item.h"
#include "framework/task/task.h"

namespace {

class cStuckTask : public cTaskInfo {
 public:
  cStuckTask() : cTaskInfo("stuck", 0, 5) {}
  int16_t MainProcess() override {
    for (;;) Sleep(5);
  }
};

class cStuckMain : public cMainTaskIntern {
 public:
  cStuckMain() : cMainTaskIntern("BASIC", 0, -1, -1, 65536, 64, 64, 64) {}
  int16_t MainProcess() override {
    if (m_stuck.Start(this) != 0) return -1;
    OsShutdown();
    return cMainTaskIntern::MainProcess();
  }

 private:
  cStuckTask m_stuck;
};

int RunStuck() {
  static cManualClock clock(1773072000);
  SetClock(&clock);
  auto* main = new cStuckMain;  // never deleted: the process ends first
  {
    cTaskRunner runner(main);
    runner.Run();
  }
  printf("released\n");
  return 0;
}

// A table that fixes the process-wide item size below WATCH_ITEM's.
class cSmallItem : public cItem {
 public:
  explicit cSmallItem(cTaskInfo* owner) : cItem(owner, "SMALL", 4, 100) {}
  int16_t CheckOper(const cItemData&) override { return 0; }
  int16_t CheckType(const cItemData&) override { return 0; }
  int16_t MergeItem(cItemEntry&, cItemData&) override { return 0; }
  int16_t CheckExecStatus(cItemEntry&, const cItemData&, int16_t) override { return -1; }
};

int RunWithSmallItems() {
  cMainTaskIntern main("BASIC", 0, -1, -1, 65536, 64, 64, 64);
  cSmallItem small(&main);
  cTaskRunner runner(&main);
  return uint8_t(runner.Run());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--abort") == 0) abort();
  if (argc == 3 && strcmp(argv[1], "--exit") == 0) return atoi(argv[2]);
  if (argc == 2 && strcmp(argv[1], "--stuck") == 0) return RunStuck();
  if (argc == 2 && strcmp(argv[1], "--small-items") == 0) return RunWithSmallItems();

  cTaskInfo task("helper", 0, 5);
  if (OsSetSignals() != 0) return 3;
  raise(SIGPIPE);  // ignored: a closed peer must not end the process
  task.LogInfo("ready");
  while (g_nShutdown.load() < 2) task.Sleep(0);
  task.LogInfo("shutdown counter %d", g_nShutdown.load());
  return 0;
}
