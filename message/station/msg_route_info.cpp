/*
 * Implements the route information messages. MsgRouteCompare::fields() is defined here, while the
 * other field lists are written or inherited in headers.
 */
#include "message/station/msg_route_info.h"

IMPLEMENT_MSG_CLASS(MsgRouteLongInfo);
IMPLEMENT_MSG_CLASS(MsgRouteLongInfoNew);
IMPLEMENT_MSG_CLASS(MsgRouteShortInfo);
IMPLEMENT_MSG_CLASS(MsgRouteInfoDel);
IMPLEMENT_MSG_CLASS(MsgRouteInfoMove);
IMPLEMENT_MSG_CLASS(MsgRouteInfoRefresh);
IMPLEMENT_MSG_CLASS(MsgRouteCompare);

template <class F> void MsgRouteCompare::fields(F& f) {
  f.u16(nWord1).u8(nRowCount).u16(nWord2);
  f.rows(nRowCount, kMaxRows, [&](uint32_t i) {
    RouteCompareRow& row = rows[i];
    f.text(row.szChars1, sizeof row.szChars1, MsgFields::kTermOnLoad).u8(row.nByte1).i32(row.nInt1);
    // The limit of 63 leaves the last of the 64 bytes for the NUL.
    f.text16(row.szText, sizeof row.szText - 1, MsgFields::kTermOnStore).u8(nRowBytes[i]);
  });
  f.u8(nByte1);
}
