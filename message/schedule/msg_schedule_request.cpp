#include "message/schedule/msg_schedule_request.h"

IMPLEMENT_MSG_CLASS(MsgDataStyleReq2);
IMPLEMENT_MSG_CLASS(MsgDataStyleReq3);
IMPLEMENT_MSG_CLASS(MsgDataStyleReq4);
IMPLEMENT_MSG_CLASS(MsgBasicScheduleSet);

template <class F> void MsgDataStyleReq2::fields(F& f) {
  f.u8(count).columns(count, kMaxEntries, id, data_style, close);
  f.i32(begin_time).i32(end_time);
}

template <class F> void MsgDataStyleReq3::fields(F& f) {
  MsgDataStyleReq2::fields(f);
  f.columns(count, kMaxEntries, conids);
}

template <class F> void MsgDataStyleReq4::fields(F& f) {
  MsgDataStyleReq2::fields(f);
  f.columns(count, kMaxEntries, schd_types);
}

template <class F> void MsgBasicScheduleSet::fields(F& f) {
  f.u8(conid).u8(schd_type).i32(int1).i32(int2).i32(result).i32(int3).i32(int4);
  f.raw(name, kNameSize);
}
