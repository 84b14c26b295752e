// The main task "BASIC" of the pontar process: its configuration, the
// shared schedule group, the database item table "BASICITEM" and the queue
// "BS_QUEUE", then the framework's part; the four application tasks and
// their watch objects; and the release of everything in the reverse order.
//
// The four tasks, each started only after the previous one's processor
// has run its Start:
//   BASIC_DB            reads BS_QUEUE      cBasicSchdDBAgent
//   BASIC_SCHD          reads DISPATCH_Q    cBasicSchdProc
//   BASIC_SCHD_ARCHIVE  reads DISPATCH_Q    cBasicSchdArchiveProc
//   BASIC_LOGIC         reads LOGIC_Q       cDispatchProc (writes DISPATCH_Q)
//
// Nothing is released while a thread may still use it: the tasks are
// joined (cMainTask's Wait) before their processors go, and Exit waits
// again before the group, the item table, BS_QUEUE and the configuration.
// The process fails (exit code 255) when Init fails, when a processor
// does not start or a watch object is refused; a shutdown by signal is a
// normal end. One process at a time runs on a log folder: it holds the
// folder's lock file from the end of reading its configuration, before it
// writes a file there, to its end, and does not start without it; a
// configuration that cannot be used takes no folder.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/process/main_task.h"
#include "framework/task/cstring.h"

class cBasicConfig;
class cMsgTask;
class cQueue;
class cScheduleGroup;
class cScheduleGroupLock;
class cTgDBItem;
class cWatcherIntern;

class cBasicMain : public cMainTask {
 public:
  static constexpr int32_t kLogicQueueSize = 4194304;
  static constexpr int32_t kDispatchQueueSize = 4194304;
  static constexpr int32_t kLogQueueSize = 2097152;
  static constexpr int16_t kLogicQueueSlots = 1024;
  static constexpr int16_t kDispatchQueueSlots = 1024;
  static constexpr int16_t kLogQueueSlots = 2048;
  static constexpr int32_t kScheduleQueueSize = 2097152;
  static constexpr int16_t kScheduleQueueSlots = 1024;
  // The file of the log folder that a running process holds locked, with
  // its process id in it.
  static constexpr const char* kLockFileName = "pontar.lock";

  explicit cBasicMain(const char* configName);
  ~cBasicMain() override;

  int16_t Init() override;
  // The tasks and watch objects, the framework's run, then the tasks
  // released after they were joined: 0, or -1 when the process failed.
  int16_t MainProcess() override;
  int16_t Exit() override;

  // True when a processor did not start or a watch object was refused.
  bool Failed() const { return m_bFailed; }

  cScheduleGroupLock* GetGroup() const { return m_pGroup.get(); }
  cTgDBItem* GetItems() const { return m_pItems.get(); }
  cQueue* GetScheduleQueue() const { return m_pScheduleQueue.get(); }

 private:
  cString m_strConfigName;
  std::unique_ptr<cBasicConfig> m_pConfig;
  std::unique_ptr<cScheduleGroupLock> m_pGroup;
  std::unique_ptr<cTgDBItem> m_pItems;
  std::unique_ptr<cQueue> m_pScheduleQueue;
  bool m_bFailed = false;
  int32_t m_nLogFolderLock = -1;

  // Locks the log folder's lock file for the life of the process: 0, or -1
  // with "pontar already runs with log folder <absolute path> (pid N)" when
  // a live process holds it, or "pontar cannot lock log folder <absolute
  // path>: pontar.lock: <the system's reason>" when the lock cannot be
  // taken (the folder missing or read-only, pontar.lock no file): the
  // process then does not start, since nothing would keep a second one out.
  int16_t TakeLogFolder();
  // "the schedule files are read from <absolute folder>", and an error line
  // when that folder does not exist.
  void LogScheduleFolder();
  // An error line when the items of the table cannot hold the update of a
  // train of RecordCount records: the edits of such trains will be
  // refused. It names the largest train that fits.
  void WarnDBLangLength();
};

// The application's watch objects, handed to the watcher in this order:
// the group's four ("TrainInfo", "TrainText", "TrainComment",
// "TrainRecord"), the item table's ("DBItem"), each task's queue, each
// task's heartbeat. tasks are BASIC_DB, BASIC_SCHD, BASIC_SCHD_ARCHIVE and
// BASIC_LOGIC; the two that read the text source may be silent as long as
// DBCheckTaskItvl, the others CheckTaskItvl. 0, or -1 at the first refusal.
int16_t RegisterBasicWatchers(cWatcherIntern* watcher, cBasicConfig& config, cScheduleGroup* group, cTgDBItem* items,
                              cMsgTask* const* tasks);

// main's work: the command line, then the process: its exit code. A call
// with more than one argument, or whose argument names a folder or
// anything else but a plain file (a device), is refused in one line that
// names the argument (255), before anything is read or written.
int RunBasicMain(int argc, char** argv);
