// Route lists and route updates: the request, release and result of a
// route list, and the updates of a route (whole, its side, its buttons, its
// give-way value, its trigger flag) and of a route group's entries.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/station/route_fields.h"

// The body of a route list request and of its release; the result adds a
// byte.
class RouteListMsg : public BaseMsg {
 public:
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u8(nByte1).i32(nInt1); }
};

class MsgRouteListRequest : public RouteListMsg {
  DECLARE_MSG_CLASS(MsgRouteListRequest, 22)
};

class MsgRouteListRelease : public RouteListMsg {
  DECLARE_MSG_CLASS(MsgRouteListRelease, 23)
};

class MsgRouteListResult : public RouteListMsg {
  DECLARE_MSG_CLASS(MsgRouteListResult, 24)
  uint8_t nResult = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteListMsg::fields(f);
    f.u8(nResult);
  }
};

// The body of a button update, with which a whole route's update opens.
class RouteButtonsMsg : public RouteHeadMsg, public RouteButtons {
 public:
  int32_t nByte1 = 0;  // travels as its low byte
  uint16_t nWord2 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    buttonFields(f);
    f.i32as8(nByte1).u16(nWord2);
  }
};

class MsgRouteButtonUpdate : public RouteButtonsMsg {
  DECLARE_MSG_CLASS(MsgRouteButtonUpdate, 161)
};

class MsgRouteUpdate : public RouteButtonsMsg {
  DECLARE_MSG_CLASS(MsgRouteUpdate, 25)
  int32_t nInt3 = 0;
  uint8_t nByte2 = 0;
  int16_t nShort1 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteButtonsMsg::fields(f);
    f.i32(nInt3).u8(nByte2).i16(nShort1);
  }
};

class MsgRouteSideUpdate : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteSideUpdate, 160)
  int16_t nSide = -1;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.i16(nSide);
  }
};

class MsgRouteGiveWayUpdate : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteGiveWayUpdate, 162)
  int32_t nGiveWay = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.i32(nGiveWay);
  }
};

class MsgRouteTrigFlagUpdate : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteTrigFlagUpdate, 163)
  uint8_t nTrigFlag = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.u8(nTrigFlag);
  }
};

class MsgRouteGroupUpdate : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRouteGroupUpdate, 328)
  static constexpr uint32_t kMaxEntries = 16;
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint16_t nWord2 = 0;
  uint16_t nEntryCount = 0;  // 0 to 16
  uint16_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).i32(nInt1).i32(nInt2).u16(nWord2).u16(nEntryCount).columns(nEntryCount, kMaxEntries, nEntries);
  }
};
