/*
 * Gives each task a thread and carries its log lines. Start passes the operating-system layer a
 * callback that records the thread and a body that builds a cTaskRunner there; the runner's
 * constructor, Run and destructor drive Init, MainProcess and Exit. Log calls meet in LogLine,
 * which filters by level, builds a record and passes it to PutRecord. The published logger and
 * configuration pointers are shared by all tasks, and a task's state is mostly atomic because
 * other threads read it.
 */
#include "framework/task/task.h"

#include <cstdio>
#include <cstring>

#include "framework/os/os_layer.h"
#include "framework/task/process_logger.h"
#include "framework/task/time_utils.h"
#include "message/msg_alarm.h"

// Both pointers may be null: without a logger the lines go to the standard error stream, without a
// configuration no line is filtered out.
std::atomic<cProcessLogger*> g_pLogger{nullptr};
std::atomic<cLogConfig*> g_pLogConfig{nullptr};

cTaskInfo::cTaskInfo(const char* name, int16_t priority, int32_t pollSleepMs)
    : m_strName(name ? name : ""),
      m_nPollSleep(pollSleepMs),
      m_nPriority(priority),
      m_nHeartbeat(GetCurTime()) {}

namespace {

// The number the next started task takes; the first task started is 1.
std::atomic<int32_t> g_nNextTaskNo{1};

}  // namespace

cTaskInfo::~cTaskInfo() {
  if (cOsThread* thread = GetOsThread()) {
    SetOsThread(nullptr);
    OsReleaseThread(thread);
  }
}

int16_t cTaskInfo::Start(cTaskInfo* mainTask) {
  // A thread that ended but was not joined yet is joined now; one that
  // still runs keeps the task.
  if (Join(0) != 0) return -1;
  auto recorded = [this](cOsThread* thread, int32_t threadId) {
    SetOsThread(thread);
    SetStarted(threadId, g_nNextTaskNo.fetch_add(1));
  };
  // The runner is a local of the thread's body, so Exit runs on that thread as soon as Run
  // returns.
  auto body = [this] {
    cTaskRunner runner(this);
    runner.Run();
  };
  if (OsStartThread(m_strName.GetStr(), recorded, body) != 0) return -1;
  // The thread already runs here, so the new task may be in Init, or even finished, when the main
  // task hears of it.
  if (mainTask) mainTask->AddTask(this);
  return 0;
}

// The result is dropped: a thread still running after the wait stays recorded, and the destructor
// deals with it.
void cTaskInfo::Wait() { Join(kWaitMs); }

int16_t cTaskInfo::Join(int32_t timeoutMs) {
  cOsThread* thread = GetOsThread();
  if (!thread) return 0;
  // The record is cleared only after a successful join, so a later Join can try again after a
  // time-out.
  if (OsJoinThread(thread, timeoutMs) != 0) return -1;
  SetOsThread(nullptr);
  return 0;
}

int16_t cTaskInfo::MainProcess() {
  SetStatus(TASK_ACTIVE);
  return 0;
}

int16_t cTaskInfo::Init() {
  SetStatus(TASK_INIT);
  return 0;
}

int16_t cTaskInfo::Exit() {
  SetStatus(TASK_DEAD);
  return 0;
}

int16_t cTaskInfo::AddTask(cTaskInfo*) { return 0; }

bool cTaskInfo::IsOwnThread() const {
  // Cached per thread, so the id is asked for once and not on each idle pass.
  thread_local const int32_t self = OsGetThreadId();
  const int32_t runner = m_nRunner.load();
  return runner == -1 || runner == self;
}

int16_t CallCommand(cTaskInfo* task, const std::vector<std::string>& argv) {
  const std::string line = OsCommandLine(argv);
  // The command line goes through "%s", so a percent sign in an argument is not taken as a format.
  if (task) task->LogInfo("begin to call - %s", line.c_str());
  const int32_t result = OsCall(argv);
  if (task) {
    task->LogInfo("finish of call - %s", line.c_str());
    if (result != 0) task->LogError("call - %s failed with %d", line.c_str(), result);
  }
  // The exit code survives only in the log: a command that ends with 3 logs "failed with 3" and
  // returns -1.
  return result == 0 ? 0 : -1;
}

int16_t cTaskInfo::Sleep(int32_t ms) {
  if (m_pIdleHook && IsOwnThread()) m_pIdleHook->BeforeSleep();
  // The value sticks: after Sleep(5), a Sleep(0) also sleeps 5 ms.
  if (ms != 0) m_nPollSleep.store(ms);
  OsSleep(m_nPollSleep.load());
  // Stamped after the sleep, so the heartbeat's age includes the time slept until the task wakes.
  m_nHeartbeat.store(GetCurTime());
  return 0;
}

bool cTaskInfo::WaitFor(int32_t ms, cWaitable& what) {
  if (m_pIdleHook && IsOwnThread()) m_pIdleHook->BeforeSleep();
  if (ms != 0) m_nPollSleep.store(ms);
  const bool signalled = GetClock().WaitMs(m_nPollSleep.load(), what);
  m_nHeartbeat.store(GetCurTime());
  return signalled;
}

bool cShutdownWait::IsSignalled() { return OsIsShutdown() != 0; }

bool cShutdownWait::Block(int32_t ms) {
  // A slot that nobody rings: the shutdown's ring of every doorbell ends
  // the wait.
  cWaiterSlot unrung;
  return unrung.Wait(*this, ms);
}

int16_t cTaskInfo::IsShutdown() const { return OsIsShutdown(); }

int16_t cTaskInfo::SetPriority(int16_t priority) {
  // TASK_INIT lasts until the base MainProcess runs. Until then the value is only stored; later it
  // goes straight to the operating-system layer and GetPriority keeps the stored one.
  if (GetStatus() == TASK_INIT) {
    m_nPriority.store(priority);
    return 0;
  }
  return OsSetPriority(priority);
}

const char* cTaskInfo::StatusName(int32_t status) {
  switch (status) {
    case TASK_DEAD:
      return "TASK_DEAD";
    case TASK_ACTIVE:
      return "TASK_ACTIVE";
    case TASK_ERROR:
      return "TASK_ERROR";
    case TASK_INIT:
      return "TASK_INIT";
    default:
      return "unknown status";
  }
}

void cTaskInfo::SetStarted(int32_t threadHandle, int32_t taskNo) {
  m_nThreadHandle.store(threadHandle);
  m_nTaskNo.store(taskNo);
}

// ---------------------------------------------------------------- logging

bool cTaskInfo::LogLevelKept(uint8_t level) {
  cLogConfig* config = g_pLogConfig.load();
  if (!config) return true;
  // A debug setting of 0 switches the filter off. Otherwise a verbose setting of 1 keeps errors
  // (0) and info (1) and drops debug (2).
  return config->GetDebug() == 0 || level <= config->GetVerbose();
}

void cTaskInfo::BuildLogRecord(MsgAlarm& record, uint8_t level, const char* format, va_list args) const {
  char line[kMaxLogLine + 1];
  const char* name = m_strName.GetStr();
  // The head is at most 1 + 32 + 2 = 35 characters, so the size left for the text stays positive
  // and at least 219 characters of it fit.
  int head = snprintf(line, sizeof line, "[%.*s]:", kMaxNameInLine, name ? name : "");
  vsnprintf(line + head, sizeof line - size_t(head), format, args);
  record.kind = MsgAlarm::kLogLine;
  record.level = level;
  record.code = 0;
  record.time = GetCurTime();
  record.setText(line);
}

void cTaskInfo::LogLine(uint8_t level, const char* format, va_list args) {
  if (!LogLevelKept(level)) return;
  MsgAlarm record;
  BuildLogRecord(record, level, format, args);
  PutRecord(record);
}

void cTaskInfo::PutRecord(MsgAlarm& record) {
  // Loaded once, so that the null test and the call use the same pointer.
  if (cProcessLogger* logger = g_pLogger.load()) {
    logger->PutLog(record);
    return;
  }
  WriteRecordToStderr(record);
}

void WriteRecordToStderr(const MsgAlarm& record) {
  const std::string_view text = record.getText();
  char line[MsgAlarm::kTextSize + 1];
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = '\n';
  fwrite(line, 1, text.size() + 1, stderr);
}

// A variadic function cannot pass its "..." on, so each log call wraps its arguments in a va_list
// for the shared LogLine.
#define PONTAR_LOG_CALL(Name, level)              \
  void cTaskInfo::Name(const char* format, ...) { \
    va_list args;                                 \
    va_start(args, format);                       \
    LogLine(level, format, args);                 \
    va_end(args);                                 \
  }

PONTAR_LOG_CALL(LogError, LOG_LEVEL_ERROR)
PONTAR_LOG_CALL(LogInfo, LOG_LEVEL_INFO)
PONTAR_LOG_CALL(LogDebug, LOG_LEVEL_DEBUG)

void cTaskInfo::LogData(int32_t length, const void* data, const char* label) {
  int16_t n = int16_t(length);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  LogDebug("begin to print data len %d", n);
  // With n = 10 this prints two rows, 00-07 and 08-15, the second ending in six "--". Null data
  // shows "--" throughout.
  for (int32_t k = 0; k < n && k < kMaxDumpBytes; k += 8) {
    // Positions beyond the data's end show as "--" and are not read.
    char hex[8][3];
    for (int32_t i = 0; i < 8; ++i) {
      if (k + i < n && bytes)
        snprintf(hex[i], sizeof hex[i], "%02X", bytes[k + i]);
      else
        strcpy(hex[i], "--");
    }
    LogDebug("%s %s %s %s %s %s %s %s %s (%02d-%02d)", label ? label : "", hex[0], hex[1], hex[2], hex[3],
             hex[4], hex[5], hex[6], hex[7], k, k + 7);
  }
  LogDebug("end print data len %d", n);
}

void LogThrough(cTaskInfo* task, uint8_t level, const char* format, ...) {
  char line[cTaskInfo::kMaxLogLine + 1];
  va_list args;
  va_start(args, format);
  // Formatted here because the log calls take no va_list; they get the result through "%s", so it
  // is not formatted twice.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (!task) {
    fprintf(stderr, "%s\n", line);
  } else if (level == LOG_LEVEL_ERROR) {
    task->LogError("%s", line);
  } else if (level == LOG_LEVEL_INFO) {
    task->LogInfo("%s", line);
  } else {
    task->LogDebug("%s", line);
  }
}

// ---------------------------------------------------------------- runner

cTaskInfo* cTaskRunner::Claim(cTaskInfo* task) {
  // Must come before Init, so that IsOwnThread already answers for this thread while Init runs.
  task->m_nRunner.store(OsGetThreadId());
  return task;
}

// Members are initialised in the order of their declaration, so m_pTask is claimed before Init is
// called for m_nInitResult.
cTaskRunner::cTaskRunner(cTaskInfo* task) : m_pTask(Claim(task)), m_nInitResult(task->Init()) {}

cTaskRunner::~cTaskRunner() { m_pTask->Exit(); }

int16_t cTaskRunner::Run() {
  // Any non-zero Init result gives the task up, whereas MainProcess fails the process only with
  // -1.
  if (m_nInitResult != 0) {
    m_pTask->LogError("want to shutdown");
    OsShutdown();
    return m_nInitResult;
  }
  m_pTask->LogInfo("start as thread_id %d task_id %d", m_pTask->GetThreadHandle(), m_pTask->GetTaskNo());
  if (m_pTask->MainProcess() == -1 && !OsIsShutdown()) OsShutdown();
  return 0;
}
