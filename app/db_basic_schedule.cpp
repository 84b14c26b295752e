/*
 * Puts the database access interface over a folder of text schedules. Only the train loaders reach
 * data, handing the selected console to the object's own cache; queries report zero rows, and
 * statements, conversions and settings return success without doing anything. The table-name
 * getters share one helper that looks at the selected schedule type on each call, so their answers
 * change with the selection.
 */
#include "app/db_basic_schedule.h"

#include "framework/os/os_layer.h"

std::string AbsoluteScheduleFolder(const char* folder) { return OsAbsolutePath(folder) + "/"; }

// The absolute path is a temporary that lives only until the cache's constructor returns, so the
// pointer passed is not valid after that.
cDBBasicSchedule::cDBBasicSchedule(cTaskInfo* owner, uint8_t conid, const char* folder)
    : cDBTg(owner, conid), m_cache(AbsoluteScheduleFolder(folder).c_str()) {}

// The schedule type is not handed on, so types 1 and 2 of a console give the same trains. The
// position in the sequence is kept by the cache between calls.
int16_t cDBBasicSchedule::DBLoadTrain(int32_t begin, int32_t end, cTrainTextDef& train, int16_t closeFlag) {
  return m_cache.LoadNext(m_pOwner, GetConId(), train, closeFlag);
}

// A zero count with result 0 tells the caller that the table is empty, not that the query failed.
int16_t cDBBasicSchedule::QueryCount(const char* table, int16_t& count, const char* condition) {
  count = 0;
  return 0;
}

int16_t cDBBasicSchedule::QueryList(const char* table, const char* condition, int32_t capacity, int16_t& count,
                                    void* rows) {
  count = 0;
  return 0;
}

int16_t cDBBasicSchedule::Execute(const char* statement, int32_t length, int32_t flags) { return 0; }

// A null archive name is passed through as the result: for type 2 GetBlockTableName gives
// PREV_BLOCK, for type 3 null, which callers must test for.
const char* cDBBasicSchedule::TableName(const char* basic, const char* prev, const char* archive) const {
  switch (GetSchdType()) {
    case 1:
      return basic;
    case 2:
      return prev;
    default:
      return archive;
  }
}

const char* cDBBasicSchedule::GetTrainInfoTableName() {
  return TableName("BASIC_TRAIN_INFO", "PREV_TRAIN_INFO", "ARCHIVE_TRAIN_INFO");
}

const char* cDBBasicSchedule::GetEngineInfoTableName() {
  return TableName("BASIC_ENGINE_INFO", "PREV_ENGINE_INFO", "ARCHIVE_ENGINE_INFO");
}

const char* cDBBasicSchedule::GetAbsStopTableName() {
  return TableName("BASIC_ABS_STOP", "PREV_ABS_STOP", "ARCHIVE_ABS_STOP");
}

const char* cDBBasicSchedule::GetTrainTextTableName() {
  return TableName("BASIC_TRAIN_TEXT", "PREV_TRAIN_TEXT", "ARCHIVE_TRAIN_TEXT");
}

const char* cDBBasicSchedule::GetScheduleTableName() {
  return TableName("BASIC_SCHEDULE", "PREV_SCHEDULE", "ARCHIVE_SCHEDULE");
}

const char* cDBBasicSchedule::GetBlockTableName() { return TableName("BASIC_BLOCK", "PREV_BLOCK", nullptr); }

const char* cDBBasicSchedule::GetBlockEleTableName() {
  return TableName("BASIC_BLOCK_ELE", "PREV_BLOCK_ELE", nullptr);
}

int16_t cDBBasicSchedule::ConvertBasicSchd(uint8_t conid, int32_t kind) { return 0; }

int16_t cDBBasicSchedule::ConvertBasicSchdNew(uint8_t conid, uint8_t fromSchdType, uint8_t toSchdType) { return 0; }

int16_t cDBBasicSchedule::SetBasicSchedule(uint8_t conid, uint8_t schdType, const char* name, int32_t int1,
                                           int32_t int2, int32_t int3, int32_t int4, int32_t result) {
  return 0;
}

// The end is reported on the first call and the output parameters are left untouched, so a caller
// must not read them.
int16_t cDBBasicSchedule::GetScheduleName(uint8_t conid, uint8_t& schdType, char* name, int32_t& int1,
                                          int32_t& int2, int32_t& int3, int32_t& int4, int32_t& result) {
  return 1;
}
