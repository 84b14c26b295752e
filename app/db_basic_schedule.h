// The application's database table object: the access layer over the text
// schedule source.
//
// Its trains come from the text files of the console selected with
// SetConId (text_source/text_source.h), whatever window and schedule type
// are asked for; it has no blocks. Each object reads through a cache of its
// own, so the two tasks that load schedules never share a cursor or an
// array.
//
// Its table names follow the selected schedule type: BASIC_... for 1,
// PREV_... for 2, ARCHIVE_... for any other (no block tables there). The
// queries find nothing and the schedule names are none: there is no
// database behind this object.
#pragma once

#include <cstdint>
#include <string>

#include "app/text_source/text_source.h"
#include "schedule/db_access.h"

// The folder of the schedule files from the root, ending in '/': a
// relative one is taken from the process's current folder, not from the
// configuration file's.
std::string AbsoluteScheduleFolder(const char* folder = cBasicScheduleCache::kDefaultFolder);

class cDBBasicSchedule : public cDBTg {
 public:
  // The files are looked for in folder (ending in '/'), made absolute by
  // AbsoluteScheduleFolder, so that a failed open names the file by its
  // whole path.
  explicit cDBBasicSchedule(cTaskInfo* owner, uint8_t conid = kNoConsole,
                            const char* folder = cBasicScheduleCache::kDefaultFolder);

  // The names are fixed: nothing to set.
  void SetTableName() override {}

  // Count 0, result 0.
  int16_t QueryCount(const char* table, int16_t& count, const char* condition) override;
  int16_t QueryList(const char* table, const char* condition, int32_t capacity, int16_t& count,
                    void* rows) override;
  int16_t Execute(const char* statement, int32_t length, int32_t flags) override;

  const char* GetTrainInfoTableName() override;
  const char* GetEngineInfoTableName() override;
  const char* GetAbsStopTableName() override;
  const char* GetTrainTextTableName() override;
  const char* GetScheduleTableName() override;
  // Null for a type other than 1 and 2.
  const char* GetBlockTableName() override;
  const char* GetBlockEleTableName() override;

  // The schedule names of a console, one per call (0 one filled, 1 the end,
  // -1 an error; name is null on a closing call): there are none, 1.
  int16_t GetScheduleName(uint8_t conid, uint8_t& schdType, char* name, int32_t& int1, int32_t& int2,
                          int32_t& int3, int32_t& int4, int32_t& result);
  // A console's schedule converted (kind 1 or 2), one schedule type copied
  // into another, a schedule setting stored: in this form both schedule
  // types come from the same files and nothing is stored, so each answers
  // 0 (done) at once; the callers read -1 as not done.
  int16_t ConvertBasicSchd(uint8_t conid, int32_t kind);
  int16_t ConvertBasicSchdNew(uint8_t conid, uint8_t fromSchdType, uint8_t toSchdType);
  int16_t SetBasicSchedule(uint8_t conid, uint8_t schdType, const char* name, int32_t int1, int32_t int2, int32_t int3,
                           int32_t int4, int32_t result);
  // The loader of the selected console's trains, by the contract of the
  // access layer: 0 one train, 1 no more (and a closing call), -1 when the
  // files cannot be read. Begin and end are not looked at.
  int16_t DBLoadTrain(int32_t begin, int32_t end, cTrainTextDef& train, int16_t closeFlag) override;
  // DBLoadTrain and the insert of the train into store in one step, with
  // no working copy between: 0 inserted, 1 no more, -1 when the files
  // cannot be read, -2 when the store refuses the train (trainIndex names
  // it; a closing DBLoadTrain ends the sequence).
  int16_t DBLoadTrainInto(cTrainInfo& store, int32_t& trainIndex) {
    return m_cache.LoadNextInto(m_pOwner, GetConId(), store, trainIndex);
  }
  // The most trains a console's files may give: what a schedule of the
  // group they are read for holds. A console of more fails its read.
  void SetTrainLimit(int32_t trains) { m_cache.SetTrainLimit(trains); }
  int32_t GetTrainLimit() const { return m_cache.GetTrainLimit(); }

 private:
  // The table's name for the selected schedule type; a null archive name
  // means no such table.
  const char* TableName(const char* basic, const char* prev, const char* archive) const;

  cBasicScheduleCache m_cache;
};
