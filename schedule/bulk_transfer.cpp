/*
 * Sends the trains, train records or blocks of a store to one or more entities as a stream of
 * messages. Each transfer opens a cTransferPack with Begin, appends one stamped message per item
 * and closes with Finish, which is given the number of items appended. Both train transfers share
 * sendTrainStream and differ in the build step that selects and fills each message; blocks have a
 * simpler loop of their own. Items outside the window or too long to travel are left out, while a
 * failed read or append ends the transfer with -1 before Finish.
 */
#include "schedule/bulk_transfer.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "framework/link/connect_inf.h"
#include "framework/task/config.h"
#include "framework/task/new_msg.h"
#include "framework/task/task.h"
#include "framework/task/time_utils.h"
#include "message/msg_terminal.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/block_store.h"
#include "schedule/schedule_convert.h"
#include "schedule/stored_train_data.h"
#include "schedule/train_store.h"
#include "schedule/transfer_pack.h"

namespace {

// One bound of -1 is enough to switch the window off, even when the other is a real time.
bool NoWindow(int32_t begin, int32_t end) { return begin == -1 || end == -1; }

// The one walk over a store's trains behind both train transfers: build
// gives the message of the train at a position (its key and header in
// def), or null to leave it out. With a working copy each train is read
// into it first and build gets it; without, build gets null and reads the
// store itself.
template <class Build>
int16_t sendTrainStream(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint16_t dataId,
                        uint8_t conid, uint8_t schdType, cTrainInfo* store, int32_t begin, int32_t end, bool withCopy,
                        Build build) {
  cTransferPack pack(task, entityCount, entities);
  // A null store is not an error here: Begin is told of it, the walk is skipped, and Finish closes
  // the transfer with a count of 0.
  if (!pack.Begin("train", dataId, conid, schdType, begin, end, store != nullptr)) return -1;

  uint32_t count = 0;
  if (store) {
    // One working copy on the heap serves all the trains. Its being null is also what tells the
    // loop and build to work from the store.
    std::unique_ptr<cTrainTextDef> train = withCopy ? std::make_unique<cTrainTextDef>() : nullptr;
    char error[512] = {};
    const int32_t trains = store->GetCount();
    for (int32_t position = 0; position < trains; ++position) {
      const cTrainDef* read = nullptr;
      if (train) {
        // Clears what the train before it left in the shared copy.
        train->Init();
        if (store->ReadTrainAt(position, *train, sizeof error, error) != -1) read = train.get();
      } else if ((read = store->GetTrainAt(position)) == nullptr) {
        std::snprintf(error, sizeof error, "invalid handle %d", position);
      }
      // One unreadable train fails the whole transfer, rather than going missing from it
      // unnoticed.
      if (read == nullptr) {
        LogThrough(task, LOG_LEVEL_ERROR, "send train to elist count %d schedule read err %s", entityCount, error);
        return -1;
      }
      // The key and the header, as a working copy has them.
      const cTrainDef& def = *read;
      BaseMsg* msg = build(position, def, train.get());
      // Left out by build; it does not count as sent.
      if (!msg) continue;
      const int16_t appended = pack.Append(*msg);
      // Only this train is dropped. The transfer goes on and can still return 0, so the log is the
      // one place that tells of it.
      if (appended == cTransferPack::kCannotTravel) {
        LogThrough(task, LOG_LEVEL_ERROR, "send train t%d len %u too long for a message, left out",
                   def.GetTrainIndex(), msg->getObjectLength());
        continue;
      }
      if (appended == -1) {
        LogThrough(task, LOG_LEVEL_ERROR, "send train to elist count %d schedule snap err t%d", entityCount,
                   def.GetTrainIndex());
        return -1;
      }
      if (entityCount == 1)
        LogThrough(task, LOG_LEVEL_DEBUG, "send train %s t%d to e%d", def.GetTrainId(), def.GetTrainIndex(),
                   entities[0]);
      else
        LogThrough(task, LOG_LEVEL_DEBUG, "send train %s t%d to elist count %d", def.GetTrainId(),
                   def.GetTrainIndex(), entityCount);
      // Counts only what was appended: of ten trains with three outside the window and one too
      // long, Finish gets 6.
      ++count;
    }
  }
  if (pack.Finish(count) == -1) {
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
  // Without a window every train goes, encoded straight from the store; a
  // window is judged on a working copy, which becomes the message.
  const bool window = !NoWindow(begin, end);
  // Both messages live here, outside the walk, and are filled anew for each train. The pointer
  // that build returns is therefore good only until its next call, and each message has to be
  // appended before then.
  cStoredTrainData stored;
  std::unique_ptr<MsgTrainData> msg;
  // Needed only with a window. Failing here comes before Begin, so no transfer has been opened
  // yet.
  if (window && !(msg = NewMsg<MsgTrainData>(task))) return -1;
  return sendTrainStream(task, entityCount, entities, MsgTrainData::kTypeId, conid, schdType, store, begin, end,
                         window,
                         [&](int32_t position, const cTrainDef& def, const cTrainTextDef* train) -> BaseMsg* {
                           // No working copy means no window, so no train is tested or left out in
                           // this branch.
                           if (train == nullptr) {
                             stored.ReadAt(*store, position);
                             StampTransferItem(stored.stamp, conid, schdType, def.GetTrainIndex());
                             return &stored;
                           }
                           // With stations given, the test is made for those stations within the
                           // window; without, the span of the whole train counts. Either way 0
                           // means inside.
                           const int16_t inside = stationCount != 0
                                                      ? train->CheckStationWindow(stationCount, stations, begin, end)
                                                      : train->IsInWindow(begin, end);
                           if (inside != 0) return nullptr;
                           train_def_to_msg(*msg, *train);
                           StampTransferItem(msg->stamp, conid, schdType, train->GetTrainIndex());
                           return msg.get();
                         });
}

int16_t send_trains_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cTrainInfo* store,
                       int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations) {
  // The address of the parameter is enough, as the list is used only during the call. A count of 1
  // also makes the log name the entity instead of the length of the list.
  return send_trains(task, 1, &entity, conid, schdType, store, begin, end, stationCount, stations);
}

// Opens a transfer and closes it at once, with no item between. The end carries kMaxCount in place
// of a number sent, which sets it apart from an empty transfer, whose end carries 0.
int16_t send_error_end_to(cTaskInfo* task, int32_t entity, uint16_t dataId, uint8_t conid, uint8_t schdType) {
  cTransferPack pack(task, 1, &entity);
  if (!pack.Begin("train", dataId, conid, schdType, -1, -1, false)) return -1;
  return pack.Finish(MsgHugeDataCtrl::kMaxCount);
}

int16_t send_train_records(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid,
                           uint8_t schdType, cTrainInfo* store, int32_t begin, int32_t end, int32_t stationCount,
                           const uint16_t* stations) {
  // Had before the transfer opens, so that running out of memory here sends nothing at all.
  auto msg = NewMsg<MsgTrainRecordData>(task);
  if (!msg) return -1;
  // Kept across trains so that their memory is used again; they are resized for each one.
  std::vector<TrainRecord> selected;
  std::vector<int16_t> positions;
  // Always asks for the working copy, window or not, because the build step below reads its
  // records and uses the pointer without a test.
  return sendTrainStream(task, entityCount, entities, MsgTrainRecordData::kTypeId, conid, schdType, store, begin, end,
                         true, [&](int32_t, const cTrainDef&, const cTrainTextDef* copy) -> BaseMsg* {
                           const cTrainTextDef& train = *copy;
                           // A station is passed at most three times by one train.
                           int32_t room = stationCount != 0 ? stationCount * 3 : train.record_count;
                           // Leaves out a train without records, and keeps a negative count from
                           // turning into a huge size in the resize calls below.
                           if (room <= 0) return nullptr;
                           selected.resize(size_t(room));
                           positions.resize(size_t(room));
                           // Here room goes in as the space in both arrays and comes back as the
                           // number of records selected. With 4 stations it starts at 12; if 5
                           // records match, it is 5 afterwards, and only the first 5 positions are
                           // used.
                           train.SelectRecords(room, selected.data(), positions.data(), begin, end, stationCount,
                                               stations);
                           // Nothing selected: the train is left out rather than sent with an
                           // empty list.
                           if (room == 0) return nullptr;
                           // A failure costs only this train; the ones after it are still tried.
                           if (train_records_to_update_msg(*msg, train, room, positions.data()) != 0) {
                             LogThrough(task, LOG_LEVEL_ERROR, "send train t%d records no memory, left out",
                                        train.GetTrainIndex());
                             return nullptr;
                           }
                           train_info_to_msg(msg->train_info, train.info);
                           StampTransferItem(msg->stamp, conid, schdType, train.GetTrainIndex());
                           return msg.get();
                         });
}

int16_t send_train_records_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cTrainInfo* store,
                              int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations) {
  return send_train_records(task, 1, &entity, conid, schdType, store, begin, end, stationCount, stations);
}

// Follows the same steps as the train walk, but reads each block in place: the window test and the
// conversion need no working copy.
int16_t send_blocks(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid, uint8_t schdType,
                    cBlockInfo* store, int32_t begin, int32_t end) {
  constexpr uint16_t kDataId = MsgSchdBlockData::kTypeId;
  cTransferPack pack(task, entityCount, entities);
  if (!pack.Begin("block", kDataId, conid, schdType, begin, end, store != nullptr)) return -1;

  uint32_t count = 0;
  if (store) {
    // One message is refilled for each block, so it has to be appended before the next block is
    // converted.
    MsgSchdBlockData msg;
    const int32_t blocks = store->GetCount();
    for (int32_t position = 0; position < blocks; ++position) {
      const cBlockDef* block = store->GetBlockAt(position);
      // The count was taken once before the loop. If the store shrank in the meantime, a position
      // past its end gives null, and the transfer stops here.
      if (!block) return -1;
      // Without a window every block goes; with one, a block stays when its span gives 0.
      if (!NoWindow(begin, end) && block->IsInWindow(begin, end) != 0) continue;
      block_def_to_msg(msg, *block);
      StampTransferItem(msg.stamp, conid, schdType, block->GetBlockIndex());
      const int16_t appended = pack.Append(msg);
      if (appended == cTransferPack::kCannotTravel) {
        LogThrough(task, LOG_LEVEL_ERROR, "send block b%d too long for a message, left out", block->GetBlockIndex());
        continue;
      }
      if (appended == -1) {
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
  // The count leaves out blocks that were skipped or too long, so it matches what was appended,
  // not the size of the store.
  if (pack.Finish(count) == -1) {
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
