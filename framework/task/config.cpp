/*
 * Gives the process its settings, mostly by handing each question on to a data object.
 * cConfigIntern also works out the configuration folder and publishes it through g_szConfigDir for
 * as long as the object lives. cConfig adds two derived values: a process name built once and
 * kept, and a UDP port looked up in a list file at each call.
 */
#include "framework/task/config.h"

#include <cstring>

#include "framework/os/os_layer.h"
#include "framework/task/config_tokens.h"
#include "framework/task/my_ini_file.h"

std::atomic<cConfig*> g_pConfig{nullptr};

cConfigIntern::cConfigIntern(const char* configName, cConfigDataIntern* data)
    : m_strConfigName(configName), m_pData(data) {
  m_configDir = configName ? configName : "";
  m_configDir.resize(m_configDir.size() + 128, '\0');
  OsGetFolder(int32_t(m_configDir.size()), m_configDir.data());
  m_configDir.resize(strlen(m_configDir.c_str()));
  // Stored after the last resize, since the global points into this string: changing m_configDir
  // later could leave it dangling.
  g_szConfigDir.store(m_configDir.c_str());
}

// Runs before the members are destroyed, so the global lets go of the string while it still
// exists. If another config has stored its folder since, the comparison fails and that one stays.
cConfigIntern::~cConfigIntern() {
  // Only the folder this object made is withdrawn.
  const char* own = m_configDir.c_str();
  g_szConfigDir.compare_exchange_strong(own, nullptr);
}

int16_t cConfigIntern::GetDebug() { return m_pData ? m_pData->GetDebug() : cConfigDataIntern::kDefaultDebug; }

int32_t cConfigIntern::GetVerbose() {
  return m_pData ? m_pData->GetVerbose() : cConfigDataIntern::kDefaultVerbose;
}

// The same data object is kept under both types. The getters below use it without a null check,
// unlike GetDebug and GetVerbose, so it must be given and must outlive its use here.
cConfig::cConfig(const char* configName, cConfigData* data)
    : cConfigIntern(configName, data), m_pConfigData(data) {}

#define PONTAR_CONFIG_GETTER(Type, Name) \
  Type cConfig::Name() { return m_pConfigData->Name(); }

PONTAR_CONFIG_GETTER(const char*, GetOsLevel)
PONTAR_CONFIG_GETTER(const char*, GetVersion)
PONTAR_CONFIG_GETTER(const char*, GetBureauName)
PONTAR_CONFIG_GETTER(const char*, GetNodeName)
PONTAR_CONFIG_GETTER(const char*, GetPeerName)
PONTAR_CONFIG_GETTER(int16_t, GetCommRecord)
PONTAR_CONFIG_GETTER(int16_t, GetDCommSupport)
PONTAR_CONFIG_GETTER(int16_t, GetRemoteLog)
PONTAR_CONFIG_GETTER(const char*, GetLogPath)
PONTAR_CONFIG_GETTER(const char*, GetCommFile)
PONTAR_CONFIG_GETTER(int32_t, GetCommBufSize)
PONTAR_CONFIG_GETTER(const char*, GetMsgSvcName)
PONTAR_CONFIG_GETTER(int32_t, GetCommLength)
PONTAR_CONFIG_GETTER(int32_t, GetCommSvrEntity)
PONTAR_CONFIG_GETTER(int32_t, GetTransferEntity)
PONTAR_CONFIG_GETTER(int32_t, GetAlarmEntity)
PONTAR_CONFIG_GETTER(const char*, GetEntityName)
PONTAR_CONFIG_GETTER(int32_t, GetLocalEntity)
PONTAR_CONFIG_GETTER(int32_t, GetCollectCount)
PONTAR_CONFIG_GETTER(int32_t, GetCollectMsgIdCount)
PONTAR_CONFIG_GETTER(int32_t, GetEntityCount)
PONTAR_CONFIG_GETTER(int32_t, GetCheckTaskItvl)
PONTAR_CONFIG_GETTER(const char*, GetMMProcUdpList)
PONTAR_CONFIG_GETTER(const char*, GetEntityFile)

#undef PONTAR_CONFIG_GETTER

const char* cConfig::GetProcessName() {
  const char* base = m_pConfigData->GetMsgSvcName();
  // Built at the first call that finds a base name; later changes of the base or the index do not
  // show. An index below 1 leaves the bare base name, and an empty base gives null.
  if (!m_strProcessName.IsNotEmpty() && base) {
    const int32_t index = m_pConfigData->GetProcessIndex();
    m_strProcessName = base;
    if (index >= 1) m_strProcessName.AppendIndex(index);
  }
  return m_strProcessName.IsNotEmpty() ? m_strProcessName.GetStr() : nullptr;
}

int32_t cConfig::GetUdpPort() {
  const char* list = GetMMProcUdpList();
  // Only the first three characters count, so any text beginning with OFF turns the port off;
  // other text is taken as the list file's name.
  if (!list || strncmp(list, "OFF", 3) == 0) return 0;
  cMyIniFile reader;
  cIniFileOpen open(reader, list);
  if (!reader.IsOpen() || !reader.FindSection("UDP_PORT")) return 0;
  const int32_t own = GetLocalEntity();
  char key[COMM_IMPL::CIniFile::kKeySize];
  char value[COMM_IMPL::kLineSize];
  while (reader.GetNextEntry(key, value, sizeof value)) {
    std::string_view port;
    // Example: for local entity 12, an entry with key 12 and value 5001 gives 5001. A matching key
    // without a value is passed over and the search goes on.
    if (DecimalValue(key) == own && SplitTokens(value, &port, 1) == 1) return DecimalValue(port);
  }
  return 0;
}

std::string cConfig::GetValueAsWritten(const char* section, const char* key, int64_t value) const {
  return m_pConfigData->ValueAsWritten(section, key, value);
}
