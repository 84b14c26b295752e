// The members that a train's header, its engines and its stop entries have
// on the wire and in a stored schedule alike: MsgTrainInfo,
// MsgTrainEngineInfo and MsgTrainAbsStop (msg_train.h) derive from them, as
// do the records TrainInfoRecord, EngineRecord and AbsStopRecord
// (schedule/schedule_records.h). Each is declared in wire order, which is
// the stored records' order too; the messages' field lists run over them.
//
// Texts hold at most their size less one characters and a NUL.
#pragma once

#include <cstdint>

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
