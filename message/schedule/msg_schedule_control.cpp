/*
 * Registers the schedule control messages and lists their body fields in wire order; one list
 * serves both loading and storing, so its order is the format.
 */
#include "message/schedule/msg_schedule_control.h"

IMPLEMENT_MSG_CLASS(MsgSchdMsgEcho);
IMPLEMENT_MSG_CLASS(MsgConvertBasicSchd);
IMPLEMENT_MSG_CLASS(MsgSchdLoad);
IMPLEMENT_MSG_CLASS(MsgNoticeNeigbourReceiveSchd);
IMPLEMENT_MSG_CLASS(MsgTrainRecordData);
IMPLEMENT_MSG_CLASS(MsgConvertBasicSchdNew);

// 4 + 2 + 4 bytes, then the stamp with its own head, 22 bytes, make the 32.
template <class F> void MsgSchdMsgEcho::fields(F& f) { f.i32(reserved).u16(msg_id).i32(result).nested(stamp); }

template <class F> void MsgConvertBasicSchd::fields(F& f) { f.i32(reserved).u8(conid).i32as16(flag); }

template <class F> void MsgSchdLoad::fields(F& f) {
  f.u8(conid).u8(schd_type).i32(begin_time).i32(end_time).i32(station_count);
  f.rows(station_count, kMaxStations, [&](uint32_t i) { f.u16(stations[i]); });
}

template <class F> void MsgNoticeNeigbourReceiveSchd::fields(F& f) {
  f.i32(int1).i32(int2).i32(int3).u8(byte1).i32(int4).i32(int5);
}

template <class F> void MsgTrainRecordData::fields(F& f) {
  // The base list runs first, so the header follows the last station record.
  MsgTrainUpdateRecord::fields(f);
  f.nested(train_info);
}

// The base starts afresh instead of being copied from the other message.
MsgConvertBasicSchdNew::MsgConvertBasicSchdNew(const MsgConvertBasicSchdNew& other)
    : BaseMsg(),
      reserved(other.reserved),
      conid(other.conid),
      from_schd_type(other.from_schd_type),
      to_schd_type(other.to_schd_type),
      flag(other.flag) {}

template <class F> void MsgConvertBasicSchdNew::fields(F& f) {
  f.i32(reserved).u8(conid).u8(from_schd_type).u8(to_schd_type).i32as16(flag);
}
