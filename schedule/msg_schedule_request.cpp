/*
 * Gives each request its field list, the chained calls setting the order of the fields; two of the
 * lists run another's list first and add one byte column behind it.
 */
#include "schedule/msg_schedule_request.h"

IMPLEMENT_MSG_CLASS(MsgDataStyleReq2);
IMPLEMENT_MSG_CLASS(MsgDataStyleReq3);
IMPLEMENT_MSG_CLASS(MsgDataStyleReq4);
IMPLEMENT_MSG_CLASS(MsgBasicScheduleSet);

void MsgDataStyleReq2::fields(MsgFields& f) {
  f.u8(count).rows(count, kMaxEntries, [&](uint32_t i) { f.u16(id[i]).i32(data_style[i]).i32(close[i]); });
  f.i32(begin_time).i32(end_time);
}

void MsgDataStyleReq3::fields(MsgFields& f) {
  MsgDataStyleReq2::fields(f);
  // Relies on the count the base list has already handled, and puts this column behind the two
  // times rather than inside the rows.
  f.rows(count, kMaxEntries, [&](uint32_t i) { f.u8(conids[i]); });
}

void MsgDataStyleReq4::fields(MsgFields& f) {
  MsgDataStyleReq2::fields(f);
  f.rows(count, kMaxEntries, [&](uint32_t i) { f.u8(schd_types[i]); });
}

void MsgBasicScheduleSet::fields(MsgFields& f) {
  f.u8(conid).u8(schd_type).i32(int1).i32(int2).i32(result).i32(int3).i32(int4);
  f.raw(name, kNameSize);
}
