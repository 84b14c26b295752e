// The RM exchange: a request, its result, a report, a registration with up
// to 256 values and an operation package of up to 4096 bytes.
//
// A fixed field (szChars1 to szChars3) travels as all its 32 bytes and
// arrives ended in its last byte, with at most 31 characters.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgRMRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRMRequest, 460)
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  char szChars1[32] = {};
  char szChars2[32] = {};
  char szChars3[32] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).i32(nInt2).text(szChars1, 32, MsgFields::kTermOnLoad);
    f.text(szChars2, 32, MsgFields::kTermOnLoad).text(szChars3, 32, MsgFields::kTermOnLoad);
  }
};

class MsgRMResult : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRMResult, 461)
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).i32(nInt2).u8(nByte1); }
};

class MsgRMReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRMReport, 462)
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  char szChars1[32] = {};
  char szChars2[32] = {};
  int32_t nInt3 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).i32(nInt2).text(szChars1, 32, MsgFields::kTermOnLoad);
    f.text(szChars2, 32, MsgFields::kTermOnLoad).i32(nInt3).u8(nByte1);
  }
};

// At most 256 values; a negative count carries none.
class MsgRMRegister : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRMRegister, 463)
  static constexpr int32_t kMaxValues = 256;
  int32_t nValues[kMaxValues] = {};
  int32_t nValueCount = 0;
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nValueCount).i32(nInt1).check(nValueCount <= kMaxValues);
    f.columns(nValueCount > 0 ? nValueCount : 0, kMaxValues, nValues);
  }
};

class MsgRMOperPack : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRMOperPack, 464)
  static constexpr uint32_t kDataSize = 4096;
  uint8_t byData[kDataSize] = {};
  int32_t nDataLen = 0;  // 0 to 4096
  int32_t nInt1 = 0;

 protected:
  // A negative length is as far out of bounds as one above 4096.
  template <class F> void fields(F& f) { f.i32(nDataLen).i32(nInt1).block(byData, uint32_t(nDataLen), kDataSize); }
};
