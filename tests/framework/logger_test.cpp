/*
 * Follows log records through the Logger: PutLog or a task's log call puts a record in the queue,
 * the Logger's task reads it, ProcessMsg decodes it, and WriteLog filters it by level and passes
 * it to the console, the log file and the remote log. The fixture's tests call these steps on the
 * test's own thread under a fixed clock, while the LoggerConcurrency tests use threads and real
 * time. g_pConfig, g_pLogger, g_pRemoteLog and g_nShutdown belong to the whole process, so a test
 * that sets one has to put it back.
 */
#include "framework/task/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/config.h"
#include "framework/task/logger_task.h"
#include "framework/task/queue.h"
#include "framework/task/remote_log.h"
#include "message/msg_frame.h"
#include "tests/common/temp_folder.h"
#include "tests/common/thread_state.h"
#include "tests/framework/clock_times.h"
#include "tests/framework/config_files.h"
#include "tests/framework/eventually.h"
#include "tests/message/wire_bytes.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The default time is the instant the fixture's clock stands at, so expected lines begin with
// 26-12-05 10:00:00.
MsgAlarm Record(uint8_t level, const char* text, int32_t time = int32_t(kFifth)) {
  MsgAlarm record;
  record.level = level;
  record.time = time;
  record.setText(text);
  return record;
}

class cRecordedRemoteLog : public cRemoteLog {
 public:
  // Registered for as long as it lives. The destructor stores null, not an earlier pointer, so the
  // lifetimes of two of these must not overlap.
  cRecordedRemoteLog() { g_pRemoteLog.store(this); }
  ~cRecordedRemoteLog() override { g_pRemoteLog.store(nullptr); }
  // Keeps level and text as one string, such as 2:[BASIC]:detail, and leaves out kind and code. No
  // lock guards m_lines, so the logger has to write on the thread that reads them.
  int16_t LogMessage(uint8_t level, uint8_t kind, uint16_t code, const char* text) override {
    m_lines.push_back(std::to_string(level) + ":" + text);
    return 0;
  }
  std::vector<std::string> m_lines;
};

class Logger : public ::testing::Test {
 protected:
  Logger() : m_clock(kFifth), m_installed(m_clock) {}

  std::string Log(const char* name = "basic.log") const { return ReadFileText(m_folder / name); }

  cManualClock m_clock;
  cScopedClock m_installed;
  cTempFolder m_folder;
  // Declared before m_task, which is given its address, so the queue is destroyed after the task.
  cQueue m_queue{nullptr, "LOG", cQueue::kAnyLength, 65536, 64};
  cLoggerTask m_task{"Logger", &m_queue};
};

TEST_F(Logger, ConsoleLevelAndDebugFilter) {
  struct Case {
    int16_t debug;
    int32_t consoleLevel;
    const char* console;
    const char* file;
  };
  // The console takes a record whose level is at most consoleLevel. The file takes the same
  // records, and with debug 0 the higher levels too: at console level 0, the record d of level 2
  // reaches the file with debug 0 but not with debug 1.
  const Case cases[] = {
      {-1, 1, "e\ni\n", "26-12-05 10:00:00 e\n26-12-05 10:00:00 i\n"},
      {0, 0, "e\n", "26-12-05 10:00:00 e\n26-12-05 10:00:00 i\n26-12-05 10:00:00 d\n"},
      {-1, 2, "e\ni\nd\n", "26-12-05 10:00:00 e\n26-12-05 10:00:00 i\n26-12-05 10:00:00 d\n"},
      {1, 0, "e\n", "26-12-05 10:00:00 e\n"},  // only 0 is ON
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.debug) + " " + std::to_string(c.consoleLevel));
    // A new folder for each case, so that none finds the basic.log of the case before it as a
    // leftover.
    cTempFolder folder;
    cLoggerIntern logger(&m_task, "basic", &m_queue, folder.Path().c_str(), c.consoleLevel, c.debug);
    ASSERT_EQ(logger.Start(), 0);
    testing::internal::CaptureStdout();
    for (const MsgAlarm& record : {Record(0, "e"), Record(1, "i"), Record(2, "d")})
      EXPECT_EQ(logger.WriteLog(0, record), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(ReadFileText(folder / "basic.log"), c.file);
  }
}

TEST_F(Logger, ConfiguredLoggerAlsoFeedsTheRemoteLog) {
  cConfigFiles files("Debug = ON\nVerbose = 0\nRemoteLog = ON\nLogPath = ../logs/\n");
  std::filesystem::create_directory(files.Root() + "/logs");
  cTestConfig config;
  ASSERT_EQ(config.Init(nullptr), 0);
  // cLogger is given no folder or levels of its own; they come from this configuration, which must
  // therefore be in place before the logger is built.
  g_pConfig.store(&config);
  cRecordedRemoteLog remote;
  {
    cLogger logger(&m_task, "basic", &m_queue);
    logger.Start();
    testing::internal::CaptureStdout();
    logger.WriteLog(0, Record(2, "[BASIC]:detail"));
    logger.Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shutdown !!!\n");  // level 2 is above Verbose
  }
  g_pConfig.store(nullptr);
  // Debug = ON lets the level 2 record through to the remote log and the file although Verbose = 0
  // keeps it off the console. The shutdown line goes the same way, at level 0.
  EXPECT_THAT(remote.m_lines, ElementsAre("2:[BASIC]:detail", "0:shutdown !!!"));
  EXPECT_EQ(ReadFileText(files.Root() + "/logs/basic.261205.01.end"),
            "26-12-05 10:00:00 [BASIC]:detail\n26-12-05 10:00:00 shutdown !!!\n");
}

TEST_F(Logger, RemoteLogFollowsTheFilterAndTheSwitch) {
  cConfigFiles files("Verbose = 1\n");
  cTestConfig config;
  ASSERT_EQ(config.Init(nullptr), 0);
  g_pConfig.store(&config);
  cRecordedRemoteLog remote;
  cLogger logger(&m_task, "basic", &m_queue);
  testing::internal::CaptureStdout();
  logger.WriteLog(0, Record(2, "dropped"));
  // Level 1 passes the filter at Verbose = 1, so only the RemoteLog switch can keep this record
  // from the remote log.
  logger.WriteLog(0, Record(1, "kept"));
  testing::internal::GetCapturedStdout();
  g_pConfig.store(nullptr);
  EXPECT_TRUE(remote.m_lines.empty());  // RemoteLog is OFF
  // Asked after g_pConfig was cleared: the logger works from its own copy of the settings. Without
  // a Debug entry the value is -1, which is not ON.
  EXPECT_EQ(logger.GetConsoleLevel(), 1);
  EXPECT_EQ(logger.GetDebug(), -1);
}

TEST_F(Logger, ProcessMsgDecodesRecords) {
  // Console level -1 lets nothing onto the console, not even level 0, while debug 0 sends all
  // levels to the file.
  cLoggerIntern logger(&m_task, "basic", &m_queue, m_folder.Path().c_str(), -1, 0);
  logger.Start();
  MsgAlarm record = Record(1, "[BASIC]:start success");
  std::vector<uint8_t> bytes = encoded(record);
  MsgHead head = BaseMsg::getMsgHead(bytes.data(), bytes.size());
  EXPECT_EQ(logger.IsMyMsg(head), 0);
  // The last argument is the sender; it comes back as e7 in the error texts below.
  EXPECT_EQ(logger.ProcessMsg(bytes.data(), head, 7), 0);
  EXPECT_EQ(Log(), "26-12-05 10:00:00 [BASIC]:start success\n");

  // The Logger's own lines, from a thread other than its own, go to the
  // error stream.
  testing::internal::CaptureStderr();
  // The head agrees with the {5, 38} passed along, but one byte of body is too little for a
  // record, so decoding fails and the call returns -1.
  const uint8_t broken[] = {5, 0, 38, 0, 1};
  EXPECT_EQ(logger.ProcessMsg(broken, {5, 38}, 7), -1);
  MsgAlarmReg other;
  std::vector<uint8_t> otherBytes = encoded(other);
  MsgHead otherHead = BaseMsg::getMsgHead(otherBytes.data(), otherBytes.size());
  EXPECT_EQ(logger.IsMyMsg(otherHead), -1);
  // ProcessMsg refuses a foreign message itself and does not count on the caller having asked
  // IsMyMsg first.
  EXPECT_EQ(logger.ProcessMsg(otherBytes.data(), otherHead, 7), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Logger]:MsgAlarm serialize err msgid 38 msglen 5 from e7\n"
            "[Logger]:recv unknown message 488 from e7\n");
}

TEST_F(Logger, PutLogQueuesAndExitDrains) {
  m_folder.AddFile("basic.log", "old run\n");
  cLoggerIntern logger(&m_task, "basic", &m_queue, m_folder.Path().c_str(), -1, 0);
  m_task.SetProcessor(&logger);
  EXPECT_EQ(m_task.GetLogger(), &logger);
  logger.Start();
  EXPECT_EQ(ReadFileText(m_folder / "basic.261205.01.kpt"), "old run\n");
  EXPECT_EQ(logger.GetLogFile().GetArchiveName(), "basic.261205.01.org");

  MsgAlarm first = Record(0, "[A]:one");
  MsgAlarm second = Record(1, "[B]:two");
  // PutLog only queues the record. The task was never started, so no other thread reads the queue
  // and the file stays empty until Exit.
  ASSERT_EQ(logger.PutLog(first), 0);
  ASSERT_EQ(logger.PutLog(second), 0);
  // A frame that holds a message of another class: the walk of that read
  // stops there, so the record behind it in the same frame is not written.
  MsgAlarmReg foreign;
  MsgAlarm behind = Record(1, "[C]:behind");
  BaseMsg* messages[] = {&foreign, &behind};
  Archive frame(Archive::store, 256, 32, 10);
  ASSERT_FALSE(encodeFrame(frame, zeroDescriptor(), messages, 2).isFailed());
  cQueueHandle writer(nullptr, &m_queue);
  ASSERT_EQ(writer.Write(int32_t(frame.getPosition()), frame.getBuffer()), 0);
  EXPECT_EQ(Log(), "");  // nothing is written before the Logger reads

  testing::internal::CaptureStdout();
  // Exit does its work on this thread: it writes what is still queued, then the shutdown line, and
  // archives the file as .end. The order matters, since the queued lines must come before the
  // shutdown line.
  EXPECT_EQ(m_task.Exit(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m_task.GetStatus(), TASK_DEAD);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "basic.log"));
  EXPECT_EQ(ReadFileText(m_folder / "basic.261205.01.end"),
            "26-12-05 10:00:00 [A]:one\n26-12-05 10:00:00 [B]:two\n26-12-05 10:00:00 shutdown !!!\n");

  // Without a queue there is nowhere to put a record, so PutLog reports -1.
  cLoggerIntern unqueued(&m_task, "other", nullptr, m_folder.Path().c_str(), 0, 0);
  EXPECT_EQ(unqueued.PutLog(first), -1);
}

TEST(LoggerConcurrency, TasksLogThroughTheLoggerTask) {
  cTempFolder folder;
  cQueue queue(nullptr, "LOG", cQueue::kAnyLength, 65536, 256);
  cLoggerTask task("Logger", &queue);
  cLoggerIntern logger(&task, "basic", &queue, folder.Path().c_str(), -1, 0);
  task.SetProcessor(&logger);
  testing::internal::CaptureStdout();
  ASSERT_EQ(task.Start(nullptr), 0);
  // From here on, LogInfo of any task in the process reaches this logger, so the pointer must be
  // cleared before the logger is destroyed.
  g_pLogger.store(&logger);

  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([t] {
      cTaskInfo worker(("W" + std::to_string(t)).c_str(), 0, 60);
      for (int i = 0; i < 20; ++i) worker.LogInfo("line %d", i);
    });
  for (std::thread& thread : threads) thread.join();
  // A record that does not decode: the Logger says so in the file, from its
  // own thread.
  cQueueHandle writer(nullptr, &queue);
  // The same undecodable record as in ProcessMsgDecodesRecords, but framed and queued, so that the
  // Logger's own thread meets it. Source 9 shows up as e9.
  const uint8_t broken[] = {5, 0, 38, 0, 1};
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = 9;
  Archive frame(Archive::store, 64, 32, 10);
  ASSERT_FALSE(encodeFrameBytes(frame, desc, broken, sizeof broken).isFailed());
  ASSERT_EQ(writer.Write(int32_t(frame.getPosition()), frame.getBuffer()), 0);

  // Counting newlines counts finished lines only, so a line still being written is not taken for a
  // whole one.
  auto lines = [&] {
    std::string text = ReadFileText(folder / "basic.log");
    return std::count(text.begin(), text.end(), '\n');
  };
  // The workers' 60 lines and the Logger's own.
  for (int i = 0; i < 2000 && lines() < 61; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The workers have been joined, so no task of this test still logs when the pointer goes.
  g_pLogger.store(nullptr);
  OsShutdown();
  // The result is kept and checked only after g_nShutdown and the captured output are restored; an
  // assertion here would return early and leave the shutdown flag set for later tests.
  const int16_t joined = task.Join(5000);
  g_nShutdown.store(0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(joined, 0);
  ASSERT_EQ(task.GetStatus(), TASK_DEAD);

  std::string archived;
  // No manual clock is installed here, so the archive carries today's date; it is found by its
  // extension instead of its name.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().extension() == ".end") archived = ReadFileText(entry.path().string());
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 20; ++i)
      EXPECT_THAT(archived, HasSubstr("[W" + std::to_string(t) + "]:line " + std::to_string(i) + "\n"));
  EXPECT_THAT(archived, HasSubstr("[Logger]:MsgAlarm serialize err msgid 38 msglen 5 from e9\n"));
  EXPECT_THAT(archived, testing::EndsWith(" shutdown !!!\n"));
}

// A line is never urgent: written while the Logger waits for its queue, it
// does not ring the Logger, whose next pass takes it, until a quarter of the
// queue's slots have come since the wait began.
TEST(LoggerConcurrency, LinesWaitForTheLoggersNextPassUntilAQuarterOfItsQueue) {
  cQueue queue(nullptr, "LOG", cQueue::kAnyLength, 65536, 64);
  cLoggerTask task("Logger", &queue);
  cQueueHandle& port = *task.GetInputPort();
  cBuffer buffer(4096, 16);
  // A result of 1 means there was nothing to read. The write count is taken after this, so the
  // wait starts from an empty queue.
  ASSERT_EQ(port.Read(buffer), 1);
  const uint32_t seen = port.GetWriteCount();
  std::atomic<pid_t> waiting{0};
  std::thread logger([&] {
    waiting = gettid();
    cQueueWriteWait wait(port, seen);
    // The wait is so long that in practice only the bell ends it, which is what lets the join
    // below return.
    wait.Block(600000);
  });
  // Writes may start only once the thread is registered as a waiter and asleep; lines that came
  // earlier would not test the bell. The thread id is 0 until the thread runs, so it is checked
  // before it is used.
  ASSERT_TRUE(Eventually([&] {
    return port.GetPort().waiter.HasWaiter() && waiting.load() != 0 && InFutexWait(waiting.load());
  }));
  const int32_t bell = port.GetPort().waiter.GetBell();
  ASSERT_GE(bell, 0);
  const uint32_t rung = OsReadDoorbell(bell);
  cQueueHandle writer(nullptr, &queue);
  // A quarter of 64 slots is 16, so these fifteen lines must leave the bell alone.
  for (int line = 1; line < 16; ++line) ASSERT_EQ(writer.Write(1, "x"), 0);
  EXPECT_EQ(OsReadDoorbell(bell), rung);
  ASSERT_EQ(writer.Write(1, "x"), 0);  // the sixteenth
  EXPECT_EQ(OsReadDoorbell(bell), rung + 1);
  logger.join();
  ASSERT_EQ(port.Read(buffer), 0);
  // One read takes the sixteen lines of one byte together.
  EXPECT_EQ(buffer.GetLength(), 16);
}

// Told to outlive the shutdown, the Logger still takes the lines that tasks
// log after it, and ends only when told to.
TEST(LoggerConcurrency, ALoggerThatOutlivesTheShutdownEndsWhenTold) {
  cTempFolder folder;
  cQueue queue(nullptr, "LOG", cQueue::kAnyLength, 65536, 256);
  cLoggerTask task("Logger", &queue);
  cLoggerIntern logger(&task, "basic", &queue, folder.Path().c_str(), -1, 0);
  task.SetProcessor(&logger);
  // Set before Start, so that the running task already knows it when the shutdown comes.
  task.OutliveShutdown();
  ASSERT_EQ(task.Start(nullptr), 0);
  g_pLogger.store(&logger);

  OsShutdown();
  cTaskInfo late("BASIC_DB", 0, 60);
  late.LogInfo("Want to quit");
  // Without OutliveShutdown the task would end at the shutdown and this join would succeed; -1
  // tells that the 50 ms ran out.
  EXPECT_EQ(task.Join(50), -1);  // still running: the wait was real time
  task.EndNow();
  const int16_t joined = task.Join(5000);
  g_pLogger.store(nullptr);
  g_nShutdown.store(0);
  ASSERT_EQ(joined, 0);

  std::string archived;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().extension() == ".end") archived = ReadFileText(entry.path().string());
  EXPECT_THAT(archived, HasSubstr("[BASIC_DB]:Want to quit\n"));
  // The late line was logged after OsShutdown, yet it stands before the shutdown line, which is
  // written only once EndNow ends the task.
  EXPECT_THAT(archived, testing::EndsWith(" shutdown !!!\n"));
}

}  // namespace
