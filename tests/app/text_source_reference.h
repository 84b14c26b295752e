// The text source's reader as it stood before it read its files in blocks,
// kept as the reference that the product's reader must match on every
// input: the same logical lines and codes, the same values, the same trains
// handed out, the same log lines and running counts.
//
// It is a library of its own with the comparisons below (the tests, the
// difference fuzzer and the text source's benchmark link it), so that its
// names never meet the product's in a batch of test sources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/text_source/text_source.h"

namespace text_source_reference {

// As the product's functions of these names were.
int32_t get_line(FILE* file, char* buffer, int32_t size);
int16_t get_parameter(const char* line, const char* key, ParamKind kind, void* destination, int32_t size = 0);
const char* read_schedule_line(const char* line, cScheduleLine& out);
const char* read_info_line(const char* line, TrainInfoRecord& info, int16_t count, TrainRecord* records);

// A console's read sequences, as cBasicScheduleCache made them: the files
// are looked for in folder (ending in '/').
class cReferenceSource {
 public:
  explicit cReferenceSource(const char* folder);
  ~cReferenceSource();
  cReferenceSource(const cReferenceSource&) = delete;
  cReferenceSource& operator=(const cReferenceSource&) = delete;

  void SetTrainLimit(int32_t trains);
  void SetCountStream(FILE* stream);
  int16_t LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// ------------------------------------------------------------ comparisons

enum class SourceReader { kProduct, kReference };

// Everything one read sequence of a console gave: each call's result (to
// the end of the sequence, the first call of the next one, a closing call),
// each train handed out as DescribeTrain writes it, the log lines, and the
// running count of records.
struct cSourceSequence {
  std::vector<int16_t> results;
  std::vector<std::string> trains;
  std::vector<std::string> logs;
  std::string counts;
};

// Reads console conid's files in folder (ending in '/') through the reader,
// the product's with files read in blocks of blockSize, a schedule file of
// splitSize bytes or more in two halves at once, in the fast ways of paths
// and with the compares capped to simd (set back to the widest after). The
// log lines go to a logger of its own while it reads.
cSourceSequence ReadSequence(SourceReader reader, cTaskInfo* task, const std::string& folder, uint8_t conid,
                             int32_t trainLimit, size_t blockSize = kSourceBlockSize,
                             uint64_t splitSize = kSourceSplitSize, uint32_t paths = kAllPaths,
                             TextSourceSimd simd = kWidestTextSourceSimd);

// A console's trains read through the product's source into the store of
// a schedule group of its own (one slot of capacity trains, the limits as
// ScheduleLimits has them), each train as its working copy is inserted
// (kCopies) or straight from the source (kStraight): each call's result
// with the index of the train it named, and then every train the store
// holds as DescribeTrain writes it after a read back.
enum class StoreWay { kCopies, kStraight };
struct cStoredSequence {
  std::vector<std::string> steps;
  std::vector<std::string> trains;
  int32_t recordsUsed = 0;
};
cStoredSequence StoreSequence(StoreWay way, cTaskInfo* task, const std::string& folder, uint8_t conid,
                              int32_t trainLimit, int32_t capacity);

// Every field of a train as the source hands it out, texts to their last
// byte; the same for a record.
std::string DescribeTrain(const cTrainTextDef& train);
std::string DescribeRecord(const TrainRecord& record);

// The logical lines of bytes read as a file with get_line into a buffer of
// size, to the first result of 0 or below, each with what get_parameter,
// read_schedule_line and read_info_line make of it.
std::string DescribeLines(SourceReader reader, const std::string& bytes, int32_t size);

}  // namespace text_source_reference
