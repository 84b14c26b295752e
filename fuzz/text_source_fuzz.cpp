// Arbitrary bytes as a console's two schedule files (schedule_file_input.h),
// read through the text source to the end of the sequence, with a record
// limit of 8 per train. Whatever the files hold, the load must end (a train
// never handed out twice in one sequence), every train handed out must have
// a train index, and no train may hold more records than its limit. The
// same bytes are also read as logical lines with a short buffer, each
// line's keys looked up.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/text_source/text_source.h"
#include "framework/task/process_logger.h"
#include "framework/task/task.h"
#include "fuzz/schedule_file_input.h"
#include "schedule/schedule_records.h"

namespace {

// Log lines would only slow the fuzzer down.
class cDroppedLog : public cProcessLogger {
 public:
  int16_t PutLog(MsgAlarm&) override { return 0; }
};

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

  WriteScheduleFiles(data, size);

  cBasicScheduleCache cache(ScheduleFileFolder().c_str());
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
