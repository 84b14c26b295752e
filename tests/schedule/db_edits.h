// Edit messages of one train or block as the edit operators queue them,
// for the database item and agent tests.
#pragma once

#include <cstdio>
#include <string>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "tests/schedule/schedule_fixture.h"

namespace schedule_test {

// A train of makeTrain with `engines` engines and a window of its own.
inline void makeEditTrain(cTrainTextDef& train, int32_t index, int records, int engines = 1) {
  makeTrain(train, index, records);
  snprintf(train.info.train_id, sizeof train.info.train_id, "K%d", index);
  train.engine_count = int16_t(engines);
  for (int i = 0; i < engines; ++i) {
    char (&id)[sizeof train.engines[0].id1] = train.engines[size_t(i)].id1;
    if (snprintf(id, sizeof id, "E%d-%d", index, i) >= int(sizeof id)) ADD_FAILURE() << "engine id cut: " << id;
    train.engines[size_t(i)].int1 = 10 * index + i;
  }
  train.window_min = 2026031101;
  train.window_max = 2026031102 + index;
}

inline void stampEdit(MsgSchdStamp& stamp, uint8_t conid, int32_t index) {
  stamp.schd_type = 1;
  stamp.conid = conid;
  stamp.index = index;
  stamp.stamp_entity = 1001;
}

// MsgTrainAdd, MsgTrainDelete or MsgTrainUpdate of the whole train, its
// comment in the header's note.
inline void wholeTrainEdit(MsgStampedTrain& msg, const cTrainTextDef& train, uint8_t conid) {
  train_def_to_msg(msg, train);
  msg.info.setNote(train.GetComment());
  stampEdit(msg.stamp, conid, train.train_index);
}

inline void trainInfoEdit(MsgTrainUpdateInfo& msg, const cTrainTextDef& train, uint8_t conid) {
  train_info_to_msg(msg, train.info);
  msg.setNote(train.GetComment());
  stampEdit(msg.stamp, conid, train.train_index);
}

// The train's engines, or `count` copies of its first one.
inline void engineEdit(MsgTrainUpdateEngine& msg, const cTrainTextDef& train, uint8_t conid, int16_t count = -1) {
  if (count < 0) count = train.engine_count;
  MsgTrainEngineInfo engines[8];
  for (int16_t i = 0; i < count && i < 8; ++i) engine_to_msg(engines[i], train.engines[size_t(i < train.engine_count ? i : 0)]);
  msg.setEngines(count, engines);
  stampEdit(msg.stamp, conid, train.train_index);
}

inline void recordEdit(MsgTrainUpdateRecord& msg, const cTrainTextDef& train, uint8_t conid) {
  train_records_to_update_msg(msg, train);
  stampEdit(msg.stamp, conid, train.train_index);
}

inline void blockEdit(MsgStampedBlock& msg, const cBlockDef& block, uint8_t conid) {
  block_def_to_msg(msg, block);
  stampEdit(msg.stamp, conid, block.block_index);
}

}  // namespace schedule_test
