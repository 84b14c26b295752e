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

// The folder of the files, ending in '/'.
inline const std::string& ScheduleFileFolder() {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/pontar-fuzz-XXXXXX";
    return new std::string(mkdtemp(pattern) ? std::string(pattern) + "/" : std::string("./"));
  }();
  return *folder;
}

inline void WriteScheduleFile(const std::string& name, const uint8_t* data, size_t size, const char* head,
                              const char* line, const char* end) {
  FILE* file = fopen((ScheduleFileFolder() + name).c_str(), "wb");
  if (!file) abort();
  if (head) {
    fputs(head, file);
    fputs(line, file);
  }
  if (size > 0) fwrite(data, 1, size, file);
  if (head) {
    fputs("\n", file);
    fputs(line, file);
    fputs(end, file);
  }
  fclose(file);
}

// Writes console 1's two files from the input (size above 0).
inline void WriteScheduleFiles(const uint8_t* data, size_t size) {
  static constexpr const char* kInfoLine =
      "TRAIN_INDEX=101, TRAIN_ID_COUNT=2, ADJUST_FLAG=0, TRAIN_TYPE=3, RUN_TYPE=1, DIRECTION=0, TRAIN_PRIORITY=2, "
      "TRAIN_ID_1=K1, TRAIN_ID_2=K2, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=, ORIG_TRAIN_ID_2=, ORIG_TRAIN_ID_3=, "
      "ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=1, BEGIN_STA_3=0, BEGIN_STA_4=0, END_STA_1=0, END_STA_2=3, "
      "END_STA_3=0, END_STA_4=0\n";
  static constexpr const char* kRecordLine =
      "TRAIN_INDEX=101, TRAIN_ID=K1, INDEX=0, STATION=12, ENTRY=1, EXIT=2, SIDE=3, PLAN_SIDE=3, ARRIVE_TIME=-1, "
      "DEPART_TIME=3600, MIN_STOP_TIME=0, FLAG=0, STOP_CONDITION=0, ADJUST_STATUS=48, LATE_REASON=7\n";
  const bool wrap = (data[0] & 1) != 0;
  const size_t infoSize = std::min<size_t>(size_t(data[0] >> 1) * 8, size - 1);
  WriteScheduleFile("bsinfo01.txt", data + 1, infoSize, wrap ? "[BASIC_INFO]\n" : nullptr, kInfoLine,
                    "[BASIC_INFO_END]\n");
  WriteScheduleFile("tntime01.txt", data + 1 + infoSize, size - 1 - infoSize, wrap ? "[BASIC_SCHEDULE]\n" : nullptr,
                    kRecordLine, "[BASIC_SCHEDULE_END]\n");
}
