// The database item table: the rules by which edits wait for the schedule
// database.
//
// Every train or block edit applied in memory is queued as one item, keyed
// by the train or block index. While an item waits, a newer edit of the
// same train part or block replaces it, so that the database receives the
// latest state rather than every step; a delete cancels a pending insert.
// The train-graph table that knows the item types derives from this one.
#pragma once

#include <cstdint>

#include "framework/item.h"

// What an item carries.
enum DBDataType : uint8_t {
  DB_DATA_BLOCK = 0,
  DB_DATA_TRAIN = 11,
  DB_DATA_TRAIN_INFO = 12,
  DB_DATA_ENGINE_INFO = 13,
  DB_DATA_TRAIN_RECORD = 14,
};

// The database operation of an item.
enum DBOperType : uint8_t {
  DB_OPER_INSERT = 0,
  DB_OPER_DELETE = 1,
  DB_OPER_UPDATE = 2,
  DB_OPER_PARTIAL = 3,  // only part of the data changed
};

class cDBItem : public cItem {
 public:
  static constexpr int32_t kDefaultLangLength = 1024;  // DBLangLength
  static constexpr int32_t kDefaultTryCount = 3;       // DBTryCount
  // The table fixes the process-wide item size, and the watcher's table of
  // maintenance queries, created after it, needs 512 bytes.
  static constexpr int32_t kMinItemSize = 512;

  // Entries of langLength data bytes (never fewer than kMinItemSize); an
  // item that keeps failing is given up after tryCount executions.
  cDBItem(cTaskInfo* owner, const char* name, int32_t capacity, int32_t langLength = kDefaultLangLength,
          int32_t tryCount = kDefaultTryCount);

  // 0 for insert, delete, update, partial update and 5, else -1.
  int16_t CheckOper(const cItemData& item) override;
  // A fresh entry takes the item; a delete cancels a pending insert; a
  // partial update of a pending update stays a full update; anything else
  // replaces the pending content.
  int16_t MergeItem(cItemEntry& entry, cItemData& item) override;
  // An entry merged since the worker took it stays; otherwise success
  // removes it, and failures (-1 counts one) remove it once tryCount is
  // reached.
  int16_t CheckExecStatus(cItemEntry& entry, const cItemData& item, int16_t status) override;

  int32_t GetLangLength() const { return m_nLangLength; }
  int32_t GetTryCount() const { return m_nTryCount; }

 private:
  int32_t m_nLangLength;
  int32_t m_nTryCount;
};
