// The data behind the configuration object: what a server process read
// from its configuration file.
//
// cConfigDataIntern holds the two logging values; cConfigData reads the
// section [BASE_INFO] and resolves entity names to entity ids through the
// entity file that the communication library's main file (CommFile) names.
// Each data class lists the keys it reads in one table of cConfigTableKey,
// from which its constructor sets their defaults; a derived data class
// reads its table (ReadTable) after calling the base's Read.
//
// A key that is missing, or whose value is not what the key takes (an
// integer key's value no number or expression of numbers, a flag's neither
// ON, OFF nor a number), keeps its default, and one line "<section>-<key>:
// <value>" is appended to the defaults file <LogPath><name>.cfg.default
// (a flag's value as its word, ON or OFF), so that what a process ran
// with can always be seen; Check names each value refused so, as written.
// The file takes its folder from LogPath as it stands at each append: the
// keys read before LogPath, and LogPath itself, go to the file below the
// built-in "../log/". Every run appends; the file is never truncated.
//
// Every key that a data class reads goes through ReadKey, which notes it:
// Check tells the sections and keys of the file that nothing read.
//
// The values of LogPath, CommFile and MMProcUdpList are paths: a relative
// one gets the configuration folder put in front of it, an absolute one
// (COMM_IMPL::IsAbsolutePath) is taken as written, and one that begins
// with "ON" or "OFF" is left as it is; a '\' in them reads as '/'.
//
// Written only by Read on the main task's thread before other tasks start;
// read by every task without a lock afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/ini_key_check.h"
#include "framework/task/cstring.h"
#include "framework/task/my_ini_file.h"

class cTaskInfo;

// One key of a section, as a data class lists the keys it reads, and its
// default: a text, or a number for a flag or an integer.
struct cConfigKey {
  const char* name;
  const char* textDefault = "";
  int32_t numberDefault = 0;
};

// Where the value of one key goes: exactly one of the three is set.
struct cConfigValue {
  cString* text = nullptr;
  int16_t* flag = nullptr;
  int32_t* number = nullptr;
};

// One key of a data class's table of keys: its section, its name and
// default, and the member of Data that takes its value, a text (one taken
// relative to the configuration folder when `path` is set), a flag or an
// integer.
template <class Data>
struct cConfigTableKey {
  constexpr cConfigTableKey(const char* section, cConfigKey key, cString Data::*text, bool path = false)
      : section(section), key(key), text(text), path(path) {}
  constexpr cConfigTableKey(const char* section, cConfigKey key, int16_t Data::*flag)
      : section(section), key(key), flag(flag) {}
  constexpr cConfigTableKey(const char* section, cConfigKey key, int32_t Data::*number)
      : section(section), key(key), number(number) {}

  // Where the value goes in data.
  cConfigValue ValueIn(Data& data) const {
    cConfigValue value;
    if (text) value.text = &(data.*text);
    if (flag) value.flag = &(data.*flag);
    if (number) value.number = &(data.*number);
    return value;
  }

  const char* section;
  cConfigKey key;
  cString Data::*text = nullptr;
  int16_t Data::*flag = nullptr;
  int32_t Data::*number = nullptr;
  bool path = false;
};

// The configuration folder: the folder of the configuration file named on
// the command line, up to and including its last separator, or "./". Made
// by the configuration object (config.h), null before it.
extern std::atomic<const char*> g_szConfigDir;

class cConfigDataIntern {
 public:
  static constexpr int16_t kDefaultDebug = -1;  // OFF
  static constexpr int32_t kDefaultVerbose = 1;

  explicit cConfigDataIntern(const char* name) : m_strName(name ? name : "") {}
  // Validation after reading: 0.
  virtual int16_t Check(cTaskInfo* task) { return 0; }
  virtual ~cConfigDataIntern() = default;
  // Reads the configuration file: 0, or -1 when it cannot be used.
  virtual int16_t Read(cTaskInfo* task, const char* fileName) = 0;

  const char* GetName() const { return m_strName.GetStr(); }
  int16_t GetDebug() const { return m_nDebug; }
  int32_t GetVerbose() const { return m_nVerbose; }

 protected:
  cString m_strName;  // names the defaults file
  int16_t m_nDebug = kDefaultDebug;
  int32_t m_nVerbose = kDefaultVerbose;
};

class cConfigData : public cConfigDataIntern {
 public:
  static constexpr const char* kBaseSection = "BASE_INFO";
  static constexpr int32_t kDefaultCollectMsgIdCount = 64;

  // Every value at its default; a process index of -1 takes the index of
  // the own entity's line of the entity file.
  cConfigData(const char* name, int32_t processIndex);

  // [BASE_INFO], then the entity file and the entity ids (see the
  // comment at the top). -1 when the file cannot be opened or the entity
  // file cannot be resolved, each with its error line.
  int16_t Read(cTaskInfo* task, const char* fileName) override;
  // Once every data class has read its keys, one line each at level 0:
  //   config <section>-<key>: '<text>' is not a number, its default <n> is kept
  //   config <section>-<key>: '<text>' is not ON or OFF, its default OFF is kept
  // for each value ReadKey refused; the sections and keys of the file that
  // no data class read (ini_key_check.h); and what the comm library's look
  // over its files finds (comm_file_check.h). 0, or -1 when that look finds
  // a link that cannot come up.
  int16_t Check(cTaskInfo* task) override;
  // A number that Check names, as the file writes it; the number itself
  // when the file does not hold the key.
  std::string ValueAsWritten(const char* section, const char* key, int64_t value) const;
  // The entity file: the ENTITY key of [COMMCFG] in CommFile, taken
  // relative to CommFile's folder. 0, or -1 with its error line.
  int16_t ReadEntityFileName(cTaskInfo* task);
  // The id (the key) of the first [ENTITY] line of the entity file whose
  // name (first token) begins with name and which has six tokens, of which
  // the fifth matches *index and the sixth *selector. A pointer to -1 takes
  // the line's token (the index is taken even from a line that its
  // selector then passes over); a null pointer matches anything. 0 when no
  // line matches, name is null, or the file or section is missing.
  int32_t LookupEntity(const char* name, int32_t* index, int32_t* selector) const;

  // Appends "<section>-<key>: <text>\n" or "...: <number>\n" to the
  // defaults file; nothing is reported when it cannot be opened.
  void AppendDefault(const char* section, const char* key, const char* text) const;
  void AppendDefaultInt(const char* section, const char* key, int32_t number) const;
  // From now on the defaults file's lines are held back, each with the
  // file it is for, until EndHoldingDefaults appends them (write) or
  // forgets them: a process that must first learn whether it may use its
  // log folder reads its configuration without writing there.
  void HoldDefaults() { m_bHoldDefaults = true; }
  void EndHoldingDefaults(bool write);

  // Entity table: the names and ids of [ENTITY], for name lookups. 0, or -1
  // when a table is loaded already or the file or a line is unusable.
  int16_t LoadEntityTable();
  // The id of the first entry named exactly name, 0 when none.
  int32_t GetEntityId(const char* name) const;
  // The name of the first entry with that id, null when none.
  const char* GetEntityNameById(int32_t id) const;

  // Texts are null when empty; flags are 0 for ON and -1 for OFF.
  const char* GetOsLevel() const { return Text(m_strOsLevel); }
  const char* GetVersion() const { return Text(m_strVersion); }
  const char* GetBureauName() const { return Text(m_strBureauName); }
  const char* GetNodeName() const { return Text(m_strNodeName); }
  const char* GetPeerName() const { return Text(m_strPeerName); }
  int16_t GetCommRecord() const { return m_nCommRecord; }
  int16_t GetDCommSupport() const { return m_nDCommSupport; }
  int16_t GetRemoteLog() const { return m_nRemoteLog; }
  const char* GetLogPath() const { return Text(m_strLogPath); }
  const char* GetCommFile() const { return Text(m_strCommFile); }
  int32_t GetCommBufSize() const { return m_nCommBufSize; }
  const char* GetMsgSvcName() const { return Text(m_strMsgSvcName); }
  int32_t GetCommLength() const { return m_nCommLength; }
  const char* GetCommSvrName() const { return Text(m_strCommSvrName); }
  const char* GetTransferName() const { return Text(m_strTransferName); }
  const char* GetAlarmName() const { return Text(m_strAlarmName); }
  const char* GetEntityName() const { return Text(m_strEntityName); }
  int32_t GetCollectCount() const { return m_nCollectCount; }
  int32_t GetCollectMsgIdCount() const { return m_nCollectMsgIdCount; }
  int32_t GetEntityCount() const { return m_nEntityCount; }
  int32_t GetCheckTaskItvl() const { return m_nCheckTaskItvl; }
  const char* GetMMProcUdpList() const { return Text(m_strMMProcUdpList); }
  const char* GetEntityFile() const { return Text(m_strEntityFile); }
  int32_t GetCommSvrEntity() const { return m_nCommSvrEntity; }
  int32_t GetTransferEntity() const { return m_nTransferEntity; }
  int32_t GetAlarmEntity() const { return m_nAlarmEntity; }
  int32_t GetLocalEntity() const { return m_nLocalEntity; }
  int32_t GetEntitySelector() const { return m_nSelector; }
  int32_t GetProcessIndex() const { return m_nProcessIndex; }

 protected:
  static const char* Text(const cString& text) { return text.IsNotEmpty() ? text.GetStr() : nullptr; }
  static void SetKeyDefault(const cConfigKey& key, const cConfigValue& value);
  // Sets the key's default, then reads it from the section: a text as it
  // stands, a flag by ReadFlagValue, an integer by EvaluateIntExpression. A
  // key that is missing, or whose value those refuse, keeps its default,
  // which is appended to the defaults file (a flag as its number); a
  // refused value is noted for Check. 0 read, -1 defaulted.
  int16_t ReadKey(cMyIniFile& reader, const char* section, const cConfigKey& key, const cConfigValue& value);
  // Every key of a data class's table at its default.
  template <class Data, size_t N>
  static void SetTableDefaults(Data& data, const cConfigTableKey<Data> (&keys)[N]) {
    for (const cConfigTableKey<Data>& key : keys) SetKeyDefault(key.key, key.ValueIn(data));
  }
  // The keys of a derived data class's table, read from the file by ReadKey
  // in their order once its base class's Read has gone: 0, or -1 when the
  // file does not open (LogOpenError).
  template <class Data, size_t N>
  int16_t ReadTable(cTaskInfo* task, const char* fileName, Data& data, const cConfigTableKey<Data> (&keys)[N]) {
    cMyIniFile reader;
    cIniFileOpen open(reader, fileName);
    if (!reader.IsOpen()) return LogOpenError(task, fileName);
    for (const cConfigTableKey<Data>& key : keys) ReadKey(reader, key.section, key.key, key.ValueIn(data));
    return 0;
  }
  // Logs "open file %s fatal err %s" with the text of errno: -1.
  static int16_t LogOpenError(cTaskInfo* task, const char* fileName);
  // The default of CollectMsgIdCount when the file does not set it: the
  // framework's 64. A process that knows how many registrations its
  // consoles take sizes it from the rest of the file.
  virtual int32_t DefaultCollectMsgIdCount(cMyIniFile& reader) const { return kDefaultCollectMsgIdCount; }

 private:
  static const cConfigTableKey<cConfigData> kBaseInfoKeys[];
  struct EntityEntry {
    std::string name;
    int32_t id = 0;
  };
  // A key's value as the file writes it.
  struct Written {
    std::string section;
    std::string key;
    std::string text;
  };

  // Reads one key; the default stays and is appended when that fails.
  void ReadBaseInfoKey(cMyIniFile& reader, const cConfigTableKey<cConfigData>& key, const char* configFolder);

  // The [BASE_INFO] values; the constructor sets their defaults.
  cString m_strOsLevel;
  cString m_strVersion;
  cString m_strBureauName;
  cString m_strNodeName;
  cString m_strPeerName;
  int16_t m_nCommRecord = 0;
  int16_t m_nDCommSupport = 0;
  int16_t m_nRemoteLog = 0;
  cString m_strLogPath;
  cString m_strCommFile;
  int32_t m_nCommBufSize = 0;
  cString m_strMsgSvcName;
  int32_t m_nCommLength = 0;
  cString m_strCommSvrName;
  cString m_strTransferName;
  cString m_strAlarmName;
  cString m_strEntityName;
  int32_t m_nCollectCount = 0;
  int32_t m_nCollectMsgIdCount = 0;
  int32_t m_nEntityCount = 0;
  int32_t m_nCheckTaskItvl = 0;
  cString m_strMMProcUdpList;
  cString m_strEntityFile{"null"};
  int32_t m_nCommSvrEntity = 0;
  int32_t m_nTransferEntity = 0;
  int32_t m_nAlarmEntity = 0;
  int32_t m_nLocalEntity = 0;
  int32_t m_nProcessIndex;
  int32_t m_nSelector = 0;
  std::vector<EntityEntry> m_entityTable;
  // Of the last Read: the file, the keys read of it, the numbers and flags
  // as written, and the lines that tell the values refused.
  std::string m_fileName;
  COMM_IMPL::CIniKeyCheck m_keysRead;
  std::vector<Written> m_written;
  std::vector<std::string> m_refused;
  struct HeldDefault {
    std::string path;
    std::string line;
  };
  bool m_bHoldDefaults = false;
  mutable std::vector<HeldDefault> m_heldDefaults;
};
