// The configuration object: what every part of a server process asks for
// a configuration value, one virtual getter per value over the data object
// (config_data.h) that was read from the configuration file.
//
// cConfigIntern carries the two logging values (it is the cLogConfig of the
// task log calls); cConfig adds a getter for each key of [BASE_INFO] and the
// process name and maintenance port helpers. Configurations of the layers
// above derive from cConfig, append their getters, and implement Init: the
// data object's Read and then its Check.
//
// Built and initialised once on the main task's thread before any other
// task exists, then published through g_pConfig (and g_pLogConfig for the
// log calls); read by every task without a lock afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/task/config_data.h"
#include "framework/task/cstring.h"
#include "framework/task/process_logger.h"

class cTaskInfo;

class cConfigIntern : public cLogConfig {
 public:
  // Takes ownership of the data and makes the configuration folder
  // (g_szConfigDir) from the configuration file's path.
  cConfigIntern(const char* configName, cConfigDataIntern* data);
  ~cConfigIntern() override;
  cConfigIntern(const cConfigIntern&) = delete;
  cConfigIntern& operator=(const cConfigIntern&) = delete;

  // Reads and checks the configuration: 0, or -1.
  virtual int16_t Init(cTaskInfo* task) = 0;
  int16_t GetDebug() override;
  int32_t GetVerbose() override;

  const char* GetConfigName() const { return m_strConfigName.GetStr(); }

 protected:
  cString m_strConfigName;
  std::unique_ptr<cConfigDataIntern> m_pData;

 private:
  std::string m_configDir;  // the text that g_szConfigDir points to
};

class cConfig : public cConfigIntern {
 public:
  cConfig(const char* configName, cConfigData* data);

  // Texts are null when empty; flags are 0 for ON and -1 for OFF; entity ids
  // are 0 when the entity file does not list the name.
  virtual const char* GetOsLevel();
  virtual const char* GetVersion();
  virtual const char* GetBureauName();
  virtual const char* GetNodeName();
  virtual const char* GetPeerName();
  virtual int16_t GetCommRecord();
  virtual int16_t GetDCommSupport();
  virtual int16_t GetRemoteLog();
  virtual const char* GetLogPath();
  virtual const char* GetCommFile();
  virtual int32_t GetCommBufSize();
  virtual const char* GetMsgSvcName();
  virtual int32_t GetCommLength();
  virtual int32_t GetCommSvrEntity();
  virtual int32_t GetTransferEntity();
  virtual int32_t GetAlarmEntity();
  virtual const char* GetEntityName();
  virtual int32_t GetLocalEntity();
  virtual int32_t GetCollectCount();
  virtual int32_t GetCollectMsgIdCount();
  virtual int32_t GetEntityCount();
  virtual int32_t GetCheckTaskItvl();
  virtual const char* GetMMProcUdpList();
  virtual const char* GetEntityFile();

  // MsgSvcName, followed by the process index as "%02d" when the index is
  // 1 or more ("svc07"); computed at the first call and kept. Null while
  // MsgSvcName is empty.
  const char* GetProcessName();
  // The port of the maintenance agent for this process: the first token of
  // the first [UDP_PORT] entry of the maintenance list file whose key is the
  // own entity id. 0 when MMProcUdpList is "OFF", the file or section is
  // missing, or no entry gives a port.
  int32_t GetUdpPort();
  // A number of the file as the file writes it ("2*512"), for the lines
  // that name it; the number itself when the file does not hold the key.
  std::string GetValueAsWritten(const char* section, const char* key, int64_t value) const;

 protected:
  cConfigData* m_pConfigData;  // the same object as m_pData

 private:
  cString m_strProcessName;
};

// The process's configuration, published by the main task after Init.
extern std::atomic<cConfig*> g_pConfig;
