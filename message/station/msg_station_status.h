// The state of stations: indication bits, changed indications, a master
// status, LiRC status reports in two forms, CTC output pairs, a train's
// departure, a train operation and a CTC icon status in byte blocks.
//
// A count or length travels in front of its array and is tested against
// the array's size, storing and loading alike: above it the body fails
// with code 1.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgBitblock : public BaseMsg {
  DECLARE_MSG_CLASS(MsgBitblock, 35)
  static constexpr uint32_t kDataSize = 1000;
  uint16_t nWord1 = 0;
  uint16_t nDataLen = 0;  // 0 to 1000
  uint8_t byData[kDataSize] = {};

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u16(nDataLen).block(byData, nDataLen, kDataSize); }
};

class MsgIndiChange : public BaseMsg {
  DECLARE_MSG_CLASS(MsgIndiChange, 36)
  static constexpr uint32_t kMaxEntries = 300;
  uint16_t nWord1 = 0;
  uint16_t nEntryCount = 0;  // 0 to 300
  uint16_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u16(nEntryCount).columns(nEntryCount, kMaxEntries, nEntries); }
};

class MsgMasterStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgMasterStatus, 37)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u8(nByte1).u8(nByte2); }
};

class MsgLiRCStatusReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLiRCStatusReport, 147)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 1;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint8_t nByte6 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  uint16_t nWord4 = 0;
  uint16_t nWord5 = 0;
  uint8_t nByte7 = 0;
  uint8_t nByte8 = 1;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).u8(nByte1).u8(nByte2).u8(nByte3).u8(nByte4).u8(nByte5).u8(nByte6);
    f.i32(nInt1).i32(nInt2).i32(nInt3).i32(nInt4).u16(nWord2).u16(nWord3).u16(nWord4).u16(nWord5);
    f.u8(nByte7).u8(nByte8);
  }
};

class MsgLiRCStatusReportNew : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLiRCStatusReportNew, 410)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint8_t byArray1[2] = {};
  uint8_t byArray2[2] = {};
  uint8_t nByte6 = 0;
  uint16_t nWord2 = 0;
  int32_t nIntArray[2] = {};
  uint8_t byArray3[8] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).u8(nByte1).u8(nByte2).u8(nByte3).u8(nByte4).u8(nByte5);
    f.raw(byArray1, sizeof byArray1).raw(byArray2, sizeof byArray2).u8(nByte6).u16(nWord2);
    f.i32(nIntArray[0]).i32(nIntArray[1]).raw(byArray3, sizeof byArray3);
  }
};

// Pair i is element i of nPairFirst, then element i of nPairSecond; the
// pairs that do not travel keep what they hold (-1 in a new message).
class MsgCTCOutput : public BaseMsg {
  DECLARE_MSG_CLASS(MsgCTCOutput, 82)
  static constexpr uint32_t kMaxPairs = 64;
  MsgCTCOutput();

  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nPairCount = 0;  // 0 to 64
  int16_t nPairFirst[kMaxPairs];
  int16_t nPairSecond[kMaxPairs];

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).i32(nInt1).u8(nByte1).u8(nPairCount).columns(nPairCount, kMaxPairs, nPairFirst, nPairSecond);
  }
};

class MsgTrainDepartTime : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrainDepartTime, 148)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  char szChars1[10] = {};  // all 10 bytes travel; at most 9 characters arrive
  int32_t nInt2 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).i32(nInt1).text(szChars1, sizeof szChars1, MsgFields::kTermOnLoad).i32(nInt2).u8(nByte1);
  }
};

class MsgIPTrainOper : public BaseMsg {
  DECLARE_MSG_CLASS(MsgIPTrainOper, 149)
  static constexpr uint32_t kDataSize = 128;
  int32_t nByte1 = 0;  // travels as its low byte
  uint8_t byData[kDataSize] = {};
  uint16_t nDataLen = 0;  // 0 to 128

 protected:
  template <class F> void fields(F& f) { f.i32as8(nByte1).u16(nDataLen).block(byData, nDataLen, kDataSize); }
};

class MsgIconCTCStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgIconCTCStatus, 167)
  static constexpr uint32_t kDataSize = 128;
  uint8_t byData[kDataSize] = {};
  uint16_t nDataLen = 0;  // 0 to 128

 protected:
  template <class F> void fields(F& f) { f.u16(nDataLen).block(byData, nDataLen, kDataSize); }
};
