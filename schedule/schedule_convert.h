// Conversions between the schedule records and definitions and the train
// and block messages: every train and block that comes in as a message
// becomes a cTrainTextDef or cBlockDef here, and every one that goes out is
// built here.
//
// A message member carries the record field of the same name. `reserved`
// and a record's text handles are carried by nothing; a record's texts
// travel in the message record's `texts`, a train's comment in the header's
// note, a block's text3 in its note and its text2 as a counted text. Fixed
// texts are cut to their room and always terminated; texts are never
// refused. Unless said otherwise a function returns 0, or -1 for failure;
// the first argument is the target.
#pragma once

#include <cstdint>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/block_def.h"
#include "schedule/schedule_records.h"
#include "schedule/train_def.h"

// All but `reserved`.
int32_t copy_schd_stamp(MsgSchdStamp& target, const MsgSchdStamp& source);

// ---------------------------------------------------------------- message to record

int32_t train_info_from_msg(TrainInfoRecord& target, const MsgTrainInfo& msg);
int32_t engine_from_msg(EngineRecord& target, const MsgTrainEngineInfo& msg);
AbsStopRecord& abs_stop_from_msg(AbsStopRecord& target, const MsgTrainAbsStop& msg);
// -1, with the fields up to fixed_stop filled and the rest not, when the
// message's stop_count is outside 0 to 4. The text handles stay.
int32_t train_record_from_msg(TrainRecord& target, const MsgTrainRecord& msg);
// Header, engines, comment and records; not the train index, which the
// caller takes from the stamp. -1 for more engines or records than the
// copy holds.
int32_t train_def_from_msg(cTrainTextDef& copy, const MsgTrain& msg);
// `count` records with their texts; each record's orig_index is its entry
// of `positions`, or its place when positions is null. A count that is
// negative or above max_records changes nothing; a record that fails leaves
// those before it converted.
int32_t train_records_from_msgs(cTrainTextDef& copy, int32_t count, const MsgTrainRecord* records,
                                const int16_t* positions);
// The records of an update, each at the position it replaces.
int32_t train_records_from_update_msg(cTrainTextDef& copy, const MsgTrainUpdateRecord& msg);
// Not the block index nor the window: the caller sets them.
int32_t block_def_from_msg(cBlockDef& block, const MsgSchdBlock& msg);

// ---------------------------------------------------------------- record to message

// The note is not touched.
int32_t train_info_to_msg(MsgTrainInfo& msg, const TrainInfoRecord& info);
int32_t engine_to_msg(MsgTrainEngineInfo& msg, const EngineRecord& engine);
void abs_stop_to_msg(MsgTrainAbsStop& msg, const AbsStopRecord& stop);
// The mirror of train_record_from_msg; the message's texts are not touched.
int32_t train_record_to_msg(MsgTrainRecord& msg, const TrainRecord& record);
// Header, engines and records with their texts, into arrays of the
// message's own; a train sent this way carries no comment.
int32_t train_def_to_msg(MsgTrain& msg, const cTrainTextDef& copy);
// Every record of the copy, each at its own position.
int32_t train_records_to_update_msg(MsgTrainUpdateRecord& msg, const cTrainTextDef& copy);
// The records at the positions, in their order, each with its texts and
// its position; -1 for a position outside the copy's records.
int32_t train_records_to_update_msg(MsgTrainUpdateRecord& msg, const cTrainTextDef& copy, int32_t count,
                                    const int16_t* positions);
// text3 becomes the note with its terminating zero: a block sent this way
// always has a note.
int32_t block_def_to_msg(MsgSchdBlock& msg, const cBlockDef& block);
