/*
 * Loads the settings of [SCHD_GROUP] and [BASIC_SCHD] through one table whose rows tie a key and
 * its default to the member that holds the value. The constructor, Read and Check work from that
 * table, so a new key needs a row and a member but no parsing code. cBasicConfig::Init drives the
 * data object in a fixed order, Read, then Check, then the server list, and its getters only
 * forward. The registry size is worked out in one place, CollectIdsNeeded, which serves both the
 * default for CollectMsgIdCount and the later warning.
 */
#include "app/basic_config.h"

#include <algorithm>
#include <new>

#include "framework/task/my_ini_file.h"
#include "framework/task/task.h"
#include "message/schedule/schedule_msg_ids.h"

std::atomic<cBasicConfig*> g_pBasicConfig{nullptr};
std::atomic<cEntityGroupList*> g_pEquipTgList{nullptr};

namespace {
using Key = cBasicConfigData;
}  // namespace

// The keys of [SCHD_GROUP] and [BASIC_SCHD] in the order in which they are
// read.
const cConfigTableKey<cBasicConfigData> cBasicConfigData::kApplicationKeys[] = {
    {kGroupSection, {"ConsoleCount", "", kDefaultConsoleCount}, &Key::m_nConsoleCount},
    {kGroupSection, {"RecordCount", "", 64}, &Key::m_nRecordCount},
    {kGroupSection, {"EngineCount", "", 1}, &Key::m_nEngineCount},
    {kGroupSection, {"TrainCount", "", 256}, &Key::m_nTrainCount},
    {kGroupSection, {"WholeTextCount", "", 1}, &Key::m_nWholeTextCount},
    {kGroupSection, {"WholeRecCount", "", 131072}, &Key::m_nWholeRecCount},
    {kGroupSection, {"WholeCommentCount", "", 1}, &Key::m_nWholeCommentCount},
    {kGroupSection, {"BlockCount", "", 256}, &Key::m_nBlockCount},
    {kGroupSection, {"DBItemCount", "", 128}, &Key::m_nDBItemCount},
    {kScheduleSection, {"InitLoad", "", 0}, &Key::m_nInitLoad},
    {kScheduleSection, {"ForceReadDBCount", "", 5}, &Key::m_nForceReadDBCount},
    {kScheduleSection, {"ReloadCtrlName", "update_basic"}, &Key::m_strReloadCtrlName},
};

cBasicConfigData::cBasicConfigData(const char* name) : cDBConfigData(name, -1) {
  // Replaces the zeros of the member initialisers with the table's defaults, so ConsoleCount is 8
  // even if Read is never called.
  SetTableDefaults(*this, kApplicationKeys);
}

int16_t cBasicConfigData::Read(cTaskInfo* task, const char* fileName) {
  // The base sections come first; when they fail, the table is not read and its members keep their
  // defaults.
  if (cDBConfigData::Read(task, fileName) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "cannot init config DATABASE");
    return -1;
  }
  return ReadTable(task, fileName, *this, kApplicationKeys);
}

int16_t cBasicConfigData::Check(cTaskInfo* task) {
  // The result is carried along instead of returned at the first fault, so one start reports all
  // refused keys.
  int16_t result = cDBConfigData::Check(task);
  for (const cConfigTableKey<cBasicConfigData>& key : kApplicationKeys) {
    // The section is compared by address, so a row must name kGroupSection itself to be checked. A
    // key without a 32-bit number member has no value to test here.
    if (key.section != kGroupSection || !key.number) continue;
    const int32_t value = this->*key.number;
    if (value < 1) {
      LogThrough(task, LOG_LEVEL_ERROR, "config %s-%s: %s is below 1", key.section, key.key.name,
                 ValueAsWritten(key.section, key.key.name, value).c_str());
      result = -1;
    }
  }
  // Every console has a basic and a previous schedule.
  for (int32_t cBasicConfigData::*doubled :
       {&Key::m_nConsoleCount, &Key::m_nWholeTextCount, &Key::m_nWholeRecCount}) {
    // The limit is 1073741823: doubled it is 2147483646 and still fits, while 1073741824 would
    // double past INT32_MAX.
    if (this->*doubled <= kMaxDoubledCount) continue;
    // Finds the row that owns the member, only to get the key's name for the log line.
    for (const cConfigTableKey<cBasicConfigData>& key : kApplicationKeys)
      if (key.number == doubled)
        LogThrough(task, LOG_LEVEL_ERROR, "config %s-%s: %s is above %d", key.section, key.key.name,
                   ValueAsWritten(key.section, key.key.name, this->*doubled).c_str(), kMaxDoubledCount);
    result = -1;
  }
  return result;
}

// With nine edit ids a console takes 9 * 2 + 1 = 19 entries, so 8 consoles need 19 * 9 + 6 = 177.
// A negative count is taken as 0 and gives 25, since this can run on a value that Check has not
// yet seen. The 64-bit arithmetic holds for every 32-bit count.
int64_t cBasicConfigData::CollectIdsNeeded(int64_t consoles) {
  constexpr int64_t kEditIds = ScheduleMsgIdList::kTrainCount + ScheduleMsgIdList::kBlockCount;
  constexpr int64_t kSchdTypes = 2;  // basic and previous
  constexpr int64_t kPerConsole = kEditIds * kSchdTypes + 1;
  constexpr int64_t kAllKeyIds = 6;  // 3 loads, 2 conversions, the setting
  return kPerConsole * (std::max<int64_t>(consoles, 0) + 1) + kAllKeyIds;
}

// Looks ConsoleCount up in the file itself, because ReadTable fills m_nConsoleCount only after the
// base sections. Two consoles need 63 and stay at the framework's 64; three need 82 and raise the
// default.
int32_t cBasicConfigData::DefaultCollectMsgIdCount(cMyIniFile& reader) const {
  int32_t consoles = kDefaultConsoleCount;
  ReadIniInt(reader, kGroupSection, "ConsoleCount", consoles);
  // Above about 113 million consoles the need passes INT32_MAX, and the cast below would change
  // the value without this cap.
  const int64_t needed = std::min<int64_t>(CollectIdsNeeded(consoles), INT32_MAX);
  return int32_t(std::max<int64_t>(needed, kDefaultCollectMsgIdCount));
}

cBasicConfig::cBasicConfig(const char* configName, cBasicConfigData* data)
    : cDBConfig(configName, data), m_pBasicConfigData(data) {}

int16_t cBasicConfig::Init(cTaskInfo* task) {
  if (m_pBasicConfigData->Read(task, GetConfigName()) == -1) return -1;
  if (m_pBasicConfigData->Check(task) == -1) return -1;
  // The list is built from data that passed Check. Both a failed allocation and a list in state -1
  // end in -1.
  m_pEquipTgList.reset(new (std::nothrow) cEntityGroupList(*m_pBasicConfigData, kEquipTgGroup));
  return m_pEquipTgList && m_pEquipTgList->GetState() != -1 ? 0 : -1;
}

// Compares in 64 bits, so a large ConsoleCount cannot wrap. A default from
// DefaultCollectMsgIdCount already covers the need unless it was capped, so this mostly concerns a
// value set in the file, such as 100 with 8 consoles, which need 177.
int16_t cBasicConfig::WarnCollectMsgIdCount(cTaskInfo* task) {
  const int32_t consoles = GetConsoleCount();
  const int64_t needed = cBasicConfigData::CollectIdsNeeded(consoles);
  const int32_t size = GetCollectMsgIdCount();
  if (size >= needed) return 0;
  LogThrough(task, LOG_LEVEL_ERROR,
             "config BASE_INFO-CollectMsgIdCount: %s is below %lld, the registrations that ConsoleCount %s needs",
             GetValueAsWritten(cConfigData::kBaseSection, "CollectMsgIdCount", size).c_str(),
             static_cast<long long>(needed),
             GetValueAsWritten(cBasicConfigData::kGroupSection, "ConsoleCount", consoles).c_str());
  return -1;
}

// Forwards to the data getter of the same name, so name and return type must match on both sides.
#define PONTAR_BASIC_CONFIG_GETTER(Type, Name) \
  Type cBasicConfig::Name() { return m_pBasicConfigData->Name(); }

PONTAR_BASIC_CONFIG_GETTER(int32_t, GetRecordCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetEngineCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetConsoleCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetTrainCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetWholeTextCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetWholeCommentCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetWholeRecordCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetBlockCount)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetDBItemCount)
PONTAR_BASIC_CONFIG_GETTER(int16_t, GetInitLoad)
PONTAR_BASIC_CONFIG_GETTER(int32_t, GetForceReadDBCount)
PONTAR_BASIC_CONFIG_GETTER(const char*, GetReloadCtrlName)

#undef PONTAR_BASIC_CONFIG_GETTER
