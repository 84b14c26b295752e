// The edit half of the schedule group processor: each edit finds the store
// of its stamp's schedule and is applied there by an edit operator built on
// the stack, which queues its database item and passes it on through the
// collector, or echoes a refusal to its sender.
//
// An edit whose schedule has no store is echoed here, with the code the
// operator gives the same refusal where the store is held: a delete or a
// partial update of a train names a train that is not held (1002); a
// block edit, or an add or update that finds no free slot, has failed (1).
//
// An edit whose copies the task's kept sends could not take now (the link
// stopped, and what it keeps at its bound: framework/held_sends.h) is
// refused as a failed one is, before it is applied: memory and the
// registered terminals never disagree.
#include <type_traits>

#include "framework/collection/tg_register.h"
#include "framework/link/held_sends.h"
#include "framework/task/msg_task.h"
#include "message/schedule/schedule_msg_ids.h"
#include "schedule/block_operator.h"
#include "schedule/schedule_group.h"
#include "schedule/schedule_group_proc.h"
#include "schedule/train_operator.h"

namespace {

// A group operator that counts the edits it passes on: an edit is passed
// on once it has been applied, and only then.
template <class GroupOperator>
class cCountingOperator : public GroupOperator {
 public:
  using GroupOperator::GroupOperator;
  int16_t Broadcast(BaseMsg& msg) override {
    ++m_nApplied;
    return GroupOperator::Broadcast(msg);
  }
  bool Applied() const { return m_nApplied > 0; }

 private:
  int32_t m_nApplied = 0;
};

}  // namespace

template <class GroupOperator, class Message, class Operator, class FindStore>
int16_t cSchdGroupProc::ServeEdit(int32_t sourceEntity, Message& msg,
                                  int16_t (Operator::*operation)(int32_t, Message&), FindStore findStore,
                                  int32_t noStoreResult) {
  if (CheckSchdType(msg.stamp.schd_type) == -1) return 0;
  if (!HasRoomForCopies(msg)) {
    send_edit_echo(GetOwner(), sourceEntity, Message::kTypeId, kEchoFailed, msg.stamp);
    return -1;
  }
  auto* store = findStore();
  if (store == nullptr) {
    // The sender learns of it as of any other refusal.
    send_edit_echo(GetOwner(), sourceEntity, Message::kTypeId, noStoreResult, msg.stamp);
    return -1;
  }
  cCountingOperator<GroupOperator> op(GetOwner(), store, GetItems(), msg.stamp.conid, GetCollector());
  const int16_t result = (op.*operation)(sourceEntity, msg);
  // What a later read of the schedule drops.
  if (op.Applied()) {
    if constexpr (std::is_same_v<GroupOperator, cGroupBlockOperator>)
      m_pGroup->NoteBlockEdit(msg.stamp.conid, msg.stamp.schd_type);
    else
      m_pGroup->NoteTrainEdit(msg.stamp.conid, msg.stamp.schd_type);
  }
  return result;
}

bool cSchdGroupProc::HasRoomForCopies(const BaseMsg& msg) {
  cTaskInfo* task = GetOwner();
  if (task == nullptr || !task->IsOwnThread()) return true;
  // Its copies go in one send per 128 receivers, its head beside the body:
  // room for two such sends covers the copies to a console's terminals
  // and an echo.
  const int64_t bytes = 2 * (int64_t(msg.getObjectLength()) + kEditHeadRoom);
  const cHeldSends& held = cHeldSends::Of(*task);
  if (held.CanKeep(bytes)) return true;
  LogThrough(task, LOG_LEVEL_ERROR, "keep edit copies len %lld err, %lld bytes kept: edit refused",
             static_cast<long long>(bytes), static_cast<long long>(held.GetKeptBytes()));
  return false;
}

int16_t cSchdGroupProc::ProcessEditMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  int16_t result = 0;
  auto serve = [&](auto& edit) { return proc_msg(sourceEntity, edit); };
  if (DecodeListedCollectionMsg<ScheduleMsgIdList::Edits>(GetOwner(), msg, head, sourceEntity, &result, serve))
    return result;
  return cTgRegister::ProcessMsg(msg, head, sourceEntity);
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
  return ServeEdit<cGroupTrainOperator>(sourceEntity, msg, &cTrainInfoOperator::AddTrain,
                                        [&] { return PreparedTrainStore(sourceEntity, msg.stamp, true); }, kEchoFailed);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdate& msg) {
  return ServeEdit<cGroupTrainOperator>(sourceEntity, msg, &cTrainInfoOperator::UpdateTrain,
                                        [&] { return PreparedTrainStore(sourceEntity, msg.stamp, false); }, kEchoFailed);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainDelete& msg) {
  return ServeEdit<cGroupTrainOperator>(sourceEntity, msg, &cTrainInfoOperator::DeleteTrain,
                                        [&] { return HeldTrainStore(sourceEntity, msg.stamp, "delete train"); },
                                        kEchoTrainNotHeld);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdateInfo& msg) {
  return ServeEdit<cGroupTrainOperator>(sourceEntity, msg, &cTrainInfoOperator::UpdateTrainInfo,
                                        [&] { return HeldTrainStore(sourceEntity, msg.stamp, "update info"); },
                                        kEchoTrainNotHeld);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdateEngine& msg) {
  return ServeEdit<cGroupTrainOperator>(sourceEntity, msg, &cTrainInfoOperator::UpdateTrainEngine,
                                        [&] { return HeldTrainStore(sourceEntity, msg.stamp, "update engine"); },
                                        kEchoTrainNotHeld);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgTrainUpdateRecord& msg) {
  return ServeEdit<cGroupTrainOperator>(sourceEntity, msg, &cTrainInfoOperator::UpdateTrainRecord,
                                        [&] { return HeldTrainStore(sourceEntity, msg.stamp, "update record"); },
                                        kEchoTrainNotHeld);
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
  return ServeEdit<cGroupBlockOperator>(sourceEntity, msg, &cBlockInfoOperator::AddBlock,
                                        [&] { return PreparedBlockStore(sourceEntity, msg.stamp); }, kEchoFailed);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgSchdBlockUpdate& msg) {
  return ServeEdit<cGroupBlockOperator>(sourceEntity, msg, &cBlockInfoOperator::UpdateBlock,
                                        [&] { return HeldBlockStore(sourceEntity, msg.stamp, "update block"); }, kEchoFailed);
}

int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, MsgSchdBlockDelete& msg) {
  return ServeEdit<cGroupBlockOperator>(sourceEntity, msg, &cBlockInfoOperator::DeleteBlock,
                                        [&] { return HeldBlockStore(sourceEntity, msg.stamp, "delete block"); }, kEchoFailed);
}
