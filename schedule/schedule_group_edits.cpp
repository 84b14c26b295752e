// The edit half of the schedule group processor: each edit finds the store
// of its stamp's schedule and is applied there by an edit operator built on
// the stack, which queues its database item and passes it on through the
// collector, or echoes a refusal to its sender.
#include <memory>

#include "framework/msg_task.h"
#include "framework/tg_register.h"
#include "schedule/block_operator.h"
#include "schedule/msg_block.h"
#include "schedule/msg_train_edit.h"
#include "schedule/schedule_group.h"
#include "schedule/schedule_group_proc.h"
#include "schedule/train_operator.h"

namespace {

// Decodes the edit on the heap (a train carries arrays of records) and
// hands it to the handler: -1 when it does not decode, 1 when the handler
// returned 1, else 0.
template <class Message, class Handler>
int16_t DecodeAndRun(cTaskInfo* task, const char* name, const uint8_t* bytes, const MsgHead& head,
                     int32_t sourceEntity, Handler handler) {
  auto msg = std::make_unique<Message>();
  if (DecodeCollectionMsg(task, *msg, name, bytes, head, sourceEntity) != 0) return -1;
  return handler(*msg) == 1 ? 1 : 0;
}

// Runs the operation of a group operator built on the stack for the
// store: -1 when there is no store.
template <class GroupOperator, class Store, class Message, class Operator>
int16_t ApplyEdit(cSchdGroupProc& proc, Store* store, int32_t sourceEntity, Message& msg,
                  int16_t (Operator::*operation)(int32_t, Message&)) {
  if (store == nullptr) return -1;
  GroupOperator op(proc.GetOwner(), store, proc.GetItems(), msg.stamp.conid, proc.GetCollector());
  return (op.*operation)(sourceEntity, msg);
}

}  // namespace

int16_t cSchdGroupProc::ProcessEditMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  cTaskInfo* task = GetOwner();
  auto handle = [&](auto& edit) { return proc_msg(sourceEntity, edit); };
  switch (head.id) {
    case MsgTrainUpdateRecord::kTypeId:
      return DecodeAndRun<MsgTrainUpdateRecord>(task, "MsgTrainUpdateRecord", msg, head, sourceEntity, handle);
    case MsgTrainUpdate::kTypeId:
      return DecodeAndRun<MsgTrainUpdate>(task, "MsgTrainUpdate", msg, head, sourceEntity, handle);
    case MsgTrainUpdateInfo::kTypeId:
      return DecodeAndRun<MsgTrainUpdateInfo>(task, "MsgTrainUpdateInfo", msg, head, sourceEntity, handle);
    case MsgTrainUpdateEngine::kTypeId:
      return DecodeAndRun<MsgTrainUpdateEngine>(task, "MsgTrainUpdateEngine", msg, head, sourceEntity, handle);
    case MsgTrainDelete::kTypeId:
      return DecodeAndRun<MsgTrainDelete>(task, "MsgTrainDelete", msg, head, sourceEntity, handle);
    case MsgTrainAdd::kTypeId:
      return DecodeAndRun<MsgTrainAdd>(task, "MsgTrainAdd", msg, head, sourceEntity, handle);
    case MsgSchdBlockUpdate::kTypeId:
      return DecodeAndRun<MsgSchdBlockUpdate>(task, "MsgSchdBlockUpdate", msg, head, sourceEntity, handle);
    case MsgSchdBlockDelete::kTypeId:
      return DecodeAndRun<MsgSchdBlockDelete>(task, "MsgSchdBlockDelete", msg, head, sourceEntity, handle);
    case MsgSchdBlockAdd::kTypeId:
      return DecodeAndRun<MsgSchdBlockAdd>(task, "MsgSchdBlockAdd", msg, head, sourceEntity, handle);
    default:
      return cTgRegister::ProcessMsg(msg, head, sourceEntity);
  }
}

cTrainInfo* cSchdGroupProc::HeldTrainStore(int32_t sourceEntity, const MsgSchdStamp& stamp, const char* operation) {
  cTrainInfo* store = m_pGroup->GetTrainInfo(stamp.conid, stamp.schd_type);
  if (store == nullptr)
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "%s err search conid %d schd_type %d t%d from e%d", operation, stamp.conid,
               stamp.schd_type, stamp.index, sourceEntity);
  return store;
}

cBlockInfo* cSchdGroupProc::HeldBlockStore(int32_t sourceEntity, const MsgSchdStamp& stamp, const char* operation) {
  cBlockInfo* store = m_pGroup->GetBlockInfo(stamp.conid, stamp.schd_type);
  if (store == nullptr)
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "%s err search block conid %d schd_type %d t%d from e%d", operation,
               stamp.conid, stamp.schd_type, stamp.index, sourceEntity);
  return store;
}

cTrainInfo* cSchdGroupProc::PreparedTrainStore(int32_t sourceEntity, const MsgSchdStamp& stamp, bool add) {
  cTaskInfo* task = GetOwner();
  if (m_pGroup->PrepareSlot(stamp.conid, stamp.schd_type) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "cannot contain more train conid %d schd_type %d from e%d", stamp.conid,
               stamp.schd_type, sourceEntity);
    return nullptr;
  }
  cTrainInfo* store = m_pGroup->GetTrainInfo(stamp.conid, stamp.schd_type);
  if (store == nullptr) {
    if (add)
      LogThrough(task, LOG_LEVEL_ERROR, "fatal err search train conid %d schd_type %d from e%d", stamp.conid,
                 stamp.schd_type, sourceEntity);
    else
      LogThrough(task, LOG_LEVEL_ERROR, "fatal err search train conid %d from e%d", stamp.conid, sourceEntity);
  }
  return store;
}

// ---------------------------------------------------------------- trains

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainAdd& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupTrainOperator>(*this, PreparedTrainStore(sourceEntity, msg.stamp, true), sourceEntity, msg,
                   &cTrainInfoOperator::AddTrain);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdate& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupTrainOperator>(*this, PreparedTrainStore(sourceEntity, msg.stamp, false), sourceEntity, msg,
                   &cTrainInfoOperator::UpdateTrain);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainDelete& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupTrainOperator>(*this, HeldTrainStore(sourceEntity, msg.stamp, "delete train"), sourceEntity, msg,
                   &cTrainInfoOperator::DeleteTrain);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdateInfo& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupTrainOperator>(*this, HeldTrainStore(sourceEntity, msg.stamp, "update info"), sourceEntity, msg,
                   &cTrainInfoOperator::UpdateTrainInfo);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdateEngine& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupTrainOperator>(*this, HeldTrainStore(sourceEntity, msg.stamp, "update engine"), sourceEntity, msg,
                   &cTrainInfoOperator::UpdateTrainEngine);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdateRecord& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupTrainOperator>(*this, HeldTrainStore(sourceEntity, msg.stamp, "update record"), sourceEntity, msg,
                   &cTrainInfoOperator::UpdateTrainRecord);
}

// ---------------------------------------------------------------- blocks

cBlockInfo* cSchdGroupProc::PreparedBlockStore(int32_t sourceEntity, const MsgSchdStamp& stamp) {
  cTaskInfo* task = GetOwner();
  if (m_pGroup->PrepareSlot(stamp.conid, stamp.schd_type) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "cannot contain more block conid %d schd_type %d from e%d", stamp.conid,
               stamp.schd_type, sourceEntity);
    return nullptr;
  }
  cBlockInfo* store = m_pGroup->GetBlockInfo(stamp.conid, stamp.schd_type);
  if (store == nullptr)
    LogThrough(task, LOG_LEVEL_ERROR, "fatal err search block conid %d schd_type %d from e%d", stamp.conid,
               stamp.schd_type, sourceEntity);
  return store;
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgSchdBlockAdd& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupBlockOperator>(*this, PreparedBlockStore(sourceEntity, msg.stamp), sourceEntity, msg,
                   &cBlockInfoOperator::AddBlock);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgSchdBlockUpdate& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupBlockOperator>(*this, HeldBlockStore(sourceEntity, msg.stamp, "update block"), sourceEntity, msg,
                   &cBlockInfoOperator::UpdateBlock);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgSchdBlockDelete& msg) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  return ApplyEdit<cGroupBlockOperator>(*this, HeldBlockStore(sourceEntity, msg.stamp, "delete block"), sourceEntity, msg,
                   &cBlockInfoOperator::DeleteBlock);
}
