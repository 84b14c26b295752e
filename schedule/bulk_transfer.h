// A schedule leaves the process as a bulk transfer: a start control
// message (MsgHugeDataCtrl, phase 0, key conid << 8 | schd_type), one data
// message per train or block (or per train's selected station records),
// and an end control message (phase 1, the count of data messages in the
// key's upper 16 bits), packed back to back into sends of at most the
// connection interface's largest length, each send a run of whole messages.
//
// Every data message carries the stamp of the slot: conid, schd_type, the
// train or block index, the current time and the process's own entity.
//
// A window (begin and end in seconds, neither -1) keeps the trains or
// blocks that touch it; with stations given, a train must touch it at one
// of them. A train whose message would pass the 65535 bytes a message head
// can say cannot travel: it is logged and left out, not counted, and the
// transfer goes on.
//
// The caller holds the group lock for a shared store. A read failure or a
// failed intermediate send ends the transfer at once with -1 (the
// receivers may have had the start, never the end); so does a failed last
// send, which held the end.
#pragma once

#include <cstdint>

class cBlockInfo;
class cTaskInfo;
class cTrainInfo;

// store may be null: the transfer is then a start and an end with count 0.
int16_t send_trains(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid, uint8_t schdType,
                    cTrainInfo* store, int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations);
int16_t send_trains_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cTrainInfo* store,
                       int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations);

// One MsgTrainRecordData per train with a record selected by
// cTrainTextDef::SelectRecords: at most three records per asked station
// (with no station, all of the train's), each with its texts and its
// position in the train, then the train's header. A train without a
// selected record is left out and not counted.
int16_t send_train_records(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid,
                           uint8_t schdType, cTrainInfo* store, int32_t begin, int32_t end, int32_t stationCount,
                           const uint16_t* stations);
int16_t send_train_records_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cTrainInfo* store,
                              int32_t begin, int32_t end, int32_t stationCount, const uint16_t* stations);

// The answer for a schedule whose trains cannot be given: a start of the
// data id's transfer and at once its end with the count 0xFFFF.
int16_t send_error_end_to(cTaskInfo* task, int32_t entity, uint16_t dataId, uint8_t conid, uint8_t schdType);

int16_t send_blocks(cTaskInfo* task, int32_t entityCount, const int32_t* entities, uint8_t conid, uint8_t schdType,
                    cBlockInfo* store, int32_t begin, int32_t end);
int16_t send_blocks_to(cTaskInfo* task, int32_t entity, uint8_t conid, uint8_t schdType, cBlockInfo* store,
                       int32_t begin, int32_t end);
