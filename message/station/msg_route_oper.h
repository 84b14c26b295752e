// Operations on routes: inserting a route with its buttons, deleting,
// moving and triggering a route, triggering a route group, and the results
// of a route and of a route-group operation.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/station/oper_result.h"
#include "message/station/route_fields.h"

class MsgRouteInsert : public BaseMsg, public RouteButtons {
  DECLARE_MSG_CLASS(MsgRouteInsert, 26)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  char szChars1[10] = {};  // all 10 bytes travel; at most 9 characters arrive
  int32_t nByte1 = 0;      // travels as its low byte
  uint16_t nWord2 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte2 = 0;
  int32_t nInt3 = 0;
  uint8_t nByte3 = 0;
  uint16_t nWord3 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).i32(nInt1).text(szChars1, sizeof szChars1, MsgFields::kTermOnLoad);
    buttonFields(f);
    f.i32as8(nByte1).u16(nWord2).i32(nInt2).u8(nByte2).i32(nInt3).u8(nByte3).u16(nWord3);
  }
};

class MsgRouteDelete : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteDelete, 27)
};

class MsgRouteMove : public RouteMoveMsg {
  DECLARE_MSG_CLASS(MsgRouteMove, 28)
};

class MsgRouteTrig : public RouteHeadMsg {
  DECLARE_MSG_CLASS(MsgRouteTrig, 29)
  int32_t nInt3 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.i32(nInt3).u8(nByte1);
  }
};

class MsgRouteGroupTrig : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRouteGroupTrig, 168)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1).u16(nWord2).i32(nInt2).u8(nByte1); }
};

class MsgRouteOperResult : public RouteHeadMsg, public OperResultByte, public OperResultText {
  DECLARE_MSG_CLASS(MsgRouteOperResult, 30)
  int32_t nByte1 = 0;  // travels as its low byte

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.i32as8(nByte1).u8(nResult);
    resultTextFields(f);
  }
};

class MsgRouteGroupOperResult : public BaseMsg, public OperResultText {
  DECLARE_MSG_CLASS(MsgRouteGroupOperResult, 169)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord2 = 0;
  int32_t nByte1 = 0;  // travels as its low byte
  uint8_t nResult = 0;
  uint8_t nByte2 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).i32(nInt1).u16(nWord2).i32as8(nByte1).u8(nResult).u8(nByte2);
    resultTextFields(f);
  }
};
