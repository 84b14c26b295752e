// Keys and values: a logical line's keys read into the values of its kind
// of line (a schedule line, an info line), and the values made into a
// train's station records and header, by the rules of text_source.h.
//
// A line given as its text alone (get_parameter, read_schedule_line,
// read_info_line) is read by its text; a load's line (cSourceLine) by the
// items that its reading noted. The keys a reader finds in a line of a
// shape are kept with the line (cShapeKeys), and a line of the same shape
// gives its values to the same keys without a look at its keys at all
// (kPathShapeKeys): a file's lines mostly name their keys in one order.
#pragma once

#include <cstdint>

#include "app/text_source/text_source.h"
#include "schedule/train_def.h"

struct cSourceLine;

namespace text_source {

// The values of one schedule line; every line starts from zeros and empty
// texts.
struct ScheduleLine {
  int32_t train_index = 0;
  char train_id[kTrainIdSize] = {};
  int16_t index = 0;
  int16_t station = 0;
  int16_t entry = 0;
  int16_t exit = 0;
  int16_t side = 0;
  int16_t plan_side = 0;
  int32_t arrive_time = 0;
  int32_t depart_time = 0;
  int16_t min_stop_time = 0;
  int16_t flag = 0;
  int16_t stop_condition = 0;
  int16_t adjust_status = 0;
  int32_t late_reason = 0;
};

// The values of one info line.
struct InfoLine {
  int32_t train_index = 0;
  int16_t train_id_count = 0;
  int16_t adjust_flag = 0;
  int16_t train_type = 0;
  int16_t run_type = 0;
  int16_t direction = 0;
  int16_t train_priority = 0;
  char id1[kTrainIdSize] = {}, id2[kTrainIdSize] = {}, id3[kTrainIdSize] = {}, id4[kTrainIdSize] = {};
  char orig1[kTrainIdSize] = {}, orig2[kTrainIdSize] = {}, orig3[kTrainIdSize] = {}, orig4[kTrainIdSize] = {};
  int16_t begin1 = 0, begin2 = 0, begin3 = 0, begin4 = 0;
  int16_t end1 = 0, end2 = 0, end3 = 0, end4 = 0;
};

// A load's line read into values: the first required key the line lacks,
// or null (LATE_REASON alone a schedule line may lack).
const char* ReadScheduleValues(cSourceLine& line, ScheduleLine& values);
const char* ReadInfoValues(cSourceLine& line, InfoLine& values);
// Whether a load's line has an item of that key.
bool HasKey(cSourceLine& line, const char* key);

// The station record of a schedule line.
void FillRecord(TrainRecord& record, const ScheduleLine& line);
// The header of a train of count records and, when records is given, the
// records' train numbers and the header's from the first record.
void FillTrain(TrainInfoRecord& info, const InfoLine& line, int16_t count, TrainRecord* records);

}  // namespace text_source
