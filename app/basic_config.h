// The configuration of the pontar process: [BASE_INFO], [DATABASE], and the
// application's own sections [SCHD_GROUP] (the sizes of the shared schedule
// group, its pools and the database item table) and [BASIC_SCHD] (the
// initial load and the reloading of schedules).
//
// cBasicConfigData reads the file; cBasicConfig is the process's
// configuration object, with one getter per key, and owns the list of the
// train-graph servers (the entity group EQUIP_TG). The main task builds and
// initialises it once before any other task exists and publishes it as
// g_pConfig, g_pDBConfig and g_pBasicConfig; it is read-only afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/collection/entity_group_list.h"
#include "schedule/db_config.h"

class cBasicConfigData : public cDBConfigData {
 public:
  static constexpr const char* kName = "basic_config";
  static constexpr const char* kGroupSection = "SCHD_GROUP";
  static constexpr const char* kScheduleSection = "BASIC_SCHD";
  static constexpr int32_t kDefaultConsoleCount = 8;

  // Every value at its default; the process index is -1 (that of the own
  // entity's line).
  explicit cBasicConfigData(const char* name = kName);

  // The most a count may be whose double the shared group takes
  // (ConsoleCount, WholeTextCount, WholeRecCount): the double is a 32-bit
  // size.
  static constexpr int32_t kMaxDoubledCount = INT32_MAX / 2;

  // [BASE_INFO] and [DATABASE], then [SCHD_GROUP] and [BASIC_SCHD]: 0, or -1
  // with "cannot init config DATABASE" or "open file %s fatal err %s".
  int16_t Read(cTaskInfo* task, const char* fileName) override;
  // The framework's check, then the sizes of [SCHD_GROUP]: every count at
  // least 1 ("config SCHD_GROUP-<key>: <value> is below 1"), and those the
  // shared group doubles at most kMaxDoubledCount ("config
  // SCHD_GROUP-<key>: <value> is above <limit>"). 0, or -1 after a line for
  // each key refused.
  int16_t Check(cTaskInfo* task) override;

  // The registry entries that the requesters of `consoles` consoles take
  // on BASIC_SCHD's collection registry: per console, and once more for
  // console 255 (every console), the nine edit ids for each of the two
  // schedule types and the schedule setting; and the six ids that a server
  // subscribes with the all key (the loads, the conversions, the setting).
  static int64_t CollectIdsNeeded(int64_t consoles);

  int32_t GetConsoleCount() const { return m_nConsoleCount; }
  int32_t GetRecordCount() const { return m_nRecordCount; }
  int32_t GetEngineCount() const { return m_nEngineCount; }
  int32_t GetTrainCount() const { return m_nTrainCount; }
  int32_t GetWholeTextCount() const { return m_nWholeTextCount; }
  int32_t GetWholeRecordCount() const { return m_nWholeRecCount; }
  int32_t GetWholeCommentCount() const { return m_nWholeCommentCount; }
  int32_t GetBlockCount() const { return m_nBlockCount; }
  int32_t GetDBItemCount() const { return m_nDBItemCount; }
  // 0 ON, -1 OFF.
  int16_t GetInitLoad() const { return m_nInitLoad; }
  int32_t GetForceReadDBCount() const { return m_nForceReadDBCount; }
  // Null when empty.
  const char* GetReloadCtrlName() const { return Text(m_strReloadCtrlName); }

 private:
  static const cConfigTableKey<cBasicConfigData> kApplicationKeys[];
  // When the file does not set CollectMsgIdCount: the framework's 64, or
  // what the file's ConsoleCount needs when that is more.
  int32_t DefaultCollectMsgIdCount(cMyIniFile& reader) const override;

  int32_t m_nConsoleCount = 0;
  int32_t m_nRecordCount = 0;
  int32_t m_nEngineCount = 0;
  int32_t m_nTrainCount = 0;
  int32_t m_nWholeTextCount = 0;
  int32_t m_nWholeRecCount = 0;
  int32_t m_nWholeCommentCount = 0;
  int32_t m_nBlockCount = 0;
  int32_t m_nDBItemCount = 0;
  int16_t m_nInitLoad = 0;
  int32_t m_nForceReadDBCount = 0;
  cString m_strReloadCtrlName;
};

class cBasicConfig : public cDBConfig {
 public:
  static constexpr const char* kEquipTgGroup = "EQUIP_TG";

  // Takes ownership of the data.
  cBasicConfig(const char* configName, cBasicConfigData* data);

  // The data's Read and Check, then the EQUIP_TG list: 0, or -1 when
  // either fails or the list cannot be read.
  int16_t Init(cTaskInfo* task) override;

  virtual int32_t GetRecordCount();
  virtual int32_t GetEngineCount();
  virtual int32_t GetConsoleCount();
  virtual int32_t GetTrainCount();
  virtual int32_t GetWholeTextCount();
  virtual int32_t GetWholeCommentCount();
  virtual int32_t GetWholeRecordCount();
  virtual int32_t GetBlockCount();
  virtual int32_t GetDBItemCount();
  virtual int16_t GetInitLoad();
  virtual int32_t GetForceReadDBCount();
  virtual const char* GetReloadCtrlName();

  // Null until Init has built it.
  cEntityGroupList* GetEquipTgList() const { return m_pEquipTgList.get(); }

  // When CollectMsgIdCount is below what ConsoleCount needs, logs "config
  // BASE_INFO-CollectMsgIdCount: %d is below %d, the registrations that
  // ConsoleCount %d needs" and returns -1: the last registrations will be
  // refused. 0 when it is enough.
  int16_t WarnCollectMsgIdCount(cTaskInfo* task);

 private:
  cBasicConfigData* m_pBasicConfigData;  // the same object as m_pData
  std::unique_ptr<cEntityGroupList> m_pEquipTgList;
};

// The process's configuration and its EQUIP_TG list, published by the main
// task after Init.
extern std::atomic<cBasicConfig*> g_pBasicConfig;
extern std::atomic<cEntityGroupList*> g_pEquipTgList;
