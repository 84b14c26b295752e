#include "schedule/db_config.h"

#include <cerrno>
#include <cstring>

#include "framework/my_ini_file.h"
#include "framework/task.h"

std::atomic<cDBConfig*> g_pDBConfig{nullptr};

struct cDBConfigData::DatabaseKey {
  cConfigKey key;
  cString cDBConfigData::*text = nullptr;
  int32_t cDBConfigData::*number = nullptr;
};

namespace {
using Key = cDBConfigData;
}  // namespace

// The keys of [DATABASE] in the order in which they are read.
const cDBConfigData::DatabaseKey cDBConfigData::kDatabaseKeys[] = {
    {{"DBUserName", "db2"}, &Key::m_strUserName},
    {{"DBPwd", ""}, &Key::m_strPwd},
    {{"DBName", "ctc_db"}, &Key::m_strDBName},
    {{"DBCheckItvl", "", kDefaultCheckItvl}, nullptr, &Key::m_nCheckItvl},
    {{"DBMaxTryTimes", "", kDefaultMaxTryTimes}, nullptr, &Key::m_nMaxTryTimes},
    {{"DBMinTryTimes", "", kDefaultMinTryTimes}, nullptr, &Key::m_nMinTryTimes},
    {{"DBLangLength", "", kDefaultLangLength}, nullptr, &Key::m_nLangLength},
    {{"DBTryCount", "", kDefaultTryCount}, nullptr, &Key::m_nTryCount},
    {{"DBCheckTaskItvl", "", kDefaultCheckTaskItvl}, nullptr, &Key::m_nCheckTaskItvl},
    {{"DBHost", kDefaultHost}, &Key::m_strHost},
    {{"DBPort", "", 0}, nullptr, &Key::m_nPort},
};

cDBConfigData::cDBConfigData(const char* name, int32_t processIndex) : cConfigData(name, processIndex) {
  for (const DatabaseKey& key : kDatabaseKeys) SetKeyDefault(key.key, ValueOf(key));
}

cConfigValue cDBConfigData::ValueOf(const DatabaseKey& key) {
  cConfigValue value;
  if (key.text) value.text = &(this->*key.text);
  if (key.number) value.number = &(this->*key.number);
  return value;
}

int16_t cDBConfigData::Read(cTaskInfo* task, const char* fileName) {
  if (cConfigData::Read(task, fileName) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "cannot init config BASE_INFO");
    return -1;
  }
  cMyIniFile reader;
  cIniFileOpen open(reader, fileName);
  if (!reader.IsOpen()) {
    LogThrough(task, LOG_LEVEL_ERROR, "open file %s fatal err %s", fileName ? fileName : "", strerror(errno));
    return -1;
  }
  for (const DatabaseKey& key : kDatabaseKeys) ReadKey(reader, kSection, key.key, ValueOf(key));
  return 0;
}

cDBConfig::cDBConfig(const char* configName, cDBConfigData* data)
    : cConfig(configName, data), m_pDBConfigData(data) {}

int16_t cDBConfig::Init(cTaskInfo* task) {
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
