// Arbitrary bytes as a console's two schedule files, read through the text
// source to the end of the sequence.
//
// The first byte's bits 1-7, times 8, are the length of the info file's
// part of the input (cut to what there is); the rest is the schedule
// file's. With bit 0 set each part stands between the file's first line and
// a whole train line, and its end line: so that the readers' deeper paths
// are reached from the first runs. Both files are written into a folder of
// their own and loaded with a record limit of 8 per train. Whatever the
// files hold, the load must end (a train never handed out twice in one
// sequence), every train handed out must have a train index, and no train
// may hold more records than its limit. The same bytes are also read as
// logical lines with a short buffer, each line's keys looked up.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/text_source.h"
#include "framework/process_logger.h"
#include "framework/task.h"
#include "schedule/schedule_records.h"

namespace {

// Log lines would only slow the fuzzer down.
class cDroppedLog : public cProcessLogger {
 public:
  int16_t PutLog(MsgAlarm&) override { return 0; }
};

const std::string& Folder() {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/pontar-fuzz-XXXXXX";
    return new std::string(mkdtemp(pattern) ? std::string(pattern) + "/" : std::string("./"));
  }();
  return *folder;
}

constexpr const char* kInfoLine =
    "TRAIN_INDEX=101, TRAIN_ID_COUNT=2, ADJUST_FLAG=0, TRAIN_TYPE=3, RUN_TYPE=1, DIRECTION=0, TRAIN_PRIORITY=2, "
    "TRAIN_ID_1=K1, TRAIN_ID_2=K2, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=, ORIG_TRAIN_ID_2=, ORIG_TRAIN_ID_3=, "
    "ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=1, BEGIN_STA_3=0, BEGIN_STA_4=0, END_STA_1=0, END_STA_2=3, "
    "END_STA_3=0, END_STA_4=0\n";
constexpr const char* kRecordLine =
    "TRAIN_INDEX=101, TRAIN_ID=K1, INDEX=0, STATION=12, ENTRY=1, EXIT=2, SIDE=3, PLAN_SIDE=3, ARRIVE_TIME=-1, "
    "DEPART_TIME=3600, MIN_STOP_TIME=0, FLAG=0, STOP_CONDITION=0, ADJUST_STATUS=48, LATE_REASON=7\n";

void WriteFile(const std::string& name, const uint8_t* data, size_t size, const char* head, const char* line,
               const char* end) {
  FILE* file = fopen((Folder() + name).c_str(), "wb");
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

void ReadLines(const uint8_t* data, size_t size) {
  if (size == 0) return;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return;
  char line[64];
  for (int i = 0; i < 10000; ++i) {
    const int32_t rs = get_line(file, line, sizeof line);
    if (rs == 0) break;
    int32_t number = 0;
    char text[kTrainIdSize];
    get_parameter(line, "TRAIN_INDEX", PARAM_INT, &number);
    get_parameter(line, "A", PARAM_TEXT, text, sizeof text);
  }
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cTaskInfo* task = [] {
    // The source's running count goes nowhere.
    if (!freopen("/dev/null", "w", stdout)) abort();
    g_pLogger.store(new cDroppedLog);
    return new cTaskInfo("BASIC_DB", 0, 60);
  }();
  if (size == 0) return 0;
  ScheduleLimits::Set(8, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);

  const bool wrap = (data[0] & 1) != 0;
  const size_t infoSize = std::min<size_t>(size_t(data[0] >> 1) * 8, size - 1);
  WriteFile("bsinfo01.txt", data + 1, infoSize, wrap ? "[BASIC_INFO]\n" : nullptr, kInfoLine, "[BASIC_INFO_END]\n");
  WriteFile("tntime01.txt", data + 1 + infoSize, size - 1 - infoSize, wrap ? "[BASIC_SCHEDULE]\n" : nullptr,
            kRecordLine, "[BASIC_SCHEDULE_END]\n");

  cBasicScheduleCache cache(Folder().c_str());
  std::set<int32_t> seen;
  for (;;) {
    cTrainTextDef train;
    const int16_t rs = cache.LoadNext(task, 1, train, 0);
    if (rs == 1 || rs == -1) break;
    if (rs != 0) abort();
    if (train.train_index == 0 || !seen.insert(train.train_index).second) abort();
    if (train.record_count < 0 || train.record_count > 8 || train.GetRecordCount() > 8) abort();
  }
  ReadLines(data, size);
  return 0;
}
