#include "framework/process/main_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/link/back_proc.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/ordered_sends.h"
#include "framework/os/os_layer.h"
#include "framework/process/watcher.h"
#include "framework/task/logger.h"
#include "framework/task/logger_task.h"
#include "framework/task/msg_task.h"
#include "framework/task/process_logger.h"
#include "framework/task/queue.h"
#include "framework/task/remote_log.h"
#include "message/msg_alarm.h"
#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/eventually.h"
#include "tests/framework/fake_comm_task.h"
#include "tests/framework/link_env.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Small queues: the tests send little.
constexpr int32_t kQueueBytes = 1 << 16;

// The main task's log of a run that has ended: <LogPath>basic.*.end.
std::string EndedLog(const cLinkEnv& env) {
  for (const auto& entry : std::filesystem::directory_iterator(env.Root() + "/log")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("basic.", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".end") == 0)
      return ReadFileText(entry.path().string());
  }
  return "";
}

// The process-wide pointers the main task sets, each null outside its window.
struct Pointers {
  bool logger, entities, backTask, remoteLog, connectInf, logConfig;
  bool operator==(const Pointers&) const = default;
};
Pointers Published() {
  return {g_pLogger.load() != nullptr,      g_pDetectEntityList.load() != nullptr, g_pCommBackTask.load() != nullptr,
          g_pRemoteLog.load() != nullptr,   g_pConnectInf.load() != nullptr,       g_pLogConfig.load() != nullptr};
}
constexpr Pointers kNone{false, false, false, false, false, false};

// The process clock while a main task runs: it stands still and remembers
// the longest sleep asked of it. Were the sleeps of the Logger, the Watcher
// and the back tasks to move it, as the manual clock of cLinkEnv does, the
// main task's join time-out would run out within microseconds of real time,
// and a task this machine is slow to schedule would end the whole test
// process.
class cStillClock : public cManualClock {
 public:
  cStillClock() : cManualClock(kStartSeconds), m_scoped(*this) {}
  void SleepMs(int32_t ms) override {
    for (int32_t seen = m_nLongest.load(); ms > seen && !m_nLongest.compare_exchange_weak(seen, ms);) {
    }
    cManualClock::SleepMs(0);
  }
  int32_t Longest() const { return m_nLongest.load(); }

 private:
  cScopedClock m_scoped;
  std::atomic<int32_t> m_nLongest{0};
};

struct cBasicMain : cMainTask {
  cBasicMain() : cMainTask("BASIC", kQueueBytes, kQueueBytes, kQueueBytes, 64, 64, 64) {}
};

// ---------------------------------------------------------------- init

TEST(MainTaskInit, EachFailureLogsItsLineAndExitDeletesWhatWasMade) {
  struct Case {
    const char* name;
    std::string baseInfo;
    bool commFileGone;
    bool fakeGiven;
    const char* line;
  };
  const Case cases[] = {
      {"peer table", "EntityCount = -1\n", false, true, "[BASIC]:create detect entity list err"},
      {"no comm task", "", false, false, "[BASIC]:create backtask00 failed"},
      {"no comm file", "", true, true, "[BASIC]:create backtask00 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cLinkEnv env(c.baseInfo);
    cStillClock clock;
    ASSERT_TRUE(env.IsReady());
    if (c.commFileGone) std::filesystem::remove(env.Root() + "/config/comm/commlc.cfg");
    cFakeCommTaskFactory factory(c.fakeGiven ? new cFakeCommTask : nullptr);
    {
      cBasicMain main;
      EXPECT_EQ(main.Init(), -1);
      EXPECT_TRUE(main.GetLoggerTask()->IsJoinable());  // the Logger runs
      EXPECT_EQ(g_pConnectInf.load(), nullptr);
      EXPECT_EQ(g_pLogConfig.load(), nullptr);
      main.Exit();
      EXPECT_EQ(main.GetLoggerTask(), nullptr);  // joined and deleted
      EXPECT_EQ(Published(), kNone);
    }
    EXPECT_THAT(EndedLog(env), HasSubstr(c.line));
  }
}

// WATCH_ITEM whose items are smaller than its 512 bytes would drop every
// text query: the start fails instead.
TEST(MainTaskInit, AnUnusableWatchItemTableFailsInit) {
  cChildProcess child({FRAMEWORK_SIGNAL_HELPER, "--small-items"});
  ASSERT_TRUE(child.Started());
  const std::string err = child.ReadErr("want to shutdown");
  EXPECT_THAT(err, HasSubstr("[BASIC]:create watcher failed"));
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST(MainTaskInit, QueuesOfSizeMinusOneAreLeftOutButNotTheLog) {
  cLinkEnv env;
  cStillClock clock;
  cFakeCommTaskFactory factory(new cFakeCommTask);
  cMainTask noLogic("BASIC", -1, kQueueBytes, kQueueBytes, 64, 64, 64);
  ASSERT_EQ(noLogic.Init(), 0);
  EXPECT_EQ(noLogic.GetLogicQueue(), nullptr);
  EXPECT_NE(noLogic.GetDispatchQueue(), nullptr);
  EXPECT_NE(noLogic.GetLogQueue(), nullptr);
  noLogic.Exit();

  cFakeCommTaskFactory second(new cFakeCommTask);
  cMainTask noDispatch("BASIC", kQueueBytes, -1, kQueueBytes, 64, 64, 64);
  ASSERT_EQ(noDispatch.Init(), 0);
  EXPECT_NE(noDispatch.GetLogicQueue(), nullptr);
  EXPECT_EQ(noDispatch.GetDispatchQueue(), nullptr);
  EXPECT_NE(noDispatch.GetLogQueue(), nullptr);
  noDispatch.Exit();
}

TEST(MainTaskInit, TheFrameworkOnlyMainTaskRunsItsLoggerAndWatcherAndStops) {
  cLinkEnv env;
  cStillClock clock;
  {
    cMainTaskIntern main("BASIC", 0, kQueueBytes, kQueueBytes, kQueueBytes, 64, 64, 64);
    ASSERT_EQ(main.Init(), 0);
    ASSERT_NE(main.GetLogger(), nullptr);
    EXPECT_EQ(g_pLogger.load(), main.GetLogger());
    EXPECT_EQ(main.GetLogger()->GetDebug(), 0);  // ON
    ASSERT_NE(main.GetWatcher(), nullptr);
    EXPECT_EQ(dynamic_cast<cWatcher*>(main.GetWatcher()), nullptr);
    main.GetWatcherTask()->Start(&main);
    OsShutdown();
    EXPECT_EQ(main.MainProcess(), 0);
    EXPECT_FALSE(main.GetWatcherTask()->IsJoinable());
    main.Exit();
    EXPECT_EQ(Published(), kNone);
  }
  // The folder is the configuration's followed by "../log/".
  const std::string log = EndedLog(env);
  EXPECT_THAT(log, HasSubstr("[BASIC]:start success"));
  EXPECT_THAT(log, HasSubstr("[Watcher]:Want to quit"));
}

// ---------------------------------------------------------------- run

// The watch objects the main task registered, from the status list: all of
// them, as the list file maps none.
std::vector<std::string> RegisteredNames(cMainTask& main, const cLinkEnv& env) {
  auto* watcher = dynamic_cast<cWatcher*>(main.GetWatcher());
  if (!watcher) return {};
  watcher->WriteStatusList();
  const std::string list = ReadFileText(env.Root() + "/log/basic.ms.status");
  std::vector<std::string> names;
  size_t at = 0;
  for (int line = 0; at < list.size(); ++line) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::string text = list.substr(at, end - at);
    if (line >= 2) names.push_back(text.substr(text.rfind('\t') + 1));
    at = end + 1;
  }
  return names;
}

TEST(MainTaskRun, PointersAndWatchObjectsOfOneLinkOrTwo) {
  struct Case {
    const char* baseInfo;
    std::vector<std::string> names;  // by family: links, spaces, tasks, speeds, events
  };
  const Case cases[] = {
      {"DCommSupport = OFF\n",
       {"Comm_Status00", "Entity", "Comm00_Task", "CommLog", "CommRecvQueue00", "CommHotel00", "CommBroken00",
        "CommSkip00"}},
      {"DCommSupport = ON\n",
       {"Comm_Status00", "Comm_Status01", "Entity", "Comm00_Task", "Comm01_Task", "CommLog", "CommRecvQueue00",
        "CommHotel00", "CommRecvQueue01", "CommHotel01", "CommBroken00", "CommSkip00", "CommBroken01",
        "CommSkip01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseInfo);
    cLinkEnv env(c.baseInfo);
    cStillClock clock;
    ASSERT_TRUE(env.IsReady());
    // The first pump beyond the fake's script raises the shutdown counter.
    cFakeCommTaskFactory factory(new cFakeCommTask);
    cBasicMain main;
    EXPECT_EQ(Published(), (Pointers{true, false, false, false, false, false}));  // the captured log
    ASSERT_EQ(main.Init(), 0);
    EXPECT_EQ(Published(), (Pointers{true, true, true, true, true, true}));
    EXPECT_EQ(g_pCommBackTask.load(), main.GetBackTask(0));
    EXPECT_EQ(g_pRemoteLog.load(), main.GetBackTask(0));
    EXPECT_EQ(g_pConnectInf.load(), main.GetConnectInf());
    EXPECT_EQ(g_pLogConfig.load(), &env.Config());
    EXPECT_EQ(main.GetBackTask(1) != nullptr, std::string(c.baseInfo).find("ON") != std::string::npos);

    EXPECT_EQ(main.MainProcess(), 0);
    for (int link = 0; link < cMainTask::kLinks; ++link) {
      if (main.GetBackTask(link)) {
        EXPECT_FALSE(main.GetBackTask(link)->IsJoinable());
      }
    }
    EXPECT_FALSE(main.GetWatcherTask()->IsJoinable());
    EXPECT_FALSE(main.GetLoggerTask()->IsJoinable());
    EXPECT_EQ(g_pLogger.load(), nullptr);  // cleared once the Logger has ended
    EXPECT_EQ(RegisteredNames(main, env), c.names);

    main.Exit();
    EXPECT_EQ(Published(), kNone);
    const std::string log = EndedLog(env);
    EXPECT_EQ(CountOf(log, "[BASIC]:start success"), 1u);
    EXPECT_THAT(log, HasSubstr("[Watcher]:Want to quit"));
  }
}

TEST(MainTaskRun, ARefusedRegistrationStartsNoBackTaskAndNoWatcher) {
  cLinkEnv env;
  cStillClock clock;
  cFakeCommTaskFactory factory(new cFakeCommTask);
  cBasicMain main;
  ASSERT_EQ(main.Init(), 0);
  // The application filled the speed table: CommLog finds no room.
  struct cNothing : cProcessSpeedWatcher {
    cNothing() : cProcessSpeedWatcher("Nothing") {}
    void GetSpeed(int32_t& all, int32_t& wait) override { all = wait = 0; }
  };
  for (int i = 0; i < cWatcherIntern::kMaxSpeedObjects; ++i) ASSERT_EQ(main.GetWatcher()->Register(new cNothing), 0);
  EXPECT_EQ(main.MainProcess(), -1);
  EXPECT_FALSE(main.GetBackTask(0)->IsJoinable());
  EXPECT_FALSE(main.GetWatcherTask()->IsJoinable());
  EXPECT_EQ(main.GetBackTask(0)->GetBackProc(), nullptr);
  main.Exit();
  EXPECT_THAT(EndedLog(env), HasSubstr("[BASIC]:register maintask with watcher err"));
}

// ---------------------------------------------------------------- shutdown

// A task that logs and sends through the connection interface until the
// shutdown; it counts its sends.
class cTrafficTask : public cTaskInfo {
 public:
  explicit cTrafficTask(const char* name) : cTaskInfo(name, 0, 5) {}
  int16_t MainProcess() override {
    cTaskInfo::MainProcess();
    MsgAlarm alarm;
    alarm.setText("traffic");
    while (!IsShutdown()) {
      LogInfo("send %d", m_nSent.load());
      if (cConnectInf* inf = g_pConnectInf.load()) cOrderedSends(*inf).SendMsgTo(this, kPeer, alarm);
      m_nSent.fetch_add(1);
      Sleep(1);
    }
    return 0;
  }
  std::atomic<int32_t> m_nSent{0};
};

class cTrafficMain : public cMainTask {
 public:
  // The service's LOG queue: the Logger keeps up with the traffic's lines.
  cTrafficMain() : cMainTask("BASIC", kQueueBytes, kQueueBytes, 2097152, 64, 64, 2048) {}
  int16_t MainProcess() override {
    for (cTrafficTask& task : m_tasks)
      if (task.Start(this) != 0) return -1;
    return cMainTask::MainProcess();
  }
  int16_t Exit() override {
    // The tasks use this object: joined before anything goes.
    Wait();
    for (cTrafficTask& task : m_tasks) m_bJoinedFirst = m_bJoinedFirst && !task.IsJoinable();
    return cMainTask::Exit();
  }
  cTrafficTask m_tasks[3] = {cTrafficTask("BASIC_DB"), cTrafficTask("BASIC_SCHD"), cTrafficTask("BASIC_LOGIC")};
  bool m_bJoinedFirst = true;
};

using MainTaskConcurrency = testing::Test;

TEST_F(MainTaskConcurrency, ShutDownMidTrafficJoinsEveryTaskBeforeAnythingGoes) {
  cLinkEnv env;
  cStillClock clock;
  auto* fake = new cFakeCommTask;
  fake->endless = true;
  cFakeCommTaskFactory factory(fake);
  cTrafficMain main;
  std::thread stopper([&] {
    EXPECT_TRUE(Eventually([&] {
      for (cTrafficTask& task : main.m_tasks)
        if (task.m_nSent.load() < 20) return false;
      return true;
    }));
    OsShutdown();
  });
  {
    cTaskRunner runner(&main);
    EXPECT_EQ(runner.Run(), 0);
  }
  // The joins returned as the tasks ended: no thread slept out a grace time.
  EXPECT_LE(clock.Longest(), kPollSleepMs);
  stopper.join();
  EXPECT_TRUE(main.m_bJoinedFirst);
  for (cTrafficTask& task : main.m_tasks) EXPECT_GT(task.m_nSent.load(), 0);
  EXPECT_EQ(Published(), kNone);
  // Every line the tasks logged reached the file before the Logger ended.
  const std::string log = EndedLog(env);
  EXPECT_THAT(log, HasSubstr("[BASIC_DB]:send 0"));
  EXPECT_NE(log.find("shutdown !!!"), std::string::npos);
}

// A task that never ends: the line, and the process goes without releasing.
TEST(MainTaskShutdown, ATaskThatNeverEndsEndsTheProcessWithoutRelease) {
  cChildProcess child({FRAMEWORK_SIGNAL_HELPER, "--stuck"});
  ASSERT_TRUE(child.Started());
  // The Logger prints the line, or, when it could not in time, the main
  // task writes it to the error stream itself.
  const std::string line = "task stuck not end at shutdown, exit without release";
  std::string out;
  EXPECT_TRUE(Eventually([&] {
    out = child.ReadOut(line, 10) + child.ReadErr(line, 10);
    return out.find(line) != std::string::npos;
  }));
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(out, Not(HasSubstr("released")));
}

}  // namespace
