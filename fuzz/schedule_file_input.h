// The input of the fuzzers that read a console's two schedule files, and
// the files it makes.
//
// The first byte's bits 1-7, times 8, are the length of the info file's
// part of the input (cut to what there is); the rest is the schedule
// file's. With bit 0 set each part stands between the file's first line and
// a whole train line, and its end line: so that the readers' deeper paths
// are reached from the first runs. Both files are console 1's, in a folder
// of the fuzzer's own.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/dispatch_term/schedule_files.h"

// The folder of the files, ending in '/'.
inline const std::string& ScheduleFileFolder() {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/pontar-fuzz-XXXXXX";
    return new std::string(mkdtemp(pattern) ? std::string(pattern) + "/" : std::string("./"));
  }();
  return *folder;
}

// The input's bytes; with a section line, they stand between it and the
// end line, a whole line before and behind them.
inline void WriteScheduleFile(const std::string& name, const uint8_t* data, size_t size, const char* head,
                              const std::string& line, const char* end) {
  FILE* file = fopen((ScheduleFileFolder() + name).c_str(), "wb");
  if (!file) abort();
  if (head) {
    fputs(head, file);
    fputs("\n", file);
    fputs(line.c_str(), file);
  }
  if (size > 0) fwrite(data, 1, size, file);
  if (head) {
    fputs("\n", file);
    fputs(line.c_str(), file);
    fputs(end, file);
    fputs("\n", file);
  }
  fclose(file);
}

// Writes console 1's two files from the input (size above 0).
inline void WriteScheduleFiles(const uint8_t* data, size_t size) {
  static const std::string kInfoLine = schedule_files::InfoLine{.train_index = 101,
                                                                .id_count = 2,
                                                                .train_type = 3,
                                                                .train_priority = 2,
                                                                .train_ids = {"K1", "K2"},
                                                                .begin_sta = {0, 1},
                                                                .end_sta = {0, 3}}
                                           .Text() +
                                       "\n";
  static const std::string kRecordLine = schedule_files::RecordLine{.train_index = 101,
                                                                    .train_id = "K1",
                                                                    .station = 12,
                                                                    .side = 3,
                                                                    .plan_side = 3,
                                                                    .depart_time = 3600,
                                                                    .adjust_status = 48,
                                                                    .late_reason = 7}
                                             .Text() +
                                         "\n";
  using schedule_files::kInfoBegin, schedule_files::kInfoEnd, schedule_files::kScheduleBegin,
      schedule_files::kScheduleEnd;
  const bool wrap = (data[0] & 1) != 0;
  const size_t infoSize = std::min<size_t>(size_t(data[0] >> 1) * 8, size - 1);
  WriteScheduleFile(schedule_files::InfoName(1), data + 1, infoSize, wrap ? kInfoBegin : nullptr, kInfoLine,
                    kInfoEnd);
  WriteScheduleFile(schedule_files::ScheduleName(1), data + 1 + infoSize, size - 1 - infoSize,
                    wrap ? kScheduleBegin : nullptr, kRecordLine, kScheduleEnd);
}
