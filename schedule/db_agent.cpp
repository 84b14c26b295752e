/*
 * Carries queued schedule changes to the database, one for each timer call. cTgDBAgent takes the
 * oldest item from the item store, converts it into a train or block definition, picks the
 * database operation from the item's operation and data type, and gives the result back to the
 * store. The definitions and the item buffer are made once in Start and reused, so no item is
 * taken before Start has made them or after Stop. When no item waits, the timer call checks the
 * database link instead.
 */
#include "schedule/db_agent.h"

#include <new>

#include "framework/task/msg_task.h"
#include "framework/task/task.h"

// ---------------------------------------------------------------- cDBAgent

cDBAgent::cDBAgent(cMsgTask* task, cQueue* outputQueue, int32_t checkItvl)
    : cMsgProcessor(task, outputQueue), m_nCheckItvl(checkItvl > kMinCheckItvl ? checkItvl : kMinCheckItvl) {}

cDBAgent::~cDBAgent() = default;

int16_t cDBAgent::Start() {
  if (!m_pDBAccess) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "create resource failed");
    return -1;
  }
  if (m_pDBAccess->InitDB() == -1) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "connect to db failed");
    return -1;
  }
  return 0;
}

int16_t cDBAgent::OnTimer(int32_t now) {
  // The result is not used: a connect that failed is tried again on a later timer call.
  if (m_pDBAccess) m_pDBAccess->Check();
  return cMsgProcessor::OnTimer(now);
}

int32_t cDBAgent::GetTimerInterval() {
  // Not connected is asked first, so it decides the interval even while the agent is busy.
  if (m_pDBAccess && m_pDBAccess->GetState() == DB_STATE_NOT_CONNECTED) return kUnconnectedCheckItvl;
  if (m_nBusy == -1) return kEveryIdlePoll;
  return m_nCheckItvl;
}

// The wait ends early once the state is ready; without an access object there is nothing to wait
// on, so the task sleeps the full time. No result is given, so the caller has to ask the state
// again.
void cDBAgent::WaitDBReady(cTaskInfo* task, int32_t ms) const {
  if (m_pDBAccess)
    m_pDBAccess->WaitReady(task, ms);
  else
    task->Sleep(ms);
}

// ---------------------------------------------------------------- cTgDBAgent

namespace {

// How a train item is executed, by its operation and, for an update, its
// data type. The info line takes the console, the train index and the train
// number; the error line the train index and the train number (each uses
// what its text names).
enum class TrainCall { kInsert, kDelete, kUpdate, kUpdateInfo, kUpdateEngine, kUpdateRecord, kPartialRecord };

struct TrainRow {
  uint8_t oper;
  uint8_t dataType;  // 0: any (an insert or delete of another type fails its conversion)
  TrainCall call;
  const char* convertFailed;
  const char* info;
  const char* failed;
};

// A text may stop before its last argument but not skip one in the middle: "delete conid %d t%d
// from db" takes console and index and leaves the number unread.
const TrainRow kTrainRows[] = {
    {DB_OPER_INSERT, 0, TrainCall::kInsert, "convert train item insert err", "insert conid %d t%d %s into db",
     "insert t%d %s into db err"},
    {DB_OPER_DELETE, 0, TrainCall::kDelete, "convert train item delete err", "delete conid %d t%d from db",
     "delete t%d from db err"},
    {DB_OPER_UPDATE, DB_DATA_TRAIN, TrainCall::kUpdate, "convert train item update train whole err",
     "update conid %d whole t%d %s from db", "update whole t%d %s from db err"},
    {DB_OPER_UPDATE, DB_DATA_TRAIN_INFO, TrainCall::kUpdateInfo, "convert train item update train info err",
     "update conid %d traininfo t%d from db", "update traininfo t%d from db err"},
    {DB_OPER_UPDATE, DB_DATA_ENGINE_INFO, TrainCall::kUpdateEngine, "convert train item update engine err",
     "update conid %d engineinfo t%d from db", "update engineinfo t%d from db err"},
    {DB_OPER_UPDATE, DB_DATA_TRAIN_RECORD, TrainCall::kUpdateRecord, "convert train item update train record err",
     "update conid %d record t%d from db", "update record t%d from db err"},
    {DB_OPER_PARTIAL, DB_DATA_TRAIN_RECORD, TrainCall::kPartialRecord,
     "convert train item simset update train record err", "update conid %d t%d into db",
     "update record t%d into db err"},
};

const TrainRow* RowFor(const cItemData& item) {
  // An update of engine info passes over the first four rows and takes the fifth; a partial update
  // of anything but train records matches no row and gives null.
  for (const TrainRow& row : kTrainRows)
    if (row.oper == item.oper_type && (row.dataType == 0 || row.dataType == item.data_type)) return &row;
  return nullptr;
}

// The formats of the table take their arguments in one order; a format
// that names fewer leaves the rest unread.
void LogRowLine(cTaskInfo* task, uint8_t level, const char* format, int32_t a, int32_t b, const char* text) {
  LogThrough(task, level, format, a, b, text);
}
void LogRowError(cTaskInfo* task, const char* format, int32_t index, const char* text) {
  LogThrough(task, LOG_LEVEL_ERROR, format, index, text);
}

}  // namespace

cTgDBAgent::cTgDBAgent(cMsgTask* task, cQueue* outputQueue, int32_t checkItvl, cTgDBItem* items)
    : cDBAgent(task, outputQueue, checkItvl), m_pItems(items) {}

cTgDBAgent::~cTgDBAgent() = default;

int16_t cTgDBAgent::Start() {
  if (cDBAgent::Start() == -1) return -1;
  try {
    m_pTrain = std::make_unique<cTrainTextDef>();
    m_pBlock = std::make_unique<cBlockDef>();
    m_pItem = std::make_unique<cItemData>();
  } catch (const std::bad_alloc&) {
    // One empty pointer is enough for the common test below to fail, whichever allocation threw.
    m_pTrain.reset();
  }
  if (!m_pTrain || !m_pBlock || !m_pItem) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "create resource failed");
    return -1;
  }
  // The table names are set before the initial load gets the access object, so they are in place
  // for whatever it reads.
  GetDBAccess()->SetTableName();
  if (m_pDBInit) {
    m_pDBInit->SetDBAccess(GetDBAccess());
    if (m_pDBInit->Load() == -1) {
      LogThrough(GetOwner(), LOG_LEVEL_ERROR, "load data from db failed");
      return -1;
    }
  }
  return 0;
}

int16_t cTgDBAgent::Stop() {
  m_pDBInit = nullptr;
  m_pBlock.reset();
  // OnTimer tests this pointer, so once it is released no further item is taken and the agent only
  // idles.
  m_pTrain.reset();
  return cMsgProcessor::Stop();
}

int16_t cTgDBAgent::OnTimer(int32_t now) {
  // The buffers are tested before GetOldestItem is called, so no item is taken that there is no
  // room to work on.
  if (!m_pItem || !m_pTrain || !m_pItems || m_pItems->GetOldestItem(GetOwner(), *m_pItem) != 0) {
    SetIdle();
    return cDBAgent::OnTimer(now);
  }
  SetBusy();
  const cItemData& item = *m_pItem;
  // An unknown data type leaves this at 0, so such an item is logged and still gets a status, the
  // same as one that was executed.
  int16_t rs = 0;
  if (cTgDBItem::IsTrainItem(item) == 0)
    rs = ExecuteTrainItem(item);
  else if (cTgDBItem::IsBlockItem(item) == 0)
    rs = ExecuteBlockItem(item);
  else
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "get unkown lang data type %d", item.data_type);
  if (m_pItems->SetExecStatus(GetOwner(), item, rs) == -1)
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "set db proc err rs %d data_type %d oper_type %d", rs, item.data_type,
               item.oper_type);
  return 0;
}

int16_t cTgDBAgent::ExecuteTrainItem(const cItemData& item) {
  const TrainRow* row = RowFor(item);
  if (!row) return 0;  // nothing to execute: an update of 15, a partial update of another part
  cTrainTextDef& train = *m_pTrain;
  train.Init();
  uint8_t conid = 0;
  // An item that fails its conversion returns 0, as does one without a row: only an error from the
  // database operation is reported as -1. Init comes first because the buffer still holds the
  // train before.
  if (m_pItems->ItemToTrain(GetOwner(), conid, train, item) != 0) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "%s", row->convertFailed);
    return 0;
  }
  const int32_t index = train.train_index;
  const char* number = train.info.train_id;
  LogRowLine(GetOwner(), LOG_LEVEL_INFO, row->info, conid, index, number);
  cDBTg& db = *GetDBAccess();
  // The console has to be selected before the operation, because the train operations take none as
  // a parameter.
  db.SetConId(conid);
  int16_t rs = 0;
  switch (row->call) {
    case TrainCall::kInsert:
      rs = db.InsertTrain(train);
      break;
    case TrainCall::kDelete:
      rs = db.DeleteTrain(train);
      break;
    case TrainCall::kUpdate:
      rs = db.UpdateTrain(train);
      break;
    case TrainCall::kUpdateInfo:
      rs = db.UpdateTrainInfo(index, train);
      break;
    case TrainCall::kUpdateEngine:
      rs = db.UpdateEngineInfo(index, uint16_t(train.engine_count), train.engines.data());
      break;
    case TrainCall::kUpdateRecord:
      rs = db.UpdateTrainRecord(index, train, -1);
      break;
    case TrainCall::kPartialRecord:
      rs = db.UpdateTrainRecord(index, train, 0);
      break;
  }
  if (rs == 0) return 0;
  LogRowError(GetOwner(), row->failed, index, number);
  // Whatever nonzero code the operation gave, the item store sees only -1.
  return -1;
}

int16_t cTgDBAgent::ExecuteBlockItem(const cItemData& item) {
  cBlockDef& block = *m_pBlock;
  block.Init();
  uint8_t conid = 0;
  if (m_pItems->ItemToBlock(GetOwner(), conid, block, item) != 0) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "convert lang into block err");
    return 0;
  }
  cDBTg& db = *GetDBAccess();
  db.SetConId(conid);
  const int32_t index = block.GetBlockIndex();
  cTaskInfo* task = GetOwner();
  int16_t rs = 0;
  switch (item.oper_type) {
    case DB_OPER_INSERT:
      LogThrough(task, LOG_LEVEL_INFO, "insert conid %d block b%d into db", conid, index);
      if ((rs = db.InsertBlock(block)) != 0) LogThrough(task, LOG_LEVEL_ERROR, "insert block b%d into db err", index);
      break;
    case DB_OPER_DELETE:
      LogThrough(task, LOG_LEVEL_INFO, "delete conid %d block b%d into db", conid, index);
      if ((rs = db.DeleteBlock(block)) != 0) LogThrough(task, LOG_LEVEL_ERROR, "delete block b%d into db err", index);
      break;
    case DB_OPER_UPDATE:
    case DB_OPER_PARTIAL:
      LogThrough(task, LOG_LEVEL_INFO, "update conid %d block b%d into db", conid, index);
      // Update and partial update share this call and differ in the flag: -1 for the whole block,
      // 0 for a part.
      if ((rs = db.UpdateBlock(block, item.oper_type == DB_OPER_UPDATE ? -1 : 0)) != 0)
        LogThrough(task, LOG_LEVEL_ERROR, "update block b%d into db err", index);
      break;
    // An operation that is none of these runs nothing and leaves rs at 0, so the item counts as
    // executed.
    default:
      break;
  }
  return rs == 0 ? 0 : -1;
}
