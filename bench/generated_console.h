// A console of generated trains in the text source's two files,
// bsinfo<NN>.txt and tntime<NN>.txt, for the benchmarks that load one.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tools/dispatch_term/schedule_files.h"

// Writes the console's two files into folder (which must exist): trains
// of records each, train indexes from 1001, each record a station of its
// own. Its lines end in CR LF, and each record spaces one '=' and ends in a
// comment, as a planning tool's files may. False when a file cannot be
// written.
inline bool WriteGeneratedConsole(const std::string& folder, int conid, int trains, int records) {
  std::vector<std::string> info, schedule;
  for (int t = 1; t <= trains; ++t) {
    const std::string number = std::to_string(t);
    info.push_back(schedule_files::InfoLine{.train_index = 1000 + t,
                                            .id_count = 2,
                                            .train_type = 3,
                                            .train_priority = 2,
                                            .train_ids = {"K" + number, "T" + number},
                                            .begin_sta = {0, records / 2},
                                            .end_sta = {records / 2 - 1, records - 1}}
                       .Text());
    for (int r = 0; r < records; ++r) {
      const schedule_files::RecordLine record{.train_index = 1000 + t,
                                              .train_id = "K" + number,
                                              .index = r,
                                              .station = 100 + r,
                                              .side = 3,
                                              .plan_side = 3,
                                              .arrive_time = 3600 * t + 120 * r,
                                              .depart_time = 3600 * t + 120 * r + 60,
                                              .min_stop_time = 60,
                                              .adjust_status = 48,
                                              .late_reason = 0};
      schedule.push_back(schedule_files::SpacedItem(record.Text(), "ENTRY") + " /* generated */");
    }
  }
  bool written = true;
  for (const auto& [name, text] :
       {std::pair{schedule_files::InfoName(conid), schedule_files::InfoFile(info, "\r\n")},
        std::pair{schedule_files::ScheduleName(conid), schedule_files::ScheduleFile(schedule, "\r\n")}}) {
    std::ofstream file(folder + "/" + name, std::ios::binary);
    written = (file << text).flush().good() && written;
  }
  return written;
}
