#include "message/desk/msg_route_status.h"

IMPLEMENT_MSG_CLASS(MsgRouteStatusInform);
IMPLEMENT_MSG_CLASS(MsgGroupTrainWorkFormat);
IMPLEMENT_MSG_CLASS(MsgGroupTrainWorkDel);
IMPLEMENT_MSG_CLASS(MsgGroupTrainWorkQuery);

namespace {

template <size_t N>
MsgFields& cutText(MsgFields& f, char (&buf)[N]) {
  return f.text8(buf, N - 1, MsgFields::kTermOnStore);
}

}  // namespace

// A load that fails on the text leaves value9 as it was before the load.
void MsgRouteStatusInform::fields(MsgFields& f) {
  int32_t loaded9 = value9;
  f.u16(station).i32(value3).u8(value4).u8(value5).i16(value6).i16(value7).i16(value8);
  f.i32as16(loaded9).u8(value10);
  cutText(f, text2);
  if (!f.failed()) value9 = loaded9;
}

void MsgGroupTrainWorkFormat::fields(MsgFields& f) {
  f.u8(value1).u8(value2).i32as16(value5).i16(rowCount);
  f.rows(rowCount, kMaxRows, [&](uint32_t i) {
    Row& row = rows[i];
    f.i32(row.value1).i32(row.value2).u16(row.value3).u8(row.value4).u8(row.value5);
    cutText(f, row.text1);
    cutText(f, row.text2);
  });
}

void MsgGroupTrainWorkDel::fields(MsgFields& f) {
  f.u8(value1).u8(value2).i16(count).rows(count, kMaxValues, [&](uint32_t i) { f.i32(values[i]); });
}

void MsgGroupTrainWorkQuery::fields(MsgFields& f) {
  f.i32(value1).u8(value2).u8(value3).i16(count);
  f.rows(count, kMaxValues, [&](uint32_t i) { f.i32(values[i]); });
}
