// Information about routes: a route's long record (in a first form and an
// extended one with a text), its short record, the deletion, moving and
// refreshing of route information, and a comparison list of train rows.
//
// A fixed text field travels as all its bytes and arrives ended in its last
// byte. A variable text travels as a word length and its bytes; storing
// ends it in its buffer's last byte first, which cuts a longer text in the
// message itself, so a store never fails on a text.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/station/route_fields.h"

class MsgRouteLongInfo : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteLongInfo, 31)
  static constexpr uint32_t kMaxEntries = 6;
  int32_t nInt3 = 0;
  char szChars1[10] = {};
  uint8_t nEntryCount = 0;  // 0 to 6
  int16_t nEntries[kMaxEntries] = {};
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  uint8_t nByte1 = 0;
  uint16_t nWord4 = 0;
  int32_t nInt4 = 0;
  uint16_t nWord5 = 0;
  int32_t nInt5 = 0;
  uint16_t nWord6 = 0;
  uint16_t nWord7 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.i32(nInt3).text(szChars1, sizeof szChars1, MsgFields::kTermOnLoad);
    f.u8(nEntryCount).columns(nEntryCount, kMaxEntries, nEntries);
    f.u16(nWord2).u16(nWord3).i16(nShort1).i16(nShort2).i16(nShort3).u8(nByte1);
    f.u16(nWord4).i32(nInt4).u16(nWord5).i32(nInt5).u16(nWord6).u16(nWord7);
  }
};

// The long record, then its own fields and a text of up to 255 bytes.
class MsgRouteLongInfoNew : public MsgRouteLongInfo {
  DECLARE_MSG_CLASS(MsgRouteLongInfoNew, 329)
  int32_t nInt6 = 0;
  int32_t nInt7 = 0;
  uint8_t nByte2 = 0;
  char szText[256] = {};

 protected:
  template <class F> void fields(F& f) {
    MsgRouteLongInfo::fields(f);
    f.i32(nInt6).i32(nInt7).u8(nByte2).text16(szText, sizeof szText - 1, MsgFields::kTermOnStore);
  }
};

class MsgRouteShortInfo : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteShortInfo, 32)
  uint16_t nWord2 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.u16(nWord2);
  }
};

class MsgRouteInfoDel : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteInfoDel, 33)
};

class MsgRouteInfoMove : public RouteMoveMsg {
  DECLARE_MSG_CLASS(MsgRouteInfoMove, 34)
};

class MsgRouteInfoRefresh : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRouteInfoRefresh, 145)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1); }
};

// One train row of a route comparison. Its byte of the message's nRowBytes
// travels at its end.
struct RouteCompareRow {
  char szChars1[10] = {};
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  char szText[64] = {};  // up to 63 bytes and a NUL
};

class MsgRouteCompare : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRouteCompare, 164)
  static constexpr uint32_t kMaxRows = 16;
  RouteCompareRow rows[kMaxRows];
  uint16_t nWord1 = 0;
  uint8_t nRowCount = 0;  // 0 to 16
  uint16_t nWord2 = 0;
  uint8_t nByte1 = 0;  // closes the body
  uint8_t nRowBytes[kMaxRows] = {};

 protected:
  template <class F> void fields(F& f);
};
