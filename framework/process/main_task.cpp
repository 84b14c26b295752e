/*
 * Carries a server process from start to end: the Init methods create the queues, Watcher, Logger
 * and communication links, the MainProcess methods start the link tasks and sleep until shutdown,
 * and the Exit methods join and delete. The derived class runs the base step first in Init but
 * last in MainProcess and Exit, so its own objects rest on the base's and go before them. Tasks
 * recorded through AddTask collect in m_tasks; Wait takes that list and joins it against one
 * deadline. Process-wide pointers are published once their objects exist and cleared before those
 * objects are deleted.
 */
#include "framework/process/main_task.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "framework/link/back_proc.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/watch_item.h"
#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/process/watcher.h"
#include "framework/task/config.h"
#include "framework/task/config_data.h"
#include "framework/task/logger.h"
#include "framework/task/logger_task.h"
#include "framework/task/msg_task.h"
#include "framework/task/process_logger.h"
#include "framework/task/queue.h"
#include "framework/task/remote_log.h"

namespace {

constexpr int16_t kDebugOn = 0;

cConfig* Config() { return g_pConfig.load(); }

// The remaining milliseconds to a deadline of the process clock, 0 when it
// has passed.
int32_t Remaining(int64_t deadline) {
  // With a deadline of 10000, a clock at 9400 gives 600, while a clock at 10200 gives -200, which
  // is raised to 0 so that a late Join gets no negative time.
  const int64_t left = deadline - GetClock().NowMilliseconds();
  return int32_t(std::clamp<int64_t>(left, 0, INT32_MAX));
}

}  // namespace

// ---------------------------------------------------------------- intern

cMainTaskIntern::cMainTaskIntern(const char* name, int16_t communication, int32_t logicSize,
                                 int32_t dispatchSize, int32_t logSize, int16_t logicSlots,
                                 int16_t dispatchSlots, int16_t logSlots)
    : cTaskInfo(name, 0, kPollSleepMs),
      m_nLogicSize(logicSize),
      m_nLogicSlots(logicSlots),
      m_nDispatchSize(dispatchSize),
      m_nDispatchSlots(dispatchSlots),
      m_nLogSize(logSize),
      m_nLogSlots(logSlots),
      m_nCommunication(communication) {}

// After Exit this Wait finds an empty list and no Logger task, so it joins nothing. It matters
// when the object goes without Exit, because the members deleted next may still be in use by
// running tasks.
cMainTaskIntern::~cMainTaskIntern() {
  Wait();
  if (g_pLogger.load() == m_pLogger.get()) g_pLogger.store(nullptr);
}

// The text is formatted first and then logged through "%s", so a percent sign in an argument is
// not read as a format again. Text beyond kMaxLogLine characters is cut. ExitWithoutRelease uses
// the stored exit code too, so a task that hangs after a failed Init still ends the process with
// 255.
int16_t cMainTaskIntern::FailInit(const char* format, ...) {
  char line[kMaxLogLine + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogError("%s", line);
  m_nExitCode = 255;  // what the process returns for a failed Init
  return -1;
}

// Takes ownership and deletes any earlier processor before the task is given the new one, so call
// it only while the Watcher task is not running.
void cMainTaskIntern::SetWatcher(cWatcherIntern* watcher) {
  m_pWatcher.reset(watcher);
  m_pWatcherTask->SetProcessor(watcher);
}

cString cMainTaskIntern::LowerName() const {
  cString lower(GetName());
  lower.ToLower();
  return lower;
}

int16_t cMainTaskIntern::Init() {
  cTaskInfo::Init();
  if (m_nDispatchSize != -1) {
    m_pDispatchQueue.reset(
        new (std::nothrow) cQueue(this, "DISPATCH_Q", cQueue::kAnyLength, m_nDispatchSize, m_nDispatchSlots));
    if (!m_pDispatchQueue) return FailInit("create DISPATCH_Q failed");
  }
  if (m_nLogicSize != -1) {
    m_pLogicQueue.reset(new (std::nothrow) cQueue(this, "LOGIC_Q", cQueue::kAnyLength, m_nLogicSize, m_nLogicSlots));
    if (!m_pLogicQueue) return FailInit("create LOGIC_Q failed");
  }

  m_pWatcherTask.reset(new (std::nothrow) cMsgTask("Watcher", nullptr, nullptr));
  m_pWatchItem.reset(new (std::nothrow) cWatchItem(this));
  // A table that cannot be used would drop every text query unseen.
  if (!m_pWatcherTask || !m_pWatchItem || m_pWatchItem->GetState() != 0) return FailInit("create watcher failed");
  // With communication set, cMainTask::Init supplies its own Watcher and Logger processors after
  // this method; the plain ones are made only for 0.
  if (!m_nCommunication) {
    auto* watcher = new (std::nothrow) cWatcherIntern(m_pWatcherTask.get(), m_pWatchItem.get());
    if (!watcher) return FailInit("create watcher proc failed");
    SetWatcher(watcher);
  }

  m_pLogQueue.reset(new (std::nothrow) cQueue(this, "LOG", cQueue::kAnyLength, m_nLogSize, m_nLogSlots));
  if (m_pLogQueue) m_pLoggerTask.reset(new (std::nothrow) cLoggerTask("Logger", m_pLogQueue.get()));
  if (!m_pLogQueue || !m_pLoggerTask) return FailInit("create logger failed");
  if (!m_nCommunication) {
    const char* configDir = g_szConfigDir.load();
    // The folder is appended without a separator, so the configuration directory must end in a
    // slash: "/srv/etc/" gives "/srv/etc/../log/". A null directory gives "./../log/".
    const std::string folder = std::string(configDir ? configDir : "./") + "../log/";
    if (StartLogger(new (std::nothrow) cLoggerIntern(m_pLoggerTask.get(), LowerName().GetStr(), m_pLogQueue.get(),
                                                     folder.c_str(), kConsoleLevel, kDebugOn)) != 0)
      return FailInit("create logger proc failed");
  }
  return 0;
}

// Accepts the null of a failed nothrow new, so callers pass the new expression directly and test
// only the result. From here on m_pLogger owns the processor.
int16_t cMainTaskIntern::StartLogger(cLoggerIntern* logger) {
  if (!logger) return -1;
  m_pLogger.reset(logger);
  m_pLoggerTask->SetProcessor(logger);
  // The Logger ends after every other task: Wait ends it.
  m_pLoggerTask->OutliveShutdown();
  m_pLoggerTask->Start(this);
  g_pLogger.store(logger);
  return 0;
}

int16_t cMainTaskIntern::MainProcess() {
  cTaskInfo::MainProcess();
  WaitShutdown();
  return 0;
}

void cMainTaskIntern::WaitShutdown() {
  LogInfo("start success");
  cShutdownWait shutdown;
  while (!IsShutdown()) WaitFor(kShutdownPollMs, shutdown);
  // Which signal ended the run stands in the log; a failure that ended it
  // has said so already.
  if (const int signal = OsShutdownSignal(); signal != 0) LogInfo("stopping on %s", OsSignalName(signal).c_str());
  Wait();
}

// The lock allows a task to be recorded on one thread while Wait takes the list on another. A null
// task is ignored and still returns 0.
int16_t cMainTaskIntern::AddTask(cTaskInfo* task) {
  std::lock_guard<std::mutex> guard(m_tasksLock);
  if (task) m_tasks.push_back(task);
  return 0;
}

// The list is swapped out under the lock and joined outside it, so AddTask is not held up by a
// slow join and a second call does not join the same tasks again. A task recorded after the swap
// stays for the next Wait.
void cMainTaskIntern::Wait() {
  std::vector<cTaskInfo*> tasks;
  {
    std::lock_guard<std::mutex> guard(m_tasksLock);
    tasks.swap(m_tasks);
  }
  // One deadline serves all joins: if the first task uses 3000 of 5000 ms, the rest and the Logger
  // share the remaining 2000.
  const int64_t deadline = GetClock().NowMilliseconds() + kWaitMs;
  cTaskInfo* logger = m_pLoggerTask.get();
  for (cTaskInfo* task : tasks)
    if (task != logger && task->Join(Remaining(deadline)) != 0) ExitWithoutRelease(task);
  // The Logger task is null when Init failed before making it, or after Exit. Otherwise this block
  // runs at each Wait, also from Exit after MainProcess, so EndNow and Join must accept a Logger
  // that has already ended.
  if (logger) {
    m_pLoggerTask->EndNow();
    if (logger->Join(Remaining(deadline)) != 0) ExitWithoutRelease(logger);
  }
  g_pLogger.store(nullptr);
}

// If the Logger itself hangs or is not published, g_pLogger is cleared first so that the line does
// not depend on it. Otherwise the Logger gets kLastLinesMs to finish, and if it fails to, the same
// line is logged again without it.
void cMainTaskIntern::ExitWithoutRelease(cTaskInfo* task) {
  const char* name = task->GetName().GetStr();
  cTaskInfo* logger = m_pLoggerTask.get();
  if (task == logger || !g_pLogger.load()) {
    g_pLogger.store(nullptr);
    LogError("task %s not end at shutdown, exit without release", name);
  } else {
    LogError("task %s not end at shutdown, exit without release", name);
    // The Logger writes the line and closes its file, if it can in time.
    m_pLoggerTask->EndNow();
    if (logger->Join(kLastLinesMs) != 0) {
      g_pLogger.store(nullptr);
      LogError("task %s not end at shutdown, exit without release", name);
    }
  }
  OsExitProcess(m_nExitCode);
}

int16_t cMainTaskIntern::Exit() {
  Wait();
  g_pLogger.store(nullptr);
  // The configuration goes after this exit: lines from now on are not
  // filtered by it.
  g_pLogConfig.store(nullptr);
  // Each processor goes before the task and the queue or watch item whose pointers it was given.
  // The logic queue goes late because the link processors, deleted in cMainTask::Exit, were given
  // it.
  m_pLogger.reset();
  m_pLoggerTask.reset();
  m_pLogQueue.reset();
  m_pWatcher.reset();
  m_pWatchItem.reset();
  m_pWatcherTask.reset();
  m_pLogicQueue.reset();
  m_pDispatchQueue.reset();
  return cTaskInfo::Exit();
}

// ---------------------------------------------------------------- main task

cMainTask::cMainTask(const char* name, int32_t logicSize, int32_t dispatchSize, int32_t logSize,
                     int16_t logicSlots, int16_t dispatchSlots, int16_t logSlots)
    : cMainTaskIntern(name, 1, logicSize, dispatchSize, logSize, logicSlots, dispatchSlots, logSlots) {
  g_pDetectEntityList.store(nullptr);
}

cMainTask::~cMainTask() {
  // The base destructor also waits, but only after this class's members are gone; without this
  // call the back tasks could be deleted while their threads run.
  Wait();
  if (g_pConnectInf.load() == m_pConnectInf.get()) g_pConnectInf.store(nullptr);
  if (g_pCommBackTask.load() == m_pBackTasks[0].get()) {
    g_pRemoteLog.store(nullptr);
    g_pCommBackTask.store(nullptr);
  }
  if (g_pDetectEntityList.load() == m_pEntities.get()) g_pDetectEntityList.store(nullptr);
}

cBackTask* cMainTask::GetBackTask(int32_t link) const {
  return link >= 0 && link < kLinks ? m_pBackTasks[link].get() : nullptr;
}

cConnectInf* cMainTask::GetConnectInf() const { return m_pConnectInf.get(); }

int16_t cMainTask::Init() {
  if (cMainTaskIntern::Init() != 0) return -1;
  // A task named "Gate" gets the agent name "SVR_GATE" and the lower-case name "gate".
  cString agentName("SVR_");
  agentName += GetName().GetStr();
  agentName.ToUpper();
  const cString lowerName = LowerName();

  auto* watcher = new (std::nothrow) cWatcher(GetWatcherTask(), GetWatchItem(), agentName.GetStr(), lowerName.GetStr());
  if (!watcher) return FailInit("create watcher proc failed");
  SetWatcher(watcher);
  // From now on the application's objects can register with it, before
  // it starts: so they are listed in the status list its start writes.
  g_pWatcher.store(watcher);
  if (StartLogger(new (std::nothrow) cLogger(GetLoggerTask(), lowerName.GetStr(), GetLogQueue())) != 0)
    return FailInit("create logger proc failed");

  cConfig* config = Config();
  if (!config) return FailInit("no configuration published");
  m_pEntities.reset(new (std::nothrow) cDetectEntityList(config->GetEntityCount()));
  if (!m_pEntities || m_pEntities->IsCreated() != 0) return FailInit("create detect entity list err");
  g_pDetectEntityList.store(m_pEntities.get());

  for (int32_t link = 0; link < kLinks; ++link) {
    // A value of 0 means the second link is wanted; with any other value only Comm00 is made and
    // m_pBackTasks[1] stays null.
    if (link > 0 && config->GetDCommSupport() != 0) break;
    cString name = cString("Comm").AddIndex(link);
    if (link == 0)
      m_pBackTasks[0].reset(new (std::nothrow) cBackTask(name.GetStr(), agentName.GetStr()));
    else
      m_pBackTasks[link].reset(new (std::nothrow) cBackTask(name.GetStr(), m_pBackTasks[0].get(), link));
    // IsCreated returns 0 for success, so a nonzero result is the failure here.
    if (!m_pBackTasks[link] || m_pBackTasks[link]->IsCreated() != 0)
      return FailInit("create backtask%02d failed", link);
    GetWatcher()->Register(new (std::nothrow)
                             cTaskStatusWatcher(m_pBackTasks[link].get(), name.GetStr(), config->GetCheckTaskItvl()));
  }

  m_pConnectInf.reset(new (std::nothrow) cCommConnectInf(m_pBackTasks[0].get(), config->GetCommLength()));
  if (!m_pConnectInf) return FailInit("create connect inf failed");

  // Published after the last step that can fail, so a failed Init leaves these four pointers as
  // they were.
  g_pCommBackTask.store(m_pBackTasks[0].get());
  g_pRemoteLog.store(m_pBackTasks[0].get());
  g_pConnectInf.store(m_pConnectInf.get());
  g_pLogConfig.store(config);
  return 0;
}

int16_t cMainTask::MainProcess() {
  cBackTask* first = m_pBackTasks[0].get();
  if (!first) return -1;
  if (GetWatcher()->Register(new (std::nothrow) cTesselLogQueueSpeedWatcher("CommLog", first)) != 0 ||
      GetWatcher()->Register(new (std::nothrow) cBackSpaceWatcher("Entity", m_pEntities.get())) != 0) {
    LogError("register maintask with watcher err");
    return -1;
  }
  // Stops at the first link that was not made, so a process with one link starts only Comm00.
  for (int32_t link = 0; link < kLinks && m_pBackTasks[link]; ++link)
    if (StartLink(link) != 0) return -1;
  GetWatcherTask()->Start(this);
  return cMainTaskIntern::MainProcess();
}

int16_t cMainTask::StartLink(int32_t link) {
  cBackTask* backTask = m_pBackTasks[link].get();
  cBackProc* backProc = backTask->GetBackProc();
  // A processor set before MainProcess is kept; otherwise a cTransBackProc is made. It receives a
  // null logic queue when LOGIC_Q was left out with size -1.
  if (!backProc) {
    backProc = new (std::nothrow) cTransBackProc(backTask, GetWatchItem(), GetLogicQueue());
    if (!backProc) return -1;
    backTask->SetBackProc(backProc);
  }
  // The counters are asked for by index until the processor returns null, so their number is not
  // fixed here.
  for (int32_t n = 0; cEventCounter* counter = backProc->GetEventCounter(n); ++n) {
    if (GetWatcher()->Register(new (std::nothrow) cEventStatusWatcher(counter)) != 0) {
      LogError("register back eventcounter %d err", n);
      return -1;
    }
  }
  if (GetWatcher()->Register(new (std::nothrow) cCommStatusWatcher(backProc->GetLinkStatus())) != 0) {
    LogError("register back commstatus err");
    return -1;
  }
  // The connection interface was built on the back task of link 0, so it takes its login status
  // from that link alone.
  if (link == 0 && m_pConnectInf) m_pConnectInf->SetLoginStatus(backProc->GetLinkStatus());
  char name[32];
  snprintf(name, sizeof name, "CommRecvQueue%02d", link);
  if (GetWatcher()->Register(new (std::nothrow) cTesselQueueSpeedWatcher(name, backTask)) != 0) {
    LogError("register %s with watcher err", name);
    return -1;
  }
  snprintf(name, sizeof name, "CommHotel%02d", link);
  if (GetWatcher()->Register(new (std::nothrow) cTesselHotelItemSpeedWatcher(name, backTask)) != 0) {
    LogError("register %s with watcher err", name);
    return -1;
  }
  // Started last, when the processor is set and the link's watch objects are registered; an
  // earlier return leaves this link's task unstarted.
  backTask->Start(this);
  return 0;
}

int16_t cMainTask::Exit() {
  Wait();
  // Cleared only after Wait has joined the recorded tasks, so none of them can find a pointer gone
  // while still working. The connection interface then goes before the back task it was given.
  g_pConnectInf.store(nullptr);
  g_pRemoteLog.store(nullptr);
  g_pCommBackTask.store(nullptr);
  g_pDetectEntityList.store(nullptr);
  m_pConnectInf.reset();
  // Link 1 only borrows the comm task that link 0 owns: it goes first.
  for (int32_t link = kLinks - 1; link >= 0; --link) m_pBackTasks[link].reset();
  m_pEntities.reset();
  return cMainTaskIntern::Exit();
}
