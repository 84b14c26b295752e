// Simple station cars: a format record, a control message, a query and a
// conversion.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/plan/plan_fields.h"

// Its long text's length travels in one byte: the store cuts the text to
// 255 characters in the member, and every length 0 to 255 loads.
class MsgSimpleStationCarFormat : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSimpleStationCarFormat, 123)
  static constexpr uint32_t kMaxLongTextLen = 255;
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;  // travels as int16, behind nShort1
  int16_t nShort1 = 0;
  char szText1[20] = {};
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  int16_t nShort2 = 0;
  char szLongText[512] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1).i16(nShort1).i32as16(nInt2).cutText8(szText1);
    f.u8(nByte1).u8(nByte2).u8(nByte3).i16(nShort2).text8(szLongText, kMaxLongTextLen, F::kTermOnStore);
  }
};

class MsgSimpleStationCarCtrl : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSimpleStationCarCtrl, 124)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;  // nInt2 and nInt3 travel as int16
  int32_t nInt3 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u16(nWord1).i32as16(nInt2).i32as16(nInt3); }
};

// nInt3 travels behind the entries.
class MsgSimpleStationCarQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSimpleStationCarQuery, 125)
  static constexpr int kMaxEntries = 64;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;  // travels as int16
  int16_t nCount = 0;  // 0 to 64; a refused load leaves 0
  uint16_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nCount, kMaxEntries);
    f.i32(nInt1).i32(nInt2).i16(nCount);
    zeroBadCount(f, nCount, kMaxEntries);
    f.columns(nCount, kMaxEntries, nEntries).i32as16(nInt3);
  }
};

class MsgSimpleStationCarConvert : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSimpleStationCarConvert, 126)
  static constexpr int kMaxEntries = 64;
  int32_t nInt1 = 0;  // nInt1 and nInt2 travel as int16
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int16_t nCount = 0;  // 0 to 64
  uint16_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nCount, kMaxEntries);
    f.i32as16(nInt1).i32as16(nInt2).i32(nInt3).i32(nInt4).i16(nCount).columns(nCount, kMaxEntries, nEntries);
  }
};
