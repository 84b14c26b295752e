// The trains of a console read from its two files: the sections of a
// file, the table of trains being read, and the three readers over them
// (get_train_count, insert_basic_schedule_data, insert_bs_info_data), run
// in turn by load_basic_schedule. The second half of a large schedule file
// is read beside the first (second_half.h) and its lines taken here.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "app/text_source/line_keys.h"
#include "app/text_source/second_half.h"
#include "app/text_source/source_file.h"
#include "app/text_source/text_source.h"
#include "framework/task/task.h"
#include "schedule/schedule_records.h"

using namespace text_source;

namespace {

// Logs a failed get_line of a reader: its code and the buffer.
void LogLineError(cTaskInfo* task, const char* what, int32_t code, const char* line) {
  LogThrough(task, LOG_LEVEL_ERROR, "Error in getting a %s line, rs=%d", what, code);
  LogThrough(task, LOG_LEVEL_ERROR, "Line: %s", line);
}

// Reads the first line of an opened file, which must begin with head:
// false with the error logged when the file did not open or its first line
// is not the head.
bool OpenSection(cTaskInfo* task, cSourceFile& file, const char* name, const char* head) {
  if (!file.IsOpen()) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error open %s", name);
    return false;
  }
  cSourceLine line;
  const int32_t rs = file.GetLine(line);
  if (rs < 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error in getting a configuration line, error code %d %s in %s", rs, line.text,
               name);
    return false;
  }
  if (rs == 0 || !line.BeginsWith(head)) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error %s not found", head);
    return false;
  }
  return true;
}

// What a reader makes of one line of its section.
enum class LineTaken { kNext, kStop, kFail };

// What a section's read gives after a line was taken: kReadOn to read the
// next line, or its end: 0 when the reader stopped, -1 when it failed.
constexpr int16_t kReadOn = 2;
int16_t AfterLine(LineTaken taken) {
  switch (taken) {
    case LineTaken::kNext:
      return kReadOn;
    case LineTaken::kStop:
      return 0;
    case LineTaken::kFail:
      break;
  }
  return -1;
}

// What ReadSection gives when the file's lines ended where its read was
// held to: the rest of the file is another read's.
constexpr int16_t kSectionHalfRead = 1;

// The one line reader of both files: the lines after the first up to the
// one that begins with endLine, each handed to take with its number from 1.
// 0 at the end line or when take stops, -1 when take fails, at the end of
// the file, or on a get_line error (logged as a line of what).
template <class Take>
int16_t ReadSection(cTaskInfo* task, cSourceFile& file, const char* what, const char* endLine, Take&& take) {
  cSourceLine line;
  // It stops at the largest int in a file of more lines.
  for (int32_t number = 1;; number += number < INT32_MAX ? 1 : 0) {
    const int32_t rs = file.GetLine(line);
    if (rs < 0) {
      LogLineError(task, what, rs, line.text);
      return -1;
    }
    if (rs == 0) return file.PartEnded() ? kSectionHalfRead : int16_t(-1);
    if (line.BeginsWith(endLine)) return 0;
    if (const int16_t end = AfterLine(take(line, number)); end != kReadOn) return end;
  }
}

// A schedule line whose keys are not all there ends the read.
LineTaken RefuseScheduleLine(cTaskInfo* task, const char* text) {
  LogThrough(task, LOG_LEVEL_ERROR, "get error parameter in basic_schedule, line: %s!", text);
  return LineTaken::kFail;
}

// Takes each of the second half's lines' values with take in order, once
// it is read, and ends as ReadSection would have at the line where the
// second half's read ended.
template <class Take>
int16_t TakeSecondHalf(cTaskInfo* task, cSecondHalf& second, Take&& take) {
  for (const ScheduleLine& values : second.AwaitLines()) {
    if (const int16_t end = AfterLine(take(values)); end != kReadOn) return end;
  }
  switch (second.Ended()) {
    case cSecondHalf::End::kEndLine:
      return 0;
    case cSecondHalf::End::kLineError:
      LogLineError(task, "basic_schedule", second.Code(), second.Text().c_str());
      return -1;
    case cSecondHalf::End::kBadLine:
      RefuseScheduleLine(task, second.Text().c_str());
      return -1;
    case cSecondHalf::End::kFailed:
      second.Rethrow();
    case cSecondHalf::End::kFileEnd:
    case cSecondHalf::End::kStopped:
      break;
  }
  return -1;
}

// The values of a schedule line into the trains: the train it names is
// made at its first line, and takes the record while it has room.
LineTaken TakeScheduleValues(cTaskInfo* task, cBasicTrains& trains, cRecordCountOutput& output, int32_t& recordsRead,
                             const ScheduleLine& values) {
  if (values.train_index == 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "do not support train_index is 0 %s", values.train_id);
    return LineTaken::kNext;
  }
  cBasicTrain* train = find_basic_train(trains, values.train_index);
  if (!train) {
    if (trains.taken >= trains.count) {
      LogThrough(task, LOG_LEVEL_ERROR, "schedule train count is not same with info %d while read train_index %d %s",
                 trains.count, values.train_index, values.train_id);
      return LineTaken::kStop;
    }
    train = &trains.Take(values.train_index);
  }
  if (int64_t(train->records.size()) >= trains.recordLimit) {
    LogThrough(task, LOG_LEVEL_ERROR, "schedule train %s record count is too big > %d", values.train_id,
               trains.recordLimit);
    if (!train->cut) ++trains.cutTrains;
    train->cut = true;
    return LineTaken::kNext;
  }
  FillRecord(train->records.emplace_back(), values);
  output.Put(++recordsRead);
  return LineTaken::kNext;
}

// The first slot of a train index among mask + 1.
size_t SlotOf(int32_t trainIndex, size_t mask) {
  uint32_t h = uint32_t(trainIndex) * 0x9E3779B1u;
  h ^= h >> 16;
  return size_t(h) & mask;
}

}  // namespace

void cBasicTrains::Create(int32_t entries, int32_t records) {
  Clear();
  count = entries;
  recordLimit = std::max(records, 0);
}

cBasicTrain& cBasicTrains::Take(int32_t trainIndex) {
  if (size_t(taken) == trains.size()) trains.emplace_back();
  const int32_t entry = taken++;
  cBasicTrain& train = trains[size_t(entry)];
  train.train_index = trainIndex;
  train.info = TrainInfoRecord();
  train.records.clear();
  train.described = false;
  train.cut = false;
  if (size_t(taken) * 2 > entrySlots.size()) {
    entrySlots.assign(std::max<size_t>(16, entrySlots.size() * 2), 0);
    for (int32_t e = 0; e < entry; ++e) entrySlots[FreeSlot(trains[size_t(e)].train_index)] = e + 1;
  }
  entrySlots[FreeSlot(trainIndex)] = entry + 1;
  return train;
}

size_t cBasicTrains::FreeSlot(int32_t trainIndex) const {
  const size_t mask = entrySlots.size() - 1;
  size_t s = SlotOf(trainIndex, mask);
  while (entrySlots[s] != 0) s = (s + 1) & mask;
  return s;
}

int32_t cBasicTrains::Find(int32_t trainIndex) const {
  if (entrySlots.empty()) return -1;
  const size_t mask = entrySlots.size() - 1;
  for (size_t s = SlotOf(trainIndex, mask);; s = (s + 1) & mask) {
    const int32_t slot = entrySlots[s];
    if (slot == 0) return -1;
    if (trains[size_t(slot - 1)].train_index == trainIndex) return slot - 1;
  }
}

void cBasicTrains::Clear() {
  if (taken > 0) std::fill(entrySlots.begin(), entrySlots.end(), 0);
  taken = 0;
  count = 0;
  recordLimit = 0;
  cutTrains = 0;
}

cBasicTrain* find_basic_train(cBasicTrains& trains, int32_t trainIndex) {
  const int32_t entry = trains.Find(trainIndex);
  return entry < 0 ? nullptr : &trains.trains[size_t(entry)];
}

void cRecordCountOutput::Put(int32_t records) {
  if (sizeof m_text - m_nUsed < kMostPerRecord) WritePending();
  char* end = std::to_chars(m_text + m_nUsed, m_text + sizeof m_text, records).ptr;
  *end++ = ' ';
  *end++ = '\r';
  m_nUsed = size_t(end - m_text);
}

void cRecordCountOutput::WritePending() {
  if (m_nUsed > 0) fwrite(m_text, 1, m_nUsed, m_pStream);
  m_nUsed = 0;
}

void cRecordCountOutput::Flush() {
  WritePending();
  fflush(m_pStream);
}

int16_t get_train_count(cTaskInfo* task, cSourceFile& file, int32_t& count) {
  count = 0;
  return ReadSection(task, file, "bs_info", "[BASIC_INFO_END]", [&](cSourceLine& line, int32_t number) {
    if (!HasKey(line, "TRAIN_INDEX")) {
      LogThrough(task, LOG_LEVEL_ERROR, "get parameter %s error in bs_info, line: %d", "TRAIN_INDEX", number);
      return LineTaken::kFail;
    }
    if (count < INT32_MAX) ++count;
    return LineTaken::kNext;
  });
}

int16_t insert_basic_schedule_data(cTaskInfo* task, cSourceFile& file, cBasicTrains& trains,
                                   cRecordCountOutput& output) {
  int32_t recordsRead = 0;
  auto take = [&](const ScheduleLine& values) { return TakeScheduleValues(task, trains, output, recordsRead, values); };
  cSecondHalf second(file.Name(), file, trains);
  const int16_t rs = ReadSection(task, file, "basic_schedule", kScheduleEnd, [&](cSourceLine& line, int32_t) {
    ScheduleLine values;
    if (ReadScheduleValues(line, values) != nullptr) return RefuseScheduleLine(task, line.Text());
    return take(values);
  });
  // A first half that ended the section leaves the second unread.
  return rs == kSectionHalfRead ? TakeSecondHalf(task, second, take) : rs;
}

int16_t insert_bs_info_data(cTaskInfo* task, cSourceFile& file, cBasicTrains& trains) {
  return ReadSection(task, file, "bs_info", "[BASIC_INFO_END]", [&](cSourceLine& line, int32_t number) {
    InfoLine values;
    if (const char* missing = ReadInfoValues(line, values)) {
      LogThrough(task, LOG_LEVEL_ERROR, "get parameter %s error in bs_info, line: %d %s", missing, number,
                 line.Text());
      return LineTaken::kFail;
    }
    if (values.train_index == 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "do not support train_index is 0 %s", values.id1);
      return LineTaken::kNext;
    }
    cBasicTrain* train = find_basic_train(trains, values.train_index);
    if (!train) {
      LogThrough(task, LOG_LEVEL_ERROR, "cannot find train_index %d in schedule file", values.train_index);
      return LineTaken::kNext;
    }
    FillTrain(train->info, values, int16_t(train->records.size()), train->records.data());
    train->described = true;
    return LineTaken::kNext;
  });
}

namespace {

// Each line beyond a train's record limit is told as it is left out; the
// read tells once how many trains lost records, which those lines do not
// add up to.
void LogCutTrains(cTaskInfo* task, uint8_t conid, const char* scheduleFile, const cBasicTrains& trains) {
  if (trains.cutTrains > 0)
    LogThrough(task, LOG_LEVEL_ERROR, "schedule file %s con %d: %d trains cut to RecordCount %d records", scheduleFile,
               conid, trains.cutTrains, trains.recordLimit);
}

// load_basic_schedule into trains, which it leaves as the failure left
// them.
int32_t ReadConsoleFiles(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                         int32_t trainLimit, cBasicTrains& trains, FILE* countStream) {
  int32_t count = 0;
  {
    cSourceFile info(infoFile, trains);
    if (!OpenSection(task, info, infoFile, "[BASIC_INFO]")) return -1;
    if (get_train_count(task, info, count) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count file %s con %d", infoFile, conid);
      return -1;
    }
    if (count <= 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count %d file %s con %d", count, infoFile, conid);
      return -1;
    }
    if (count > trainLimit) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count %d above limit %d file %s con %d", count, trainLimit,
                 infoFile, conid);
      return -1;
    }
  }
  trains.Create(count, ScheduleLimits::RecordsPerTrain());
  // Flushed on every way out of the load, and at once before a failure is
  // reported.
  cRecordCountOutput output(countStream);
  {
    cSourceFile schedule(scheduleFile, trains);
    if (!OpenSection(task, schedule, scheduleFile, "[BASIC_SCHEDULE]")) return -1;
    // The trains take their memory as they are read; a load that cannot
    // have it fails as a whole.
    int16_t rs = -1;
    try {
      rs = insert_basic_schedule_data(task, schedule, trains, output);
    } catch (const std::bad_alloc&) {
      output.Flush();
      LogThrough(task, LOG_LEVEL_ERROR, "Error create %d trains file %s con %d", count, infoFile, conid);
      return -1;
    }
    if (rs != 0) {
      output.Flush();
      LogThrough(task, LOG_LEVEL_ERROR, "Error insert_basic_schedule_data file %s con %d", scheduleFile, conid);
      return -1;
    }
    LogCutTrains(task, conid, scheduleFile, trains);
  }
  {
    cSourceFile info(infoFile, trains);
    if (!OpenSection(task, info, infoFile, "[BASIC_INFO]")) return -1;
    if (insert_bs_info_data(task, info, trains) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error insert_bs_info_data file %s con %d", infoFile, conid);
      return -1;
    }
  }
  for (int32_t entry = 0; entry < trains.taken; ++entry)
    if (!trains.trains[size_t(entry)].described)
      LogThrough(task, LOG_LEVEL_ERROR, "cannot find train_index %d in info file", trains.trains[size_t(entry)].train_index);
  return count;
}

}  // namespace

int32_t load_basic_schedule(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                            int32_t trainLimit, cBasicTrains& out, FILE* countStream) {
  out.Clear();
  const int32_t count = ReadConsoleFiles(task, conid, infoFile, scheduleFile, trainLimit, out, countStream);
  if (count < 0) out.Clear();
  return count;
}
