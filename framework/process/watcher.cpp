/*
 * Measures the registered watch objects on a timer, logs those near full or late, and passes the
 * figures on to the alarm entity, the comm system and a monitoring agent. OnTimer drives it all: a
 * due check takes the whole call, otherwise the agent is polled and then one queued query may be
 * answered. The agent also asks for figures through a plain callback, which finds the watcher in a
 * global pointer that Start sets and Stop clears. The object tables are shared with registering
 * code and guarded by one lock that is not recursive, so messages to other processes are mostly
 * gathered under it and sent after it is released. Objects should be registered before Start,
 * because that is when the list file maps names to attribute numbers.
 */
#include "framework/process/watcher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/comm_interface.h"
#include "comm/comm_system.h"
#include "comm/ms_agent.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/config.h"
#include "framework/task/config_tokens.h"
#include "framework/task/item.h"
#include "framework/task/msg_task.h"
#include "framework/task/my_ini_file.h"
#include "framework/task/time_utils.h"
#include "framework/task/version_output.h"
#include "message/msg_alarm.h"

using COMM_IMPL::IMSAgent;
using COMM_IMPL::MS_GEN_STATUS;

// The agent's callback receives no watcher, so it finds one here. Null means that requests are
// refused.
std::atomic<cWatcher*> g_pWatcher{nullptr};

namespace {

// GBK texts, each with its UTF-8 form beside it.
// clang-format off
// 程序 svr_%s 线程 %s 故障，请检查
constexpr const char* kTaskAlarmFormat =
    "\xB3\xCC\xD0\xF2 svr_%s \xCF\xDF\xB3\xCC %s \xB9\xCA\xD5\xCF\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9";
constexpr const char* kMasterStandbyKey = "\xD6\xF7\xB1\xB8\xBB\xFA";  // 主备机
constexpr const char* kMasterText = "\xD6\xF7\xBB\xFA";                // 主机
// //未提供给综合维护系统接口的WATCHER属性清单
constexpr const char* kStatusListTitle =
    "//\xCE\xB4\xCC\xE1\xB9\xA9\xB8\xF8\xD7\xDB\xBA\xCF\xCE\xAC\xBB\xA4\xCF\xB5\xCD\xB3\xBD\xD3\xBF\xDA\xB5\xC4"
    "WATCHER\xCA\xF4\xD0\xD4\xC7\xE5\xB5\xA5\n";
// //属性类型名\t\t属性名
constexpr const char* kStatusListColumns = "//\xCA\xF4\xD0\xD4\xC0\xE0\xD0\xCD\xC3\xFB\t\t\xCA\xF4\xD0\xD4\xC3\xFB\n";
// WriteStatusList passes these five lines to fprintf as formats with one name, so each must keep
// exactly one %s.
constexpr const char* kLinkStatusLine = "\xC1\xAC\xBD\xD3\xD7\xB4\xCC\xAC\t\t\t%s\n";  // 连接状态
constexpr const char* kSpaceLine = "\xD7\xCA\xD4\xB4\xC8\xDD\xC1\xBF\t\t\t%s\n";       // 资源容量
constexpr const char* kTaskLine = "\xC8\xCE\xCE\xF1\xD7\xB4\xCC\xAC\t\t\t%s\n";        // 任务状态
constexpr const char* kQueueLine = "\xB6\xD3\xC1\xD0\xD7\xB4\xCC\xAC\t\t\t%s\n";       // 队列状态
constexpr const char* kEventLine = "\xCA\xC2\xBC\xFE\xBC\xC6\xCA\xFD\t\t\t%s\n";       // 事件计数
// clang-format on

constexpr int32_t kTaskAlarmCode = 20001;
constexpr int32_t kDailySeconds = 86400;
constexpr int32_t kLinkStatisticsType = 6;
// PollAgent reports a link in this state as 1 and a link in another state as 0.
constexpr int32_t kLinkStateLoggedIn = 3;
// The attribute types whose ranges the agent is told at its start.
constexpr uint16_t kRangedTypes[] = {1, 2, 3, 7};

// An all of 0 is not near full, which also avoids the division by zero. The comparison is strict,
// so a share equal to the threshold passes.
bool AboveNearFull(int32_t part, int32_t all) {
  return all != 0 && double(part) / double(all) > cWatcherIntern::kNearFull;
}

// used / all as a percentage, truncated toward zero; 0 when all is 0.
int32_t Percentage(int32_t used, int32_t all) {
  // The division is done in double, so used * 100 can't overflow an integer: 2 of 3 gives 66.
  if (all == 0) return 0;
  return int32_t(double(used) / double(all) * 100.0);
}

const char* Text(const char* text) { return text ? text : ""; }

// Takes ownership whether or not there is room: a full table deletes the object and returns -1, so
// the caller must not touch it afterwards. The delete uses the object's own type, which
// cCommStatusWatcher needs because it has no virtual destructor.
template <typename Table, typename Object>
int16_t Append(std::mutex& lock, Table& table, int32_t capacity, Object* object) {
  std::lock_guard<std::mutex> guard(lock);
  if (int32_t(table.size()) >= capacity) {
    delete object;
    return -1;
  }
  table.emplace_back(object);
  return 0;
}

cConfig* Config() { return g_pConfig.load(); }

IMSAgent* CreateRealAgent() { return COMM_IMPL::CreateMSAgentObject(); }

// Start loads the factory at the moment it makes the agent, so a replacement has to be set before
// Start.
std::atomic<cWatcher::AgentFactory> g_agentFactory{CreateRealAgent};

}  // namespace

// ---------------------------------------------------------------- intern

cWatcherIntern::cWatcherIntern(cMsgTask* task, cItem* watchItems)
    : cMsgProcessor(task, nullptr), m_pWatchItems(watchItems) {
  // The reserved sizes are the limits that Append enforces, so registering does not move a table's
  // storage.
  m_space.reserve(kMaxSpaceObjects);
  m_speed.reserve(kMaxSpeedObjects);
  m_tasks.reserve(kMaxTaskObjects);
  m_events.reserve(kMaxEventObjects);
  m_links.reserve(kMaxCommStatusObjects);
}

cWatcherIntern::~cWatcherIntern() = default;

int16_t cWatcherIntern::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  return cMsgProcessor::ProcessMsg(msg, head, sourceEntity);
}

int16_t cWatcherIntern::Register(cDataSpaceWatcher* object) {
  return Append(m_tablesLock, m_space, kMaxSpaceObjects, object);
}

int16_t cWatcherIntern::Register(cProcessSpeedWatcher* object) {
  return Append(m_tablesLock, m_speed, kMaxSpeedObjects, object);
}

// The overload is picked by the pointer's static type. A task object passed as a cDataSpaceWatcher
// pointer would land in the space table and miss the lateness checks.
int16_t cWatcherIntern::Register(cTaskStatusWatcher* object) {
  return Append(m_tablesLock, m_tasks, kMaxTaskObjects, object);
}

int16_t cWatcherIntern::Register(cEventStatusWatcher* object) {
  return Append(m_tablesLock, m_events, kMaxEventObjects, object);
}

int16_t cWatcherIntern::Register(cCommStatusWatcher* object) {
  return Append(m_tablesLock, m_links, kMaxCommStatusObjects, object);
}

// Returns 0 when the call ran a check, polled with result 0 or handled a query, and -1 when there
// was nothing to do.
int16_t cWatcherIntern::OnTimer(int32_t now) {
  // The comparison is strict, so a check waits for more than the interval, while a query below may
  // run at exactly its interval. The subtraction is in 64 bits to avoid overflow.
  if (int64_t(now) - m_nLastCheck > kCheckInterval) {
    m_nLastCheck = now;
    CheckWatch();
    return 0;
  }
  if (PollAgent() == 0) return 0;
  if (int64_t(now) - m_nLastQuery < kQueryInterval) return -1;
  // Stamped before the table is asked, so an empty table is also asked at most once per interval.
  m_nLastQuery = now;

  cTaskInfo* task = GetOwner();
  cItemData query;
  if (!m_pWatchItems || m_pWatchItems->GetOldestItem(task, query) != 0) return -1;
  const int16_t rs = ProcWatchItem(query);
  // The handler's result is stored with the item even when it is -1, and the call still counts as
  // work done.
  if (m_pWatchItems->SetExecStatus(task, query, rs) == -1 && task)
    task->LogError("set watch item proc err rs %d data_type %d oper_type %d", rs, query.data_type,
                   query.oper_type);
  return 0;
}

void cWatcherIntern::CheckWatch() {
  cTaskInfo* task = GetOwner();
  if (!task) return;
  // Held while the objects are measured, so GetSpace, GetSpeed and GetNotGoodTime must not call
  // Register, which would lock the same mutex again.
  std::lock_guard<std::mutex> guard(m_tablesLock);
  for (const auto& object : m_space) {
    if (!object) continue;
    int32_t all = 0, used = 0;
    object->GetSpace(all, used);
    if (AboveNearFull(used, all))
      task->LogError("%s space is near full: used %d all %d", object->GetName(), used, all);
  }
  for (const auto& object : m_speed) {
    if (!object) continue;
    int32_t all = 0, wait = 0;
    object->GetSpeed(all, wait);
    if (AboveNearFull(wait, all))
      task->LogError("%s process too slow: queue wait %d all %d", object->GetName(), wait, all);
  }
  for (const auto& object : m_tasks) {
    if (!object) continue;
    if (const int32_t late = object->GetNotGoodTime())
      task->LogError("%s process is not good for %d second", object->GetName(), late);
  }
}

// The base has no agent; -1 lets OnTimer go on to the queries.
int16_t cWatcherIntern::PollAgent() { return -1; }

int16_t cWatcherIntern::ProcWatchItem(const cItemData&) { return 0; }

int16_t cWatcherIntern::AnswerUnknown(int32_t, const char*, int32_t) { return 0; }

// ---------------------------------------------------------------- watcher

void cWatcher::SetAgentFactory(AgentFactory factory) { g_agentFactory.store(factory ? factory : CreateRealAgent); }

// Constructing a watcher withdraws any watcher published before it, and callbacks find none until
// Start runs. The prefix ends in a dot, ready for PublishUsage to append an object's name.
cWatcher::cWatcher(cMsgTask* task, cItem* watchItems, const char* agentName, const char* logName)
    : cWatcherIntern(task, watchItems), m_strPrefix(cString(Text(agentName)) + "."), m_strLogName(Text(logName)) {
  g_pWatcher.store(nullptr);
}

// The exchange clears the global only if it still points here, so destroying an old watcher does
// not withdraw a newer one.
cWatcher::~cWatcher() {
  ReleaseAgent();
  cWatcher* self = this;
  g_pWatcher.compare_exchange_strong(self, nullptr);
}

// The pointer is cleared after the release, so Stop followed by the destructor releases the agent
// once.
void cWatcher::ReleaseAgent() {
  if (m_pAgent) m_pAgent->Release();
  m_pAgent = nullptr;
}

int16_t cWatcher::Start() {
  // Published before the agent exists, so that the first callback already finds the watcher.
  g_pWatcher.store(this);
  cTaskInfo* task = GetOwner();
  cConfig* config = Config();
  const int32_t port = config ? config->GetUdpPort() : 0;
  // A missing configuration also gives port 0, which is why config can be used without a test
  // below. Running without an agent is not an error: checks and queries go on.
  if (port == 0) {
    if (task) task->LogInfo("don't listen on UDP port for no port defined");
    return 0;
  }
  // The map must be read before the status list and the ranges below, since both depend on the
  // indexes it sets.
  if (ReadAttributeMap() == -1) {
    if (task) task->LogInfo("don't listen on UDP port for no attr defined");
    return 0;
  }
  m_pAgent = g_agentFactory.load()();
  if (!m_pAgent) return -1;
  m_pAgent->SetAttributeCallback(OnAgentAttrRequest);
  m_pAgent->Init(config->GetLocalEntity(), 0, uint16_t(port));
  // Registrations for pushes are taken only from the managers listed in
  // [HOSTS] of the list file, when it has that section.
  if (m_managers.ReadHosts(config->GetMMProcUdpList())) m_pAgent->SetManagerList(&m_managers);
  // Here 0 means failure, unlike this class's own methods. The agent is dropped, and the watcher
  // carries on without it.
  if (m_pAgent->Start() == 0) {
    if (task) task->LogError("start listen on UDP port %d for mmproc err", port);
    ReleaseAgent();
    return 0;
  }
  if (task) task->LogInfo("start listen on UDP port %d for mmproc", port);
  WriteStatusList();
  // Each range runs from 0 to the highest mapped index, so a type with no mapped object is
  // announced as 0 to 0.
  for (uint16_t type : kRangedTypes) m_pAgent->SetAttrTypeRange(type, 0, GetMaxAttrIndex(int16_t(type)));
  // The lengths are in bytes without the terminator: the two characters of kMasterText count as 4.
  m_pAgent->SetAttribute(1, 0, kMasterStandbyKey, 0, kMasterText, int(strlen(kMasterText)), 0);
  m_pAgent->SetAttribute(7, 0, "VERSION", -1, kProgramVersion, int(strlen(kProgramVersion)), 0);
  return 0;
}

// The global is cleared before the agent goes, so a request that arrives from then on finds no
// watcher.
int16_t cWatcher::Stop() {
  g_pWatcher.store(nullptr);
  ReleaseAgent();
  return 0;
}

int16_t cWatcher::PollAgent() {
  if (!m_pAgent) return -1;
  // Polled before the lock is taken: a callback made from inside Poll ends in GetAttribute, which
  // takes the same lock.
  m_pAgent->Poll();
  std::lock_guard<std::mutex> guard(m_tablesLock);
  for (const auto& object : m_events) {
    // GetChanged remembers the new value as it reports it, so a change skipped after this test
    // would not be offered again.
    if (!object || !object->GetChanged()) continue;
    int32_t count = 0, time = 0;
    object->GetCount(count, time);
    m_pAgent->SetAttribute(uint16_t(object->GetAttrType()), uint16_t(object->GetAttrIndex()), object->GetName(),
                           count, nullptr, 0, 1);
  }
  for (const auto& object : m_links) {
    if (!object || !object->GetChanged()) continue;
    int32_t all = 0, status = 0;
    // The status comes from the GetChanged call just made. A move between two states other than
    // logged in still pushes 0 again.
    object->GetStatus(all, status);
    m_pAgent->SetAttribute(uint16_t(object->GetAttrType()), uint16_t(object->GetAttrIndex()), object->GetName(),
                           status == kLinkStateLoggedIn ? 1 : 0, nullptr, 0, 1);
  }
  // Returned even after pushes, so that OnTimer still looks for a query in the same call.
  return -1;
}

int32_t cWatcher::GetMaxAttrIndex(int16_t type) {
  // Starting from 0 means unmapped objects, whose index is -1, can't affect the result: indexes 2,
  // 5 and -1 give 5.
  int32_t highest = 0;
  auto consider = [&](const cWatchAttribute* object) {
    if (object && object->GetAttrType() == type && object->GetAttrIndex() > highest)
      highest = object->GetAttrIndex();
  };
  std::lock_guard<std::mutex> guard(m_tablesLock);
  for (const auto& object : m_links) consider(object.get());
  for (const auto& object : m_space) consider(object.get());
  for (const auto& object : m_speed) consider(object.get());
  for (const auto& object : m_tasks) consider(object.get());
  for (const auto& object : m_events) consider(object.get());
  return highest;
}

// ---------------------------------------------------------------- map

int16_t cWatcher::ReadAttributeMap() {
  cConfig* config = Config();
  const char* path = config ? config->GetMMProcUdpList() : nullptr;
  if (!path || !config->GetEntityName()) return -1;
  cString section(config->GetEntityName());
  section.ToUpper();
  cMyIniFile reader;
  cIniFileOpen open(reader, path);
  // A missing path, entity name, file or section all end in -1, which Start takes as a reason to
  // run without an agent.
  if (!reader.IsOpen() || !reader.FindSection(section.GetStr())) return -1;

  cTaskInfo* task = GetOwner();
  char key[COMM_IMPL::CIniFile::kKeySize];
  char value[COMM_IMPL::kLineSize];
  std::lock_guard<std::mutex> guard(m_tablesLock);
  while (reader.GetNextEntry(key, value, sizeof value)) {
    // These keys name no watch object and would otherwise be logged as errors. The last test
    // compares 9 characters, so CommDelay with any ending is skipped.
    if (strcmp(key, kMasterStandbyKey) == 0 || strcmp(key, "VERSION") == 0 || strncmp(key, "CommDelay", 9) == 0)
      continue;
    std::string_view tokens[2];
    cWatchAttribute* object = nullptr;
    // A value without two tokens leaves object null and is logged in the same way as an unknown
    // name.
    if (SplitTokens(value, tokens, 2) == 2) {
      auto named = [&key](const auto& table) -> cWatchAttribute* {
        for (const auto& entry : table)
          if (entry && strcmp(entry->GetName(), key) == 0) return entry.get();
        return nullptr;
      };
      // The first table holding the name wins, so an object of the same name in a later table
      // stays unmapped. Names must match exactly, including case.
      object = named(m_space);
      if (!object) object = named(m_speed);
      if (!object) object = named(m_tasks);
      if (!object) object = named(m_events);
      if (!object) object = named(m_links);
    }
    if (!object) {
      if (task) task->LogError("cfg %s error key %s", path, key);
      continue;
    }
    // The first token is the type and the second the index. A key that appears twice keeps its
    // last pair.
    object->SetAttr(int16_t(DecimalValue(tokens[0])), DecimalValue(tokens[1]));
  }
  return 0;
}

void cWatcher::WriteStatusList() {
  cConfig* config = Config();
  // The parts are joined without a separator, so the log path must end in its own: "log/" and
  // "main" give "log/main.ms.status". Opening with "wb" replaces the previous list.
  const std::string path =
      std::string(Text(config ? config->GetLogPath() : nullptr)) + Text(m_strLogName.GetStr()) + ".ms.status";
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    if (GetOwner()) GetOwner()->LogInfo("open file %s failed", path.c_str());
    return;
  }
  fputs(kStatusListTitle, file);
  fputs(kStatusListColumns, file);
  auto unmapped = [file](const auto& table, const char* line) {
    // An index below 0 marks an object that the list file did not map.
    for (const auto& object : table)
      if (object && object->GetAttrIndex() < 0) fprintf(file, line, object->GetName());
  };
  {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    unmapped(m_links, kLinkStatusLine);
    unmapped(m_space, kSpaceLine);
    unmapped(m_tasks, kTaskLine);
    unmapped(m_speed, kQueueLine);
    unmapped(m_events, kEventLine);
  }
  fclose(file);
}

// ---------------------------------------------------------------- answers

int16_t cWatcher::GetAttribute(uint16_t type, int32_t index, int32_t nameCapacity, char* name, int32_t& used,
                               int32_t& all) {
  used = 0;
  all = 0;
  cTaskInfo* task = GetOwner();
  // Answered from the link's counters before the tables are searched, so an object mapped to this
  // type with an index below 2 is not reached here. Both figures carry the same counter and the
  // name is left empty.
  if (type == kLinkStatisticsType && index < 2) {
    const int32_t first = LinkStatistic(index);
    used = first;
    all = first;
    if (name && nameCapacity > 0) name[0] = '\0';
    if (task) task->LogInfo("get mmproc type %d index %d %s %d %d", type, index, "", used, all);
    return 0;
  }
  const char* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    auto matches = [type, index](const cWatchAttribute& object) {
      return uint16_t(object.GetAttrType()) == type && object.GetAttrIndex() == index;
    };
    // Tasks, then space, then speed: the first match is kept and the later loops fall through.
    // Event and link objects are not searched, as PollAgent pushes their changes.
    for (const auto& object : m_tasks)
      if (!found && object && matches(*object)) {
        object->GetSpace(all, used);
        found = object->GetName();
      }
    for (const auto& object : m_space)
      if (!found && object && matches(*object)) {
        object->GetSpace(all, used);
        found = object->GetName();
      }
    for (const auto& object : m_speed)
      if (!found && object && matches(*object)) {
        object->GetSpeed(all, used);
        found = object->GetName();
      }
  }
  if (!found) {
    if (task) task->LogError("recv unknown mmproc type %d index %d", type, index);
    return -1;
  }
  // Runs after the lock is released, which works because a registered object, and so its name,
  // lives as long as the watcher. A name that fills the capacity is copied without a terminator,
  // so the caller must add one.
  if (name && nameCapacity > 0) strncpy(name, found, size_t(nameCapacity));
  if (task) task->LogInfo("get mmproc type %d index %d %s %d %d", type, index, found, used, all);
  return 0;
}

// Returns 1 when the record was filled and 0 when the request can't be answered.
int OnAgentAttrRequest(MS_GEN_STATUS* status) {
  cWatcher* watcher = g_pWatcher.load();
  if (!watcher || !status) return 0;
  int32_t used = 0, all = 0;
  if (watcher->GetAttribute(status->type, status->id, cWatcher::kAttrTextSize, status->valueBytes, used, all) != 0)
    return 0;
  // GetAttribute may fill all kAttrTextSize bytes, so valueBytes needs one more for this
  // terminator, on which the strlen below relies.
  status->valueBytes[cWatcher::kAttrTextSize] = '\0';
  status->value = used;
  status->total = all;
  status->valueLength = int16_t(strlen(status->valueBytes));
  return 1;
}

// ---------------------------------------------------------------- checks

void cWatcher::CheckWatch() {
  // Called before the lock is taken, because the base method takes it itself.
  cWatcherIntern::CheckWatch();
  // Names are copied under the lock and the alarms sent after it, so a slow send does not hold up
  // Register. A task that stays late raises an alarm again at every check.
  std::vector<std::string> overdue;
  {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    for (const auto& object : m_tasks)
      if (object && object->GetNotGoodTime() != 0) overdue.emplace_back(object->GetName());
  }
  for (const std::string& name : overdue) SendTaskAlarm(name.c_str());
  PublishUsage();
}

void cWatcher::SendTaskAlarm(const char* taskName) {
  cConfig* config = Config();
  const int32_t alarmEntity = config ? config->GetAlarmEntity() : 0;
  // An alarm entity of 0, or no configuration, turns alarms off.
  if (alarmEntity == 0) return;
  MsgAlarm alarm;
  alarm.kind = MsgAlarm::kAlarm;
  alarm.level = 1;
  alarm.code = kTaskAlarmCode;
  alarm.time = GetCurTime();
  char text[MsgAlarm::kTextSize];
  snprintf(text, sizeof text, kTaskAlarmFormat, Text(m_strLogName.GetStr()), taskName);
  alarm.setText(text);
  if (SendAlarm(alarmEntity, alarm) == -1 && GetOwner())
    GetOwner()->LogError("send task error msg to e%d err", alarmEntity);
}

void cWatcher::PublishUsage() {
  COMM_IMPL::ICommSystem* comm = COMM_IMPL::GetCommSystem(0);
  // Returning before the flag is set means that the two start values are still sent once a comm
  // system appears.
  if (!comm) return;
  if (!m_bUsageStarted) {
    m_bUsageStarted = true;
    comm->SetSnmpStatus("COMMSVR_COMM", 1, 0, 0);
    comm->SetSnmpString("Version", kProgramVersion, int(strlen(kProgramVersion)));
  }
  const int32_t now = GetCurTime();
  // Decided once for the whole pass, so a daily pass logs every figure it publishes and the passes
  // between log none.
  const bool daily = int64_t(now) - m_nLastDailyLog >= kDailySeconds;
  if (daily) m_nLastDailyLog = now;

  cTaskInfo* task = GetOwner();
  auto publish = [&](const char* name, int32_t used, int32_t all) {
    cString object = m_strPrefix + Text(name);
    object.ToUpper();
    // Using 3 of 4 gives 75, sent as the bytes 4B 00 00 00. The shifts fix the byte order whatever
    // the machine's own is.
    const int32_t percentage = Percentage(used, all);
    // The figure travels as its four bytes, least significant first.
    const char bytes[4] = {char(percentage), char(percentage >> 8), char(percentage >> 16), char(percentage >> 24)};
    comm->SetSnmpString(object.GetStr(), bytes, 4);
    if (daily && task) task->LogInfo("SetObjectValue %s as %d", object.GetStr(), percentage);
  };
  // Space and speed objects are published here; tasks, events and links are not.
  std::lock_guard<std::mutex> guard(m_tablesLock);
  for (const auto& object : m_space) {
    if (!object) continue;
    int32_t all = 0, used = 0;
    object->GetSpace(all, used);
    publish(object->GetName(), used, all);
  }
  for (const auto& object : m_speed) {
    if (!object) continue;
    int32_t all = 0, wait = 0;
    object->GetSpeed(all, wait);
    publish(object->GetName(), wait, all);
  }
}

int16_t cWatcher::ProcWatchItem(const cItemData& query) {
  const uint8_t* data = query.GetData();
  // The text ends at the first zero byte or at data_len, whichever comes first, so it needs no
  // terminator.
  const size_t length = data ? strnlen(reinterpret_cast<const char*>(data), size_t(query.data_len)) : 0;
  const std::string text(reinterpret_cast<const char*>(data), length);
  // The first key goes back unchanged with each reply, the next four are the parts of the address
  // and the sixth is the port.
  const int32_t reserved = query.keys[0];
  char address[32];
  snprintf(address, sizeof address, "%d.%d.%d.%d", query.keys[1], query.keys[2], query.keys[3], query.keys[4]);
  const int32_t port = query.keys[5];

  // rfind from position 0 can match only at the start, so this is a prefix test. It heeds case:
  // "QUEUE" and "queue" pass, but "Queue" is unknown.
  const bool speed = text.rfind("QUEUE", 0) == 0 || text.rfind("q", 0) == 0;
  const bool space = !speed && (text.rfind("MEMORY", 0) == 0 || text.rfind("m", 0) == 0);
  if (!speed && !space) {
    AnswerUnknown(reserved, address, port);
    // OnTimer stores this -1 as the item's result.
    return -1;
  }
  // Replies are collected under the lock and sent once it is free. Each is a name, the capacity
  // and the use, such as "Main_Queue 1000 25". An empty table sends nothing and still returns 0.
  std::vector<std::string> replies;
  {
    std::lock_guard<std::mutex> guard(m_tablesLock);
    char reply[256];
    if (speed) {
      for (const auto& object : m_speed) {
        if (!object) continue;
        int32_t all = 0, wait = 0;
        object->GetSpeed(all, wait);
        snprintf(reply, sizeof reply, "%s %d %d", object->GetName(), all, wait);
        replies.emplace_back(reply);
      }
    } else {
      for (const auto& object : m_space) {
        if (!object) continue;
        int32_t all = 0, used = 0;
        object->GetSpace(all, used);
        snprintf(reply, sizeof reply, "%s %d %d", object->GetName(), all, used);
        replies.emplace_back(reply);
      }
    }
  }
  for (const std::string& reply : replies) SendTextReply(reserved, address, port, reply.c_str());
  return 0;
}

// ---------------------------------------------------------------- links

int16_t cWatcher::SendAlarm(int32_t entity, MsgAlarm& alarm) {
  // Loaded once, so that the pointer tested is the pointer used.
  cConnectInf* connection = g_pConnectInf.load();
  if (!connection) return -1;
  return cOrderedSends(*connection).SendMsgTo(GetOwner(), entity, alarm) == -1 ? -1 : 0;
}

// Without a back task the reply is dropped, and ProcWatchItem still reports success.
void cWatcher::SendTextReply(int32_t reserved, const char* address, int32_t port, const char* text) {
  if (cBackTask* backTask = g_pCommBackTask.load()) backTask->SendTextReply(reserved, address, port, text);
}

int32_t cWatcher::LinkStatistic(int32_t link) {
  cBackTask* backTask = g_pCommBackTask.load();
  // Zeroed first, so the result is 0 when there is no back task. The call fills four counters, of
  // which the first is returned.
  uint32_t counters[4] = {};
  if (backTask) backTask->GetLinkStatistics(link, &counters[0], &counters[1], &counters[2], &counters[3]);
  return int32_t(counters[0]);
}
