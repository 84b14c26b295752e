/*
 * Applies train edits received as messages to the train store, queues a database item for each and
 * broadcasts the edit, or echoes a failure to its sender. An edit is put together in the working
 * copy m_pCopy, made into m_pItem, applied to the store and then queued. Keep saves the held train
 * before the store changes, so that QueueItem can put it back when queueing fails. Adds and
 * updates turn into each other according to what the store holds, and a record update becomes a
 * whole-train update. Working copies are recycled per thread and must be emptied before use.
 */
#include "schedule/train_operator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/collection/collect_proc.h"
#include "framework/collection/tg_register.h"
#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/config.h"
#include "framework/task/msg_task.h"
#include "framework/task/new_msg.h"
#include "message/schedule/schedule_msg_ids.h"
#include "schedule/db_item.h"
#include "schedule/schedule_convert.h"
#include "schedule/train_store.h"

namespace {

// The train number the log lines show: that of the first record.
const char* TrainNumberOf(const MsgTrain& msg) {
  // Used for logging before CheckTrain has run, so it looks at both the claimed count and the real
  // array. The pointer leads into the message and is good only as long as that is.
  return msg.record_count > 0 && msg.records.size() > 0 ? msg.records[0].depart_train_id : "";
}

// Station-record times: -1 for none, else not negative.
bool IsValidTime(int32_t t) { return t == -1 || t >= 0; }

// A whole-train message rebuilt from the copy, with the stamp of the edit
// it stands for. The comment travels in the header's note.
int32_t RebuildTrainMsg(MsgStampedTrain& target, const cTrainTextDef& copy, const MsgSchdStamp& stamp) {
  // A step that fails leaves the target partly filled, so callers drop it on a result other than
  // 0.
  if (train_def_to_msg(target, copy) != 0) return -1;
  const char* comment = copy.GetComment();
  if (comment != nullptr && target.info.setNote(comment).isFailed()) return -1;
  return copy_schd_stamp(target.stamp, stamp);
}

// Working copies that the thread's operators gave back, for the next one:
// a copy costs its allocation once. Each use of a copy empties it first
// (Init, or a read of the store), so one that served an edit before is as
// good as a new one of the same limits.
constexpr size_t kSpareCopies = 4;
// Being per thread, the list needs no lock; a copy goes to the list of the thread that gives it
// back, whichever thread took it.
thread_local std::vector<std::unique_ptr<cTrainTextDef>> t_spareCopies;

// Applies the same lower bounds as the constructor of cTrainTextDef. With a record limit of -5 a
// copy has max_records 0, and a comparison with the bare limit would never match.
bool HasTheLimits(const cTrainTextDef& copy) {
  return copy.max_records == std::max(ScheduleLimits::RecordsPerTrain(), 0) &&
         copy.max_engines == std::max(ScheduleLimits::EnginesPerTrain(), 0) &&
         copy.comment_len == std::max(ScheduleLimits::CommentLen(), 1) &&
         copy.text_len == std::max(ScheduleLimits::TextLen(), 1);
}

// Spares built under other limits are freed on the way, so the list sheds them after a change of
// limits. The copy returned still holds what its last user left in it.
std::unique_ptr<cTrainTextDef> TakeCopy() {
  while (!t_spareCopies.empty()) {
    std::unique_ptr<cTrainTextDef> copy = std::move(t_spareCopies.back());
    t_spareCopies.pop_back();
    if (HasTheLimits(*copy)) return copy;
  }
  return std::make_unique<cTrainTextDef>();
}

// Null is accepted, as an operator that never kept a train has none to give. With four spares in
// the list a further copy is freed here.
void GiveBack(std::unique_ptr<cTrainTextDef> copy) {
  if (copy && t_spareCopies.size() < kSpareCopies) t_spareCopies.push_back(std::move(copy));
}

}  // namespace

int16_t send_operator_echo(cTaskInfo* task, int32_t sourceEntity, MsgSchdMsgEcho& echo) {
  cConnectInf* inf = g_pConnectInf.load();
  // A missing connection interface and a failed send take the same path: logged, and -1 returned.
  if (inf == nullptr || cOrderedSends(*inf).SendMsgTo(task, sourceEntity, echo) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "send source e%d train operator echo %d-%d err", sourceEntity, echo.msg_id,
               echo.result);
    return -1;
  }
  return 0;
}

// Puts the edit's own type id and stamp into the echo, so the answer can be related to the edit.
int16_t send_edit_echo(cTaskInfo* task, int32_t sourceEntity, uint16_t msgId, int32_t result,
                       const MsgSchdStamp& stamp) {
  MsgSchdMsgEcho echo;
  echo.reserved = 0;
  echo.msg_id = msgId;
  echo.result = result;
  echo.setStamp(stamp);
  return send_operator_echo(task, sourceEntity, echo);
}

int16_t broadcast_to_collector(cCollectProc* collector, BaseMsg& msg) {
  Archive ar(Archive::store, 4096, 4096, 10);
  // The head is read back from the stored bytes below, so a result too short to hold one is
  // refused first.
  if (msg.serializeWithHead(ar).isFailed() || !ar.isValid() || ar.getPosition() < 4) return -1;
  const uint8_t* bytes = ar.getBuffer();
  const MsgHead head = BaseMsg::getMsgHead(bytes, ar.getPosition());
  cConfig* config = g_pConfig.load();
  // The bytes belong to the local archive and are gone when this function returns. Without a
  // configuration the source entity is given as 0.
  return collector->ProcessOwnMsg(msg, bytes, head, config ? config->GetLocalEntity() : 0);
}

// ---------------------------------------------------------------- cTrainInfoOperator

cTrainInfoOperator::cTrainInfoOperator(cMsgTask* owner, cQueue* outputQueue, cTrainInfo* store, cTgDBItem* items,
                                       uint8_t conid)
    : cMsgProcessor(owner, outputQueue),
      m_nConId(conid),
      m_pStore(store),
      m_pItems(items),
      m_pCopy(TakeCopy()),
      m_pItem(TakeSpareItem()) {
  // Virtual dispatch in a constructor does not reach a derived class, and the qualified name makes
  // that plain: an override further down would have to be called by its own constructor.
  cTrainInfoOperator::set_my_msg();
}

// m_pKept may be null here, because Keep takes that copy only when it first needs one.
cTrainInfoOperator::~cTrainInfoOperator() {
  GiveBack(std::move(m_pCopy));
  GiveBack(std::move(m_pKept));
  GiveBackSpareItem(std::move(m_pItem));
}

void cTrainInfoOperator::set_my_msg() {
  cMsgProcessor::set_my_msg();
  const ScheduleMsgIdList ids;
  // Adds the train ids to what the base class has set up.
  append_my_msg(ScheduleMsgIdList::kTrainCount, ids.train_ids);
}

int16_t cTrainInfoOperator::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  int16_t result = 0;
  // Generic, so that each decoded edit reaches Apply with its own message type.
  auto apply = [&](auto& edit) { return Apply(sourceEntity, edit); };
  // When the decoder returns true, the result it was given a pointer to is the answer; otherwise
  // the base class gets the message.
  if (DecodeListedCollectionMsg<ScheduleMsgIdList::TrainEdits>(GetOwner(), msg, head, sourceEntity, &result, apply))
    return result;
  return cMsgProcessor::ProcessMsg(msg, head, sourceEntity);
}

int16_t cTrainInfoOperator::SendEcho(int32_t sourceEntity, MsgSchdMsgEcho& echo) {
  return send_operator_echo(GetOwner(), sourceEntity, echo);
}

int16_t cTrainInfoOperator::Echo(int32_t sourceEntity, uint16_t msgId, int32_t result, const MsgSchdStamp& stamp) {
  return send_edit_echo(GetOwner(), sourceEntity, msgId, result, stamp);
}

// Returns 0 when the message can be converted into the working copy, -1 at the first fault found.
// It reads the limit from m_pCopy but does not change the copy.
int16_t cTrainInfoOperator::CheckTrain(int32_t trainIndex, const MsgTrain& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t maximum = m_pCopy->GetMaxRecordCount();
  // The count comes from the sender, so it is held against the limit and the real array. With a
  // limit of 100, counts of 0 and 101 are refused, and so is 5 when the array has 4 records. The
  // loop below relies on this.
  if (msg.record_count < 1 || msg.record_count > maximum || msg.record_count > msg.records.size()) {
    LogThrough(task, LOG_LEVEL_ERROR, "recv invalid add train rec count %d max %d t%d", msg.record_count, maximum,
               trainIndex);
    return -1;
  }
  for (int32_t i = 0; i < msg.record_count; ++i) {
    const MsgTrainRecord& record = msg.records[size_t(i)];
    // One bad time refuses the whole train: -1 passes as no time, -2 does not.
    if (!IsValidTime(record.arrive_time)) {
      LogThrough(task, LOG_LEVEL_ERROR, "recv invalid arrive time %d t%d at sta %d %d", record.arrive_time,
                 trainIndex, record.station, i);
      return -1;
    }
    if (!IsValidTime(record.depart_time)) {
      LogThrough(task, LOG_LEVEL_ERROR, "recv invalid depart time %d t%d at sta %d %d", record.depart_time,
                 trainIndex, record.station, i);
      return -1;
    }
  }
  return 0;
}

// Completes a converted copy: it sets the key, computes the window that MakeItem passes on, and
// closes the gaps left by engines without a first id. Callers use removed to tell whether the
// message still matches the copy.
int16_t cTrainInfoOperator::ReorgTrain(int32_t trainIndex, cTrainTextDef& copy, int32_t& removed) {
  copy.SetTrainIndex(trainIndex);
  copy.CalcWindow();
  removed = 0;
  int32_t count = std::min<int32_t>(copy.engine_count, int32_t(copy.engines.size()));
  // There is no step in the loop head because after a removal the next engine stands at the same
  // place. The ids A, empty, empty, B become A, empty, B and then A, B, with count 2 and removed
  // 2.
  for (int32_t at = 0; at < count;) {
    if (copy.engines[size_t(at)].id1[0] != 0) {
      ++at;
      continue;
    }
    for (int32_t later = at; later + 1 < count; ++later) {
      EngineRecord& to = copy.engines[size_t(later)];
      const EngineRecord& from = copy.engines[size_t(later) + 1];
      // strncpy writes no zero when the source fills the length, so the last byte is set
      // separately.
      std::strncpy(to.id1, from.id1, sizeof to.id1 - 1);
      to.id1[sizeof to.id1 - 1] = 0;
      std::strncpy(to.id2, from.id2, sizeof to.id2 - 1);
      to.id2[sizeof to.id2 - 1] = 0;
      to.int1 = from.int1;
      to.short1 = from.short1;
      to.short2 = from.short2;
    }
    --count;
    // Callers test only whether this is above zero, so the cap does not affect them.
    if (removed < 10000) ++removed;
  }
  // Entries past the new count keep their old contents and no longer belong to the train.
  copy.engine_count = int16_t(count);
  return 0;
}

// Fills m_pItem without queueing it. Without an item maker it returns false, which ends the edit
// before the store is touched; QueueItem can therefore use m_pItems without a test of its own.
bool cTrainInfoOperator::MakeItem(const DBEditKind& kind, int32_t trainIndex, BaseMsg& payload,
                                  const cPrivateScheduleDef& window) {
  return m_pItems != nullptr && m_pItems->MakeMsgItem(GetOwner(), kind, trainIndex, window, payload, *m_pItem) == 0;
}

// Has to run before the store is changed, as it records what Restore goes back to: the train and
// its position, or the fact that none was held.
void cTrainInfoOperator::Keep(int32_t trainIndex) {
  m_nKeptPosition = -1;
  m_bKeptHeld = m_pStore->FindTrain(trainIndex, &m_nKeptPosition) != nullptr;
  if (!m_bKeptHeld) return;
  if (!m_pKept) m_pKept = TakeCopy();
  m_pStore->ReadTrainAt(m_nKeptPosition, *m_pKept);
}

// Expects MakeItem to have filled m_pItem and Keep to have run for the same train. On failure the
// store is already restored when it returns.
bool cTrainInfoOperator::QueueItem(const DBEditKind& kind, int32_t trainIndex) {
  if (m_pItems->QueueMsgItem(GetOwner(), *m_pItem, kind, trainIndex) == 0) return true;
  Restore(trainIndex);
  return false;
}

void cTrainInfoOperator::Restore(int32_t trainIndex) {
  int32_t position = -1;
  if (!m_bKeptHeld) {
    // The train was not held before the edit, so undoing means taking out what the edit put in.
    if (m_pStore->FindTrain(trainIndex, &position)) m_pStore->RemoveAt(position);
    return;
  }
  // In place when the train is still held, else at the end; then back to
  // where it stood.
  int32_t code = 0;
  // For a train deleted from position 3 of ten, the insert puts it at position 9 and the move
  // brings it back to 3.
  if (m_pStore->InsertTrain(*m_pKept, &code) == 0 && m_pStore->FindTrain(trainIndex, &position))
    m_pStore->MoveTrain(position, m_nKeptPosition);
}

// Returns 0 or 1 and leaves the echo and the broadcast to its caller. The item is made before the
// store changes, so a failure up to that point leaves the store as it was; queueing waits until
// the store has accepted the train.
int16_t cTrainInfoOperator::InsertNewTrain(int32_t sourceEntity, MsgStampedTrain& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  // The copy still holds the previous edit.
  m_pCopy->Init();
  if (CheckTrain(index, msg) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "recv invalid add train t%d from e%d", index, sourceEntity);
    return 1;
  }
  if (train_def_from_msg(*m_pCopy, msg) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "add train convert err t%d %s", index, TrainNumberOf(msg));
    return 1;
  }
  int32_t removed = 0;
  ReorgTrain(index, *m_pCopy, removed);
  // With engines dropped, the database gets the train as stored.
  MsgTrainAdd rebuilt;
  // The message itself goes to the database unless engines were dropped. The rebuilt one is
  // declared outside the branch because payload points to it until the item is made.
  BaseMsg* payload = &msg;
  if (removed > 0) {
    if (RebuildTrainMsg(rebuilt, *m_pCopy, msg.stamp) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "add train convert err t%d %s", index, TrainNumberOf(msg));
      return 1;
    }
    payload = &rebuilt;
  }
  if (!MakeItem(kDBInsertTrain, index, *payload, *m_pCopy)) {
    LogThrough(task, LOG_LEVEL_ERROR, "insert train into db item t%d err", index);
    return 1;
  }
  // If no train with this index is held, a failed queueing removes the new one again.
  Keep(index);
  int32_t code = 0;
  if (m_pStore->Insert(task, *m_pCopy, &code) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "insert train into mem t%d err for %s", index, cTrainInfo::GetResultName(code));
    return 1;
  }
  if (!QueueItem(kDBInsertTrain, index)) {
    LogThrough(task, LOG_LEVEL_ERROR, "insert train into db item t%d err", index);
    return 1;
  }
  return 0;
}

// The same order of steps as InsertNewTrain, with the update kind for the item and Update for the
// store.
int16_t cTrainInfoOperator::ReplaceTrain(int32_t sourceEntity, MsgStampedTrain& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  m_pCopy->Init();
  if (CheckTrain(index, msg) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "recv invalid update train t%d from e%d", index, sourceEntity);
    return 1;
  }
  if (train_def_from_msg(*m_pCopy, msg) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "update train convert t%d err", index);
    return 1;
  }
  int32_t removed = 0;
  ReorgTrain(index, *m_pCopy, removed);
  MsgTrainUpdate rebuilt;
  BaseMsg* payload = &msg;
  if (removed > 0) {
    if (RebuildTrainMsg(rebuilt, *m_pCopy, msg.stamp) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "update train convert t%d err", index);
      return 1;
    }
    payload = &rebuilt;
  }
  if (!MakeItem(kDBUpdateTrain, index, *payload, *m_pCopy)) {
    LogThrough(task, LOG_LEVEL_ERROR, "db item update train t%d err", index);
    return 1;
  }
  // The held version is saved here, so a failed queueing brings back the old train and not an
  // empty place.
  Keep(index);
  int32_t code = 0;
  if (m_pStore->Update(task, *m_pCopy, &code) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "mem update train t%d err %s %d", index, cTrainInfo::GetResultName(code), code);
    return 1;
  }
  if (!QueueItem(kDBUpdateTrain, index)) {
    LogThrough(task, LOG_LEVEL_ERROR, "db item update train t%d err", index);
    return 1;
  }
  return 0;
}

// A train already held is handled as an update in store and database, while the echo and the
// broadcast still use the add as it was received.
int16_t cTrainInfoOperator::AddTrain(int32_t sourceEntity, MsgTrainAdd& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  const char* number = TrainNumberOf(msg);
  LogThrough(task, LOG_LEVEL_INFO, "recv add train t%d %s conid %d schd_type %d from e%d", index, number,
             msg.stamp.conid, msg.stamp.schd_type, sourceEntity);
  int16_t result;
  if (const cTrainDef* held = m_pStore->FindTrainDef(index)) {
    LogThrough(task, LOG_LEVEL_INFO, "recv add train t%d %s gpc_index %d change to update from e%d", index, number,
               held->info.gpc_index, sourceEntity);
    auto update = NewMsg<MsgTrainUpdate>(task, msg);
    // A message that could not be made counts as a failed edit and is echoed like one.
    result = update ? ReplaceTrain(sourceEntity, *update) : -1;
  } else {
    result = InsertNewTrain(sourceEntity, msg);
  }
  // Returns the result of sending the echo, so a refused edit gives 0 once its sender has been
  // told.
  if (result != 0) return Echo(sourceEntity, MsgTrainAdd::kTypeId, kEchoFailed, msg.stamp);
  // The store and the queue already have the edit; a failed broadcast is logged and does not undo
  // them.
  if (Broadcast(msg) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "broadcast add train t%d %s err", index, number);
    return -1;
  }
  return 0;
}

// The mirror of AddTrain: a train not held is added instead. UpdateTrainRecord also ends here with
// the message it builds.
int16_t cTrainInfoOperator::UpdateTrain(int32_t sourceEntity, MsgTrainUpdate& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  const char* number = TrainNumberOf(msg);
  LogThrough(task, LOG_LEVEL_INFO, "recv train update whole t%d %s %02d-%02d conid %d schd_type %d from e%d", index,
             number, msg.info.rec_count, msg.record_count, msg.stamp.conid, msg.stamp.schd_type, sourceEntity);
  int16_t result;
  if (m_pStore->FindTrainDef(index) != nullptr) {
    result = ReplaceTrain(sourceEntity, msg);
  } else {
    LogThrough(task, LOG_LEVEL_INFO, "recv update train t%d %s gpc_index %d change to add from e%d", index, number,
               msg.info.gpc_index, sourceEntity);
    auto add = NewMsg<MsgTrainAdd>(task, msg);
    result = add ? InsertNewTrain(sourceEntity, *add) : -1;
  }
  if (result != 0) return Echo(sourceEntity, MsgTrainUpdate::kTypeId, kEchoFailed, msg.stamp);
  if (Broadcast(msg) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "broadcast update train t%d %s err", index, number);
    return -1;
  }
  return 0;
}

int16_t cTrainInfoOperator::DeleteTrain(int32_t sourceEntity, MsgTrainDelete& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  int16_t refused = 0;
  // On refusal the echo is already sent, and its result is passed on.
  if (!ReadHeldTrain(sourceEntity, MsgTrainDelete::kTypeId, msg.stamp, "delete train", &refused)) return refused;
  LogThrough(task, LOG_LEVEL_INFO, "recv delete train t%d conid %d schd_type %d from e%d", index, msg.stamp.conid,
             msg.stamp.schd_type, sourceEntity);
  // Saved before the steps below, whose last one, QueueItem, needs it to put the train back.
  Keep(index);
  // Stays true unless conversion, item, store and queue all succeed; each step runs only after the
  // one before it, and they share one echo.
  bool failed = true;
  int32_t code = 0;
  if (train_def_from_msg(*m_pCopy, msg) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "delete train convert t%d err", index);
  } else if (!MakeItem(kDBDeleteTrain, index, msg, *m_pCopy)) {
    LogThrough(task, LOG_LEVEL_ERROR, "db item deletet train t%d err", index);
  } else if (m_pStore->Delete(task, *m_pCopy, &code) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "mem deletet train t%d err %s %d", index, cTrainInfo::GetResultName(code), code);
  } else if (!QueueItem(kDBDeleteTrain, index)) {
    LogThrough(task, LOG_LEVEL_ERROR, "db item deletet train t%d err", index);
  } else {
    failed = false;
  }
  if (failed) return Echo(sourceEntity, MsgTrainDelete::kTypeId, kEchoFailed, msg.stamp);
  if (Broadcast(msg) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "broadcast del train t%d %s err", index, TrainNumberOf(msg));
    return -1;
  }
  return 0;
}

// On true, m_pCopy holds the stored train ready for the edit. On false, the echo has gone out and
// refused has its result; refused is written in that case only.
bool cTrainInfoOperator::ReadHeldTrain(int32_t sourceEntity, uint16_t msgId, const MsgSchdStamp& stamp,
                                       const char* search, int16_t* refused) {
  m_pCopy->Init();
  if (m_pStore->ReadTrain(stamp.index, *m_pCopy) == 0) return true;
  LogThrough(GetOwner(), LOG_LEVEL_ERROR, "%s search t%d not exist from e%d", search, stamp.index, sourceEntity);
  *refused = Echo(sourceEntity, msgId, kEchoTrainNotHeld, stamp);
  return false;
}

// The common course of edits to part of a train: put writes the message's part into the copy,
// store takes that part from the copy into the store. A put that returns false ends the edit
// before Keep, with the store untouched. The item carries the message itself, so the database gets
// the part and not the whole train.
template <class Edit, class Put, class Store>
int16_t cTrainInfoOperator::UpdatePart(int32_t sourceEntity, Edit& msg, const DBEditKind& kind,
                                       const PartNames& names, Put put, Store store) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  int16_t refused = 0;
  if (!ReadHeldTrain(sourceEntity, Edit::kTypeId, msg.stamp, names.search, &refused)) return refused;
  LogThrough(task, LOG_LEVEL_INFO, "recv %s t%d conid %d from e%d", names.received, index, msg.stamp.conid,
             sourceEntity);
  bool failed = true;
  if (put(*m_pCopy)) {
    // After put, which changes only the copy, and before store, which changes what Keep has to
    // save.
    Keep(index);
    if (!MakeItem(kind, index, msg, *m_pCopy)) {
      LogThrough(task, LOG_LEVEL_ERROR, "db item %s t%d err", names.step, index);
    } else if (store(*m_pCopy) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "mem %s t%d err", names.step, index);
    } else if (!QueueItem(kind, index)) {
      LogThrough(task, LOG_LEVEL_ERROR, "db item %s t%d err", names.step, index);
    } else {
      failed = false;
    }
  }
  if (failed) return Echo(sourceEntity, Edit::kTypeId, kEchoFailed, msg.stamp);
  return Broadcast(msg);
}

// Both lambdas hold msg by reference, which is sound because UpdatePart calls them before it
// returns.
int16_t cTrainInfoOperator::UpdateTrainInfo(int32_t sourceEntity, MsgTrainUpdateInfo& msg) {
  static constexpr PartNames kNames{"update info", "update train info", "update train info"};
  auto put = [&](cTrainTextDef& copy) {
    train_info_from_msg(copy.info, msg);
    return true;
  };
  auto store = [&](cTrainTextDef& copy) {
    // The note is taken from the message and handed over beside the header.
    return m_pStore->UpdateInfo(GetOwner(), msg.stamp.index, copy.info, msg.note.text());
  };
  return UpdatePart(sourceEntity, msg, kDBUpdateTrainInfo, kNames, put, store);
}

int16_t cTrainInfoOperator::UpdateTrainEngine(int32_t sourceEntity, MsgTrainUpdateEngine& msg) {
  static constexpr PartNames kNames{"update engine", "update train engine", "update engine"};
  auto put = [&](cTrainTextDef& copy) {
    const int32_t limit = copy.max_engines;
    // Both the copy's room and the message's real array bound the loop below. With room for 8
    // engines, a count of 9 is refused, and so is 3 when the message has 2. A count of 0 passes
    // and leaves the copy without engines.
    if (msg.engine_count < 0 || msg.engine_count > limit || msg.engine_count > msg.engines.size()) {
      LogThrough(GetOwner(), LOG_LEVEL_ERROR, "recv update engine t%d err engine_count %d oveflow %d",
                 msg.stamp.index, msg.engine_count, limit);
      return false;
    }
    copy.engine_count = msg.engine_count;
    for (int32_t i = 0; i < msg.engine_count; ++i) engine_from_msg(copy.engines[size_t(i)], msg.engines[size_t(i)]);
    return true;
  };
  auto store = [&](cTrainTextDef& copy) {
    return m_pStore->UpdateEngine(GetOwner(), msg.stamp.index, copy.engine_count, copy.engines.data());
  };
  return UpdatePart(sourceEntity, msg, kDBUpdateEngineInfo, kNames, put, store);
}

// Turns the replacement of single records into a whole-train update: the held train is rebuilt as
// a message, the new records are laid over it, and UpdateTrain does the rest. From there on it is
// a MsgTrainUpdate for the item, the echo and the broadcast.
int16_t cTrainInfoOperator::UpdateTrainRecord(int32_t sourceEntity, MsgTrainUpdateRecord& msg) {
  cTaskInfo* task = GetOwner();
  const int32_t index = msg.stamp.index;
  int16_t refused = 0;
  if (!ReadHeldTrain(sourceEntity, MsgTrainUpdateRecord::kTypeId, msg.stamp, "update record", &refused))
    return refused;
  // Only records the train has can be replaced.
  const int32_t held = m_pCopy->record_count;
  // The smallest of the three, so each pass has both a record and its index: a record_count of 3
  // with two indexes replaces two records.
  const int32_t count = std::min({int32_t(msg.record_count), msg.records.size(), msg.record_index.size()});
  // All indexes are tested before anything is built, so one outside the train refuses the edit as
  // a whole.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t at = msg.record_index[size_t(i)];
    if (at < 0 || at >= held) {
      LogThrough(task, LOG_LEVEL_ERROR, "recv update record t%d err record_index %d outside %d records from e%d",
                 index, at, held, sourceEntity);
      return Echo(sourceEntity, MsgTrainUpdateRecord::kTypeId, kEchoFailed, msg.stamp);
    }
  }
  auto update = NewMsg<MsgTrainUpdate>(task);
  if (!update) return Echo(sourceEntity, MsgTrainUpdateRecord::kTypeId, kEchoFailed, msg.stamp);
  // Must precede UpdateTrain, which empties and refills m_pCopy; from here the message no longer
  // depends on the copy.
  if (RebuildTrainMsg(*update, *m_pCopy, msg.stamp) != 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "update record convert t%d err", index);
    return Echo(sourceEntity, MsgTrainUpdateRecord::kTypeId, kEchoFailed, msg.stamp);
  }
  // Done after the rebuild, which would otherwise overwrite the new records. When an index comes
  // twice, the later record stays.
  for (int32_t i = 0; i < count; ++i)
    update->records[size_t(msg.record_index[size_t(i)])].copyFrom(msg.records[size_t(i)]);
  return UpdateTrain(sourceEntity, *update);
}

// ---------------------------------------------------------------- cGroupTrainOperator

cGroupTrainOperator::cGroupTrainOperator(cMsgTask* owner, cTrainInfo* store, cTgDBItem* items, uint8_t conid,
                                         cCollectProc* collector)
    : cTrainInfoOperator(owner, nullptr, store, items, conid), m_pCollector(collector) {}

// The collector must not be null. Returns -1 when the message cannot be stored with its head, else
// the collector's result.
int16_t cGroupTrainOperator::Broadcast(BaseMsg& msg) { return broadcast_to_collector(m_pCollector, msg); }
