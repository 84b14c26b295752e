// The application's database table object: the access layer over the text
// schedule source.
//
// Its trains come from the text files of the console selected with
// SetConId (text_source.h), whatever window and schedule type are asked
// for; it has no blocks. Each object reads through a cache of its own, so
// the two tasks that load schedules never share a cursor or an array.
#pragma once

#include <cstdint>

#include "app/text_source.h"
#include "schedule/db_access.h"

class cDBBasicSchedule : public cDBTg {
 public:
  // The files are looked for in folder (ending in '/'), taken from the
  // process's current folder.
  explicit cDBBasicSchedule(cTaskInfo* owner, uint8_t conid = kNoConsole,
                            const char* folder = cBasicScheduleCache::kDefaultFolder);

  // The names are fixed: nothing to set.
  void SetTableName() override {}
  // The loader of the selected console's trains, by the contract of the
  // access layer: 0 one train, 1 no more (and a closing call), -1 when the
  // files cannot be read. Begin and end are not looked at.
  int16_t DBLoadTrain(int32_t begin, int32_t end, cTrainTextDef& train, int16_t closeFlag) override;

 private:
  cBasicScheduleCache m_cache;
};
