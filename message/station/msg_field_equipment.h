// The field and station side: a predicted train departure, an alarm and
// track circuit states in byte blocks, a station plan's automatic trigger
// update and its result, and the destination-entity update's two lists of
// values.
//
// A count or length travels in front of its array and is tested against
// the array's size, storing and loading alike: above it the body fails
// with code 1.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgTrainDepartPredict : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrainDepartPredict, 496)
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int16_t nShort1 = 0;
  char szChars1[10] = {};  // travels after nByte1, unchanged both ways: no NUL is set
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  int32_t nInt3 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).u16(nWord2).i16(nShort1).i32(nInt1).u8(nByte1).text(szChars1, sizeof szChars1);
    f.i32(nInt2).u8(nByte2).u8(nByte3).i32(nInt3);
  }
};

class MsgCISFIRAlarm : public BaseMsg {
  DECLARE_MSG_CLASS(MsgCISFIRAlarm, 495)
  static constexpr uint32_t kDataSize = 512;
  uint16_t nWord1 = 0;
  uint8_t byData[kDataSize] = {};
  uint16_t nDataLen = 0;  // 0 to 512

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u16(nDataLen).block(byData, nDataLen, kDataSize); }
};

class MsgTrackCircuit : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrackCircuit, 492)
  static constexpr uint32_t kDataSize = 30;
  uint8_t byData[kDataSize] = {};
  uint16_t nDataLen = 0;  // 0 to 30

 protected:
  template <class F> void fields(F& f) { f.u16(nDataLen).block(byData, nDataLen, kDataSize); }
};

class MsgStPlanAutoTrigUpdate : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanAutoTrigUpdate, 86)
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte2 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(nByte1).i32(nInt1).i32(nInt2).u8(nByte2).u16(nWord1).u8(nByte3).u8(nByte4); }
};

class MsgStPlanAutoTrigUpdateResult : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanAutoTrigUpdateResult, 494)
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  uint8_t nByte2 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint8_t nByte6 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).i32(nInt1).u8(nByte2).u16(nWord1).u8(nByte3).u8(nByte4).u8(nByte5).u8(nByte6);
  }
};

// Both counts travel first, then the values of each list. A count is at
// most 256; a negative one carries no value.
class MsgDestEntityUpdate : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDestEntityUpdate, 493)
  static constexpr int32_t kMaxValues = 256;
  int32_t nValues1[kMaxValues] = {};
  int32_t nValueCount1 = 0;
  int32_t nValues2[kMaxValues] = {};
  int32_t nValueCount2 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nValueCount1).i32(nValueCount2).check(nValueCount1 <= kMaxValues && nValueCount2 <= kMaxValues);
    f.columns(nValueCount1 > 0 ? nValueCount1 : 0, kMaxValues, nValues1);
    f.columns(nValueCount2 > 0 ? nValueCount2 : 0, kMaxValues, nValues2);
  }
};
