/*
 * Lays out the bodies of the route status and group train work messages, one field list for both
 * directions, with each count ahead of the entries it bounds.
 */
#include "message/desk/msg_route_status.h"

IMPLEMENT_MSG_CLASS(MsgRouteStatusInform);
IMPLEMENT_MSG_CLASS(MsgGroupTrainWorkFormat);
IMPLEMENT_MSG_CLASS(MsgGroupTrainWorkDel);
IMPLEMENT_MSG_CLASS(MsgGroupTrainWorkQuery);

namespace {

template <class F, size_t N>
F& cutText(F& f, char (&buf)[N]) {
  return f.text8(buf, N - 1, MsgFields::kTermOnStore);
}

}  // namespace

// A load that fails on the text leaves value9 as it was before the load.
template <class F> void MsgRouteStatusInform::fields(F& f) {
  // Starts from the member because a store sends this local; a load overwrites it.
  int32_t loaded9 = value9;
  f.u16(station).i32(value3).u8(value4).u8(value5).i16(value6).i16(value7).i16(value8);
  f.i32as16(loaded9).u8(value10);
  cutText(f, text2);
  // The text is read after the number, so loading straight into value9 would change it before the
  // text could fail.
  if (!f.failed()) value9 = loaded9;
}

template <class F> void MsgGroupTrainWorkFormat::fields(F& f) {
  f.u8(value1).u8(value2).i32as16(value5).i16(rowCount);
  f.rows(rowCount, kMaxRows, [&](uint32_t i) {
    Row& row = rows[i];
    f.i32(row.value1).i32(row.value2).u16(row.value3).u8(row.value4).u8(row.value5);
    cutText(f, row.text1);
    cutText(f, row.text2);
  });
}

template <class F> void MsgGroupTrainWorkDel::fields(F& f) {
  // A count of 40 fails although the array has 40 entries; the query below accepts a full 256.
  f.u8(value1).u8(value2).i16(count).columns(count, kMaxValues, values);
}

template <class F> void MsgGroupTrainWorkQuery::fields(F& f) {
  f.i32(value1).u8(value2).u8(value3).i16(count);
  f.columns(count, kMaxValues, values);
}
