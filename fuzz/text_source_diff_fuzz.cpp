// Arbitrary bytes as a console's two schedule files, read through the text
// source and through the reader as it stood before it read its files in
// blocks (tests/app/text_source_reference.cpp): any difference in what they
// give is a finding.
//
// The input is text_source_fuzz's: the first byte's bits 1-7, times 8, are
// the length of the info file's part (cut to what there is), the rest is
// the schedule file's; with bit 0 set each part stands between the file's
// first line and a whole train line, and its end line. Both readers load
// the files with a record limit of 8 per train and a train limit of 2 for
// inputs whose size is a multiple of 3; the source reads them in blocks of
// 32 kB and again in blocks of 1 to 61 bytes (from the input's size). Each
// sequence is compared whole: every call's result, every train handed out
// field by field, the log lines and the running counts. The same bytes are
// also read as logical lines into buffers of three sizes, with what each
// line's keys give.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "app/text_source.h"
#include "framework/task.h"
#include "schedule/schedule_records.h"
#include "tests/app/text_source_reference.h"

namespace {

using text_source_reference::cSourceSequence;
using text_source_reference::DescribeLines;
using text_source_reference::ReadSequence;
using text_source_reference::SourceReader;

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

[[noreturn]] void Differ(const char* what, const std::string& now, const std::string& before) {
  fprintf(stderr, "the text source and the reader as it was differ in %s\n--- now:\n%s\n--- before:\n%s\n", what,
          now.c_str(), before.c_str());
  abort();
}

template <typename T>
std::string Joined(const std::vector<T>& items) {
  std::string text;
  for (const T& item : items) {
    if constexpr (std::is_same_v<T, std::string>) {
      text += item;
    } else {
      text += std::to_string(item);
    }
    text += '\n';
  }
  return text;
}

void ExpectSame(const cSourceSequence& now, const cSourceSequence& before) {
  if (now.results != before.results) Differ("the results", Joined(now.results), Joined(before.results));
  if (now.trains != before.trains) Differ("the trains", Joined(now.trains), Joined(before.trains));
  if (now.logs != before.logs) Differ("the log lines", Joined(now.logs), Joined(before.logs));
  if (now.counts != before.counts) Differ("the running counts", now.counts, before.counts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cTaskInfo* task = new cTaskInfo("BASIC_DB", 0, 60);
  if (size == 0) return 0;
  ScheduleLimits::Set(8, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);

  const bool wrap = (data[0] & 1) != 0;
  const size_t infoSize = std::min<size_t>(size_t(data[0] >> 1) * 8, size - 1);
  WriteFile("bsinfo01.txt", data + 1, infoSize, wrap ? "[BASIC_INFO]\n" : nullptr, kInfoLine, "[BASIC_INFO_END]\n");
  WriteFile("tntime01.txt", data + 1 + infoSize, size - 1 - infoSize, wrap ? "[BASIC_SCHEDULE]\n" : nullptr,
            kRecordLine, "[BASIC_SCHEDULE_END]\n");

  const int32_t trainLimit = size % 3 == 0 ? 2 : cBasicScheduleCache::kNoTrainLimit;
  const cSourceSequence before = ReadSequence(SourceReader::kReference, task, Folder(), 1, trainLimit);
  for (size_t blockSize : {kSourceBlockSize, 1 + size % 61})
    ExpectSame(ReadSequence(SourceReader::kProduct, task, Folder(), 1, trainLimit, blockSize), before);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int32_t lineSize : {kSourceLineSize, 64, 5}) {
    const std::string now = DescribeLines(SourceReader::kProduct, bytes, lineSize);
    const std::string was = DescribeLines(SourceReader::kReference, bytes, lineSize);
    if (now != was) Differ("the logical lines", now, was);
  }
  return 0;
}
