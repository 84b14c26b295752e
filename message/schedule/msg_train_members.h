// The members that a train's header, its engines, its stop entries and its
// station records have on the wire and in a stored schedule alike:
// MsgTrainInfo, MsgTrainEngineInfo, MsgTrainAbsStop and MsgTrainRecord
// (msg_train.h) derive from them, as do the records TrainInfoRecord,
// EngineRecord, AbsStopRecord and TrainRecord (schedule/schedule_records.h).
// Each is declared in wire order; the messages' field lists run over them.
//
// Texts hold at most their size less one characters and a NUL.
#pragma once

#include <cstdint>

// A train number's buffer: at most 9 characters and a NUL, in a station
// record (its four numbers), in the text files' keys and in the
// train-number queries.
inline constexpr int kTrainNumberSize = 10;

struct TrainInfoMembers {
  char train_id[24] = {};
  int32_t int1 = 0;
  int32_t gpc_index = 0;
  int32_t train_index = 0;
  int32_t int2 = 0;
  char text1[32] = {};
  int32_t int3 = 0;
  int16_t rec_count = 0;
  uint8_t train_type = 0;
  uint8_t run_type = 0;
  int32_t int4 = 0;
  int32_t int5 = 0;
  int32_t int6 = 0;
  int32_t int7 = 0;
  int32_t int8 = 0;
  int32_t int9 = 0;
  uint16_t word1 = 0;
  uint16_t word2 = 0;
  char text2[32] = {};
  char text3[32] = {};
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  uint8_t train_priority = 0;
  int32_t int10 = 0;
  int32_t int11 = 0;
  int32_t int12 = 0;
  uint8_t byte3 = 0;
  uint8_t byte4 = 0;
  uint8_t byte5 = 0;
  uint8_t byte6 = 0;
  int32_t int13 = 0;
  int32_t int14 = 0;
  int16_t short1 = 0;
  int16_t short2 = 0;
  int32_t adjust_flag = 0;
  int32_t int15 = 0;
};

struct TrainEngineMembers {
  char id1[10] = {};
  char id2[10] = {};
  int32_t int1 = 0;
  int16_t short1 = 0;
  int16_t short2 = 0;
};

struct AbsStopMembers {
  int16_t short1 = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
};

// A station record's fields in wire order, from the train numbers to
// `flag`; the stop entries, which travel between `int9` and `short2`, are
// the message's and the record's own. The numbers are not cleared beyond their
// first byte: a decode constructs thousands of records.
struct TrainRecordMembers {
  // The record's texts: the message carries them, a stored record refers
  // to them in the group's text pool.
  static constexpr int kTexts = 3;

  char arrive_train_id[kTrainNumberSize];
  char orig_arrive_train_id[kTrainNumberSize];
  char depart_train_id[kTrainNumberSize];
  char orig_depart_train_id[kTrainNumberSize];
  uint16_t station = 0;
  uint8_t entry = 0;
  uint8_t exit = 0;
  uint8_t side = 0;
  uint8_t plan_side = 0;
  uint8_t side2 = 0;
  uint8_t plan_side2 = 0;
  int16_t min_stop_time = 0;
  int32_t arrive_time = 0;
  int32_t depart_time = 0;
  int32_t arrive_time2 = 0;
  int32_t depart_time2 = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t late_reason = 0;
  int32_t int3 = 0;
  int32_t int4 = 0;
  int32_t int5 = 0;
  int32_t int6 = 0;
  int32_t int7 = 0;
  int32_t stop_condition = 0;
  int32_t adjust_status = 0;
  int16_t short1 = 0;
  int32_t int8 = 0;
  int32_t int9 = 0;
  int16_t short2 = 0;
  int16_t short3 = 0;
  int16_t short4 = 0;
  int32_t int10 = 0;
  int32_t int11 = 0;
  int32_t flag = 0;
};
