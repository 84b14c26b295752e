// Arbitrary bytes as a console's two schedule files (schedule_file_input.h,
// the input of text_source_fuzz), read through the text source and through
// the reader as it stood before it read its files in blocks
// (tests/app/text_source_reference.cpp): any difference in what they give
// is a finding.
//
// Both readers load the files with a record limit of 8 per train and a
// train limit of 2 for inputs whose size is a multiple of 3; the source
// reads them in blocks of 32 kB and again in blocks of 1 to 61 bytes (from
// the input's size), whole and with the schedule file in two halves at
// once, and once more with its compares a byte at a time and some of its
// fast ways left out (from the input's size). Each sequence is compared
// whole: every call's result, every train handed out field by field, the
// log lines and the running counts. The same bytes are also read as logical lines into buffers of
// three sizes, with what each line's keys give. And the trains go into a
// store of 1 to 4 trains straight from the source and as the inserts of
// their working copies: both must give the same results and store the same
// trains.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "app/text_source/text_source.h"
#include "framework/task/task.h"
#include "fuzz/schedule_file_input.h"
#include "schedule/schedule_records.h"
#include "tests/app/text_source_reference.h"

namespace {

using text_source_reference::cSourceSequence;
using text_source_reference::DescribeLines;
using text_source_reference::ReadSequence;
using text_source_reference::SourceReader;
using text_source_reference::cStoredSequence;
using text_source_reference::StoreSequence;
using text_source_reference::StoreWay;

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

  WriteScheduleFiles(data, size);

  const int32_t trainLimit = size % 3 == 0 ? 2 : cBasicScheduleCache::kNoTrainLimit;
  const cSourceSequence before = ReadSequence(SourceReader::kReference, task, ScheduleFileFolder(), 1, trainLimit);
  struct Way {
    size_t blockSize;
    uint64_t splitSize;
    uint32_t paths = kAllPaths;
    TextSourceSimd simd = kWidestTextSourceSimd;
  };
  // The last way reads with the compares a byte at a time, some of the fast
  // ways left out.
  const Way ways[] = {{kSourceBlockSize, kSourceSplitSize},
                      {1 + size % 61, UINT64_MAX},
                      {1 + size % 61, 0},
                      {1 + size % 61, size % 2 == 0 ? 0 : UINT64_MAX, uint32_t(size / 2) & kAllPaths,
                       TextSourceSimd::kBytes}};
  for (const Way& way : ways)
    ExpectSame(ReadSequence(SourceReader::kProduct, task, ScheduleFileFolder(), 1, trainLimit, way.blockSize,
                            way.splitSize, way.paths, way.simd),
               before);

  const int32_t capacity = int32_t(1 + size % 4);
  const cStoredSequence copies = StoreSequence(StoreWay::kCopies, task, ScheduleFileFolder(), 1, trainLimit, capacity);
  const cStoredSequence straight =
      StoreSequence(StoreWay::kStraight, task, ScheduleFileFolder(), 1, trainLimit, capacity);
  if (straight.steps != copies.steps) Differ("the stores' steps", Joined(straight.steps), Joined(copies.steps));
  if (straight.trains != copies.trains) Differ("the stored trains", Joined(straight.trains), Joined(copies.trains));
  if (straight.recordsUsed != copies.recordsUsed)
    Differ("the records used", std::to_string(straight.recordsUsed), std::to_string(copies.recordsUsed));

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int32_t lineSize : {kSourceLineSize, 64, 5}) {
    const std::string now = DescribeLines(SourceReader::kProduct, bytes, lineSize);
    const std::string was = DescribeLines(SourceReader::kReference, bytes, lineSize);
    if (now != was) Differ("the logical lines", now, was);
  }
  return 0;
}
