/*
 * Serves schedule messages from the memory group. ProcessMsg sends edits to ProcessEditMsg,
 * decodes the three kinds of load request, and leaves all other ids to the base class. A load is
 * first answered from the slot's stores and then registered with the collector, so that later
 * edits reach the sender. The table filled by AddSchdType ties data style bits to schedule types
 * and steers loads, edits and collect keys, so it has to be filled before messages arrive. The
 * group lookups here take no lock; for a shared group the caller holds it.
 */
#include "schedule/schedule_group_proc.h"

#include <memory>

#include "framework/collection/data_style_key.h"
#include "framework/task/msg_task.h"
#include "framework/task/new_msg.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/bulk_transfer.h"
#include "schedule/schedule_group.h"

namespace {

// Memory answers only for a schedule it holds whole: a store whose last
// replacement left trains out answers with the error end, as a schedule
// that cannot be read does, never with part of its trains as if they were
// all. True when it did so; *sent is then the error end's result.
bool RefusedAsPart(cTaskInfo* task, cScheduleGroup& group, int32_t entity, uint16_t dataId, uint8_t conid,
                   uint8_t schdType, int16_t* sent) {
  // Also 0 for a schedule that is not held, so that case is not refused here and the caller goes
  // on with a null store.
  const int32_t leftOut = group.GetTrainsLeftOut(conid, schdType);
  if (leftOut == 0) return false;
  LogThrough(task, LOG_LEVEL_ERROR, "cannot load conid %d schd_type %d to e%d from mem, %d trains of it not in mem",
             conid, schdType, entity, leftOut);
  *sent = send_error_end_to(task, entity, dataId, conid, schdType);
  // True even if sending the error end failed; the caller sees that failure in *sent.
  return true;
}

}  // namespace

cSchdGroupProc::cSchdGroupProc(cMsgTask* owner, const cEntityGroupList* trainGraphServers, cQueue* outputQueue,
                               cScheduleGroup* group, cTgDBItem* items, int32_t ownEntity)
    : cTgRegister(owner, trainGraphServers, outputQueue),
      m_pGroup(group),
      m_pItems(items),
      m_pCollector(std::make_unique<cCollectProc>(owner, ownEntity)) {
  cSchdGroupProc::set_my_msg();
}

cSchdGroupProc::~cSchdGroupProc() = default;

// These are the ids that ProcessMsg handles beyond the base class, so a new case there needs its
// id here as well.
void cSchdGroupProc::set_my_msg() {
  const ScheduleMsgIdList edits;
  const uint16_t loads[] = {MsgDataStyleReq2::kTypeId, MsgDataStyleReq3::kTypeId, MsgSchdLoad::kTypeId};
  // The 3 has to match the length of loads.
  append_my_msg(3, loads);
  append_my_msg(ScheduleMsgIdList::kTrainCount, edits.train_ids);
  append_my_msg(ScheduleMsgIdList::kBlockCount, edits.block_ids);
}

// The base starts first, and the collector only if that worked.
int16_t cSchdGroupProc::Start() {
  if (cTgRegister::Start() == -1) return -1;
  return m_pCollector->Start() == -1 ? -1 : 0;
}

// Runs in the reverse order of Start. The collector's result is kept aside so that the base is
// stopped even when the collector fails; a failure of either one gives -1.
int16_t cSchdGroupProc::Stop() {
  const int16_t collector = m_pCollector->Stop();
  return cTgRegister::Stop() == -1 ? -1 : collector;
}

// A full table refuses the entry with -1. Duplicates are not detected, and since the lookups take
// the first match, the order of the calls matters.
int16_t cSchdGroupProc::AddSchdType(uint8_t schdType, uint32_t trainMask, uint32_t blockMask) {
  if (m_nSchdTypeCount >= kMaxSchdTypes) return -1;
  m_schdTypes[m_nSchdTypeCount++] = {schdType, trainMask, blockMask};
  return 0;
}

// Returns 0 for a known type and -1 for an unknown one, so it must not be used as a boolean.
// ServeEdit drops edits of unknown types without an echo.
int16_t cSchdGroupProc::CheckSchdType(uint8_t schdType) const {
  for (int32_t i = 0; i < m_nSchdTypeCount; ++i)
    if (m_schdTypes[i].schd_type == schdType) return 0;
  return -1;
}

// One shared bit is enough, and the first match wins. With train masks 0x1 and 0x4 in that order,
// a data style of 0x5 yields only the first type.
const cSchdGroupProc::SchdType* cSchdGroupProc::FindTrainType(uint32_t dataStyle) const {
  for (int32_t i = 0; i < m_nSchdTypeCount; ++i)
    if ((m_schdTypes[i].train_mask & dataStyle) != 0) return &m_schdTypes[i];
  return nullptr;
}

// Searched separately from the train masks, so one data style can match a train type and a block
// type that differ.
const cSchdGroupProc::SchdType* cSchdGroupProc::FindBlockType(uint32_t dataStyle) const {
  for (int32_t i = 0; i < m_nSchdTypeCount; ++i)
    if ((m_schdTypes[i].block_mask & dataStyle) != 0) return &m_schdTypes[i];
  return nullptr;
}

// Hands out one key per call for an edit id, with the cursor as position in the type table. With
// three types and a cursor starting at 0, the calls give types 0, 1 and 2 and leave the cursor at
// 1, 2 and -1, where -1 ends the walk.
int16_t cSchdGroupProc::GetCollectKey(MsgCollector& request, uint16_t msgId, int32_t& cursor) {
  // The base fills the request and ends the cursor: keep where it was.
  int32_t at = cursor;
  const int16_t base = cTgRegister::GetCollectKey(request, msgId, at);
  const ScheduleMsgIdList edits;
  if (!edits.IsTrainEdit(msgId) && !edits.IsBlockEdit(msgId)) {
    // Any other id has just the one request that the base filled in.
    cursor = -1;
    return base;
  }
  if (cursor >= 0 && cursor < m_nSchdTypeCount && m_schdTypes[cursor].schd_type != 255) {
    // 255 is no console's id, so the key names a schedule type but no particular console.
    make_schedule_key(request.key, MsgCollector::kKeySize, 255, m_schdTypes[cursor].schd_type);
    if (++cursor >= m_nSchdTypeCount) cursor = -1;
    return base;
  }
  // Reached with an empty table, a cursor out of range or a type of 255: the walk ends without a
  // key.
  cursor = -1;
  return -1;
}

int16_t cSchdGroupProc::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  cTaskInfo* task = GetOwner();
  // Edit ids are tested against the id list before the switch, so the switch needs no case for
  // each edit.
  if (const ScheduleMsgIdList edits; edits.IsTrainEdit(head.id) || edits.IsBlockEdit(head.id))
    return ProcessEditMsg(msg, head, sourceEntity);
  switch (head.id) {
    case MsgDataStyleReq2::kTypeId: {
      auto request = NewMsg<MsgDataStyleReq2>(task);
      if (!request || DecodeCollectionMsg(task, *request, "MsgDataStyleReq2", msg, head, sourceEntity) != 0) return -1;
      // Only a 1 is passed on. A -1 from proc_msg, such as a failed registration, becomes 0, so
      // for the load requests a -1 from here means that the message could not be built or decoded.
      return proc_msg(sourceEntity, *request) == 1 ? 1 : 0;
    }
    case MsgDataStyleReq3::kTypeId: {
      auto request = NewMsg<MsgDataStyleReq3>(task);
      if (!request || DecodeCollectionMsg(task, *request, "MsgDataStyleReq3", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, *request) == 1 ? 1 : 0;
    }
    case MsgSchdLoad::kTypeId: {
      MsgSchdLoad load;
      if (DecodeCollectionMsg(task, load, "MsgSchdLoad", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, load) == 1 ? 1 : 0;
    }
    default:
      return cTgRegister::ProcessMsg(msg, head, sourceEntity);
  }
}

// Answers the entries in order and then registers the request as a whole. The opening log line
// describes the first entry only.
int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, const MsgDataStyleReq2& request) {
  cTaskInfo* task = GetOwner();
  LogThrough(task, LOG_LEVEL_INFO, "recv schedule2 %s conid %d type %d %d->%d from e%d",
             request.close[0] != 0 ? "close" : "load", request.id[0], request.data_style[0], request.begin_time,
             request.end_time, sourceEntity);
  for (int entry = 0; entry < request.count; ++entry) {
    // A closing entry loads nothing, but it still reaches the collector as part of the request
    // registered below.
    if (request.close[entry] != 0) continue;
    const uint8_t conid = request.conidOf(entry);
    const uint32_t bits = uint32_t(request.data_style[entry]);
    // An entry may carry bits for trains and for blocks; both parts are then served, trains first.
    if (const SchdType* type = FindTrainType(bits)) {
      cTrainInfo* store = m_pGroup->GetTrainInfo(conid, type->schd_type);
      // A missing store does not end the entry: it is logged, and the send is still called with
      // the null store.
      if (!store)
        LogThrough(task, LOG_LEVEL_INFO, "cannot load conid %d schd_type %d to e%d schedule train not exist", conid,
                   type->schd_type, sourceEntity);
      int16_t sent = 0;
      if (!RefusedAsPart(task, *m_pGroup, sourceEntity, MsgTrainData::kTypeId, conid, type->schd_type, &sent))
        sent = send_trains_to(task, sourceEntity, conid, type->schd_type, store, request.begin_time, request.end_time,
                              0, nullptr);
      if (sent == -1) {
        LogThrough(task, LOG_LEVEL_ERROR, "send schdule train conid %d schd_type %d to e%d err", conid,
                   type->schd_type, sourceEntity);
        // Leaves the entry loop, so this entry's blocks and all later entries are not sent. The
        // registration below still takes place.
        break;
      }
    }
    if (const SchdType* type = FindBlockType(bits)) {
      cBlockInfo* store = m_pGroup->GetBlockInfo(conid, type->schd_type);
      if (!store)
        LogThrough(task, LOG_LEVEL_INFO, "cannot load conid %d schd_type %d to e%d schedule block not exist", conid,
                   type->schd_type, sourceEntity);
      if (send_blocks_to(task, sourceEntity, conid, type->schd_type, store, request.begin_time, request.end_time) ==
          -1) {
        LogThrough(task, LOG_LEVEL_ERROR, "send block conid %d schd_type %d to e%d err", conid, type->schd_type,
                   sourceEntity);
        break;
      }
    }
  }
  // Comes after the answers and also after a failed send. Its result is returned, because
  // ProcessMsg looks for the 1.
  const int16_t registered = RegisterRequest(sourceEntity, request);
  if (registered == -1) LogRegisterErr(request.conidOf(0), request.count > 0 ? uint32_t(request.data_style[0]) : 0);
  return registered;
}

// The same course for single stations: the console comes from conids and the station from id. Only
// train types are looked up, so block bits in the data style have no effect here.
int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, const MsgDataStyleReq3& request) {
  cTaskInfo* task = GetOwner();
  LogThrough(task, LOG_LEVEL_INFO, "recv schedule3 %s conid %d staid %d type %d %d->%d from e%d",
             request.close[0] != 0 ? "close" : "load", request.conids[0], request.id[0], request.data_style[0],
             request.begin_time, request.end_time, sourceEntity);
  for (int entry = 0; entry < request.count; ++entry) {
    if (request.close[entry] != 0) continue;
    const uint8_t conid = request.conids[entry];
    const uint16_t station = request.id[entry];
    const SchdType* type = FindTrainType(uint32_t(request.data_style[entry]));
    // An entry whose bits match no train type gets no answer and no log line, yet stays in the
    // request that is registered.
    if (!type) continue;
    cTrainInfo* store = m_pGroup->GetTrainInfo(conid, type->schd_type);
    if (!store)
      LogThrough(task, LOG_LEVEL_INFO, "cannot load conid %d schd_type %d to e%d schedule train not exist", conid,
                 type->schd_type, sourceEntity);
    int16_t sent = 0;
    // The error end carries the record data id here, not the train data id, to match the kind of
    // data this request asks for. The station goes along as a list of one.
    if (!RefusedAsPart(task, *m_pGroup, sourceEntity, MsgTrainRecordData::kTypeId, conid, type->schd_type, &sent))
      sent = send_train_records_to(task, sourceEntity, conid, type->schd_type, store, request.begin_time,
                                   request.end_time, 1, &station);
    if (sent == -1) {
      LogThrough(task, LOG_LEVEL_ERROR, "send schdule train conid %d staid %d schd_type %d to e%d err", conid, station,
                 type->schd_type, sourceEntity);
      // One failed send ends the loading of all remaining entries, but not the registration.
      break;
    }
  }
  const int16_t registered = RegisterRequest(sourceEntity, request);
  if (registered == -1) LogRegisterErr(request.conids[0], request.count > 0 ? uint32_t(request.data_style[0]) : 0);
  return registered;
}

// Rewrites the message as a data style request with one entry and serves it through that overload,
// so the sender is also registered for later edits.
int16_t cSchdGroupProc::proc_msg(int32_t sourceEntity, const MsgSchdLoad& msg) {
  LogThrough(GetOwner(), LOG_LEVEL_INFO, "recv schedule conid %d type %d %d-%d sta_count %d from e%d", msg.conid,
             msg.schd_type, msg.begin_time, msg.end_time, msg.station_count, sourceEntity);
  auto request = NewMsg<MsgDataStyleReq2>(GetOwner());
  if (!request) return -1;
  request->count = 1;
  request->id[0] = msg.conid;
  for (int32_t i = 0; i < m_nSchdTypeCount; ++i) {
    if (m_schdTypes[i].schd_type != msg.schd_type) continue;
    // Joins both masks so that trains and blocks are loaded together: masks 0x1 and 0x2 give a
    // data style of 0x3, which FindTrainType and FindBlockType each match on their own bit.
    request->data_style[0] = int32_t(m_schdTypes[i].train_mask | m_schdTypes[i].block_mask);
    break;
  }
  request->begin_time = msg.begin_time;
  request->end_time = msg.end_time;
  return proc_msg(sourceEntity, *request);
}

int16_t cSchdGroupProc::RegisterRequest(int32_t sourceEntity, const MsgDataStyleReq2& request) {
  return m_pCollector->RegisterDataStyle(sourceEntity, request);
}

int16_t cSchdGroupProc::RegisterRequest(int32_t sourceEntity, const MsgDataStyleReq3& request) {
  return m_pCollector->RegisterDataStyle(sourceEntity, request);
}

// The type is looked up among the train masks first and then among the block masks. A logged
// schd_type of 0 can also mean that no type matched.
void cSchdGroupProc::LogRegisterErr(uint8_t conid, uint32_t dataStyle) {
  // The load was answered; only the later edits will not reach it.
  const SchdType* type = FindTrainType(dataStyle) ? FindTrainType(dataStyle) : FindBlockType(dataStyle);
  LogThrough(GetOwner(), LOG_LEVEL_ERROR, "register err conid %d schd_type %d", conid, type ? type->schd_type : 0);
}
