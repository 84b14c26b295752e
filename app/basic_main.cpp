#include "app/basic_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "app/basic_config.h"
#include "app/basic_schd_archive_proc.h"
#include "app/basic_schd_db_agent.h"
#include "app/basic_schd_proc.h"
#include "app/db_basic_schedule.h"
#include "app/dispatch_proc.h"
#include "app/schedule_group_sizes.h"
#include "app/schedule_group_watchers.h"
#include "framework/os/os_layer.h"
#include "framework/process/watch_objects.h"
#include "framework/process/watcher.h"
#include "framework/task/config.h"
#include "framework/task/msg_task.h"
#include "framework/task/queue.h"
#include "framework/task/version_output.h"
#include "schedule/db_config.h"
#include "schedule/db_item.h"
#include "schedule/schedule_group.h"

namespace {

constexpr int kExitFailed = 255;

}  // namespace

cBasicMain::cBasicMain(const char* configName)
    : cMainTask("BASIC", kLogicQueueSize, kDispatchQueueSize, kLogQueueSize, kLogicQueueSlots, kDispatchQueueSlots,
                kLogQueueSlots),
      m_strConfigName(configName) {}

cBasicMain::~cBasicMain() {
  // Exit has run, or the tasks were never started: nothing to join here
  // but what the main task's own destructor joins.
  g_pEquipTgList.store(nullptr);
  g_pBasicConfig.store(nullptr);
  g_pDBConfig.store(nullptr);
  g_pConfig.store(nullptr);
}

int16_t cBasicMain::Init() {
  auto data = std::unique_ptr<cBasicConfigData>(new (std::nothrow) cBasicConfigData);
  if (data) m_pConfig.reset(new (std::nothrow) cBasicConfig(m_strConfigName.GetStr(), data.get()));
  if (!m_pConfig) {
    LogError("create config fail");
    return -1;
  }
  cBasicConfigData& read = *data.release();  // the configuration's now
  // Not a file of the log folder is touched before the folder is known to
  // be this process's. A configuration that cannot be used names no folder
  // to take: its defaults are written as they come.
  read.HoldDefaults();
  const int16_t readResult = m_pConfig->Init(this);
  const bool folderTaken = readResult == -1 || TakeLogFolder() == 0;
  read.EndHoldingDefaults(folderTaken);
  if (!folderTaken) return -1;
  if (readResult == -1) {
    LogError("init config err");
    return -1;
  }
  const int32_t own = m_pConfig->GetLocalEntity();
  if (own == 0) {
    LogError("cannot set entity as %d", own);
    const char* name = m_pConfig->GetEntityName();
    const char* file = m_pConfig->GetEntityFile();
    LogError("config BASE_INFO-EntityName: %s is not an entity of %s", name ? name : "", file ? file : "");
    return -1;
  }
  g_pConfig.store(m_pConfig.get());
  g_pDBConfig.store(m_pConfig.get());
  g_pBasicConfig.store(m_pConfig.get());
  OsSetSignals();
  g_pEquipTgList.store(m_pConfig->GetEquipTgList());

  cBasicConfig& config = *m_pConfig;
  m_pGroup = MakeSharedGroup(this, config);
  m_pItems.reset(new (std::nothrow) cTgDBItem(this, "BASICITEM", config.GetDBItemCount(), config.GetDBLangLength(),
                                              config.GetDBTryCount()));
  m_pScheduleQueue.reset(new (std::nothrow) cQueue(this, "BS_QUEUE", -1, kScheduleQueueSize, kScheduleQueueSlots));
  if (!m_pGroup || m_pGroup->GetState() == -1 || !m_pItems || m_pItems->GetState() == -1 || !m_pScheduleQueue) {
    LogError("create basic schedule resource failed");
    return -1;
  }
  LogInfo("pontar start as e%d", own);
  if (cMainTask::Init() != 0) return -1;
  // In the log, where the refused registrations and the failed reads will
  // be.
  m_pConfig->WarnCollectMsgIdCount(this);
  WarnDBLangLength();
  WarnWholeRecCount(this, config);
  LogScheduleFolder();
  return 0;
}

void cBasicMain::WarnDBLangLength() {
  const int32_t records = m_pConfig->GetRecordCount();
  const int64_t needed = cTgDBItem::TrainUpdatePayload(records);
  if (needed <= m_pItems->GetMaxPayload()) return;  // -1 too: no such train
  LogError(
      "config DATABASE-DBLangLength: %s holds the update of a train of at most %d records, not of "
      "SCHD_GROUP-RecordCount %s, which takes %lld bytes: the update of a longer train is refused",
      m_pConfig->GetValueAsWritten(cDBConfigData::kSection, "DBLangLength", m_pConfig->GetDBLangLength()).c_str(),
      m_pItems->GetLargestTrainUpdate(),
      m_pConfig->GetValueAsWritten(cBasicConfigData::kGroupSection, "RecordCount", records).c_str(),
      static_cast<long long>(needed));
}

void cBasicMain::LogScheduleFolder() {
  const std::string folder = AbsoluteScheduleFolder();
  LogInfo("the schedule files are read from %s", folder.c_str());
  if (OsFolderExists(folder.c_str()) != 0)
    LogError("the schedule folder %s does not exist: it is %s of the folder pontar runs in, %s", folder.c_str(),
             cBasicScheduleCache::kDefaultFolder, OsAbsolutePath(".").c_str());
}

int16_t cBasicMain::TakeLogFolder() {
  const char* logPath = m_pConfig->GetLogPath();
  const std::string lockFile = OsJoinPath(logPath, kLockFileName);
  int32_t holder = 0;
  m_nLogFolderLock = OsLockFile(lockFile.c_str(), &holder);
  if (m_nLogFolderLock >= 0) return 0;
  const std::string reason = strerror(errno);
  const std::string folder = OsAbsolutePath(logPath ? logPath : "");
  if (holder != 0) {
    LogError("pontar already runs with log folder %s (pid %d)", folder.c_str(), holder);
  } else {
    // Without its lock nothing keeps a second process out of the folder,
    // and a folder that cannot hold the lock cannot hold the log either.
    LogError("pontar cannot lock log folder %s: %s: %s", folder.c_str(), kLockFileName, reason.c_str());
  }
  return -1;
}

int16_t RegisterBasicWatchers(cWatcherIntern* watcher, cBasicConfig& config, cScheduleGroup* group, cTgDBItem* items,
                              cMsgTask* const* tasks) {
  if (!watcher) return -1;
  if (watcher->Register(new cScheduleGroupTrainWatcher("TrainInfo", group)) == -1) return -1;
  if (watcher->Register(new cScheduleGroupTextWatcher("TrainText", group)) == -1) return -1;
  if (watcher->Register(new cScheduleGroupCommentWatcher("TrainComment", group)) == -1) return -1;
  if (watcher->Register(new cScheduleGroupRecordWatcher("TrainRecord", group)) == -1) return -1;
  if (watcher->Register(new cDBItemSpeedWatcher("DBItem", items)) == -1) return -1;
  for (int i = 0; i < 4; ++i)
    if (watcher->Register(new cQueueSpeedWatcher(tasks[i], tasks[i]->GetName().GetStr())) == -1) return -1;
  const int32_t dbLimit = config.GetDBCheckTaskItvl();
  const int32_t limits[4] = {dbLimit, config.GetCheckTaskItvl(), dbLimit, config.GetCheckTaskItvl()};
  for (int i = 0; i < 4; ++i)
    if (watcher->Register(new cTaskStatusWatcher(tasks[i], tasks[i]->GetName().GetStr(), limits[i])) == -1) return -1;
  return 0;
}

int16_t cBasicMain::MainProcess() {
  auto dbTask = std::make_unique<cMsgTask>("BASIC_DB", m_pScheduleQueue.get(), nullptr);
  auto dbProc = std::make_unique<cBasicSchdDBAgent>(dbTask.get(), m_pConfig->GetDBCheckItvl(), m_pItems.get(),
                                                    m_pGroup.get());
  dbTask->SetProcessor(dbProc.get());
  dbTask->Start(this);

  auto schdTask = std::make_unique<cMsgTask>("BASIC_SCHD", GetDispatchQueue(), nullptr);
  auto schdProc = std::make_unique<cBasicSchdProc>(schdTask.get(), m_pScheduleQueue.get(), m_pGroup.get(),
                                                   m_pItems.get(), dbProc.get());
  schdTask->SetProcessor(schdProc.get());
  schdTask->Start(this);

  auto archiveTask = std::make_unique<cMsgTask>("BASIC_SCHD_ARCHIVE", GetDispatchQueue(), nullptr);
  auto archiveProc = std::make_unique<cBasicSchdArchiveProc>(archiveTask.get());
  archiveTask->SetProcessor(archiveProc.get());
  archiveTask->Start(this);

  auto logicTask = std::make_unique<cMsgTask>("BASIC_LOGIC", GetLogicQueue(), nullptr);
  auto logicProc = std::make_unique<cDispatchProc>(logicTask.get(), GetDispatchQueue());
  logicTask->SetProcessor(logicProc.get());
  logicTask->Start(this);

  cMsgTask* const tasks[4] = {dbTask.get(), schdTask.get(), archiveTask.get(), logicTask.get()};
  int16_t result = 0;
  if (RegisterBasicWatchers(GetWatcher(), *m_pConfig, m_pGroup.get(), m_pItems.get(), tasks) == -1) {
    LogError("register with watcher err, want to shutdown");
    OsShutdown();
    Wait();
    result = -1;
  } else {
    result = cMainTask::MainProcess();  // until shutdown; joins the tasks
  }
  // Every task has been joined. A processor that never became ready failed
  // its Start ("start err"), which raised a shutdown no signal asked for;
  // a signal during the start still lets every processor start.
  const cMsgProcessor* const processors[4] = {dbProc.get(), schdProc.get(), archiveProc.get(), logicProc.get()};
  for (const cMsgProcessor* processor : processors)
    if (processor->IsNotReady() != 0) result = -1;
  if (result == -1) m_bFailed = true;

  // Their processors can go.
  logicTask->SetProcessor(nullptr);
  logicProc.reset();
  logicTask.reset();
  archiveTask->SetProcessor(nullptr);
  archiveProc.reset();
  archiveTask.reset();
  schdTask->SetProcessor(nullptr);
  schdProc.reset();
  schdTask.reset();
  dbTask->SetProcessor(nullptr);
  dbProc.reset();
  dbTask.reset();
  return result;
}

int16_t cBasicMain::Exit() {
  // No thread that could touch the group, the table, the queue or the
  // configuration is left once Wait returns.
  Wait();
  m_pGroup.reset();
  m_pItems.reset();
  m_pScheduleQueue.reset();
  g_pEquipTgList.store(nullptr);
  g_pBasicConfig.store(nullptr);
  g_pDBConfig.store(nullptr);
  g_pConfig.store(nullptr);
  cMainTask::Exit();
  m_pConfig.reset();
  OsUnlockFile(m_nLogFolderLock);
  m_nLogFolderLock = -1;
  return 0;
}

namespace {

// A call that names something else than one configuration file: one line
// that names the argument, or 0 when the call may run.
int RefusedArguments(int argc, char** argv) {
  const std::string name = argv[1];
  const OsPathKind kind = OsGetPathKind(argv[1]);
  std::string why;
  if (argc > 2)
    why = std::string("unexpected argument ") + argv[2] + ": pontar takes one configuration file";
  else if (kind == OsPathKind::kFolder)
    why = name + " is a folder, not a configuration file";
  else if (kind == OsPathKind::kOther)
    why = name + " is not a plain file, as a configuration file is";
  if (why.empty()) return 0;
  PrintUsage(why.c_str(), "pontar");
  return kExitFailed;
}

}  // namespace

int RunBasicMain(int argc, char** argv) {
  // Each line as it is written, a file or a pipe alike: the start's lines
  // and the signal's (written straight to the descriptor) keep their order.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    PrintUsage("pontar config_file_name", nullptr);
    PrintUsage("pontar -v", nullptr);
    return kExitFailed;
  }
  const std::string_view first = argv[1];
  if (first == "-h" || first == "--help") {
    for (const char* line : {"pontar config_file_name", "pontar -v", "pontar --version", "pontar -h|--help"})
      PrintUsage(line, nullptr, stdout);
    return 0;
  }
  if (first == "--version") {
    printf("pontar %s\n", kProgramVersion);
    return 0;
  }
  if (PrintVersion(argc, argv) == 0) return 0;
  if (const int refused = RefusedArguments(argc, argv); refused != 0) return refused;
  int16_t result = 0;
  bool failed = false;
  {
    auto process = std::make_unique<cBasicMain>(argv[1]);
    {
      cTaskRunner runner(process.get());
      result = runner.Run();
    }
    failed = process->Failed();
  }
  return result != 0 || failed ? kExitFailed : 0;
}
