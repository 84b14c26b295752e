#include "app/db_basic_schedule.h"

cDBBasicSchedule::cDBBasicSchedule(cTaskInfo* owner, uint8_t conid, const char* folder)
    : cDBTg(owner, conid), m_cache(folder) {}

int16_t cDBBasicSchedule::DBLoadTrain(int32_t begin, int32_t end, cTrainTextDef& train, int16_t closeFlag) {
  return m_cache.LoadNext(m_pOwner, GetConId(), train, closeFlag);
}
