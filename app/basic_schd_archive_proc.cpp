/*
 * Answers requests for archived trains by streaming them from the schedule source to the entity
 * that asked. ProcessMsg decodes a request, proc_msg goes through its entries, and each accepted
 * entry becomes a begin control message, the trains, and an end control message with their count.
 * SendTrains reads one train at a time through m_schedule and hands it to a transfer pack. The one
 * m_schedule holds the console, the schedule type and the state of the read, so streams run one
 * after another and each must finish or end its read before the next begins.
 */
#include "app/basic_schd_archive_proc.h"

#include <memory>

#include "app/basic_config.h"
#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/msg_task.h"
#include "framework/task/new_msg.h"
#include "framework/task/time_utils.h"
#include "message/msg_collection.h"
#include "message/msg_login.h"
#include "message/msg_terminal.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "schedule/transfer_pack.h"

// Takes the value of g_pEquipTgList at this moment, so the list must be published before the
// processor is built.
cBasicSchdArchiveProc::cBasicSchdArchiveProc(cMsgTask* task)
    : cTgRegister(task, g_pEquipTgList.load(), nullptr), m_schedule(task) {
  // Without a published configuration neither the schedule limits nor the train limit is set here.
  if (cBasicConfig* config = g_pBasicConfig.load()) {
    ScheduleLimits::Set(config->GetRecordCount(), config->GetEngineCount(), ScheduleLimits::kCommentLen,
                        ScheduleLimits::kTextLen);
    // A console that BASIC_DB could not load is not streamed either: its
    // read stops at its count, as BASIC_DB's does.
    m_schedule.SetTrainLimit(config->GetTrainCount());
  }
  cBasicSchdArchiveProc::set_my_msg();
}

cBasicSchdArchiveProc::~cBasicSchdArchiveProc() = default;

void cBasicSchdArchiveProc::set_my_msg() {
  // The 1 passed below is the length of this array; both grow together when another message is
  // handled.
  const uint16_t ids[] = {MsgDataStyleReq4::kTypeId};
  append_my_msg(1, ids);
}

// Registers first and connects to the source second. A -1 from either step leaves the processor
// not ready, which cBasicMain::MainProcess turns into a failed process.
int16_t cBasicSchdArchiveProc::Start() {
  if (cTgRegister::Start() == -1) {
    GetOwner()->LogError("register to tg and rt failed");
    return -1;
  }
  if (m_schedule.InitDB() == -1) {
    GetOwner()->LogError("connect to db failed");
    return -1;
  }
  return 0;
}

int16_t cBasicSchdArchiveProc::Stop() { return cTgRegister::Stop(); }

int16_t cBasicSchdArchiveProc::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  // A train-graph server that connects is asked for nothing on this
  // processor's behalf, and its echoes have no request to match.
  if (head.id == MsgEntityConnStatus::kTypeId || head.id == MsgCollectorEcho::kTypeId) return 0;
  // Whatever is not an archive request belongs to the registration logic of the base class.
  if (head.id != MsgDataStyleReq4::kTypeId) return cTgRegister::ProcessMsg(msg, head, sourceEntity);
  auto request = NewMsg<MsgDataStyleReq4>(GetOwner());
  if (!request || DecodeCollectionMsg(GetOwner(), *request, "MsgDataStyleReq4", msg, head, sourceEntity) != 0)
    return -1;
  // The outcome is not passed on: once decoded, a request counts as processed, and failures are
  // logged where they occur.
  proc_msg(sourceEntity, *request);
  return 0;
}

// Each entry gets its own begin and end. A control message that cannot be sent drops the remaining
// entries too, while a failed train stream does not.
int16_t cBasicSchdArchiveProc::proc_msg(int32_t sourceEntity, const MsgDataStyleReq4& request) {
  constexpr uint16_t kDataId = MsgTrainData::kTypeId;
  for (int entry = 0; entry < request.count; ++entry) {
    // Tests a single bit, so an entry that asks for other styles as well is still served.
    if (request.close[entry] != 0 || (request.data_style[entry] & DATA_STYLE_ARCHIVE_TRAIN) == 0) continue;
    LogThrough(GetOwner(), LOG_LEVEL_INFO, "recv schedule %s conid %d type %d %d->%d from e%d", "load",
               request.id[entry], request.data_style[entry], request.begin_time, request.end_time, sourceEntity);
    const uint8_t conid = request.conidOf(entry);
    const uint8_t schdType = request.schd_types[entry];
    if (SendHugeDataCtrl(sourceEntity, kDataId, conid, schdType, 0, kStart) == -1) return -1;
    // A -1 is not returned here but passed to the end message, so the requester learns that the
    // stream is over and failed.
    const int32_t count = SendTrains(conid, schdType, request.begin_time, request.end_time, sourceEntity);
    if (SendHugeDataCtrl(sourceEntity, kDataId, conid, schdType, count, kEnd) == -1) return -1;
  }
  return 0;
}

int16_t cBasicSchdArchiveProc::SendHugeDataCtrl(int32_t requester, uint16_t dataId, uint8_t conid, uint8_t schdType,
                                                int32_t count, int16_t phase) {
  MsgHugeDataCtrl control;
  // Any phase other than kStart is an end; count is used only then.
  if (phase == kStart)
    control.setBegin(dataId, conid, schdType);
  else  // a failed stream (-1) ends with all ones in the count
    control.setEnd(dataId, count < 0 ? MsgHugeDataCtrl::kMaxCount : uint32_t(count), conid, schdType);
  cConnectInf* connect = g_pConnectInf.load();
  // A missing connection object is treated like a failed send.
  if (!connect || cOrderedSends(*connect).SendMsgTo(GetOwner(), requester, control) == -1) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "send msg ctrl err to e%d", requester);
    return -1;
  }
  return 0;
}

// Returns the number of trains packed, 0 for an empty window, or -1 when loading or sending
// failed.
int32_t cBasicSchdArchiveProc::SendTrains(uint8_t conid, uint8_t schdType, int32_t begin, int32_t end,
                                         int32_t requester) {
  cTaskInfo* task = GetOwner();
  // The source reads -1 as no bound; GetShiftId would read it as now.
  const int32_t beginShift = GetWindowShiftId(begin);
  const int32_t endShift = GetWindowShiftId(end);
  // m_schedule still carries the selection of the previous entry, so both values are set before
  // the first load.
  m_schedule.SetConId(conid);
  m_schedule.SetSchdType(schdType);

  cTransferPack pack(task, 1, &requester);
  auto train = std::make_unique<cTrainTextDef>();
  auto msg = NewMsg<MsgTrainData>(task);
  // Nothing has been read yet, so there is no read sequence to end on this return.
  if (!msg) return -1;
  int32_t count = 0;
  // Without a connection the loop is skipped and the failure path below runs at once.
  bool failed = !pack.HasConnection();
  while (!failed) {
    train->Init();
    // 0 delivers a train, 1 means that there are no more, -1 is an error. The last argument is 0
    // to read on and 1 to end the sequence.
    const int16_t rs = m_schedule.DBLoadTrain(beginShift, endShift, *train, 0);
    if (rs == -1) {
      LogThrough(task, LOG_LEVEL_ERROR, "load train from db err count %d", count);
      failed = true;
      break;
    }
    if (rs == 1) {
      LogThrough(task, LOG_LEVEL_INFO, "load train from db count %d conid %d schdtype %d", count, conid, schdType);
      break;
    }
    train_def_to_msg(*msg, *train);
    StampTransferItem(msg->stamp, conid, schdType, train->GetTrainIndex());
    const int16_t appended = pack.Append(*msg);
    // Such a train is skipped without ending the stream and is not counted: of five loaded trains
    // with one too long, the end message says 4.
    if (appended == cTransferPack::kCannotTravel) {
      LogThrough(task, LOG_LEVEL_ERROR, "send train t%d len %u too long for a message, left out",
                 train->GetTrainIndex(), msg->getObjectLength());
      continue;
    }
    if (appended == -1) {
      LogThrough(task, LOG_LEVEL_ERROR, "send train to e%d schedule snap err t%d", requester, train->GetTrainIndex());
      failed = true;
      break;
    }
    LogThrough(task, LOG_LEVEL_DEBUG, "send train %s t%d to e%d", train->GetTrainId(), train->GetTrainIndex(),
               requester);
    ++count;
  }
  // The loop may have stopped midway through the source, and m_schedule is used again for the next
  // entry, so the read is closed first.
  if (failed) {
    train->Init();
    m_schedule.DBLoadTrain(beginShift, endShift, *train, 1);  // ends the read sequence
    return -1;
  }
  // Sends what is still waiting in the pack; without it the count would include trains that the
  // requester never got.
  if (!pack.IsEmpty() && pack.Send() == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "send train to e%d schedule snap err with last package", requester);
    return -1;
  }
  return count;
}

// Lets m_schedule run its check on each timer call and ignores its result, then goes straight to
// cMsgProcessor rather than through cTgRegister.
int16_t cBasicSchdArchiveProc::OnTimer(int32_t now) {
  m_schedule.Check();
  return cMsgProcessor::OnTimer(now);
}
