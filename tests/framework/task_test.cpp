/*
 * Runs tasks on real threads, on a manual clock and inside child processes, and checks their
 * states, log lines, joins and return values. Helper tasks override the steps of cTaskInfo and
 * note what they saw; the tests read those notes once an atomic flag or a join shows they are
 * written. Log sink, clock, configuration and shutdown counter are process-wide, so scoped objects
 * install the first three for one test, while code that raises the counter runs in a child
 * process. Status queries such as IsActive answer 0 for yes and -1 for no.
 */
#include "framework/task/task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/process_logger.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/eventually.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Reads the name the kernel holds for the thread, without its line end. If the thread is gone the
// file cannot be opened and the result is an empty string.
std::string ThreadName(int32_t threadId) {
  std::ifstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A task whose loop runs until it is told to stop, and which notes what its
// thread saw.
class cLoopTask : public cTaskInfo {
 public:
  explicit cLoopTask(const char* name) : cTaskInfo(name, 0, 1) {}

  int16_t MainProcess() override {
    cTaskInfo::MainProcess();
    m_seenThreadId = OsGetThreadId();
    m_seenName = ThreadName(m_seenThreadId);
    m_seenHandle = GetThreadHandle();
    // Stored last: the m_seen fields are plain members, and a reader that finds this flag true may
    // read them without a race.
    m_running.store(true);
    while (!m_stop.load()) Sleep(1);
    return 0;
  }

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  int32_t m_seenThreadId = 0;
  int32_t m_seenHandle = 0;
  std::string m_seenName;
};

// Stands in for the main task and notes the tasks handed to AddTask, in order. It keeps bare
// pointers, so the tasks stay owned by the test.
class cMainTaskHook : public cTaskInfo {
 public:
  cMainTaskHook() : cTaskInfo("BASIC", 0, 60) {}
  int16_t AddTask(cTaskInfo* task) override {
    m_added.push_back(task);
    return 0;
  }
  std::vector<cTaskInfo*> m_added;
};

TEST(TaskConcurrency, StartsUnderItsNameAndReportsItsStates) {
  cCapturedLog log;
  cMainTaskHook main;
  cLoopTask first("BASIC_SCHD_ARCHIVE");
  cLoopTask second("BASIC_DB");
  EXPECT_EQ(first.GetStatus(), TASK_INIT);
  EXPECT_EQ(first.GetTaskNo(), -1);
  EXPECT_EQ(first.GetThreadHandle(), -1);

  ASSERT_EQ(first.Start(&main), 0);
  ASSERT_EQ(second.Start(&main), 0);
  EXPECT_THAT(main.m_added, ElementsAre(&first, &second));
  // Numbers are compared with each other and not with fixed values, because other tests in the
  // same process start tasks too.
  EXPECT_EQ(second.GetTaskNo(), first.GetTaskNo() + 1);
  EXPECT_GE(first.GetTaskNo(), 1);

  // Must come before the m_seen fields are read, since each task writes them on its own thread.
  ASSERT_TRUE(Eventually([&] { return first.m_running.load() && second.m_running.load(); }));
  EXPECT_EQ(first.IsActive(), 0);
  EXPECT_STREQ(first.GetStatusName(), "TASK_ACTIVE");
  // The handle was stored before the thread read it, and it is the
  // kernel's id of the thread; the kernel keeps 15 characters of the name.
  EXPECT_EQ(first.m_seenHandle, first.m_seenThreadId);
  EXPECT_EQ(first.GetThreadHandle(), first.m_seenThreadId);
  EXPECT_NE(first.m_seenThreadId, OsGetThreadId());
  // The task's name has 18 characters, so the kernel's copy loses the final "IVE"; the start line
  // checked below still carries the full name.
  EXPECT_EQ(first.m_seenName, "BASIC_SCHD_ARCH");
  EXPECT_EQ(second.m_seenName, "BASIC_DB");

  // The loops end only through these flags, so without them the joins below would run into their
  // time-out.
  first.m_stop.store(true);
  second.m_stop.store(true);
  ASSERT_EQ(first.Join(5000), 0);
  ASSERT_EQ(second.Join(5000), 0);
  EXPECT_EQ(first.GetStatus(), TASK_DEAD);
  EXPECT_EQ(second.GetStatus(), TASK_DEAD);
  std::string startLine = "[BASIC_SCHD_ARCHIVE]:start as thread_id " + std::to_string(first.m_seenThreadId) +
                          " task_id " + std::to_string(first.GetTaskNo());
  EXPECT_THAT(log.Texts(), testing::Contains(startLine));
}

// The join waits on the process clock: a manual clock moved past the
// time-out ends the wait while the thread still runs; once the thread has
// ended the join takes it, and a second join has nothing left to do.
TEST(TaskConcurrency, JoinWaitsForTheThreadUntilTheTimeOutOfTheProcessClock) {
  cCapturedLog log;
  cManualClock clock(1773072000);
  // Declared after the clock and before the task, so on leaving the test the task goes first and
  // the clock is uninstalled before it is destroyed.
  cScopedClock useClock(clock);
  cLoopTask task("BASIC_LOGIC");
  EXPECT_FALSE(task.IsJoinable());
  EXPECT_EQ(task.Join(100), 0);  // never started

  ASSERT_EQ(task.Start(nullptr), 0);
  EXPECT_TRUE(task.IsJoinable());
  ASSERT_TRUE(Eventually([&] { return task.m_running.load(); }));
  // The task sleeps 1 ms of the manual clock per pass: the clock passes
  // the time-out while the thread runs on.
  EXPECT_EQ(task.Join(50), -1);
  // A join that timed out returns -1 and leaves the thread joinable, which is what lets the later
  // join succeed.
  EXPECT_TRUE(task.IsJoinable());
  EXPECT_EQ(task.Start(nullptr), -1);  // still running: not started twice

  task.m_stop.store(true);
  // Read after the stop flag is set: the task may still finish a pass and move the clock by a
  // millisecond or so, far below the 60000 checked.
  const int64_t before = clock.NowMilliseconds();
  ASSERT_EQ(task.Join(60000), 0);
  EXPECT_FALSE(task.IsJoinable());
  EXPECT_EQ(task.GetStatus(), TASK_DEAD);
  // The join itself does not sleep on the process clock.
  EXPECT_LT(clock.NowMilliseconds() - before, 60000);
  EXPECT_EQ(task.Join(0), 0);
}

// A task whose thread tries to join itself is refused.
class cSelfJoinTask : public cTaskInfo {
 public:
  cSelfJoinTask() : cTaskInfo("SELF", 0, 1) {}
  int16_t MainProcess() override {
    m_joinResult.store(this->Join(0));
    return 0;
  }
  // Starts at 1, a value that is neither success (0) nor refusal (-1), so a join that never ran
  // cannot pass the test.
  std::atomic<int> m_joinResult{1};
};

TEST(TaskConcurrency, ATaskCannotJoinItsOwnThread) {
  cCapturedLog log;
  cSelfJoinTask task;
  ASSERT_EQ(task.Start(nullptr), 0);
  // This outer join also makes sure that the result has been stored before it is read.
  ASSERT_EQ(task.Join(5000), 0);
  EXPECT_EQ(task.m_joinResult.load(), -1);
}

TEST(TaskConcurrency, LinesOfSeveralThreadsStayWhole) {
  cCapturedLog log;
  std::vector<std::thread> threads;
  cTaskInfo task("T", 0, 60);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&task, t] {
      // The thread number is captured by value because the loop changes t while the threads run;
      // the task itself is shared by all four.
      for (int i = 0; i < 100; ++i) task.LogInfo("thread %d line %d", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> texts = log.Texts();
  ASSERT_EQ(texts.size(), 400u);
  // Only the form of each line is checked, as the threads may interleave in any order.
  for (const std::string& text : texts)
    EXPECT_THAT(text, testing::MatchesRegex(R"(\[T\]:thread [0-3] line [0-9]+)"));
}

TEST(Task, LogRecordsCarryTheLineToTheProcessLogger) {
  cManualClock clock(1797214830);
  cScopedClock installed(clock);
  cCapturedLog log;
  cTaskInfo task("BASIC", 0, 60);
  task.LogError("create %s err", "LOGIC_Q");
  task.LogInfo("start success");
  task.LogDebug("n=%d", 7);
  std::vector<LoggedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // Ordered by level, so that the index doubles as the expected level: 0 error, 1 info, 2 debug.
  const char* texts[] = {"[BASIC]:create LOGIC_Q err", "[BASIC]:start success", "[BASIC]:n=7"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].kind, 0);
    EXPECT_EQ(lines[i].level, i);
    EXPECT_EQ(lines[i].code, 0);
    EXPECT_EQ(lines[i].time, 1797214830);
    EXPECT_EQ(lines[i].text, texts[i]);
  }
}

TEST(Task, LongNamesAndLongLinesAreCut) {
  cCapturedLog log;
  std::string name(40, 'N');
  cTaskInfo named(name.c_str(), 0, 60);
  named.LogInfo("x");
  std::string text(300, 't');
  cTaskInfo task("BASIC", 0, 60);
  task.LogInfo("%s", text.c_str());
  task.LogInfo("%s", text.substr(0, 254 - 8).c_str());  // exactly fills the line
  std::vector<std::string> texts = log.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "[" + name.substr(0, 32) + "]:x");
  // The limit of 254 covers the prefix: "[BASIC]:" takes 8 characters, which leaves 246 of the 300
  // for the text.
  EXPECT_EQ(texts[1].size(), 254u);
  EXPECT_EQ(texts[1], "[BASIC]:" + text.substr(0, 254 - 8));
  EXPECT_EQ(texts[2], texts[1]);
}

TEST(Task, WithoutALoggerLinesGoToStandardError) {
  // Fails at once if a logger is still installed, for then nothing would reach the captured
  // stream.
  ASSERT_EQ(g_pLogger.load(), nullptr);
  cTaskInfo task("BASIC", 0, 60);
  testing::internal::CaptureStderr();
  task.LogError("100%% of %s", "LOG");
  // The percent signs arrive as an argument and must come out unchanged; a second formatting pass
  // over the finished line would misread them.
  task.LogInfo("%s", "50%d and %s stay");
  task.LogDebug("%s", std::string(300, 'z').c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[BASIC]:100% of LOG\n[BASIC]:50%d and %s stay\n[BASIC]:" + std::string(254 - 8, 'z') + "\n");
}

// Publishes itself for as long as it lives. The destructor stores null and not the earlier
// pointer, so only one may exist at a time.
class cFixedLogConfig : public cLogConfig {
 public:
  cFixedLogConfig(int16_t debug, int32_t verbose) : m_debug(debug), m_verbose(verbose) {
    g_pLogConfig.store(this);
  }
  ~cFixedLogConfig() override { g_pLogConfig.store(nullptr); }
  int16_t GetDebug() override { return m_debug; }
  int32_t GetVerbose() override { return m_verbose; }

 private:
  int16_t m_debug;
  int32_t m_verbose;
};

TEST(Task, PublishedConfigurationFiltersByLevel) {
  struct Case {
    int16_t debug;  // 0 ON, -1 OFF
    int32_t verbose;
    std::vector<std::string> kept;
  };
  // A line is kept when its level is not above verbose: with verbose 1, levels 0 and 1 pass and 2
  // is dropped.
  const Case cases[] = {
      {-1, 1, {"[T]:error", "[T]:info"}},
      {-1, 0, {"[T]:error"}},
      {-1, 2, {"[T]:error", "[T]:info", "[T]:debug"}},
      {0, 0, {"[T]:error", "[T]:info", "[T]:debug"}},  // Debug ON keeps all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("debug " + std::to_string(c.debug) + " verbose " + std::to_string(c.verbose));
    cCapturedLog log;
    // Built anew in each pass and destroyed at its end, so the configuration is null again when
    // the loop is over.
    cFixedLogConfig config(c.debug, c.verbose);
    cTaskInfo task("T", 0, 60);
    task.LogError("error");
    task.LogInfo("info");
    task.LogDebug("debug");
    EXPECT_EQ(log.Texts(), c.kept);
  }
  // Before a configuration is published nothing is dropped.
  cCapturedLog log;
  cTaskInfo task("T", 0, 60);
  task.LogDebug("debug");
  EXPECT_THAT(log.Texts(), ElementsAre("[T]:debug"));
}

TEST(Task, LogDataDumpsAtMost128Bytes) {
  cCapturedLog log;
  cTaskInfo task("T", 0, 60);
  uint8_t bytes[300];
  for (int i = 0; i < 300; ++i) bytes[i] = uint8_t(i);
  task.LogData(20, bytes, "recv");
  // 20 bytes make rows of 8, 8 and 4; the last is padded with "--" yet still labelled with its
  // full range. Bytes are in hexadecimal, offsets in decimal.
  EXPECT_THAT(log.Texts(),
              ElementsAre("[T]:begin to print data len 20", "[T]:recv 00 01 02 03 04 05 06 07 (00-07)",
                          "[T]:recv 08 09 0A 0B 0C 0D 0E 0F (08-15)",
                          "[T]:recv 10 11 12 13 -- -- -- -- (16-23)", "[T]:end print data len 20"));

  // Installed while the first log still lives, and receives the lines from here on.
  cCapturedLog longer;
  task.LogData(300, bytes, "recv");
  std::vector<LoggedLine> lines = longer.Lines();
  // 128 bytes in rows of 8 give 16 rows, plus the begin and end lines. Index 16 is thus the last
  // row, whose bytes 78 to 7F are 120 to 127.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[16].text, "[T]:recv 78 79 7A 7B 7C 7D 7E 7F (120-127)");
  for (const LoggedLine& line : lines) EXPECT_EQ(line.level, LOG_LEVEL_DEBUG);
}

TEST(Task, StatusHeartbeatAndPriority) {
  cManualClock clock(1797214830);
  cScopedClock installed(clock);
  cTaskInfo task("T", 4, 60);
  EXPECT_EQ(task.GetHeartbeat(), 1797214830);
  EXPECT_STREQ(task.GetStatusName(), "TASK_INIT");

  // The poll sleep is kept; the heartbeat is the time after the sleep, in
  // full width however far apart two stamps are.
  clock.AdvanceSeconds(40000);
  // Zero means the poll sleep already set, here the 60 ms from the constructor. The 40000 seconds
  // before it exceed what a signed 16-bit difference could hold.
  task.Sleep(0);
  EXPECT_EQ(clock.NowMilliseconds(), (1797214830LL + 40000) * 1000 + 60);
  EXPECT_EQ(task.GetHeartbeat(), 1797214830 + 40000);
  // A value other than zero replaces the poll sleep, so this call and the next add 5 ms each: 60 +
  // 5 + 5 = 70.
  task.Sleep(5);
  EXPECT_EQ(task.GetPollSleep(), 5);
  task.Sleep(0);
  EXPECT_EQ(clock.NowMilliseconds(), (1797214830LL + 40000) * 1000 + 70);

  EXPECT_EQ(task.SetPriority(7), 0);
  EXPECT_EQ(task.GetPriority(), 7);
  task.SetError();
  EXPECT_EQ(task.IsError(), 0);
  EXPECT_EQ(task.IsActive(), -1);
  // The call reports 0 although nothing is stored, so a caller learns the outcome only from
  // GetPriority.
  EXPECT_EQ(task.SetPriority(9), 0);
  EXPECT_EQ(task.GetPriority(), 7);  // stored only while initialising
  task.SetDead();
  EXPECT_STREQ(task.GetStatusName(), "TASK_DEAD");

  struct Case {
    int32_t status;
    const char* name;
  };
  const Case names[] = {{0, "TASK_DEAD"}, {1, "TASK_ACTIVE"},    {2, "TASK_ERROR"},
                        {3, "TASK_INIT"}, {7, "unknown status"}, {-1, "unknown status"}};
  for (const Case& c : names) EXPECT_STREQ(cTaskInfo::StatusName(c.status), c.name);
}

// A task whose steps are scripted and noted.
class cScriptedTask : public cTaskInfo {
 public:
  cScriptedTask(int16_t initResult, int16_t mainResult)
      : cTaskInfo("SCRIPT", 0, 60), m_initResult(initResult), m_mainResult(mainResult) {}
  int16_t Init() override {
    cTaskInfo::Init();
    m_steps += "I";
    return m_initResult;
  }
  int16_t MainProcess() override {
    cTaskInfo::MainProcess();
    m_steps += "M";
    return m_mainResult;
  }
  int16_t Exit() override {
    // Noted before the base class ends the task, while the other two steps are noted after their
    // base call.
    m_steps += "E";
    return cTaskInfo::Exit();
  }
  int16_t m_initResult;
  int16_t m_mainResult;
  std::string m_steps;
};

// Runs a task in a runner and reports what happened on standard error, as
// "steps result shutdown-counter".
void RunScripted(int16_t initResult, int16_t mainResult, int32_t shutdownBefore) {
  for (int32_t i = 0; i < shutdownBefore; ++i) OsShutdown();
  cScriptedTask task(initResult, mainResult);
  int16_t result;
  {
    // The block destroys the runner before the report is printed, so the steps and the status
    // include what its destructor does.
    cTaskRunner runner(&task);
    result = runner.Run();
  }
  // Goes to standard error because that is the stream EXPECT_EXIT matches its pattern against.
  fprintf(stderr, "%s %d %d %s\n", task.m_steps.c_str(), result, g_nShutdown.load(), task.GetStatusName());
  exit(0);
}

TEST(TaskRunner, StepsResultsAndShutdown) {
  // Makes each child start the test binary afresh instead of continuing from a fork, which matters
  // after tests that have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Init failing: "want to shutdown", no MainProcess, Exit all the same.
  EXPECT_EXIT(RunScripted(-1, 0, 0), testing::ExitedWithCode(0),
              "\\[SCRIPT\\]:want to shutdown\nIE -1 1 TASK_DEAD\n");
  // Run by a runner and not by Start, the task keeps -1 as both thread handle and task number.
  EXPECT_EXIT(RunScripted(0, 0, 0), testing::ExitedWithCode(0),
              "\\[SCRIPT\\]:start as thread_id -1 task_id -1\nIME 0 0 TASK_DEAD\n");
  // A failing loop brings the process down, once.
  EXPECT_EXIT(RunScripted(0, -1, 0), testing::ExitedWithCode(0), "IME 0 1 TASK_DEAD\n");
  // The counter is already 1 here, and the failing loop leaves it there instead of raising it to
  // 2.
  EXPECT_EXIT(RunScripted(0, -1, 1), testing::ExitedWithCode(0), "IME 0 1 TASK_DEAD\n");
}

TEST(Shutdown, CounterOnlyRises) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 1 means that shutdown was reported too early, 2 that the state after two requests is
  // wrong. The second request must count as well, giving 2.
  auto raise = [] {
    cTaskInfo task("T", 0, 60);
    if (task.IsShutdown() != 0 || OsIsShutdown() != 0) exit(1);
    OsShutdown();
    OsShutdown();
    exit(task.IsShutdown() == -1 && g_nShutdown.load() == 2 ? 0 : 2);
  };
  EXPECT_EXIT(raise(), testing::ExitedWithCode(0), "");
}

}  // namespace
