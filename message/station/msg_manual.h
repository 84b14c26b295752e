// Manual operations at a station: pressing and cancelling a button, setting
// and trying to lock a route by its buttons, operating a device, enabling
// manual device operation, and the result of a manual operation.
//
// A fixed text field travels as all its bytes as they stand; a load ends it
// in its last byte, so it arrives with one character less than it holds.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/station/oper_result.h"
#include "message/station/route_fields.h"

// The body of a button press and of its cancellation.
class ManualButtonMsg : public BaseMsg {
 public:
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int16_t nButtonId = -1;
  char szButtonName[20] = {};
  uint8_t nByte2 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1).u8(nByte1).i16(nButtonId);
    f.text(szButtonName, sizeof szButtonName, MsgFields::kTermOnLoad).u8(nByte2);
  }
};

class MsgManualButtonPress : public ManualButtonMsg {
  DECLARE_MSG_CLASS(MsgManualButtonPress, 7)
};

class MsgManualButtonCancel : public ManualButtonMsg {
  DECLARE_MSG_CLASS(MsgManualButtonCancel, 8)
};

// The body of a manual route set and of a try to lock it, up to the 10-byte
// field that only the route set carries.
class ManualRouteMsg : public BaseMsg, public RouteButtons {
 public:
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nByte1 = 0;  // travels as its low byte
  uint16_t nWord2 = 0;
  int32_t nInt2 = 0;
  uint16_t nWord3 = 0;
  uint8_t nByte2 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1);
    buttonFields(f);
    f.i32as8(nByte1).u16(nWord2).i32(nInt2).u16(nWord3).u8(nByte2);
  }
};

class MsgManualRouteSet : public ManualRouteMsg {
  DECLARE_MSG_CLASS(MsgManualRouteSet, 9)
  char szChars1[10] = {};

 protected:
  template <class F> void fields(F& f) {
    ManualRouteMsg::fields(f);
    f.text(szChars1, sizeof szChars1, MsgFields::kTermOnLoad);
  }
};

class MsgManualRouteTryLock : public ManualRouteMsg {
  DECLARE_MSG_CLASS(MsgManualRouteTryLock, 13)
};

// The fields of a device operation, apart so that they copy as one.
struct ManualDeviceOperFields {
  static constexpr uint32_t kNameSize = 20;
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  int16_t nShort1 = -1;
  int32_t nInt2 = 0;
  char szDeviceName[kNameSize] = {};
  int16_t nShort2 = 0;
  uint8_t nByte3 = 0;
};

class MsgManualDeviceOper : public BaseMsg, public ManualDeviceOperFields {
  DECLARE_MSG_CLASS(MsgManualDeviceOper, 12)
  // Null zeroes the name; a shorter name is copied with its NUL and zeros
  // behind it; a name of 20 characters or more fills the field with its
  // first 20 and no NUL.
  void setDeviceName(const char* name);

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1).u8(nByte1).u8(nByte2).i16(nShort1).i32(nInt2);
    f.text(szDeviceName, kNameSize, MsgFields::kTermOnLoad).i16(nShort2).u8(nByte3);
  }
};

// The device operation's body, then nInt3.
class MsgManualDeviceOperEx : public MsgManualDeviceOper {
  DECLARE_MSG_CLASS(MsgManualDeviceOperEx, 166)
  // Copies every field of the device operation into `target`; nInt3 stays.
  void copyOperTo(MsgManualDeviceOper& target) const;

  int32_t nInt3 = 0;

 protected:
  template <class F> void fields(F& f) {
    MsgManualDeviceOper::fields(f);
    f.i32(nInt3);
  }
};

class MsgManualDeviceOperEnable : public BaseMsg {
  DECLARE_MSG_CLASS(MsgManualDeviceOperEnable, 165)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u8(nByte1).i32(nInt1).i32(nInt2); }
};

class MsgManualOperResult : public BaseMsg, public OperResultByte, public OperResultText {
  DECLARE_MSG_CLASS(MsgManualOperResult, 15)
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u8(nResult);
    resultTextFields(f);
  }
};
