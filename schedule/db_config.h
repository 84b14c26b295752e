// The database settings: the section [DATABASE] of the process
// configuration file, read after [BASE_INFO].
//
// cDBConfigData holds the eleven values with their defaults and reads the
// section; cDBConfig is the configuration object level that offers one
// getter per key. The application's configuration derives from both and
// adds its own sections.
//
// No value gets a range test here; its users bound what they need (the
// database agent raises DBCheckItvl to at least 60). The password is never
// logged, and its default, the empty text, is all that ever reaches the
// defaults file.
//
// Written only by the main task during its init, read by every task without
// a lock afterwards.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/task/config.h"
#include "framework/task/config_data.h"

class cDBConfigData : public cConfigData {
 public:
  static constexpr const char* kSection = "DATABASE";
  static constexpr const char* kDefaultHost = "127.0.0.1";
  static constexpr int32_t kDefaultCheckItvl = 300;
  static constexpr int32_t kDefaultMaxTryTimes = 10;
  static constexpr int32_t kDefaultMinTryTimes = 3;
  static constexpr int32_t kDefaultLangLength = 1024;
  static constexpr int32_t kDefaultTryCount = 3;
  static constexpr int32_t kDefaultCheckTaskItvl = 600;

  // Every value at its default.
  cDBConfigData(const char* name, int32_t processIndex);

  // [BASE_INFO], then [DATABASE]: 0, or -1 with "cannot init config
  // BASE_INFO" or "open file %s fatal err %s".
  int16_t Read(cTaskInfo* task, const char* fileName) override;

  // Texts are null when empty.
  const char* GetDBUserName() const { return Text(m_strUserName); }
  const char* GetDBPwd() const { return Text(m_strPwd); }
  const char* GetDBName() const { return Text(m_strDBName); }
  int32_t GetDBCheckItvl() const { return m_nCheckItvl; }
  int32_t GetDBMaxTryTimes() const { return m_nMaxTryTimes; }
  int32_t GetDBMinTryTimes() const { return m_nMinTryTimes; }
  int32_t GetDBLangLength() const { return m_nLangLength; }
  int32_t GetDBTryCount() const { return m_nTryCount; }
  int32_t GetDBCheckTaskItvl() const { return m_nCheckTaskItvl; }
  const char* GetDBHost() const { return Text(m_strHost); }
  int32_t GetDBPort() const { return m_nPort; }

 private:
  static const cConfigTableKey<cDBConfigData> kDatabaseKeys[];

  cString m_strUserName;
  cString m_strPwd;
  cString m_strDBName;
  int32_t m_nCheckItvl = 0;
  int32_t m_nMaxTryTimes = 0;
  int32_t m_nMinTryTimes = 0;
  int32_t m_nLangLength = 0;
  int32_t m_nTryCount = 0;
  int32_t m_nCheckTaskItvl = 0;
  cString m_strHost;
  int32_t m_nPort = 0;
};

class cDBConfig : public cConfig {
 public:
  // Takes ownership of the data.
  cDBConfig(const char* configName, cDBConfigData* data);

  // The data's Read of the configuration file, then its Check: 0, or -1.
  int16_t Init(cTaskInfo* task) override;

  virtual const char* GetDBUserName();
  virtual const char* GetDBPwd();
  virtual const char* GetDBName();
  virtual int32_t GetDBCheckItvl();
  virtual int32_t GetDBMaxTryTimes();
  virtual int32_t GetDBMinTryTimes();
  virtual int32_t GetDBLangLength();
  virtual int32_t GetDBTryCount();
  virtual int32_t GetDBCheckTaskItvl();
  virtual const char* GetDBHost();
  virtual int32_t GetDBPort();

 protected:
  cDBConfigData* m_pDBConfigData;  // the same object as m_pData
};

// The process's configuration seen as cDBConfig, published by the main task
// after Init.
extern std::atomic<cDBConfig*> g_pDBConfig;
