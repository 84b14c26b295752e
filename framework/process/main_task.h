// The main task: the task a server process runs on its main thread, through
// a cTaskRunner: Init, MainProcess until shutdown, Exit.
//
// cMainTaskIntern owns the standard queues (DISPATCH_Q and LOGIC_Q unless
// their size is -1, and LOG), the Watcher and the Logger. cMainTask adds
// the links to the communication server: the table of peer entities, the
// back tasks Comm00 (and Comm01 with DCommSupport ON) with their link
// processors, and the connection interface through which every task
// sends. An application derives its main task from cMainTask; its Init
// publishes the configuration (g_pConfig), installs the signal handlers,
// makes its own shared objects and calls cMainTask::Init last; its
// MainProcess starts its own tasks, registers their watch objects with
// GetWatcher() and calls cMainTask::MainProcess; its Exit calls Wait first
// when its tasks use its own objects, deletes them, and calls
// cMainTask::Exit.
//
// Process-wide pointers, each null outside its window:
//   g_pLogger            from the Logger's start in Init until its thread
//                        has ended;
//   g_pDetectEntityList  from the table's creation in Init until Exit;
//   g_pCommBackTask and g_pRemoteLog (Comm00), g_pConnectInf and
//   g_pLogConfig         from the end of Init until Exit.
//
// Shutdown: any task or the signal handler raises the shutdown counter;
// the main thread leaves its 10 ms sleeps and Wait joins every task that
// Start told the AddTask hook of, within 5000 ms in all and returning as
// soon as the last has ended. The Logger is ended and joined last, so that
// every line the others logged is in the file. A task still running at the
// end of the 5000 ms is logged ("task %s not end at shutdown, exit without
// release") and the process ends at once, releasing nothing that a running
// thread could still use. Only then does Exit delete, in the reverse order
// of creation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/task/task.h"
#include "framework/task/task_sleeps.h"

class cBackTask;
class cCommConnectInf;
class cConnectInf;
class cDetectEntityList;
class cLoggerIntern;
class cLoggerTask;
class cMsgTask;
class cQueue;
class cWatchItem;
class cWatcherIntern;

class cMainTaskIntern : public cTaskInfo {
 public:
  static constexpr int32_t kShutdownPollMs = 10;
  // How long the Logger gets to write the line of a task that did not end.
  static constexpr int32_t kLastLinesMs = 1000;
  static constexpr int32_t kConsoleLevel = 2;

  // A data size of -1 leaves LOGIC_Q or DISPATCH_Q out; LOG is always made.
  cMainTaskIntern(const char* name, int16_t communication, int32_t logicSize, int32_t dispatchSize,
                  int32_t logSize, int16_t logicSlots, int16_t dispatchSlots, int16_t logSlots);
  // Joins what Exit has not (see Wait), then deletes.
  ~cMainTaskIntern() override;

  // The queues, the Watcher and the Logger, which is started: 0, or -1
  // after logging what failed (Exit deletes what was made).
  int16_t Init() override;
  // "start success", then waits for shutdown and joins the tasks: 0.
  int16_t MainProcess() override;
  // Wait, then deletes everything in the reverse order of creation.
  int16_t Exit() override;
  // Joins every recorded task, the Logger last; see the file comment.
  // Safe to call more than once.
  void Wait() override;
  // Records the task, so that Wait joins it.
  int16_t AddTask(cTaskInfo* task) override;
  // "start success", 10 ms sleeps until shutdown, "stopping on SIGTERM"
  // (the signal's name) when a signal asked for it, then Wait.
  void WaitShutdown();

  cQueue* GetLogicQueue() const { return m_pLogicQueue.get(); }
  cQueue* GetDispatchQueue() const { return m_pDispatchQueue.get(); }
  cQueue* GetLogQueue() const { return m_pLogQueue.get(); }
  cWatcherIntern* GetWatcher() const { return m_pWatcher.get(); }
  cWatchItem* GetWatchItem() const { return m_pWatchItem.get(); }
  cMsgTask* GetWatcherTask() const { return m_pWatcherTask.get(); }
  cLoggerTask* GetLoggerTask() const { return m_pLoggerTask.get(); }
  cLoggerIntern* GetLogger() const { return m_pLogger.get(); }

 protected:
  // Logs the line and returns -1; the exit code of the process becomes 255.
  int16_t FailInit(const char* format, ...) PONTAR_PRINTF(2, 3);
  // Sets the Logger's processor and starts the Logger: 0, or -1.
  int16_t StartLogger(cLoggerIntern* logger);
  // Takes the Watcher's processor and sets it into the Watcher task.
  void SetWatcher(cWatcherIntern* watcher);
  // The main task's name in lower case.
  cString LowerName() const;

 private:
  // The line, then an end of the process at once without releasing.
  [[noreturn]] void ExitWithoutRelease(cTaskInfo* task);

  int32_t m_nLogicSize;
  int16_t m_nLogicSlots;
  int32_t m_nDispatchSize;
  int16_t m_nDispatchSlots;
  int32_t m_nLogSize;
  int16_t m_nLogSlots;
  int16_t m_nCommunication;
  int32_t m_nExitCode = 0;
  // In the order of creation, so that they go in the reverse order.
  std::unique_ptr<cQueue> m_pDispatchQueue;
  std::unique_ptr<cQueue> m_pLogicQueue;
  std::unique_ptr<cMsgTask> m_pWatcherTask;
  std::unique_ptr<cWatchItem> m_pWatchItem;
  std::unique_ptr<cWatcherIntern> m_pWatcher;
  std::unique_ptr<cQueue> m_pLogQueue;
  std::unique_ptr<cLoggerTask> m_pLoggerTask;
  std::unique_ptr<cLoggerIntern> m_pLogger;
  std::mutex m_tasksLock;
  std::vector<cTaskInfo*> m_tasks;  // started, not joined yet
};

class cMainTask : public cMainTaskIntern {
 public:
  static constexpr int32_t kLinks = 2;

  cMainTask(const char* name, int32_t logicSize, int32_t dispatchSize, int32_t logSize, int16_t logicSlots,
            int16_t dispatchSlots, int16_t logSlots);
  // Joins what Exit has not, clears the pointers, then deletes.
  ~cMainTask() override;

  // The framework's part of the process (see the file comment), after
  // cMainTaskIntern::Init; the process-wide pointers are published last.
  int16_t Init() override;
  // Registers the links' watch objects, starts the back tasks and the
  // Watcher, then waits for shutdown: 0, or -1 (nothing started) when a
  // watch object is refused.
  int16_t MainProcess() override;
  // Wait, the pointers cleared, then the connection interface, the back
  // tasks (with their link processors and the comm task) and the peer
  // table deleted before cMainTaskIntern::Exit.
  int16_t Exit() override;

  cBackTask* GetBackTask(int32_t link) const;
  cConnectInf* GetConnectInf() const;
  cDetectEntityList* GetDetectEntityList() const { return m_pEntities.get(); }

 private:
  // The link processor and watch objects of link i, then its start.
  int16_t StartLink(int32_t link);

  // In the order of creation, so that they go in the reverse order.
  std::unique_ptr<cDetectEntityList> m_pEntities;
  std::unique_ptr<cBackTask> m_pBackTasks[kLinks];
  std::unique_ptr<cCommConnectInf> m_pConnectInf;
};
