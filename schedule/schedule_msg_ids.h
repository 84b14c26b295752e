// The edit messages of a schedule, in their fixed order: what a requester
// of a schedule is registered for, what the group processor subscribes
// to, and what the edit operators take.
#pragma once

#include <cstdint>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train_edit.h"

struct ScheduleMsgIdList {
  static constexpr int kTrainRoom = 8;
  static constexpr int kTrainCount = 6;
  static constexpr int kBlockCount = 3;

  uint16_t train_ids[kTrainRoom] = {MsgTrainUpdateRecord::kTypeId, MsgTrainUpdate::kTypeId, MsgTrainAdd::kTypeId,
                                    MsgTrainDelete::kTypeId,       MsgTrainUpdateInfo::kTypeId,
                                    MsgTrainUpdateEngine::kTypeId};
  uint16_t block_ids[kBlockCount] = {MsgSchdBlockUpdate::kTypeId, MsgSchdBlockAdd::kTypeId,
                                     MsgSchdBlockDelete::kTypeId};

  bool IsTrainEdit(uint16_t id) const {
    for (int i = 0; i < kTrainCount; ++i)
      if (train_ids[i] == id) return true;
    return false;
  }
  bool IsBlockEdit(uint16_t id) const {
    for (uint16_t block : block_ids)
      if (block == id) return true;
    return false;
  }
};
