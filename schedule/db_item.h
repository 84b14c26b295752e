// The database item table: the rules by which edits wait for the schedule
// database.
//
// Every train or block edit applied in memory is queued as one item, keyed
// by the train or block index. While an item waits, a newer edit of the
// same train part or block replaces it, so that the database receives the
// latest state rather than every step; a delete cancels a pending insert.
// cTgDBItem, the train-graph table, knows the item types: it makes the
// items of the edits and turns a taken item back into a train or block.
//
// An item's payload is the window of the edited definition, window_min and
// window_max as little-endian int32, then the edit message with its head.
// A payload longer than DBLangLength, or than the 16-bit length of an item
// can carry, is refused whole.
#pragma once

#include <cstdint>

#include "framework/task/item.h"
#include "schedule/block_def.h"
#include "schedule/schedule_def.h"
#include "schedule/train_def.h"

class BaseMsg;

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

// What the item of an edit is: the label its log lines name it by, its
// data type and its operation.
struct DBEditKind {
  const char* label;
  uint8_t data_type;
  uint8_t oper_type;
};

inline constexpr DBEditKind kDBInsertTrain{"insert train", DB_DATA_TRAIN, DB_OPER_INSERT};
inline constexpr DBEditKind kDBDeleteTrain{"delete train", DB_DATA_TRAIN, DB_OPER_DELETE};
inline constexpr DBEditKind kDBUpdateTrain{"update train", DB_DATA_TRAIN, DB_OPER_UPDATE};
inline constexpr DBEditKind kDBUpdateTrainInfo{"update traininfo", DB_DATA_TRAIN_INFO, DB_OPER_UPDATE};
inline constexpr DBEditKind kDBUpdateEngineInfo{"update engineinfo", DB_DATA_ENGINE_INFO, DB_OPER_UPDATE};
inline constexpr DBEditKind kDBInsertBlock{"insert", DB_DATA_BLOCK, DB_OPER_INSERT};
inline constexpr DBEditKind kDBDeleteBlock{"delete", DB_DATA_BLOCK, DB_OPER_DELETE};

// A station-record update: whole (not 0) or partial.
DBEditKind DBUpdateTrainRecord(int16_t whole);
// A block update: an update when the change flags are not 0, else a
// partial update.
DBEditKind DBUpdateBlock(int32_t changeFlags);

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

class cTgDBItem : public cDBItem {
 public:
  using cDBItem::cDBItem;

  // 0 for a block item whatever its operation; a train item is an insert
  // or delete of a whole train, an update of 11 to 14, or a partial update
  // of station records (14); anything else -1.
  int16_t CheckType(const cItemData& item) override;

  // The edits as items: the task logs, key is the train or block index, the
  // definition gives the payload's window. 0 when queued (merged with, or
  // cancelling, a pending entry counts as queued), else -1.
  int16_t AddInsertTrain(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train);
  int16_t AddDeleteTrain(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train);
  int16_t AddUpdateTrain(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train);
  int16_t AddUpdateTrainInfo(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train);
  int16_t AddUpdateEngineInfo(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train);
  // An update when whole is not 0, else a partial update.
  int16_t AddUpdateTrainRecord(cTaskInfo* task, int32_t key, BaseMsg& msg, int16_t whole, const cTrainDef& train);
  int16_t AddInsertBlock(cTaskInfo* task, int32_t key, BaseMsg& msg, const cBlockDef& block);
  int16_t AddDeleteBlock(cTaskInfo* task, int32_t key, BaseMsg& msg, const cBlockDef& block);
  // An update when the change flags are not 0, else a partial update.
  int16_t AddUpdateBlock(cTaskInfo* task, int32_t key, BaseMsg& msg, int32_t changeFlags, const cBlockDef& block);

  // The two steps of every add, for a caller that must know that an edit
  // can be queued before it applies it. MakeMsgItem fills item (key_count
  // 1, the key, the types and the payload): -1, with "fatal err convert %s
  // into dblang max len %d need %d t%d", for a payload that is too long.
  // QueueMsgItem adds it to the table: -1, with "add %s into db item err
  // t%d", when the table is full or its lock was not had. label names the
  // edit in both lines.
  int16_t MakeMsgItem(cTaskInfo* task, const char* label, uint8_t dataType, uint8_t operType, int32_t key,
                      const cPrivateScheduleDef& window, BaseMsg& msg, cItemData& item);
  int16_t QueueMsgItem(cTaskInfo* task, const cItemData& item, const char* label, int32_t key);
  // The same by the edit's kind.
  int16_t MakeMsgItem(cTaskInfo* task, const DBEditKind& kind, int32_t key, const cPrivateScheduleDef& window,
                      BaseMsg& msg, cItemData& item) {
    return MakeMsgItem(task, kind.label, kind.data_type, kind.oper_type, key, window, msg, item);
  }
  int16_t QueueMsgItem(cTaskInfo* task, const cItemData& item, const DBEditKind& kind, int32_t key) {
    return QueueMsgItem(task, item, kind.label, key);
  }
  // Both steps.
  int16_t AddMsgItem(cTaskInfo* task, const DBEditKind& kind, int32_t key, const cPrivateScheduleDef& window,
                     BaseMsg& msg) {
    return AddMsgItem(task, kind.label, kind.data_type, kind.oper_type, key, window, msg);
  }
  int16_t AddMsgItem(cTaskInfo* task, const char* label, uint8_t dataType, uint8_t operType, int32_t key,
                     const cPrivateScheduleDef& window, BaseMsg& msg);

  // 0 for a train item (data types 11 to 15), else -1.
  static int16_t IsTrainItem(const cItemData& item);
  // 0 for a block item, else -1.
  static int16_t IsBlockItem(const cItemData& item);
  // The item's key, or 0 with its line when the item fails CheckOper or
  // CheckType or has other than one key.
  int32_t CheckItem(cTaskInfo* task, const cItemData& item);
  // Rebuilds what a train item carries into train (which the caller has
  // re-initialised) with the payload's window and the key as its train
  // index, and conid from the message's stamp: 0, or -1 with its line (none
  // for a train index of 0).
  int16_t ItemToTrain(cTaskInfo* task, uint8_t& conid, cTrainTextDef& train, const cItemData& item);
  // The same for a block item.
  int16_t ItemToBlock(cTaskInfo* task, uint8_t& conid, cBlockDef& block, const cItemData& item);

  // The largest payload an item takes: DBLangLength, bounded by what the
  // 16-bit data length can carry.
  int32_t GetMaxPayload() const;

  // The payload of the item of a whole-train update (MsgTrainUpdate) of a
  // train of that many station records as the schedule files give the
  // largest: four train numbers of nine characters on every record and in
  // the header, no texts or engines, an empty comment. -1 when no such
  // message can be made.
  static int64_t TrainUpdatePayload(int32_t records);
  // The most station records such a train may have for the item of its
  // update to fit GetMaxPayload: 0 when not one record fits.
  int32_t GetLargestTrainUpdate() const;
};
