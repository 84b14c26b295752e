// Small trains and groups for the schedule tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/collection/collect_proc.h"
#include "schedule/schedule_group.h"

namespace schedule_test {

// Limits of the test groups: 4 records and 2 engines per train.
inline constexpr int32_t kRecords = 4;
inline constexpr int32_t kEngines = 2;

// The registrations of an entity in a collection registry: id and the
// key's first four bytes of each.
inline std::vector<std::pair<uint16_t, std::vector<uint8_t>>> registrationsOf(const cCollectRegistry& registry,
                                                                               int32_t entity) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  for (int32_t i = 0; i < registry.GetCount(); ++i) {
    const cCollectRegistry::EntryView entry = registry.GetEntry(i);
    for (int32_t r = 0; r < entry.receiverCount; ++r)
      if (entry.receivers[r] == entity) out.emplace_back(entry.msgId, std::vector<uint8_t>(entry.key, entry.key + 4));
  }
  return out;
}

inline void setTestLimits() { ScheduleLimits::Set(kRecords, kEngines, 2048, 256); }

// A train of `records` station records, one an hour from `start`, with a
// text on every record and a comment.
inline void makeTrain(cTrainTextDef& train, int32_t index, int records, int32_t start = 1000) {
  train.Init();
  train.train_index = index;
  std::snprintf(train.info.train_id, sizeof train.info.train_id, "T%d", index);
  train.info.train_index = index;
  train.info.rec_count = int16_t(records);
  train.record_count = int16_t(records);
  for (int i = 0; i < records; ++i) {
    TrainRecord& r = train.records[size_t(i)];
    r.station = uint16_t(100 + i);
    r.arrive_time = start + 3600 * i;
    r.depart_time = start + 3600 * i + 60;
    std::snprintf(r.arrive_train_id, sizeof r.arrive_train_id, "A%d", index);
    train.SetRecordText(i, 0, ("text " + std::to_string(index) + "/" + std::to_string(i)).c_str());
  }
  train.SetComment(("comment of " + std::to_string(index)).c_str());
}

inline void makeBlock(cBlockDef& block, int32_t index, int32_t start, int32_t end) {
  block.Init();
  block.block_index = index;
  block.start_time = start;
  block.end_time = end;
  std::snprintf(block.text1, sizeof block.text1, "B%d", index);
}

}  // namespace schedule_test
