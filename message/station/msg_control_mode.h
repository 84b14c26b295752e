// Control modes: a station's and a route's mode request and result, the
// station mode report, the setting of a station's CTC flag, and the query
// of a station's mode.
//
// Each result opens with the fields of its request and adds a byte and a
// result text.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/station/oper_result.h"

// The body of a station mode request, with which its result opens.
class StationModeMsg : public BaseMsg {
 public:
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u16(nWord1).u16(nWord2).u8(nByte1); }
};

class MsgStationModeRequest : public StationModeMsg {
  DECLARE_MSG_CLASS(MsgStationModeRequest, 16)
};

class MsgStationModeResult : public StationModeMsg, public OperResultText {
  DECLARE_MSG_CLASS(MsgStationModeResult, 17)
  uint8_t nByte2 = 0;

 protected:
  template <class F> void fields(F& f) {
    StationModeMsg::fields(f);
    f.u8(nByte2);
    resultTextFields(f);
  }
};

// The body of a route mode request, with which its result opens.
class RouteModeMsg : public BaseMsg {
 public:
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u8(nByte1); }
};

class MsgRouteModeRequest : public RouteModeMsg {
  DECLARE_MSG_CLASS(MsgRouteModeRequest, 18)
};

class MsgRouteModeResult : public RouteModeMsg, public OperResultText {
  DECLARE_MSG_CLASS(MsgRouteModeResult, 19)
  uint8_t nByte2 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteModeMsg::fields(f);
    f.u8(nByte2);
    resultTextFields(f);
  }
};

class MsgStationModeReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStationModeReport, 20)
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u16(nWord2).u8(nByte1).u8(nByte2).i32(nInt1).u16(nWord3); }
};

class MsgStationCTCFlagSet : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStationCTCFlagSet, 21)
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u16(nWord2).u16(nWord3); }
};

class MsgStationModeQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStationModeQuery, 150)
  uint16_t nStation = 0;  // the station whose mode is asked for

 protected:
  template <class F> void fields(F& f) { f.u16(nStation); }
};
