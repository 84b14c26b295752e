// A console of generated trains in the text source's two files,
// bsinfo<NN>.txt and tntime<NN>.txt, for the benchmarks that load one.
#pragma once

#include <cstdio>
#include <string>

// Writes the console's two files into folder (which must exist): trains
// of records each, train indexes from 1001, each record a station of its
// own. False when a file cannot be written.
inline bool WriteGeneratedConsole(const std::string& folder, int conid, int trains, int records) {
  char name[32];
  std::snprintf(name, sizeof name, "/bsinfo%02d.txt", conid);
  FILE* info = std::fopen((folder + name).c_str(), "wb");
  std::snprintf(name, sizeof name, "/tntime%02d.txt", conid);
  FILE* schedule = std::fopen((folder + name).c_str(), "wb");
  if (!info || !schedule) {
    if (info) std::fclose(info);
    if (schedule) std::fclose(schedule);
    return false;
  }
  std::fputs("[BASIC_INFO]\r\n", info);
  std::fputs("[BASIC_SCHEDULE]\r\n", schedule);
  for (int t = 1; t <= trains; ++t) {
    std::fprintf(info,
                 "TRAIN_INDEX=%d, TRAIN_ID_COUNT=2, ADJUST_FLAG=0, TRAIN_TYPE=3, RUN_TYPE=1, DIRECTION=0, "
                 "TRAIN_PRIORITY=2, TRAIN_ID_1=K%d, TRAIN_ID_2=T%d, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=, "
                 "ORIG_TRAIN_ID_2=, ORIG_TRAIN_ID_3=, ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=%d, "
                 "BEGIN_STA_3=0, BEGIN_STA_4=0, END_STA_1=%d, END_STA_2=%d, END_STA_3=0, END_STA_4=0\r\n",
                 1000 + t, t, t, records / 2, records / 2 - 1, records - 1);
    for (int r = 0; r < records; ++r)
      std::fprintf(schedule,
                   "TRAIN_INDEX=%d, TRAIN_ID=K%d, INDEX=%d, STATION=%d, ENTRY = 1, EXIT=2, SIDE=3, PLAN_SIDE=3, "
                   "ARRIVE_TIME=%d, DEPART_TIME=%d, MIN_STOP_TIME=60, FLAG=0, STOP_CONDITION=0, "
                   "ADJUST_STATUS=48, LATE_REASON=0 /* generated */\r\n",
                   1000 + t, t, r, 100 + r, 3600 * t + 120 * r, 3600 * t + 120 * r + 60);
  }
  std::fputs("[BASIC_INFO_END]\r\n", info);
  std::fputs("[BASIC_SCHEDULE_END]\r\n", schedule);
  const bool written = std::ferror(info) == 0 && std::ferror(schedule) == 0;
  return std::fclose(info) == 0 && std::fclose(schedule) == 0 && written;
}
