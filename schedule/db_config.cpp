/*
 * Reads the database settings through one table that binds each key name and default to a member
 * of cDBConfigData. The constructor applies the table's defaults and Read loads the section
 * through the same table, so a new setting needs a row here as well as its member and getters.
 * cDBConfig::Init drives the read and then the check, and its getters forward to the data object.
 */
#include "schedule/db_config.h"

#include "framework/task/task.h"

std::atomic<cDBConfig*> g_pDBConfig{nullptr};

namespace {
using Key = cDBConfigData;
constexpr const char* kDatabase = cDBConfigData::kSection;
}  // namespace

// The keys of [DATABASE] in the order in which they are read.
const cConfigTableKey<cDBConfigData> cDBConfigData::kDatabaseKeys[] = {
    {kDatabase, {"DBUserName", "db2"}, &Key::m_strUserName},
    {kDatabase, {"DBPwd", ""}, &Key::m_strPwd},
    {kDatabase, {"DBName", "ctc_db"}, &Key::m_strDBName},
    {kDatabase, {"DBCheckItvl", "", kDefaultCheckItvl}, &Key::m_nCheckItvl},
    {kDatabase, {"DBMaxTryTimes", "", kDefaultMaxTryTimes}, &Key::m_nMaxTryTimes},
    {kDatabase, {"DBMinTryTimes", "", kDefaultMinTryTimes}, &Key::m_nMinTryTimes},
    {kDatabase, {"DBLangLength", "", kDefaultLangLength}, &Key::m_nLangLength},
    {kDatabase, {"DBTryCount", "", kDefaultTryCount}, &Key::m_nTryCount},
    {kDatabase, {"DBCheckTaskItvl", "", kDefaultCheckTaskItvl}, &Key::m_nCheckTaskItvl},
    {kDatabase, {"DBHost", kDefaultHost}, &Key::m_strHost},
    {kDatabase, {"DBPort", "", 0}, &Key::m_nPort},
};

cDBConfigData::cDBConfigData(const char* name, int32_t processIndex) : cConfigData(name, processIndex) {
  // Replaces the zeros of the member initialisers, so that DBCheckItvl is 300 and DBTryCount 3
  // even before Read has run.
  SetTableDefaults(*this, kDatabaseKeys);
}

int16_t cDBConfigData::Read(cTaskInfo* task, const char* fileName) {
  // Any result but 0 ends the read here, before a key of [DATABASE] is looked at.
  if (cConfigData::Read(task, fileName) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "cannot init config BASE_INFO");
    return -1;
  }
  return ReadTable(task, fileName, *this, kDatabaseKeys);
}

cDBConfig::cDBConfig(const char* configName, cDBConfigData* data)
    : cConfig(configName, data), m_pDBConfigData(data) {}

int16_t cDBConfig::Init(cTaskInfo* task) {
  // Only -1 counts as failure in both steps, so an override of Read or Check must fail with
  // exactly that value.
  if (m_pDBConfigData->Read(task, GetConfigName()) == -1) return -1;
  return m_pDBConfigData->Check(task) == -1 ? -1 : 0;
}

#define PONTAR_DB_CONFIG_GETTER(Type, Name) \
  Type cDBConfig::Name() { return m_pDBConfigData->Name(); }

PONTAR_DB_CONFIG_GETTER(const char*, GetDBUserName)
PONTAR_DB_CONFIG_GETTER(const char*, GetDBPwd)
PONTAR_DB_CONFIG_GETTER(const char*, GetDBName)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBCheckItvl)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBMaxTryTimes)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBMinTryTimes)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBLangLength)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBTryCount)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBCheckTaskItvl)
PONTAR_DB_CONFIG_GETTER(const char*, GetDBHost)
PONTAR_DB_CONFIG_GETTER(int32_t, GetDBPort)

#undef PONTAR_DB_CONFIG_GETTER
