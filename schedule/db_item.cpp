/*
 * Turns train and block edits into items of the database table and back, and holds the rules by
 * which the table merges, keeps and drops them. On the way in, an Add method passes its message to
 * MakeMsgItem, which encodes and measures the payload, and QueueMsgItem hands the finished item to
 * the table. On the way out, ItemToTrain and ItemToBlock check the item, read the window, take the
 * message id from the head and let ConvertEdit choose the class that decodes the rest. Both
 * directions must agree on the payload layout, and a refused item or message ends in -1.
 */
#include "schedule/db_item.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/task/task.h"
#include "message/basemsg.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"
#include "message/schedule/schedule_msg_ids.h"
#include "schedule/schedule_convert.h"

namespace {

// Passed by CheckOper although no operation produces it.
constexpr uint8_t kOperReserved = 5;

}  // namespace

// The slots are widened to kMinItemSize, but m_nLangLength keeps the configured value. With a
// DBLangLength of 200 a slot has 512 data bytes, while GetMaxPayload still refuses a payload of
// 201.
cDBItem::cDBItem(cTaskInfo* owner, const char* name, int32_t capacity, int32_t langLength, int32_t tryCount)
    : cItem(owner, name, capacity, std::max(langLength, kMinItemSize)),
      m_nLangLength(langLength),
      m_nTryCount(tryCount) {}

int16_t cDBItem::CheckOper(const cItemData& item) {
  switch (item.oper_type) {
    case DB_OPER_INSERT:
    case DB_OPER_DELETE:
    case DB_OPER_UPDATE:
    case DB_OPER_PARTIAL:
    // CheckType refuses this value for a train item afterwards; a block item passes both tests
    // with it.
    case kOperReserved:
      return 0;
    default:
      return -1;
  }
}

int16_t cDBItem::MergeItem(cItemEntry& entry, cItemData& item) {
  // An add_count of 0 marks an entry with nothing pending, so its oper_type must not be compared
  // with the new item's.
  if (entry.add_count == 0) return 0;
  if (item.oper_type == DB_OPER_DELETE && entry.oper_type == DB_OPER_INSERT) return -1;
  // The partial item is about to replace a full update that is still pending, so it has to take
  // over the wider operation: a pending 2 followed by an incoming 3 is stored as 2. Otherwise the
  // database would be told that only part of the data had changed.
  if (item.oper_type == DB_OPER_PARTIAL && entry.oper_type == DB_OPER_UPDATE) item.oper_type = DB_OPER_UPDATE;
  return 0;
}

int16_t cDBItem::CheckExecStatus(cItemEntry& entry, const cItemData& item, int16_t status) {
  // Merged while the worker executed its older copy: the newer content is
  // still to be executed.
  if (entry.add_count != item.add_count || entry.add_time != item.add_time) return 0;
  // The counter stops at 255, because wrapping to 0 would give a failing item a fresh set of
  // tries.
  if (status == -1 && entry.fail_count < UINT8_MAX) ++entry.fail_count;
  if (status == 0) return -1;
  // Here 0 keeps the entry and -1 removes it. With a try count of 3, the first and second failures
  // leave fail_count at 1 and 2 and the item stays; the third makes it 3 and the item goes. A
  // status other than 0 and -1 is not counted.
  return entry.fail_count < m_nTryCount ? 0 : -1;
}

// ---------------------------------------------------------------- cTgDBItem

namespace {

constexpr uint8_t kLastTrainType = 15;  // 15 counts as a train item; nothing makes one

bool IsTrainType(uint8_t type) { return type >= DB_DATA_TRAIN && type <= kLastTrainType; }

// Decodes the message at the cursor into msg: false when it fails or is
// not all the payload holds.
bool Decode(Archive& ar, BaseMsg& msg) {
  const MsgResult rs = ar >> msg;
  return !rs.isFailed() && ar.getSurplusCount() == 0;
}

}  // namespace

DBEditKind DBUpdateTrainRecord(int16_t whole) {
  return {"update train record", DB_DATA_TRAIN_RECORD, whole != 0 ? DB_OPER_UPDATE : DB_OPER_PARTIAL};
}

DBEditKind DBUpdateBlock(int32_t changeFlags) {
  return {"update", DB_DATA_BLOCK, changeFlags != 0 ? DB_OPER_UPDATE : DB_OPER_PARTIAL};
}

int16_t cTgDBItem::CheckType(const cItemData& item) {
  if (item.data_type == DB_DATA_BLOCK) return 0;
  if (!IsTrainType(item.data_type)) return -1;
  switch (item.oper_type) {
    case DB_OPER_INSERT:
    case DB_OPER_DELETE:
      return item.data_type == DB_DATA_TRAIN ? 0 : -1;
    case DB_OPER_UPDATE:
      // IsTrainType has already excluded values below 11, so the upper bound alone leaves 11 to
      // 14. Type 15 gets past that first test but fails under every operation of this switch.
      return item.data_type <= DB_DATA_TRAIN_RECORD ? 0 : -1;
    case DB_OPER_PARTIAL:
      return item.data_type == DB_DATA_TRAIN_RECORD ? 0 : -1;
    default:
      return -1;
  }
}

// An item's data_len has 16 bits. A DBLangLength of 100000 therefore gives 65535 here; without the
// bound MakeMsgItem would store a truncated length.
int32_t cTgDBItem::GetMaxPayload() const { return std::min<int32_t>(GetLangLength(), UINT16_MAX); }

namespace {

// An item's payload: the window, then the message with its head.
MsgResult EncodePayload(Archive& ar, const cPrivateScheduleDef& window, BaseMsg& msg) {
  // The readers in ItemToTrain and ItemToBlock take these two values in the same order before they
  // look for the message head, so all three places must change together.
  ar.writeLong(window.window_min).writeLong(window.window_max);
  return ar << msg;
}

constexpr char kFullTrainNumber[] = "T12345678";  // the nine characters a number holds

}  // namespace

// Measures by encoding a real message rather than by adding up field sizes, so the result follows
// changes of the message format and includes the window.
int64_t cTgDBItem::TrainUpdatePayload(int32_t records) {
  auto update = std::make_unique<MsgTrainUpdate>();
  // The upper limit is that of the 16-bit record_count set below.
  if (records < 1 || records > INT16_MAX || !update->records.allocate(records)) return -1;
  update->record_count = int16_t(records);
  std::snprintf(update->info.train_id, sizeof update->info.train_id, "%s", kFullTrainNumber);
  update->info.setNote("");  // an empty comment travels as its NUL
  for (int32_t i = 0; i < records; ++i) {
    MsgTrainRecord& record = update->records[i];
    // Inside the loop id is a plain pointer, so the size of arrive_train_id stands for all four
    // arrays; none of them may be smaller.
    for (char* id : {record.arrive_train_id, record.orig_arrive_train_id, record.depart_train_id,
                     record.orig_depart_train_id})
      std::snprintf(id, sizeof record.arrive_train_id, "%s", kFullTrainNumber);
  }
  Archive ar(Archive::store, 4096, 4096, 10);
  if (EncodePayload(ar, cPrivateScheduleDef{}, *update).isFailed() || !ar.isValid()) return -1;
  return int64_t(ar.getPosition());
}

// Two measurements are enough to separate the fixed part from the cost of one record. If one
// record took 200 bytes and two took 260, a limit of 1024 would give 1 + 824 / 60 = 14 records: 14
// need 980 bytes and 15 would need 1040.
int32_t cTgDBItem::GetLargestTrainUpdate() const {
  // Every record of such a train takes the same bytes.
  const int64_t one = TrainUpdatePayload(1);
  const int64_t two = TrainUpdatePayload(2);
  // The test two < one also catches a failed second measurement, since -1 is below any valid first
  // one.
  if (one < 0 || two < one || one > GetMaxPayload()) return 0;
  const int64_t perRecord = two - one;
  // The lower bound of 1 keeps the division defined if a record adds no bytes, and the cap matches
  // the largest count that TrainUpdatePayload accepts.
  return int32_t(std::min<int64_t>(1 + (GetMaxPayload() - one) / std::max<int64_t>(perRecord, 1), INT16_MAX));
}

int16_t cTgDBItem::MakeMsgItem(cTaskInfo* task, const char* label, uint8_t dataType, uint8_t operType, int32_t key,
                               const cPrivateScheduleDef& window, BaseMsg& msg, cItemData& item) {
  Archive ar(Archive::store, 256, 256, 10);
  const MsgResult rs = EncodePayload(ar, window, msg);
  // Two limits apply: what the table allows for a payload, and what the caller's item can
  // physically hold.
  const int32_t maxLength = std::min(GetMaxPayload(), item.GetDataSize());
  const int64_t length = ar.getPosition();
  // Tested before the length, because the position after a failed encoding says nothing about the
  // size needed; the line then reports a need of -1.
  if (rs.isFailed() || !ar.isValid()) {
    LogThrough(task, LOG_LEVEL_ERROR, "fatal err convert %s into dblang max len %d need %d t%d", label, maxLength,
               -1, key);
    return -1;
  }
  // Compared in 64 bits, before the length is narrowed to 16 bits below. Nothing has been written
  // to item yet, so a refused edit leaves it as it was.
  if (length > maxLength) {
    LogThrough(task, LOG_LEVEL_ERROR, "fatal err convert %s into dblang max len %d need %d t%d", label, maxLength,
               int32_t(length), key);
    return -1;
  }
  item.data_type = dataType;
  item.oper_type = operType;
  item.key_count = 1;
  // The caller may pass an item that has been used before, so old keys are cleared and not just
  // the first one overwritten.
  std::fill(std::begin(item.keys), std::end(item.keys), 0);
  item.keys[0] = key;
  item.data_len = uint16_t(length);
  std::memcpy(item.GetData(), ar.getBuffer(), size_t(length));
  return 0;
}

int16_t cTgDBItem::QueueMsgItem(cTaskInfo* task, const cItemData& item, const char* label, int32_t key) {
  if (AddItem(task, item) == 0) return 0;
  LogThrough(task, LOG_LEVEL_ERROR, "add %s into db item err t%d", label, key);
  return -1;
}

int16_t cTgDBItem::AddMsgItem(cTaskInfo* task, const char* label, uint8_t dataType, uint8_t operType, int32_t key,
                              const cPrivateScheduleDef& window, BaseMsg& msg) {
  cItemData item;
  if (MakeMsgItem(task, label, dataType, operType, key, window, msg, item) != 0) return -1;
  return QueueMsgItem(task, item, label, key);
}

// In this and the following Add methods the definition only supplies the window, of which
// EncodePayload reads window_min and window_max. The data to be stored comes from msg alone, so
// the caller must pass a message that matches the kind of the edit.
int16_t cTgDBItem::AddInsertTrain(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train) {
  return AddMsgItem(task, kDBInsertTrain, key, train, msg);
}

int16_t cTgDBItem::AddDeleteTrain(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train) {
  return AddMsgItem(task, kDBDeleteTrain, key, train, msg);
}

int16_t cTgDBItem::AddUpdateTrain(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train) {
  return AddMsgItem(task, kDBUpdateTrain, key, train, msg);
}

int16_t cTgDBItem::AddUpdateTrainInfo(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train) {
  return AddMsgItem(task, kDBUpdateTrainInfo, key, train, msg);
}

int16_t cTgDBItem::AddUpdateEngineInfo(cTaskInfo* task, int32_t key, BaseMsg& msg, const cTrainDef& train) {
  return AddMsgItem(task, kDBUpdateEngineInfo, key, train, msg);
}

int16_t cTgDBItem::AddUpdateTrainRecord(cTaskInfo* task, int32_t key, BaseMsg& msg, int16_t whole,
                                        const cTrainDef& train) {
  return AddMsgItem(task, DBUpdateTrainRecord(whole), key, train, msg);
}

int16_t cTgDBItem::AddInsertBlock(cTaskInfo* task, int32_t key, BaseMsg& msg, const cBlockDef& block) {
  return AddMsgItem(task, kDBInsertBlock, key, block, msg);
}

int16_t cTgDBItem::AddDeleteBlock(cTaskInfo* task, int32_t key, BaseMsg& msg, const cBlockDef& block) {
  return AddMsgItem(task, kDBDeleteBlock, key, block, msg);
}

int16_t cTgDBItem::AddUpdateBlock(cTaskInfo* task, int32_t key, BaseMsg& msg, int32_t changeFlags,
                                  const cBlockDef& block) {
  return AddMsgItem(task, DBUpdateBlock(changeFlags), key, block, msg);
}

namespace {

// Runs convert on a message of the class in List whose type id is id, made
// on the stack: its result, or -1 with unknown set when no class has it.
template <class List, class Convert>
int16_t ConvertEdit(uint16_t id, Convert& convert, bool& unknown) {
  int16_t result = -1;
  // The tag argument carries only the type, and the message itself is made inside the lambda. A
  // failed conversion and an id without a class both give -1; unknown tells them apart, because
  // the converters log their own failures and only the unknown id still needs a line from the
  // caller.
  unknown = !List::ForId(id, [&]<class Msg>(std::type_identity<Msg>) {
    Msg msg;
    result = convert(msg);
  });
  return result;
}

// The edit of a train item back into its train: a call for each class of
// the train edits decodes it from the payload and converts it, giving 0,
// or -1 with its line.
class cItemTrain {
 public:
  cItemTrain(cTaskInfo* task, Archive& ar, uint16_t id, int32_t key, cTrainTextDef& train, uint8_t& conid)
      : m_pTask(task), m_ar(ar), m_nId(id), m_nKey(key), m_train(train), m_conid(conid) {}

  // The static class of the message made in ConvertEdit selects among these overloads, so a class
  // added to TrainEdits needs one that it can bind to.
  int16_t operator()(MsgStampedTrain& msg) {
    return Decoded(msg) ? Done(train_def_from_msg(m_train, msg), msg.stamp) : -1;
  }
  int16_t operator()(MsgTrainUpdateInfo& msg) {
    if (!Decoded(msg)) return -1;
    train_info_from_msg(m_train.info, msg);
    // Setting the comment is the only step here whose result is tested.
    return Done(m_train.SetComment(msg.note.text()), msg.stamp);
  }
  int16_t operator()(MsgTrainUpdateEngine& msg) {
    // CopyEngines logs its own failure, so that case returns directly instead of passing through
    // Done, which would add a second line.
    if (!Decoded(msg) || CopyEngines(msg) != 0) return -1;
    return Done(0, msg.stamp);
  }
  int16_t operator()(MsgTrainUpdateRecord& msg) {
    return Decoded(msg) ? Done(train_records_from_update_msg(m_train, msg), msg.stamp) : -1;
  }

 private:
  bool Decoded(BaseMsg& msg) {
    // The window and the head were read without a test, so a payload too short for them is noticed
    // here, before the message is decoded.
    if (m_ar.isValid() && Decode(m_ar, msg)) return true;
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "convert lang into train msg serialize fatal err msgid %d t%d",
               m_nId, m_nKey);
    return false;
  }
  int16_t Done(int32_t converted, const MsgSchdStamp& stamp) {
    if (converted != 0) {
      LogThrough(m_pTask, LOG_LEVEL_ERROR, "convert lang into train copy fatal err t%d", m_nKey);
      return -1;
    }
    // Index and console are set only after a successful conversion. On failure conid keeps its old
    // value, but train may already hold the new window and part of the data, so the caller must
    // not use it.
    m_train.train_index = m_nKey;
    m_conid = stamp.conid;
    return 0;
  }
  // 0, or -1 with its line.
  int16_t CopyEngines(const MsgTrainUpdateEngine& msg);

  cTaskInfo* m_pTask;
  Archive& m_ar;
  uint16_t m_nId;
  int32_t m_nKey;
  cTrainTextDef& m_train;
  uint8_t& m_conid;
};

int16_t cItemTrain::CopyEngines(const MsgTrainUpdateEngine& msg) {
  // This test covers the train's own limit and logs both numbers. A negative count passes it and
  // is caught by the next one.
  if (msg.engine_count > m_train.max_engines) {
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "convert lang into engineinfo msg t%d err count %d overflow %d",
               m_nKey, msg.engine_count, m_train.max_engines);
    return -1;
  }
  // A negative count, or more engines than the arrays hold, cannot be
  // copied.
  if (msg.engine_count < 0 || msg.engine_count > msg.engines.size() ||
      size_t(msg.engine_count) > m_train.engines.size()) {
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "convert lang into engineinfo copy fatal err t%d", m_nKey);
    return -1;
  }
  for (int16_t i = 0; i < msg.engine_count; ++i)
    engine_from_msg(m_train.engines[size_t(i)], msg.engines[size_t(i)]);
  m_train.engine_count = msg.engine_count;
  return 0;
}

}  // namespace

// Like IsBlockItem, this answers 0 for yes and -1 for no, so the result must be compared with 0;
// used as a condition it would mean the opposite.
int16_t cTgDBItem::IsTrainItem(const cItemData& item) { return IsTrainType(item.data_type) ? 0 : -1; }

int16_t cTgDBItem::IsBlockItem(const cItemData& item) { return item.data_type == DB_DATA_BLOCK ? 0 : -1; }

int32_t cTgDBItem::CheckItem(cTaskInfo* task, const cItemData& item) {
  const int32_t key = item.keys[0];
  if (CheckOper(item) != 0 || CheckType(item) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "convert db item fatal err datatype %d opertype %d t%d", item.data_type,
               item.oper_type, key);
    return 0;
  }
  if (item.key_count != 1) {
    LogThrough(task, LOG_LEVEL_ERROR, "convert lang fatal err keycount %d t%d", item.key_count, key);
    return 0;
  }
  // As 0 is also the refusal, an item with key 0 passes every test above and is still turned down
  // by ItemToTrain.
  return key;
}

int16_t cTgDBItem::ItemToTrain(cTaskInfo* task, uint8_t& conid, cTrainTextDef& train, const cItemData& item) {
  // CheckItem lets block items through as well; for those the refusal rests on the message id not
  // being found among the train edits.
  const int32_t key = CheckItem(task, item);
  if (key == 0) return -1;
  // The smaller of the two lengths keeps the archive inside the item's buffer even if data_len
  // claims more than the buffer holds.
  Archive ar(Archive::load, std::min<uint32_t>(item.data_len, uint32_t(item.GetDataSize())),
             const_cast<uint8_t*>(item.GetData()));
  ar.readLong(train.window_min).readLong(train.window_max);
  const uint16_t id = BaseMsg::getMsgHead(ar).id;

  cItemTrain convert(task, ar, id, key, train, conid);
  bool unknown = false;
  const int16_t result = ConvertEdit<ScheduleMsgIdList::TrainEdits>(id, convert, unknown);
  if (!unknown) return result;
  LogThrough(task, LOG_LEVEL_ERROR, "convert lang into train recv unknown message %d", id);
  return -1;
}

// Does its own checks instead of calling CheckItem, which words its log lines for trains and uses
// 0 as its refusal. A block with key 0 is therefore converted like any other.
int16_t cTgDBItem::ItemToBlock(cTaskInfo* task, uint8_t& conid, cBlockDef& block, const cItemData& item) {
  const int32_t key = item.keys[0];
  if (CheckOper(item) != 0 || CheckType(item) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "convert lang into block fatal err %d err bk%d", item.data_type, key);
    return -1;
  }
  if (item.key_count != 1) {
    LogThrough(task, LOG_LEVEL_ERROR, "convert lang into block fatal err keycount %d bk%d", item.key_count, key);
    return -1;
  }
  Archive ar(Archive::load, std::min<uint32_t>(item.data_len, uint32_t(item.GetDataSize())),
             const_cast<uint8_t*>(item.GetData()));
  ar.readLong(block.window_min).readLong(block.window_max);
  const uint16_t id = BaseMsg::getMsgHead(ar).id;

  // One converter serves every class in BlockEdits, as each is taken through MsgStampedBlock,
  // whereas the train edits need separate overloads.
  auto convert = [&](MsgStampedBlock& msg) -> int16_t {
    if (!ar.isValid() || !Decode(ar, msg)) {
      LogThrough(task, LOG_LEVEL_ERROR, "convert lang into block msg serialize fatal err bk%d", key);
      return -1;
    }
    if (block_def_from_msg(block, msg) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "convert lang into block copy fatal err bk%d", key);
      return -1;
    }
    // The index is set after the conversion, so the item's key decides it whatever the message
    // contained.
    block.SetBlockIndex(key);
    conid = msg.stamp.conid;
    return 0;
  };
  bool unknown = false;
  const int16_t result = ConvertEdit<ScheduleMsgIdList::BlockEdits>(id, convert, unknown);
  if (!unknown) return result;
  LogThrough(task, LOG_LEVEL_ERROR, "convert lang into block recv unknown message %d", id);
  return -1;
}
