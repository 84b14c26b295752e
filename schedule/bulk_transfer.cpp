#include "schedule/bulk_transfer.h"

#include <memory>
#include <vector>

#include "framework/config.h"
#include "framework/connect_inf.h"
#include "framework/task.h"
#include "framework/time_utils.h"
#include "message/msg_terminal.h"
#include "schedule/block_store.h"
#include "schedule/msg_block.h"
#include "schedule/msg_schedule_control.h"
#include "schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "schedule/train_store.h"

namespace {

bool NoWindow(int32_t begin, int32_t end) { return begin == -1 || end == -1; }

void Stamp(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index) {
  stamp.conid = conid;
  stamp.schd_type = schdType;
  stamp.index = index;
  stamp.stamp_time = GetCurTime();
  cConfig* config = g_pConfig.load();
  stamp.stamp_entity = config ? config->GetLocalEntity() : 0;
}

// The pack of one transfer and the scratch archive each message is
// encoded into once: measured there, then copied behind the pack.
class cTransferPack {
 public:
  cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities)
      : m_pTask(task), m_nCount(entityCount), m_pEntities(entities), m_pConnect(g_pConnectInf.load()) {}

  // The start control and the opening lines of a transfer of that kind
  // ("train" or "block"): false, with nothing sent, without a connection
  // interface.
  bool Begin(const char* kind, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t begin, int32_t end,
             bool hasStore) {
    if (!m_pConnect) {
      LogThrough(m_pTask, LOG_LEVEL_ERROR, "send %s to elist count %d no connection", kind, m_nCount);
      return false;
    }
    MsgHugeDataCtrl control;
    control.setBegin(dataId, conid, schdType);
    AppendUnflushed(control);
    LogThrough(m_pTask, LOG_LEVEL_INFO, "begin send %s to elist count %d schedule conid %d schd_type %d %d-%d %s", kind,
               m_nCount, conid, schdType, begin, end, hasStore ? "" : "0");
    for (int32_t i = 0; i < m_nCount; ++i)
      LogThrough(m_pTask, LOG_LEVEL_DEBUG, "send %s to %d e%d", kind, i, m_pEntities[i]);
    return true;
  }
  // The end control with the count behind the pack, and the last send.
  int16_t Finish(uint16_t dataId, uint32_t count, uint8_t conid, uint8_t schdType) {
    MsgHugeDataCtrl control;
    control.setEnd(dataId, count, conid, schdType);
    Encode(control);
    Append();
    return Send();
  }
  // Encodes the message: its length with head, or -1 when it cannot travel.
  int32_t Encode(BaseMsg& msg) {
    m_scratch.truncate(m_scratch.getCount());
    if (msg.serializeWithHead(m_scratch).isFailed()) return -1;
    return int32_t(m_scratch.getPosition());
  }
  // The message encoded last goes behind the pack, after a flush when it
  // would take the pack past the largest send: the flush's result.
  int16_t Append() {
    const int32_t length = int32_t(m_scratch.getPosition());
    const int16_t flushed = m_pConnect->FlushIfFull(m_pTask, m_nCount, m_pEntities, m_pack, length);
    m_pack.writeBytes(m_scratch.getBuffer(), uint32_t(length));
    return flushed;
  }
  int16_t AppendUnflushed(BaseMsg& msg) {
    if (Encode(msg) < 0) return -1;
    m_pack.writeBytes(m_scratch.getBuffer(), m_scratch.getPosition());
    return 0;
  }
  int16_t Send() { return m_pConnect->SendData(m_pTask, m_nCount, m_pEntities, m_pack); }

 private:
  cTaskInfo* m_pTask;
  int32_t m_nCount;
  const int32_t* m_pEntities;
  cConnectInf* m_pConnect;
  Archive m_pack{Archive::store, 4096, 1024, 10};
  Archive m_scratch{Archive::store, 4096, 1024, 10};
};

// The one walk over a store's trains behind both train transfers: build
// gives the message of the train at hand, or null to leave it out.
template <class Build>
int16_t sendTrainStream(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint16_t dataId,
                        uint8_t conid, uint8_t schdType, cTrainInfo* store, int32_t begin, int32_t end,
                        Build build) {
  cTransferPack pack(task, entityCount, entities);
  if (!pack.Begin("train", dataId, conid, schdType, begin, end, store != nullptr)) return -1;

  uint32_t count = 0;
  if (store) {
    auto train = std::make_unique<cTrainTextDef>();
    char error[512] = {};
    const int32_t trains = store->GetCount();
    for (int32_t position = 0; position < trains; ++position) {
      train->Init();
      if (store->ReadTrainAt(position, *train, sizeof error, error) == -1) {
        LogThrough(task, LOG_LEVEL_ERROR, "send train to elist count %d schedule read err %s", entityCount, error);
        return -1;
      }
      BaseMsg* msg = build(*train);
      if (!msg) continue;
      if (pack.Encode(*msg) < 0) {
        LogThrough(task, LOG_LEVEL_ERROR, "send train t%d len %u too long for a message, left out",
                   train->GetTrainIndex(), msg->getObjectLength());
        continue;
      }
      if (pack.Append() == -1) {
        LogThrough(task, LOG_LEVEL_ERROR, "send train to elist count %d schedule snap err t%d", entityCount,
                   train->GetTrainIndex());
        return -1;
      }
      if (entityCount == 1)
        LogThrough(task, LOG_LEVEL_DEBUG, "send train %s t%d to e%d", train->GetTrainId(), train->GetTrainIndex(),
                   entities[0]);
      else
        LogThrough(task, LOG_LEVEL_DEBUG, "send train %s t%d to elist count %d", train->GetTrainId(),
                   train->GetTrainIndex(), entityCount);
      ++count;
    }
  }
  if (pack.Finish(dataId, count, conid, schdType) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "send to elist count %d schedule snap err with last package", entityCount);
    return -1;
  }
  LogThrough(task, LOG_LEVEL_INFO, "end send train to elist count %d schedule conid %d schd_type %d send_count %u",
             entityCount, conid, schdType, count);
  return 0;
}

}  // namespace

int16_t send_trains(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid, uint8_t schdType,
                    cTrainInfo* store, int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations) {
  auto msg = std::make_unique<MsgTrainData>();
  return sendTrainStream(task, entityCount, entities, MsgTrainData::kTypeId, conid, schdType, store, begin, end,
                         [&](const cTrainTextDef& train) -> BaseMsg* {
                           if (!NoWindow(begin, end)) {
                             const int16_t inside = stationCount != 0
                                                        ? train.CheckStationWindow(stationCount, stations, begin, end)
                                                        : train.IsInWindow(begin, end);
                             if (inside != 0) return nullptr;
                           }
                           train_def_to_msg(*msg, train);
                           Stamp(msg->stamp, conid, schdType, train.GetTrainIndex());
                           return msg.get();
                         });
}

int16_t send_trains_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cTrainInfo* store,
                       int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations) {
  return send_trains(task, 1, &entity, conid, schdType, store, begin, end, stationCount, stations);
}

int16_t send_train_records(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid,
                           uint8_t schdType, cTrainInfo* store, int32_t begin, int32_t end, int32_t stationCount,
                           const uint16_t* stations) {
  auto msg = std::make_unique<MsgTrainRecordData>();
  std::vector<TrainRecord> selected;
  std::vector<int16_t> positions;
  return sendTrainStream(task, entityCount, entities, MsgTrainRecordData::kTypeId, conid, schdType, store, begin, end,
                         [&](const cTrainTextDef& train) -> BaseMsg* {
                           // A station is passed at most three times by one train.
                           int32_t room = stationCount != 0 ? stationCount * 3 : train.record_count;
                           if (room <= 0) return nullptr;
                           selected.resize(size_t(room));
                           positions.resize(size_t(room));
                           train.SelectRecords(room, selected.data(), positions.data(), begin, end, stationCount,
                                               stations);
                           if (room == 0) return nullptr;
                           if (train_records_to_update_msg(*msg, train, room, positions.data()) != 0) {
                             LogThrough(task, LOG_LEVEL_ERROR, "send train t%d records no memory, left out",
                                        train.GetTrainIndex());
                             return nullptr;
                           }
                           train_info_to_msg(msg->train_info, train.info);
                           Stamp(msg->stamp, conid, schdType, train.GetTrainIndex());
                           return msg.get();
                         });
}

int16_t send_train_records_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cTrainInfo* store,
                              int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations) {
  return send_train_records(task, 1, &entity, conid, schdType, store, begin, end, stationCount, stations);
}

int16_t send_blocks(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid, uint8_t schdType,
                    cBlockInfo* store, int32_t begin, int32_t end) {
  constexpr uint16_t kDataId = MsgSchdBlockData::kTypeId;
  cTransferPack pack(task, entityCount, entities);
  if (!pack.Begin("block", kDataId, conid, schdType, begin, end, store != nullptr)) return -1;

  uint32_t count = 0;
  if (store) {
    MsgSchdBlockData msg;
    const int32_t blocks = store->GetCount();
    for (int32_t position = 0; position < blocks; ++position) {
      const cBlockDef* block = store->GetBlockAt(position);
      if (!block) return -1;
      if (!NoWindow(begin, end) && block->IsInWindow(begin, end) != 0) continue;
      block_def_to_msg(msg, *block);
      Stamp(msg.stamp, conid, schdType, block->GetBlockIndex());
      if (pack.Encode(msg) < 0) {
        LogThrough(task, LOG_LEVEL_ERROR, "send block b%d too long for a message, left out", block->GetBlockIndex());
        continue;
      }
      if (pack.Append() == -1) {
        LogThrough(task, LOG_LEVEL_ERROR, "send block to elist count %d block snap err", entityCount);
        return -1;
      }
      if (entityCount == 1)
        LogThrough(task, LOG_LEVEL_DEBUG, "send block b%d to e%d", block->GetBlockIndex(), entities[0]);
      else
        LogThrough(task, LOG_LEVEL_DEBUG, "send block b%d to elist count %d", block->GetBlockIndex(), entityCount);
      ++count;
    }
  }
  if (pack.Finish(kDataId, count, conid, schdType) == -1) {
    LogThrough(task, LOG_LEVEL_ERROR, "send block to elist count %d block snap err with last package", entityCount);
    return -1;
  }
  LogThrough(task, LOG_LEVEL_INFO, "send block to elist count %d schedule conid %d schd_type %d count %u", entityCount,
             conid, schdType, count);
  return 0;
}

int16_t send_blocks_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cBlockInfo* store,
                       int32_t begin, int32_t end) {
  return send_blocks(task, 1, &entity, conid, schdType, store, begin, end);
}
