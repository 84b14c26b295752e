/*
 * Lists the bodies of the schedule requests and the name record, and copies and compares requests.
 * The two extended requests run the base list first and append one column, so they share its
 * layout as a prefix.
 */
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
  // 2 single bytes, 5 ints and the 256 name bytes make 278, whatever the name's length.
  f.u8(conid).u8(schd_type).i32(int1).i32(int2).i32(result).i32(int3).i32(int4);
  f.raw(name, kNameSize);
}

MsgDataStyleReq2& copyDataStyleReq2(MsgDataStyleReq2& target, const MsgDataStyleReq2& source) {
  target.begin_time = source.begin_time;
  target.end_time = source.end_time;
  target.count = source.count;
  // Target entries from count on keep their old values; readers must stop at count.
  for (int i = 0; i < source.count; ++i) {
    target.id[i] = source.id[i];
    target.data_style[i] = source.data_style[i];
    target.close[i] = source.close[i];
  }
  return target;
}

int matchDataStyleReq2(const MsgDataStyleReq2& a, const MsgDataStyleReq2& b) {
  // Equal counts are settled first, so the loop over a.count covers the entries in use of both.
  if (a.begin_time != b.begin_time || a.end_time != b.end_time || a.count != b.count) return -1;
  for (int i = 0; i < a.count; ++i) {
    if (a.id[i] != b.id[i] || a.data_style[i] != b.data_style[i]) return -1;
  }
  return 0;
}

int equalDataStyleReq2(const MsgDataStyleReq2& a, const MsgDataStyleReq2& b) {
  if (matchDataStyleReq2(a, b) != 0) return -1;
  for (int i = 0; i < a.count; ++i) {
    if (a.close[i] != b.close[i]) return -1;
  }
  return 0;
}
