/*
 * Applies add, update and delete edits to a block store and keeps the database items in step with
 * it. ProcessMsg decodes an edit and hands it to its operation, which makes the item, changes the
 * store and then queues the item; the old block must be kept before the store changes, since that
 * copy is all a refused queueing can be undone from. An applied edit goes to Broadcast, a refused
 * one is echoed to its sender. The kept block and the one item are members that the edits share,
 * so one edit must finish before the next begins.
 */
#include "schedule/block_operator.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "framework/collection/tg_register.h"
#include "framework/task/msg_task.h"
#include "framework/task/new_msg.h"
#include "message/schedule/schedule_msg_ids.h"
#include "schedule/block_store.h"
#include "schedule/db_item.h"
#include "schedule/schedule_convert.h"
#include "schedule/train_operator.h"

namespace {

// "b%d starttime %d endtime %d type %d flag %d": the block as the log
// lines show it.
struct BlockText {
  explicit BlockText(const MsgStampedBlock& msg) {
    std::snprintf(text, sizeof text, "b%d starttime %d endtime %d type %d flag %d", msg.stamp.index, msg.start_time,
                  msg.end_time, msg.type, msg.flag);
  }
  // Room for the longest line: 33 fixed characters, five ints of at most 11 characters each and
  // the NUL make 89.
  char text[96];
};

}  // namespace

int32_t block_change_flags(const cBlockDef& stored, const cBlockDef& next) {
  int32_t flags = 0;
  const int32_t count = std::clamp<int32_t>(next.element_count, 0, ScheduleBlock::kMaxElements);
  // The elements are compared only when the counts match, and then only the first count of them. A
  // new element list together with a moved window gives 1 | 2 = 3.
  if (stored.element_count != next.element_count || !std::equal(next.elements, next.elements + count, stored.elements))
    flags |= kBlockElementsChanged;
  if (stored.IsWindowChanged(next)) flags |= kBlockWindowChanged;
  return flags;
}

cBlockInfoOperator::cBlockInfoOperator(cMsgTask* owner, cQueue* outputQueue, cBlockInfo* store, cTgDBItem* items,
                                       uint8_t conid)
    : cMsgProcessor(owner, outputQueue),
      m_nConId(conid),
      m_pStore(store),
      m_pItems(items),
      m_pItem(TakeSpareItem()) {
  cBlockInfoOperator::set_my_msg();
}

// The item taken in the constructor serves one edit after another and is handed back here.
cBlockInfoOperator::~cBlockInfoOperator() { GiveBackSpareItem(std::move(m_pItem)); }

void cBlockInfoOperator::set_my_msg() {
  cMsgProcessor::set_my_msg();
  const ScheduleMsgIdList ids;
  append_my_msg(ScheduleMsgIdList::kBlockCount, ids.block_ids);
}

int16_t cBlockInfoOperator::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  int16_t result = 0;
  // The decoded message's type picks the Apply overload, so a new kind of edit needs an overload
  // here as well as its place in the id list.
  auto apply = [&](auto& edit) { return Apply(sourceEntity, edit); };
  if (DecodeListedCollectionMsg<ScheduleMsgIdList::BlockEdits>(GetOwner(), msg, head, sourceEntity, &result, apply))
    return result;
  return cMsgProcessor::ProcessMsg(msg, head, sourceEntity);
}

int16_t cBlockInfoOperator::SendEcho(int32_t sourceEntity, MsgSchdMsgEcho& echo) {
  return send_operator_echo(GetOwner(), sourceEntity, echo);
}

int16_t cBlockInfoOperator::Echo(int32_t sourceEntity, uint16_t msgId, const MsgSchdStamp& stamp) {
  return send_edit_echo(GetOwner(), sourceEntity, msgId, kEchoFailed, stamp);
}

bool cBlockInfoOperator::MakeItem(const DBEditKind& kind, int32_t blockIndex, BaseMsg& payload,
                                  const cBlockDef& block) {
  // A missing item table counts as a failure, so an edit is refused before the store is touched.
  // QueueItem relies on this and uses m_pItems without a test of its own: call it only after
  // MakeItem returned true.
  return m_pItems != nullptr && m_pItems->MakeMsgItem(GetOwner(), kind, blockIndex, block, payload, *m_pItem) == 0;
}

void cBlockInfoOperator::Keep(int32_t blockIndex) {
  // FindBlock leaves the position alone when it finds nothing, so a position from an earlier edit
  // would otherwise survive.
  m_nKeptPosition = -1;
  const cBlockDef* held = m_pStore->FindBlock(blockIndex, &m_nKeptPosition);
  m_bKeptHeld = held != nullptr;
  // Plain assignment, not CopyFrom: the spare word has to be kept too, or Restore could not bring
  // it back.
  if (held) m_kept = *held;
}

bool cBlockInfoOperator::QueueItem(const DBEditKind& kind, int32_t blockIndex) {
  if (m_pItems->QueueMsgItem(GetOwner(), *m_pItem, kind, blockIndex) == 0) return true;
  // The store has already changed by now, so without this it would hold an edit that the database
  // never gets.
  Restore(blockIndex);
  return false;
}

void cBlockInfoOperator::Restore(int32_t blockIndex) {
  int32_t position = -1;
  const bool held = m_pStore->FindBlock(blockIndex, &position) != nullptr;
  // The block was new, so undoing the edit means taking it out again.
  if (!m_bKeptHeld) {
    if (held) m_pStore->RemoveAt(position);
    return;
  }
  // Undoes an update: the block never left its place, so its old contents are enough.
  if (held) {
    *m_pStore->GetBlockAt(position) = m_kept;
    return;
  }
  // Undoes a delete. The insert appends the block, and the move takes it back: with 5, 7, 9 stored
  // and 7 deleted, 5, 9 becomes 5, 9, 7, and moving position 2 to 1 gives 5, 7, 9.
  if (m_pStore->InsertBlock(m_kept) == 0 && m_pStore->FindBlock(blockIndex, &position)) {
    *m_pStore->GetBlockAt(position) = m_kept;  // the spare word too
    m_pStore->MoveBlock(position, m_nKeptPosition);
  }
}

int16_t cBlockInfoOperator::InsertNewBlock(int32_t sourceEntity, MsgStampedBlock& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  const BlockText shown(msg);
  cBlockDef block;
  block_def_from_msg(block, msg);
  block.SetBlockIndex(index);
  // The store copies the window as it is given and never works it out, so it must be set before
  // the insert.
  block.CalcWindow();
  if (!MakeItem(kDBInsertBlock, index, msg, block)) {
    LogThrough(task, LOG_LEVEL_ERROR, "insert scheduleblock into dbitem block %s err from e%d", shown.text,
               sourceEntity);
    return 1;
  }
  Keep(index);
  // A full store ends the edit here. The item has been made but not queued, so nothing of it
  // reaches the table.
  if (m_pStore->Insert(task, block) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "insert scheduleblock into mem block %s err from e%d", shown.text,
               sourceEntity);
    return 1;
  }
  if (!QueueItem(kDBInsertBlock, index)) {
    LogThrough(task, LOG_LEVEL_ERROR, "insert scheduleblock into dbitem block %s err from e%d", shown.text,
               sourceEntity);
    return 1;
  }
  return 0;
}

int16_t cBlockInfoOperator::ReplaceBlock(int32_t sourceEntity, MsgStampedBlock& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  const BlockText shown(msg);
  // Points into the store itself, not to a copy.
  const cBlockDef* stored = m_pStore->GetBlock(index);
  if (stored == nullptr) {
    LogThrough(task, LOG_LEVEL_ERROR, "update schdblock fatal err block %s from e%d", shown.text, sourceEntity);
    return 1;
  }
  cBlockDef block;
  block_def_from_msg(block, msg);
  block.SetBlockIndex(index);
  block.CalcWindow();
  // Must come before Update, which overwrites the block that stored points to; compared
  // afterwards, the two would show no change.
  const DBEditKind kind = DBUpdateBlock(block_change_flags(*stored, block));
  if (!MakeItem(kind, index, msg, block)) {
    LogThrough(task, LOG_LEVEL_ERROR, "dbitem update schdblock block %s err from e%d", shown.text, sourceEntity);
    return 1;
  }
  Keep(index);
  if (m_pStore->Update(task, block) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "mem update schdblock block %s err from e%d", shown.text, sourceEntity);
    return 1;
  }
  if (!QueueItem(kind, index)) {
    LogThrough(task, LOG_LEVEL_ERROR, "dbitem update schdblock block %s err from e%d", shown.text, sourceEntity);
    return 1;
  }
  return 0;
}

int16_t cBlockInfoOperator::AddBlock(int32_t sourceEntity, MsgSchdBlockAdd& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  LogThrough(task, LOG_LEVEL_INFO, "recv add block %s from e%d", BlockText(msg).text, sourceEntity);
  int16_t result;
  // An add for a block already held is carried out as an update, so sending the same add twice
  // does not fail for that reason.
  if (const cBlockDef* held = m_pStore->GetBlock(index)) {
    LogThrough(task, LOG_LEVEL_INFO, "recv add block b%d gpc_index %d change to update from e%d", index,
               held->gpc_index, sourceEntity);
    // The copy only serves the store and the item: peers and the sender still get the message as
    // an add. Without memory for it the result is -1, which is echoed like any other refusal.
    auto update = NewMsg<MsgSchdBlockUpdate>(task, msg);
    result = update ? ReplaceBlock(sourceEntity, *update) : -1;
  } else {
    result = InsertNewBlock(sourceEntity, msg);
  }
  if (result != 0) return Echo(sourceEntity, MsgSchdBlockAdd::kTypeId, msg.stamp);
  return Broadcast(msg);
}

int16_t cBlockInfoOperator::UpdateBlock(int32_t sourceEntity, MsgSchdBlockUpdate& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  LogThrough(task, LOG_LEVEL_INFO, "recv update block %s from e%d", BlockText(msg).text, sourceEntity);
  int16_t result;
  if (m_pStore->GetBlock(index) != nullptr) {
    result = ReplaceBlock(sourceEntity, msg);
  } else {
    LogThrough(task, LOG_LEVEL_INFO, "recv update block b%d gpc_index %d change to insert from e%d", index,
               msg.gpc_index, sourceEntity);
    // The mirror of AddBlock: an update for an unknown block inserts it, and the edit still
    // travels on as an update.
    auto add = NewMsg<MsgSchdBlockAdd>(task, msg);
    result = add ? InsertNewBlock(sourceEntity, *add) : -1;
  }
  if (result != 0) return Echo(sourceEntity, MsgSchdBlockUpdate::kTypeId, msg.stamp);
  return Broadcast(msg);
}

int16_t cBlockInfoOperator::DeleteBlock(int32_t sourceEntity, MsgSchdBlockDelete& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  const BlockText shown(msg);
  // Unlike add and update, a delete has no other form to fall back on, so an unknown block is
  // refused.
  if (m_pStore->GetBlock(index) == nullptr) {
    LogThrough(task, LOG_LEVEL_INFO, "recv delete block search err block %s from e%d", shown.text, sourceEntity);
    return Echo(sourceEntity, MsgSchdBlockDelete::kTypeId, msg.stamp);
  }
  LogThrough(task, LOG_LEVEL_INFO, "recv delete block %s from e%d", shown.text, sourceEntity);
  cBlockDef block;
  block_def_from_msg(block, msg);
  // The index is what the store finds the block by; the other fields need not match the stored
  // ones for the delete to work.
  block.SetBlockIndex(index);
  Keep(index);
  bool failed = true;
  // Each step runs only if the one before it succeeded, so the item is queued only once the block
  // has left the store.
  if (!MakeItem(kDBDeleteBlock, index, msg, block)) {
    LogThrough(task, LOG_LEVEL_ERROR, "dbitem deletet schdblock b%d err", index);
  } else if (m_pStore->Delete(task, block) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "mem deletet schdblock b%d err", index);
  } else if (!QueueItem(kDBDeleteBlock, index)) {
    LogThrough(task, LOG_LEVEL_ERROR, "dbitem deletet schdblock b%d err", index);
  } else {
    failed = false;
  }
  if (failed) return Echo(sourceEntity, MsgSchdBlockDelete::kTypeId, msg.stamp);
  return Broadcast(msg);
}

// ---------------------------------------------------------------- cGroupBlockOperator

cGroupBlockOperator::cGroupBlockOperator(cMsgTask* owner, cBlockInfo* store, cTgDBItem* items, uint8_t conid,
                                         cCollectProc* collector)
    : cBlockInfoOperator(owner, nullptr, store, items, conid), m_pCollector(collector) {}

// The base is built with a null output queue here; applied edits leave through the collector.
int16_t cGroupBlockOperator::Broadcast(BaseMsg& msg) { return broadcast_to_collector(m_pCollector, msg); }
