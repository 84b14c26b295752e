// Messages with and about the radio block centre: train information, a
// train operation, an alarm with three texts, a status report, a text
// message, an emergency message and its result.
//
// A fixed field (szChars1 to szChars3) travels as all its bytes and arrives
// ended in its last byte. A variable text (szText, szText1 to szText3)
// travels as its length and its bytes without a NUL: storing first ends it
// in its array's last byte, which cuts a longer text in the message itself;
// a loaded length must be below the array's size.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgRBCTrainInfo : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRBCTrainInfo, 451)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  char szText[32] = {};  // its length travels as a byte
  char szChars1[10] = {};
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  uint16_t nWord4 = 0;
  uint8_t nByte1 = 0;
  uint16_t nWord5 = 0;
  uint16_t nWord6 = 0;
  uint16_t nWord7 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte2 = 0;
  uint16_t nWord8 = 0;
  uint16_t nWord9 = 0;
  char szChars2[16] = {};
  int32_t nInt3 = 0;  // travels behind nByte2
  uint16_t nWord10 = 0;
  uint16_t nWord11 = 0;
  char szChars3[16] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgRBCTrainOperation : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRBCTrainOperation, 454)
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u8(nByte1); }
};

// Three texts, each with a word length.
class MsgRBCAlarm : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRBCAlarm, 453)
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint16_t nWord3 = 0;
  uint16_t nWord4 = 0;
  char szText1[64] = {};
  char szText2[64] = {};
  char szText3[256] = {};

 protected:
  template <class F> void fields(F& f);
};

struct RBCStatusRecord {
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
};

class MsgRBCStatusReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRBCStatusReport, 456)
  static constexpr int32_t kMaxRecords = 64;
  int32_t nRecordCount = 0;  // at most 64; a negative count carries no record
  RBCStatusRecord records[kMaxRecords];

 protected:
  template <class F> void fields(F& f);
};

class MsgRBCTxt : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRBCTxt, 459)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  char szChars1[10] = {};
  int32_t nInt2 = 0;
  char szChars2[128] = {};
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;

 protected:
  template <class F> void fields(F& f);
};

// The body of an emergency message, with which its result opens.
class RBCEmergencyMsg : public BaseMsg {
 public:
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  char szChars1[10] = {};
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).i32(nInt1).text(szChars1, sizeof szChars1, MsgFields::kTermOnLoad).i32(nInt2).i32(nInt3).u8(nByte1);
  }
};

class MsgRBCEmergencySend : public RBCEmergencyMsg {
  DECLARE_MSG_CLASS(MsgRBCEmergencySend, 457)
};

class MsgRBCEmergencyResult : public RBCEmergencyMsg {
  DECLARE_MSG_CLASS(MsgRBCEmergencyResult, 458)
  uint8_t nByte2 = 0;
  char szText[256] = {};  // its length travels as a word

 protected:
  template <class F> void fields(F& f);
};
