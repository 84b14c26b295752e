#include "framework/task/config_data.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "comm/comm_file_check.h"
#include "comm/txt_file.h"
#include "framework/os/os_layer.h"
#include "framework/task/config_tokens.h"
#include "framework/task/my_ini_file.h"
#include "framework/task/task.h"

std::atomic<const char*> g_szConfigDir{nullptr};

namespace {

using Key = cConfigData;
constexpr const char* kBase = cConfigData::kBaseSection;

// The configuration folder, or the folder of the file being read when no
// configuration object has made one.
std::string ConfigFolder(const char* fileName) {
  if (const char* folder = g_szConfigDir.load()) return folder;
  std::string path = fileName ? fileName : "";
  path.resize(path.size() + 128, '\0');
  OsGetFolder(int32_t(path.size()), path.data());
  return path.c_str();
}

bool KeepsItsOwnFolder(const char* value) {
  return std::strncmp(value, "ON", 2) == 0 || std::strncmp(value, "OFF", 3) == 0;
}

// A flag's value as the lines name it.
std::string FlagText(int32_t flag) { return flag == 0 ? "ON" : flag == -1 ? "OFF" : std::to_string(flag); }

}  // namespace

// The keys of [BASE_INFO] in the order in which they are read.
const cConfigTableKey<cConfigData> cConfigData::kBaseInfoKeys[] = {
    {kBase, {"OsLevel"}, &Key::m_strOsLevel},
    {kBase, {"Version"}, &Key::m_strVersion},
    {kBase, {"BureauName"}, &Key::m_strBureauName},
    {kBase, {"NodeName"}, &Key::m_strNodeName},
    {kBase, {"PeerName"}, &Key::m_strPeerName},
    {kBase, {"Debug", "", kDefaultDebug}, &Key::m_nDebug},
    {kBase, {"CommRecord", "", -1}, &Key::m_nCommRecord},
    {kBase, {"DCommSupport", "", -1}, &Key::m_nDCommSupport},
    {kBase, {"Verbose", "", kDefaultVerbose}, &Key::m_nVerbose},
    {kBase, {"RemoteLog", "", -1}, &Key::m_nRemoteLog},
    {kBase, {"LogPath", "../log/"}, &Key::m_strLogPath, true},
    {kBase, {"CommFile", "../config/comm/commlc.cfg"}, &Key::m_strCommFile, true},
    {kBase, {"CommBufSize", "", 0}, &Key::m_nCommBufSize},
    {kBase, {"MsgSvcName"}, &Key::m_strMsgSvcName},
    {kBase, {"CommLength", "", 4096}, &Key::m_nCommLength},
    {kBase, {"CommSvrName", "commsvr"}, &Key::m_strCommSvrName},
    {kBase, {"TransferName", "svr_transfer"}, &Key::m_strTransferName},
    {kBase, {"AlarmName", "svr_alarm"}, &Key::m_strAlarmName},
    {kBase, {"EntityName", "null"}, &Key::m_strEntityName},
    {kBase, {"CollectCount", "", 128}, &Key::m_nCollectCount},
    {kBase, {"CollectMsgIdCount", "", kDefaultCollectMsgIdCount}, &Key::m_nCollectMsgIdCount},
    {kBase, {"EntityCount", "", 128}, &Key::m_nEntityCount},
    {kBase, {"CheckTaskItvl", "", 60}, &Key::m_nCheckTaskItvl},
    {kBase, {"MMProcUdpList", "../config/mmproc_udp_list.cfg"}, &Key::m_strMMProcUdpList, true},
};

cConfigData::cConfigData(const char* name, int32_t processIndex)
    : cConfigDataIntern(name), m_nProcessIndex(processIndex) {
  SetTableDefaults(*this, kBaseInfoKeys);
}

void cConfigData::SetKeyDefault(const cConfigKey& key, const cConfigValue& value) {
  if (value.text) *value.text = key.textDefault;
  if (value.flag) *value.flag = int16_t(key.numberDefault);
  if (value.number) *value.number = key.numberDefault;
}

int16_t cConfigData::ReadKey(cMyIniFile& reader, const char* section, const cConfigKey& key,
                             const cConfigValue& value) {
  SetKeyDefault(key, value);
  m_keysRead.AddKey(section, key.name);
  char text[1024];
  if (reader.GetString(section, key.name, text, sizeof text) != nullptr) {
    if (value.text) {
      *value.text = text;
      return 0;
    }
    // Numbers only: a text (a password) is kept nowhere else.
    m_written.push_back({section, key.name, text});
    if (value.flag ? ReadFlagValue(text, value.flag) : EvaluateIntExpression(text, value.number)) return 0;
    const std::string line = std::string("config ") + section + "-" + key.name + ": '" + text + "' ";
    if (value.flag)
      m_refused.push_back(line + "is not ON or OFF, its default " + FlagText(*value.flag) + " is kept");
    else
      m_refused.push_back(line + "is not a number, its default " + std::to_string(*value.number) + " is kept");
  }
  // A flag's line names it by its word, as the configuration writes it.
  if (value.text)
    AppendDefault(section, key.name, value.text->GetStr());
  else if (value.flag)
    AppendDefault(section, key.name, FlagText(*value.flag).c_str());
  else
    AppendDefaultInt(section, key.name, *value.number);
  return -1;
}

int16_t cConfigData::Check(cTaskInfo* task) {
  for (const std::string& line : m_refused) LogThrough(task, LOG_LEVEL_ERROR, "%s", line.c_str());
  for (const std::string& line : m_keysRead.Check(m_fileName.c_str(), m_fileName.c_str()))
    LogThrough(task, LOG_LEVEL_ERROR, "%s", line.c_str());
  int16_t result = 0;
  for (const COMM_IMPL::CommFileFinding& finding : COMM_IMPL::CheckCommFiles(GetCommFile())) {
    LogThrough(task, LOG_LEVEL_ERROR, "%s", finding.text.c_str());
    if (finding.error) result = -1;
  }
  return result;
}

std::string cConfigData::ValueAsWritten(const char* section, const char* key, int64_t value) const {
  for (const Written& written : m_written)
    if (strcasecmp(written.section.c_str(), section) == 0 && strcasecmp(written.key.c_str(), key) == 0)
      return written.text;
  return std::to_string(value);
}

void cConfigData::ReadBaseInfoKey(cMyIniFile& reader, const cConfigTableKey<cConfigData>& key,
                                  const char* configFolder) {
  cConfigKey sized = key.key;
  if (key.number == &Key::m_nCollectMsgIdCount) sized.numberDefault = DefaultCollectMsgIdCount(reader);
  ReadKey(reader, key.section, sized, key.ValueIn(*this));
  if (!key.path) return;
  cString& path = this->*key.text;
  const char* value = path.GetStr() ? path.GetStr() : "";
  if (KeepsItsOwnFolder(value)) return;
  // A relative path is read from the configuration folder, an absolute one
  // as written.
  std::string joined = COMM_IMPL::IsAbsolutePath(value) ? value : std::string(configFolder) + value;
  for (char& c : joined)
    if (c == '\\') c = '/';
  path = joined.c_str();
}

int16_t cConfigData::LogOpenError(cTaskInfo* task, const char* fileName) {
  LogThrough(task, LOG_LEVEL_ERROR, "open file %s fatal err %s", fileName ? fileName : "", strerror(errno));
  return -1;
}

int16_t cConfigData::Read(cTaskInfo* task, const char* fileName) {
  cMyIniFile reader;
  cIniFileOpen open(reader, fileName);
  if (!reader.IsOpen()) return LogOpenError(task, fileName);
  const std::string folder = ConfigFolder(fileName);
  m_fileName = fileName;
  m_keysRead = COMM_IMPL::CIniKeyCheck();
  m_written.clear();
  m_refused.clear();
  for (const cConfigTableKey<cConfigData>& key : kBaseInfoKeys) ReadBaseInfoKey(reader, key, folder.c_str());

  if (ReadEntityFileName(task) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "cannot find commlc.cfg, or cannot find entity.cfg in commlc.cfg");
    return -1;
  }
  // The first server line matched fixes the index and selector that the
  // other servers' lines must have.
  int32_t index = -1;
  int32_t selector = -1;
  m_nCommSvrEntity = LookupEntity(GetCommSvrName(), &index, &selector);
  m_nTransferEntity = LookupEntity(GetTransferName(), &index, &selector);
  m_nAlarmEntity = LookupEntity(GetAlarmName(), &index, &selector);
  m_nSelector = -1;
  m_nLocalEntity = LookupEntity(GetEntityName(), &m_nProcessIndex, &m_nSelector);
  return 0;
}

int16_t cConfigData::ReadEntityFileName(cTaskInfo* task) {
  const char* commFile = GetCommFile();
  cMyIniFile reader;
  cIniFileOpen open(reader, commFile);
  if (!reader.IsOpen()) return LogOpenError(task, commFile);
  cString entity;
  if (ReadIniString(reader, "COMMCFG", "ENTITY", entity) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "get entity of cmmcfg fatal err");
    return -1;
  }
  // Resolved as the communication library resolves it, so that both read
  // the same file.
  const int32_t size = int32_t(strlen(commFile)) + entity.GetLength() + 2;
  std::string path(size_t(size), '\0');
  if (COMM_IMPL::JoinRelativePath(path.data(), size, entity.GetStr(), commFile) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "create resource fatal err len %d", size);
    return -1;
  }
  m_strEntityFile = path.c_str();
  return 0;
}

int32_t cConfigData::LookupEntity(const char* name, int32_t* index, int32_t* selector) const {
  if (!name) return 0;
  cMyIniFile reader;
  cIniFileOpen open(reader, GetEntityFile());
  if (!reader.IsOpen() || !reader.FindSection("ENTITY")) return 0;
  const std::string_view wanted(name);
  char key[COMM_IMPL::CIniFile::kKeySize];
  char value[COMM_IMPL::kLineSize];
  while (reader.GetNextEntry(key, value, sizeof value)) {
    std::string_view tokens[6];
    const int n = SplitTokens(value, tokens, 6);
    if (n == 0) return 0;
    if (tokens[0].substr(0, wanted.size()) != wanted || n < 5) continue;
    if (index) {
      const int32_t lineIndex = DecimalValue(tokens[4]);
      if (*index == -1)
        *index = lineIndex;
      else if (*index != lineIndex)
        continue;
    }
    if (n < 6) continue;
    if (selector) {
      const int32_t lineSelector = DecimalValue(tokens[5]);
      if (*selector == -1)
        *selector = lineSelector;
      else if (*selector != lineSelector)
        continue;
    }
    return DecimalValue(key);
  }
  return 0;
}

namespace {

void AppendLine(const std::string& path, const std::string& line) {
  FILE* file = fopen(path.c_str(), "ab");
  if (!file) return;
  fwrite(line.data(), 1, line.size(), file);
  fclose(file);
}

}  // namespace

void cConfigData::AppendDefault(const char* section, const char* key, const char* text) const {
  std::string path = OsJoinPath(
      GetLogPath(), (std::string(m_strName.GetStr() ? m_strName.GetStr() : "") + ".cfg.default").c_str());
  std::string line = std::string(section) + "-" + key + ": " + (text ? text : "") + "\n";
  if (m_bHoldDefaults)
    m_heldDefaults.push_back({std::move(path), std::move(line)});
  else
    AppendLine(path, line);
}

void cConfigData::EndHoldingDefaults(bool write) {
  m_bHoldDefaults = false;
  if (write)
    for (const HeldDefault& held : m_heldDefaults) AppendLine(held.path, held.line);
  m_heldDefaults.clear();
}

void cConfigData::AppendDefaultInt(const char* section, const char* key, int32_t number) const {
  char text[16];
  snprintf(text, sizeof text, "%d", number);
  AppendDefault(section, key, text);
}

int16_t cConfigData::LoadEntityTable() {
  if (!m_entityTable.empty()) return -1;
  cMyIniFile reader;
  cIniFileOpen open(reader, GetEntityFile());
  if (!reader.IsOpen() || !reader.FindSection("ENTITY")) return -1;
  char key[COMM_IMPL::CIniFile::kKeySize];
  char value[COMM_IMPL::kLineSize];
  size_t count = 0;
  while (reader.GetNextEntry(key, value, sizeof value)) ++count;
  if (count == 0) return 0;
  m_entityTable.resize(count);
  reader.FindSection("ENTITY");
  // A line without a second token leaves its slot to the next line.
  size_t slot = 0;
  while (slot < count && reader.GetNextEntry(key, value, sizeof value)) {
    std::string_view tokens[2];
    const int n = SplitTokens(value, tokens, 2);
    if (n == 0) return -1;
    m_entityTable[slot].name = tokens[0];
    if (n < 2) continue;
    m_entityTable[slot++].id = DecimalValue(key);
  }
  return 0;
}

int32_t cConfigData::GetEntityId(const char* name) const {
  if (!name) return 0;
  for (const EntityEntry& entry : m_entityTable)
    if (!entry.name.empty() && entry.name == name) return entry.id;
  return 0;
}

const char* cConfigData::GetEntityNameById(int32_t id) const {
  for (const EntityEntry& entry : m_entityTable)
    if (!entry.name.empty() && entry.id == id) return entry.name.c_str();
  return nullptr;
}
