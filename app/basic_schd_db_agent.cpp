/*
 * Serves load requests by reading one schedule from the text source into a private group, copying
 * it to the shared group and streaming it to the requester. Start must have succeeded first, since
 * the loads use the private group it creates without checking for it. ProcessMsg decodes a message
 * and passes it to a proc_msg overload; for a load, that selects console and type on the source,
 * runs LoadTrain before LoadBlock, and sends error ends for whatever is still unanswered. Both
 * loads go through the ReadSchedule template, and overloads of LoadInto, LoadNext and TextsOf
 * supply what differs between trains and blocks. The selected console and type are state of the
 * one source object, so type 2 is put back after each load.
 */
#include "app/basic_schd_db_agent.h"

#include <memory>

#include "app/basic_config.h"
#include "app/bs_tg_db_init.h"
#include "app/db_basic_schedule.h"
#include "app/schedule_group_sizes.h"
#include "framework/collection/tg_register.h"
#include "framework/link/connect_inf.h"
#include "framework/link/held_sends.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/lock.h"
#include "framework/task/msg_task.h"
#include "framework/task/new_msg.h"
#include "message/msg_terminal.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/bulk_transfer.h"
#include "schedule/schedule_group.h"

namespace {

// The schedule type that entry 0's bits ask for: 1, 2, or 0 for none.
uint8_t RequestedType(uint32_t bits) {
  // Type 1 wins when bits of both types are set, so one request loads a single type. Example:
  // DATA_STYLE_BASIC_TRAIN with DATA_STYLE_PREV_BLOCK gives 1, and as kBlockBits matches either
  // type, the blocks are then loaded for type 1 too.
  if (bits & (DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK)) return 1;
  if (bits & (DATA_STYLE_PREV_TRAIN | DATA_STYLE_PREV_BLOCK)) return 2;
  return 0;
}

// The answer to a conversion, to its requester alone.
void SendConvertEcho(cMsgTask* task, int32_t requester, BaseMsg& echo) {
  // A missing connection and a failed send end in the same log line. The callers are not told, so
  // a conversion that was carried out stays done even if its echo is lost.
  cConnectInf* connect = g_pConnectInf.load();
  if (!connect || cOrderedSends(*connect).SendMsgTo(task, requester, echo) == -1)
    task->LogError("send basic schedule convert echo err");
}

// These masks only separate trains from blocks. They cover both types because RequestedType has
// already settled which one is loaded.
constexpr uint32_t kTrainBits = DATA_STYLE_BASIC_TRAIN | DATA_STYLE_PREV_TRAIN;
constexpr uint32_t kBlockBits = DATA_STYLE_BASIC_BLOCK | DATA_STYLE_PREV_BLOCK;

}  // namespace

cDBBusyMark::cDBBusyMark(cDBAccessIntern* access) : m_pMarked(access) {
  // A null access object is allowed and makes the mark do nothing, here and in the destructor.
  if (m_pMarked) m_pMarked->SetState(DB_STATE_BUSY);
}

cDBBusyMark::~cDBBusyMark() {
  // The change is made only from busy, so a state that was set by someone else during the scope is
  // not overwritten with ready.
  if (m_pMarked) m_pMarked->ChangeState(DB_STATE_BUSY, DB_STATE_READY);
}

cBasicSchdDBAgent::cBasicSchdDBAgent(cMsgTask* task, int32_t checkItvl, cTgDBItem* items,
                                     cScheduleGroupLock* sharedGroup)
    : cTgDBAgent(task, nullptr, checkItvl, items),
      m_pShared(sharedGroup),
      m_pSchedule(new cDBBasicSchedule(task)),
      m_pDBInit(std::make_unique<cBsTgDBInit>(task, sharedGroup)) {
  // Every read, the initial load's included, goes into a schedule of the
  // shared group's size.
  m_pSchedule->SetTrainLimit(sharedGroup && sharedGroup->GetState() == 0 ? sharedGroup->GetTrainCapacity(0) : 0);
  // The base was constructed with a null access object because the schedule is created only
  // afterwards, among the members. From here on the base owns it and m_pSchedule is a plain
  // pointer to it.
  SetDBAccess(m_pSchedule);
  SetDBInit(m_pDBInit.get());
  cBasicSchdDBAgent::set_my_msg();
}

// Defined here because the header only forward-declares cBsTgDBInit and cScheduleGroup, and
// unique_ptr needs the complete types to delete them.
cBasicSchdDBAgent::~cBasicSchdDBAgent() = default;

void cBasicSchdDBAgent::set_my_msg() {
  const uint16_t ids[] = {MsgDataStyleReq2::kTypeId, MsgConvertBasicSchd::kTypeId, MsgConvertBasicSchdNew::kTypeId,
                          MsgBasicScheduleSet::kTypeId};
  // The count must match the array. An id added here also needs its own case in ProcessMsg, or it
  // falls through to the default.
  append_my_msg(4, ids);
}

int16_t cBasicSchdDBAgent::Start() {
  if (cTgDBAgent::Start() == -1) return -1;
  cBasicConfig* config = g_pBasicConfig.load();
  // Without a configuration no group is made, and the check below turns that into a failed start.
  // A group that was made but reports state -1 is dropped and counts as the same failure.
  if (config) m_pPrivate = MakePrivateGroup(GetOwner(), *config);
  if (!m_pPrivate || m_pPrivate->GetState() == -1) {
    m_pPrivate.reset();
    GetOwner()->LogError("create resource failed");
    return -1;
  }
  m_pPrivate->Clear();
  ResetSchdType();
  // The start-up load is done. Were BASIC_DB ready only after a load of
  // its own, a schedule held without one (read at start, or made by an
  // edit) would be answered from memory for good, its reloads never sent.
  m_pSchedule->ChangeState(DB_STATE_NOT_CONNECTED, DB_STATE_READY);
  return 0;
}

int16_t cBasicSchdDBAgent::Stop() {
  // After this no load may run, because the load handler dereferences the private group unchecked.
  m_pPrivate.reset();
  return cTgDBAgent::Stop();
}

int16_t cBasicSchdDBAgent::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  switch (head.id) {
    case MsgDataStyleReq2::kTypeId: {
      auto request = NewMsg<MsgDataStyleReq2>(GetOwner());
      // The request comes from NewMsg and may be null, so that is tested before decoding. The
      // smaller messages below live on the stack.
      if (!request || DecodeCollectionMsg(GetOwner(), *request, "MsgDataStyleReq2", msg, head, sourceEntity) != 0)
        return -1;
      // The result is dropped on purpose: a load that failed has already been answered with its
      // error end, so the message itself counts as processed.
      proc_msg(sourceEntity, *request);
      return 0;
    }
    case MsgConvertBasicSchd::kTypeId: {
      MsgConvertBasicSchd convert;
      if (DecodeCollectionMsg(GetOwner(), convert, "MsgConvertBasicSchd", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, convert);
    }
    case MsgConvertBasicSchdNew::kTypeId: {
      MsgConvertBasicSchdNew convert;
      if (DecodeCollectionMsg(GetOwner(), convert, "MsgConvertBasicSchdNew", msg, head, sourceEntity) != 0) return -1;
      return proc_msg(sourceEntity, convert);
    }
    case MsgBasicScheduleSet::kTypeId: {
      MsgBasicScheduleSet set;
      if (DecodeCollectionMsg(GetOwner(), set, "MsgBasicScheduleSet", msg, head, sourceEntity) != 0) return -1;
      proc_msg(sourceEntity, set);
      return 0;
    }
    default:
      return cMsgProcessor::ProcessMsg(msg, head, sourceEntity);
  }
}

int16_t cBasicSchdDBAgent::proc_msg(int32_t sourceEntity, const MsgConvertBasicSchd& msg) {
  cMsgTask* task = GetOwner();
  task->LogInfo("recv basic schedule convert msg conid %d flag %d from e%d", msg.conid, msg.flag, sourceEntity);
  // The request flag is one less than the conversion kind: flag 0 gives kind 1 and flag 1 gives
  // kind 2. Any other flag, say 5, gives 0, which skips the conversion and is echoed as 3.
  int32_t kind = msg.flag == 0 ? 1 : msg.flag == 1 ? 2 : 0;  // 0: none
  if (kind == 0)
    task->LogError("recv invalid convert basic schedule flag %d conid %d from e%d", msg.flag, msg.conid, sourceEntity);
  if (kind != 0 && m_pSchedule->ConvertBasicSchd(msg.conid, kind) == -1) {
    task->LogError("convert basic schedule err flag %d conid %d from e%d", msg.flag, msg.conid, sourceEntity);
    // Resetting kind lets a failed conversion and an invalid flag share the refusal echo below.
    kind = 0;
  }
  MsgConvertBasicSchd echo;
  echo.reserved = 0;
  echo.conid = msg.conid;
  echo.flag = kind != 0 ? 2 : 3;
  SendConvertEcho(task, sourceEntity, echo);
  return 0;
}

int16_t cBasicSchdDBAgent::proc_msg(int32_t sourceEntity, const MsgConvertBasicSchdNew& msg) {
  cMsgTask* task = GetOwner();
  task->LogInfo("recv basic schedule convert new msg conid %d flag %d from_schd_type %d to_schd_type %d from e%d",
                msg.conid, msg.flag, msg.from_schd_type, msg.to_schd_type, sourceEntity);
  MsgConvertBasicSchdNew echo(msg);
  // Refused is assumed until the conversion has succeeded. Beware that 2 means refused here but
  // done in the echo of MsgConvertBasicSchd, so the two handlers cannot share their flag values.
  echo.flag = 2;
  if (msg.flag != 0) {
    task->LogError("recv invalid convert basic schedule flag %d from_schd_type %d to_schd_type %d conid %d from e%d",
                   msg.flag, msg.from_schd_type, msg.to_schd_type, msg.conid, sourceEntity);
  } else if (m_pSchedule->ConvertBasicSchdNew(msg.conid, msg.from_schd_type, msg.to_schd_type) == -1) {
    task->LogError("convert basic schedule err flag %d conid %d from e%d", msg.flag, msg.conid, sourceEntity);
  } else {
    echo.flag = 1;
  }
  SendConvertEcho(task, sourceEntity, echo);
  return 0;
}

int16_t cBasicSchdDBAgent::proc_msg(int32_t sourceEntity, MsgBasicScheduleSet& msg) {
  cMsgTask* task = GetOwner();
  task->LogInfo("recv MsgBasicScheduleSet conid %d schd_type %d from e%d", msg.conid, msg.schd_type, sourceEntity);
  // The received message doubles as the echo, so whatever is written into its fields here is what
  // the requester gets back.
  if (m_pSchedule->SetBasicSchedule(msg.conid, msg.schd_type, msg.name, msg.int1, msg.int2, msg.int3, msg.int4,
                                    msg.result) == -1)
    msg.result = -1;
  cConnectInf* connect = g_pConnectInf.load();
  return connect ? cOrderedSends(*connect).SendMsgTo(task, sourceEntity, msg) : -1;
}

// Type 2 is the selection that holds between loads. Code that selects another type on the source
// has to call this when it is finished.
void cBasicSchdDBAgent::ResetSchdType() { m_pSchedule->SetSchdType(2); }

void cBasicSchdDBAgent::SendFailedLoad(int32_t requester, uint16_t dataId, uint8_t conid, uint8_t schdType) {
  cConnectInf* connect = g_pConnectInf.load();
  if (!connect) return;
  // Start and end travel in one pack, so the requester gets both from a single send. The same
  // control object is written twice, first as the start and then refilled as the end.
  Archive pack(Archive::store, 256, 32, 10);
  MsgHugeDataCtrl control;
  control.setBegin(dataId, conid, schdType);
  pack << control;
  control.setEnd(dataId, MsgHugeDataCtrl::kMaxCount, conid, schdType);
  pack << control;
  if (cOrderedSends(*connect).SendDataTo(GetOwner(), requester, pack) == -1)
    GetOwner()->LogError("send e%d failed load of conid %d schd_type %d err", requester, conid, schdType);
}

int16_t cBasicSchdDBAgent::proc_msg(int32_t sourceEntity, const MsgDataStyleReq2& request) {
  cMsgTask* task = GetOwner();
  const uint8_t conid = request.conidOf(0);
  const uint32_t bits = uint32_t(request.data_style[0]);
  // The name bit takes precedence: a request that also carries train or block bits gets only the
  // names. This path uses neither the private group nor the type selection, so it can return
  // without the cleanup below.
  if (bits & DATA_STYLE_SCHEDULE_NAME) return SendScheduleName(sourceEntity, conid);
  const uint8_t schdType = RequestedType(bits);
  if (schdType == 0) return 0;
  task->LogInfo("recv schedule %s conid %d type %d from e%d", request.close[0] != 0 ? "close" : "load", conid,
                schdType, sourceEntity);

  // A load that fails answers what it has not answered yet with the error
  // end; LoadTrain and LoadBlock send nothing when their read fails.
  const bool trains = (bits & kTrainBits) != 0;
  const bool blocks = (bits & kBlockBits) != 0;
  int16_t result = 0;
  bool trainsAnswered = false;
  // The slot is prepared before anything is read or sent. If that fails, neither part has been
  // answered and both get their error end below.
  if (m_pPrivate->PrepareSlot(conid, schdType) == -1) {
    task->LogError("load schedule from db err conid %d schd_type %d", conid, schdType);
    result = -1;
  } else {
    // The reads take no console or type of their own. They follow this selection, so it must be
    // made before LoadTrain and LoadBlock.
    m_pSchedule->SetConId(conid);
    m_pSchedule->SetSchdType(schdType);
    if (trains) {
      if (LoadTrain(sourceEntity, conid, schdType, request.begin_time, request.end_time) == -1) {
        task->LogError("load train of conid %d schd_type %d for e%d err", conid, schdType, sourceEntity);
        result = -1;
      } else {
        trainsAnswered = true;
      }
    }
    // After a failed train load the blocks are not read: the load failed as
    // a whole, and nothing may mark BASIC_DB ready.
    if (blocks && result == 0 && LoadBlock(sourceEntity, conid, schdType, request.begin_time, request.end_time) == -1) {
      task->LogError("load block of conid %d schd_type %d for e%d err", conid, schdType, sourceEntity);
      result = -1;
    }
  }
  if (result == -1) {
    // Each part asked for is answered once. If trains and blocks were requested and only the block
    // read fails, the trains have been streamed already and just the blocks get an error end; if
    // the train read fails, both do.
    if (trains && !trainsAnswered) SendFailedLoad(sourceEntity, MsgTrainData::kTypeId, conid, schdType);
    if (blocks) SendFailedLoad(sourceEntity, MsgSchdBlockData::kTypeId, conid, schdType);
  }
  // Reached by failed loads as well, so the next request finds an empty private group and type 2
  // selected.
  m_pPrivate->Clear();
  ResetSchdType();
  return result;
}

namespace {

// What one read of a schedule from the source logs: its failure (with the
// count read so far), its end, and a definition the private group refuses.
struct SourceReadTexts {
  // These are format strings and their placeholders must fit the calls in ReadSchedule: failed
  // takes the count, ended takes count, conid and type, and refused takes the index and then the
  // count.
  const char* failed;
  const char* ended;
  const char* refused;
};

int16_t LoadNext(cDBBasicSchedule* source, cTrainTextDef& train, int16_t closeFlag) {
  // The window is left open here, as the whole schedule has to reach the shared group. The
  // request's begin and end are applied only when the result is sent. A closeFlag of 0 reads on,
  // and 1 closes the read.
  return source->DBLoadTrain(-1, -1, train, closeFlag);
}
int16_t LoadNext(cDBBasicSchedule* source, cBlockDef& block, int16_t closeFlag) {
  return source->DBLoadBlock(-1, -1, block, closeFlag);
}

// The next train or block of the source into the group: 0 taken, 1 the
// source's end, -1 the source failed, -2 the group refused it (index names
// it). A train goes straight from the source into the group's store.
int16_t LoadInto(cDBBasicSchedule* source, cScheduleGroup* group, uint8_t conid, uint8_t schdType,
                 cTrainTextDef& train, int32_t& index) {
  ScheduleSlot* slot = group->FindOrAllocSlot(conid, schdType);
  if (slot == nullptr) {
    // No store to take it: the train is read to be named as refused.
    train.Init();
    const int16_t rs = LoadNext(source, train, 0);
    index = train.train_index;
    // The source's own end or failure takes precedence over the refusal. With no slot and an empty
    // source the result is 1, a normal end with count 0, and only a train that was really read
    // gives -2.
    return rs == 0 ? int16_t(-2) : rs;
  }
  // The result is passed on unchanged, so DBLoadTrainInto has to keep to the codes above.
  // ReadSchedule counts anything other than -1, 1 and -2 as a train taken.
  return source->DBLoadTrainInto(*slot->trains, index);
}
int16_t LoadInto(cDBBasicSchedule* source, cScheduleGroup* group, uint8_t conid, uint8_t schdType, cBlockDef& block,
                 int32_t& index) {
  // The caller reuses one definition for the whole read, so what the previous block left in it is
  // cleared first.
  block.Init();
  const int16_t rs = LoadNext(source, block, 0);
  if (rs != 0) return rs;
  index = block.block_index;
  return group->InsertBlock(conid, block, schdType) == -1 ? int16_t(-2) : int16_t(0);
}
const SourceReadTexts& TextsOf(const cTrainTextDef&) {
  // The parameter only selects the overload. The table is static so that the returned reference
  // stays valid for the whole read.
  static constexpr SourceReadTexts kTexts = {"load train from db err count %d",
                                             "load basic train from db count %d conid %d schdtype %d",
                                             "load train into mem t%d err count %d"};
  return kTexts;
}
const SourceReadTexts& TextsOf(const cBlockDef&) {
  static constexpr SourceReadTexts kTexts = {"load block from db err count %d",
                                             "load basic schedule of block from db count %d conid %d schdtype %d",
                                             "load block into mem t%d err count %d"};
  return kTexts;
}

// Reads every train or block of the selected schedule from the source into
// the private group: 0 at the source's end, -1 when the source fails or the
// group refuses one (the source's read is then closed). *count is what was
// read into the group.
template <class Def>
int16_t ReadSchedule(cMsgTask* task, cDBBasicSchedule* source, cScheduleGroup* group, uint8_t conid,
                     uint8_t schdType, int32_t* count) {
  auto def = std::make_unique<Def>();
  const SourceReadTexts& texts = TextsOf(*def);
  *count = 0;
  for (;;) {
    // Starts at 0 for each record, so a refusal cannot be logged under the index of an earlier
    // one.
    int32_t index = 0;
    const int16_t rs = LoadInto(source, group, conid, schdType, *def, index);
    if (rs == -1) {
      task->LogError(texts.failed, *count);
      return -1;
    }
    if (rs == 1) {
      task->LogInfo(texts.ended, *count, conid, schdType);
      return 0;
    }
    if (rs == -2) {
      task->LogError(texts.refused, index, *count);
      def->Init();
      // The group refused a record while the source was still in the middle of its read, so the
      // read is closed by hand. The other two exits come from the source itself, at its end or its
      // failure.
      LoadNext(source, *def, 1);
      return -1;
    }
    // Only records taken are counted: if the fourth is refused, the count stays 3.
    ++*count;
  }
}

}  // namespace

int16_t cBasicSchdDBAgent::LoadTrain(int32_t requester, uint8_t conid, uint8_t schdType, int32_t begin,
                                     int32_t end) {
  cMsgTask* task = GetOwner();
  int32_t count = 0;
  const int16_t result = ReadSchedule<cTrainTextDef>(task, m_pSchedule, m_pPrivate.get(), conid, schdType, &count);
  // The result speaks for the read alone. A failed copy or send below is logged but still returns
  // 0, which keeps the caller from adding an error end to a stream that has already been started.
  if (result == 0) {
    // Busy begins only after the read from the files is complete and ends with this block, before
    // the private group is cleared.
    cDBBusyGuard busy(m_pSchedule);
    if (m_pCopyHook) m_pCopyHook(this);
    cTrainInfo* store = m_pPrivate->GetTrainInfo(conid, schdType);
    // With no train read, the shared trains are left alone. The answer still comes from the
    // private group, unlike in LoadBlock, which then answers from the shared blocks.
    if (count > 0 && store) {
      if (m_pShared->ReplaceTrains(task, conid, schdType, *store) == -1)
        task->LogError("update basic schedule of train conid %d schd_type %d into mem err", conid, schdType);
      else
        task->LogError("update basic schedule of train conid %d schd_type %d into mem success", conid, schdType);
    } else {
      task->LogError("update basic schedule of train conid %d schd_type %d into mem success", conid, schdType);
    }
    // The stream is taken from the private copy, so the requester gets what the files hold even
    // when the shared group could not be updated.
    if (send_trains_to(task, requester, conid, schdType, store, begin, end, 0, nullptr) == -1)
      task->LogError("send e%d train conid %d schd_type %d err", requester, conid, schdType);
  }
  m_pPrivate->Clear();
  return result;
}

int16_t cBasicSchdDBAgent::LoadBlock(int32_t requester, uint8_t conid, uint8_t schdType, int32_t begin,
                                     int32_t end) {
  cMsgTask* task = GetOwner();
  int32_t count = 0;
  int16_t result = ReadSchedule<cBlockDef>(task, m_pSchedule, m_pPrivate.get(), conid, schdType, &count);
  if (result == 0 && count > 0) {
    cDBBusyGuard busy(m_pSchedule);
    if (m_pCopyHook) m_pCopyHook(this);
    cBlockInfo* store = m_pPrivate->GetBlockInfo(conid, schdType);
    // These blocks belong to the private group, so the stream needs no lock on the shared one.
    if (send_blocks_to(task, requester, conid, schdType, store, begin, end) == -1)
      task->LogError("send e%d block conid %d schd_type %d err", requester, conid, schdType);
    if (store && m_pShared->ReplaceBlocks(task, conid, schdType, *store) == -1)
      task->LogError("update basic schedule of block conid %d schd_type %d into mem err", conid, schdType);
    else
      task->LogError("update basic schedule of block conid %d schd_type %d into mem success", conid, schdType);
  } else if (result == 0) {
    // The source gave no block: the shared blocks stay, and they are what
    // the requester is told the schedule holds, as every answer from
    // memory will tell it. The group lock keeps the edits out meanwhile.
    cSendHold hold(task);  // released after the lock
    // Locals are destroyed in reverse order: the busy guard first, then this lock, then the hold.
    // That is what lets the held sends go out only after the lock has been released, so keep the
    // declarations in this order.
    cShareLockCtrl lock(task, m_pShared->GetLock(), m_pShared->GetLockWait());
    // IsLocked returns -1 when the lock is held; any other value means it was not obtained in
    // time.
    if (lock.IsLocked() != -1) {
      task->LogError("lock for send blockinfo of conid %d schd_type %d err timeout", conid, schdType);
      // Nothing has been sent at this point, so the caller can still answer the blocks with an
      // error end.
      result = -1;
    } else {
      cDBBusyGuard busy(m_pSchedule);
      if (m_pCopyHook) m_pCopyHook(this);
      // The shared blocks are looked up and streamed inside the lock. The pointer must not be kept
      // beyond it, since an edit may change the blocks afterwards.
      if (send_blocks_to(task, requester, conid, schdType, m_pShared->GetBlockInfo(conid, schdType), begin, end) ==
          -1)
        task->LogError("send e%d block conid %d schd_type %d err", requester, conid, schdType);
      task->LogError("update basic schedule of block conid %d schd_type %d into mem success", conid, schdType);
    }
  }
  m_pPrivate->Clear();
  return result;
}

int16_t cBasicSchdDBAgent::SendScheduleName(int32_t requester, uint8_t conid) {
  cMsgTask* task = GetOwner();
  cConnectInf* connect = g_pConnectInf.load();
  if (!connect) return -1;
  Archive pack(Archive::store, 256, 32, 10);
  MsgHugeDataCtrl control;
  control.setBegin(MsgBasicScheduleSet::kTypeId, conid, 0);
  pack << control;
  // One message serves every name: conid is set once, and each GetScheduleName call fills in the
  // other fields.
  auto set = NewMsg<MsgBasicScheduleSet>(task);
  if (!set) return -1;
  set->conid = conid;
  uint32_t count = 0;
  bool failed = false;
  for (;;) {
    // Returns 0 with a name, 1 at the end of the names and -1 on failure.
    const int16_t rs = m_pSchedule->GetScheduleName(conid, set->schd_type, set->name, set->int1, set->int2,
                                                    set->int3, set->int4, set->result);
    if (rs == -1) {
      task->LogError("load basic schedule id from db err count %d conid %d", count, conid);
      failed = true;
      break;
    }
    if (rs == 1) {
      task->LogInfo("load basic schedule id from db count %d conid %d", count, conid);
      break;
    }
    // This call does not add the name. It lets the pack go out first if need be, and the name is
    // packed after it.
    if (cOrderedSends(*connect).FlushBeforeMsgTo(task, requester, pack, *set) == -1) {
      task->LogError("send basic schedule id to entity %d count %d err", requester, count);
      return -1;
    }
    pack << *set;
    ++count;
  }
  if (failed) {
    uint8_t type = 0;
    int32_t ignored = 0;
    m_pSchedule->GetScheduleName(conid, type, nullptr, ignored, ignored, ignored, ignored, ignored);
  }
  // The end carries the number of names packed, after a failed read too: three names followed by a
  // failure give 3. The error count 0xFFFF is used only by SendFailedLoad.
  control.setEnd(MsgBasicScheduleSet::kTypeId, count, conid, 0);
  cOrderedSends(*connect).FlushBeforeMsgTo(task, requester, pack, control);
  pack << control;
  // Sends what is still in the pack, at least the end, and its result is the result of the whole
  // request. Without any names, start and end leave together here.
  return cOrderedSends(*connect).SendDataTo(task, requester, pack);
}
