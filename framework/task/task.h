// Tasks: named units of work, each on a thread of its own.
//
// A task's life is Init, then MainProcess unless Init failed, then Exit,
// run by a cTaskRunner on the task's thread (or, for the main task, on the
// process's main thread). A derived task's MainProcess calls the base first
// and then loops until IsShutdown, calling Sleep whenever it has nothing to
// do, which keeps its heartbeat fresh for the Watcher.
//
// A log line is "[name]:text": the task's name cut to 32 characters, then
// the printf-formatted text, the whole at most 254 characters. It travels
// as a MsgAlarm (kind 0, the level, code 0, the current time) to the
// process logger, or to the standard error stream while there is none.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/cstring.h"
#include "framework/task/task_sleeps.h"

class MsgAlarm;
class cOsThread;

// What a layer above the task does on the task's idle passes, as an event
// loop runs a call before each sleep, and as the task takes each request.
// The connection layer installs one per task for the task's sends; the
// task owns it and calls it on its own thread only.
class cIdleHook {
 public:
  virtual ~cIdleHook() = default;
  // The task is about to sleep (Sleep, WaitFor).
  virtual void BeforeSleep() = 0;
  // The task takes its next request (a message that a cMsgTask handles).
  virtual void RequestBegins() {}
};

enum TaskStatus : int32_t {
  TASK_DEAD = 0,
  TASK_ACTIVE = 1,
  TASK_ERROR = 2,
  TASK_INIT = 3,
};

enum LogLevel : uint8_t {
  LOG_LEVEL_ERROR = 0,
  LOG_LEVEL_INFO = 1,
  LOG_LEVEL_DEBUG = 2,
};

#define PONTAR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

class cTaskInfo {
 public:
  static constexpr int32_t kMaxNameInLine = 32;
  static constexpr int32_t kMaxLogLine = 254;
  static constexpr int32_t kMaxDumpBytes = 128;
  // How long Wait waits for threads to end at shutdown.
  static constexpr int32_t kWaitMs = 5000;

  cTaskInfo(const char* name, int16_t priority, int32_t pollSleepMs);
  // Joins a thread the task still has however long it takes, or lets it go
  // when it is the calling thread, so that no thread is left running on a
  // deleted task by mistake.
  virtual ~cTaskInfo();
  cTaskInfo(const cTaskInfo&) = delete;
  cTaskInfo& operator=(const cTaskInfo&) = delete;

  // Starts the task's thread, then tells the main task (which may be null)
  // through its AddTask hook; -1 when the thread cannot be started. The
  // thread stays joinable until Join or the destructor joins it. Its
  // handle (the kernel's thread id) and the task number are stored, and
  // the thread is named after the task, before it runs any of the task's
  // code (a cTaskRunner's Init, MainProcess, Exit). -1, and nothing
  // changed, when no thread can be started or the task's thread is running.
  virtual int16_t Start(cTaskInfo* mainTask);
  // Joins the task's own thread, waiting at most 5000 ms for it to end.
  virtual void Wait();
  // Waits until the task's thread has ended and joins it, at most timeoutMs
  // of the process clock: 0 when it was joined, or the task has no thread
  // to join (never started, or joined already); -1 when the thread still
  // runs at the time-out (it stays joinable). The calling thread cannot
  // join itself: -1.
  int16_t Join(int32_t timeoutMs);
  // True while the task has a thread that has not been joined.
  bool IsJoinable() const { return GetOsThread() != nullptr; }
  // The base marks the task active and returns 0; -1 fails the process.
  virtual int16_t MainProcess();
  // The base marks the task initialising and returns 0; -1 gives it up.
  virtual int16_t Init();
  // The base marks the task dead and returns 0.
  virtual int16_t Exit();
  virtual void LogError(const char* format, ...) PONTAR_PRINTF(2, 3);
  virtual void LogInfo(const char* format, ...) PONTAR_PRINTF(2, 3);
  virtual void LogDebug(const char* format, ...) PONTAR_PRINTF(2, 3);
  // A hex dump of at most the first 128 bytes at level detail, eight bytes
  // to a line, between a begin and an end line.
  virtual void LogData(int32_t length, const void* data, const char* label);
  // The hook that Start calls on the main task with every task it started;
  // the base does nothing and returns 0.
  virtual int16_t AddTask(cTaskInfo* task);

  // A non-zero value becomes the poll sleep; sleeps the poll sleep and then
  // stamps the heartbeat with the current time. Both idle calls first run
  // the idle hook, when one is installed and the caller is the task's own
  // thread.
  int16_t Sleep(int32_t ms);
  // Sleep that ends early once what is signalled, on the process clock
  // (cClock::WaitMs): true then.
  bool WaitFor(int32_t ms, cWaitable& what);
  // The idle hook: null until a layer above installs one, which replaces
  // the one before.
  cIdleHook* GetIdleHook() const { return m_pIdleHook.get(); }
  void SetIdleHook(std::unique_ptr<cIdleHook> hook) { m_pIdleHook = std::move(hook); }
  // Whether the calling thread is the one that runs the task (its
  // cTaskRunner's), or no thread runs it yet (a task of a test, used where
  // it is made): the one thread that may use its idle hook.
  bool IsOwnThread() const;
  int16_t IsShutdown() const;
  int16_t SetPriority(int16_t priority);

  const cString& GetName() const { return m_strName; }
  int32_t GetThreadHandle() const { return m_nThreadHandle.load(); }
  int32_t GetTaskNo() const { return m_nTaskNo.load(); }
  int32_t GetHeartbeat() const { return m_nHeartbeat.load(); }
  int32_t GetPollSleep() const { return m_nPollSleep.load(); }
  int16_t GetPriority() const { return m_nPriority.load(); }
  int32_t GetStatus() const { return m_nStatus.load(); }
  // 0 when the status is TASK_ACTIVE (TASK_ERROR), else -1.
  int16_t IsActive() const { return GetStatus() == TASK_ACTIVE ? 0 : -1; }
  int16_t IsError() const { return GetStatus() == TASK_ERROR ? 0 : -1; }
  void SetDead() { m_nStatus.store(TASK_DEAD); }
  void SetError() { m_nStatus.store(TASK_ERROR); }
  const char* GetStatusName() const { return StatusName(GetStatus()); }
  static const char* StatusName(int32_t status);

  // Recorded by Start before the thread runs the task's code.
  void SetStarted(int32_t threadHandle, int32_t taskNo);
  // The operating-system layer's record of the task's thread while it can
  // be joined; null before the start and after the join.
  cOsThread* GetOsThread() const { return m_pThread.load(); }
  void SetOsThread(cOsThread* thread) { m_pThread.store(thread); }

  // Whether a line of that level passes the published log configuration.
  static bool LogLevelKept(uint8_t level);
  // Fills a log record with the line "[name]:text" and the record's kind,
  // level, code, time and length.
  void BuildLogRecord(MsgAlarm& record, uint8_t level, const char* format, va_list args) const
      PONTAR_PRINTF(4, 0);

 protected:
  // Filters, builds and hands on one line; the task log calls end here.
  void LogLine(uint8_t level, const char* format, va_list args) PONTAR_PRINTF(3, 0);
  // Hands a built record to the process logger, or writes its line to the
  // standard error stream while there is none.
  virtual void PutRecord(MsgAlarm& record);

  void SetStatus(int32_t status) { m_nStatus.store(status); }

 private:
  cString m_strName;
  std::atomic<int32_t> m_nPollSleep;
  std::atomic<int16_t> m_nPriority;
  std::atomic<int32_t> m_nHeartbeat;
  std::atomic<int32_t> m_nTaskNo{-1};
  std::atomic<int32_t> m_nThreadHandle{-1};
  std::atomic<int32_t> m_nStatus{TASK_INIT};
  std::atomic<cOsThread*> m_pThread{nullptr};
  std::atomic<int32_t> m_nRunner{-1};  // the kernel's id of the thread that runs the task
  std::unique_ptr<cIdleHook> m_pIdleHook;
  friend class cTaskRunner;
};

// The wait for the shutdown alone: signalled once it is asked for.
class cShutdownWait : public cWaitable {
 public:
  bool IsSignalled() override;
  bool Block(int32_t ms) override;
};

// Writes a record's line and a line break to the standard error stream in
// one write, so that lines of several threads do not mix.
void WriteRecordToStderr(const MsgAlarm& record);

// A log line through the task's log call of that level, or on the standard
// error stream for code that runs without a task.
void LogThrough(cTaskInfo* task, uint8_t level, const char* format, ...) PONTAR_PRINTF(3, 4);

// Runs the command (OsCall), with "begin to call - %s" and "finish of call
// - %s" at level info through the task (which may be null). 0 when the
// command exited with 0, else -1 (and the failure logged).
int16_t CallCommand(cTaskInfo* task, const std::vector<std::string>& argv);

// Runs a task's three steps: Init on construction, Run, Exit on
// destruction (also after a failed Init).
class cTaskRunner {
 public:
  explicit cTaskRunner(cTaskInfo* task);
  ~cTaskRunner();
  cTaskRunner(const cTaskRunner&) = delete;
  cTaskRunner& operator=(const cTaskRunner&) = delete;

  // After a failed Init: "want to shutdown", the shutdown counter raised and
  // Init's result returned. Otherwise the start line and MainProcess, whose
  // -1 raises the counter unless shutdown is already asked for; 0.
  int16_t Run();

 private:
  // The calling thread runs the task from its Init on.
  static cTaskInfo* Claim(cTaskInfo* task);

  cTaskInfo* m_pTask;
  int16_t m_nInitResult;
};
