// The initial load of BASIC_DB: at the task's start, before any other
// application task exists, every console that the schedule source lists
// for the basic or the previous schedule is read into the shared group,
// both schedule types of each (when InitLoad is ON).
//
// The two console lists are merged into one of at most kMaxConids
// distinct ids, the first list's in their order, then those of the second
// that are new; ids beyond that are left out with one line saying how
// many, and the load goes on with the rest.
//
// Trains go straight into the shared group, without its lock: nothing
// else reads it yet.
#pragma once

#include <cstdint>

#include "schedule/db_agent.h"

class cScheduleGroup;

class cBsTgDBInit : public cTgDBInit {
 public:
  static constexpr int32_t kMaxConids = 128;

  // The group is shared, not owned.
  cBsTgDBInit(cTaskInfo* owner, cScheduleGroup* shared);

  // 0 at once with InitLoad OFF; else every listed console's trains and
  // blocks of both types: 0, or -1 at the first failure.
  int16_t Load() override;
  // One schedule from the access object into the shared group: 0 or -1.
  int16_t LoadTrain(uint8_t conid, uint8_t schdType);
  int16_t LoadBlock(uint8_t conid, uint8_t schdType);

  // The distinct ids of first, then the new ones of second, at most
  // capacity of them, into merged: their count. leftOut: the distinct ids
  // that found no room.
  static int32_t MergeConids(const uint8_t* first, int32_t firstCount, const uint8_t* second, int32_t secondCount,
                             uint8_t* merged, int32_t capacity, int32_t& leftOut);

 private:
  cScheduleGroup* m_pShared;
};
