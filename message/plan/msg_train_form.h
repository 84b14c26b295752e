// Train forms: the request for a form, the head of a form, a form, and the
// answer to the request.
//
// Counted texts travel as a byte length and the characters, cut by the
// store to one less than the member's size. Fixed texts travel whole with a
// NUL put into their last byte by the store; the request's texts load as
// they arrive.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgLoadTrainFormRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLoadTrainFormRequest, 87)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte2 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  char szText1[20] = {};
  int32_t nInt2 = 0;
  char szText2[10] = {};
  int32_t nInt3 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).u8(nByte2).u16(nWord2).i32(nInt1).text(szText1, sizeof szText1, F::kTermOnStore);
    f.i32(nInt2).text(szText2, sizeof szText2, F::kTermOnStore).i32as16(nInt3);
  }
};

class MsgLoadAsmTrainFormHead : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLoadAsmTrainFormHead, 88)
  uint8_t nByte1 = 0;
  char szText1[19] = {};
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  char szText2[10] = {};  // fixed, ended both ways
  int32_t nInt2 = 0;
  char szText3[20] = {};
  char szText4[20] = {};
  char szText5[4] = {};
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  char szText6[4] = {};
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  int16_t nShort4 = 0;
  int16_t nShort5 = 0;
  char szText7[10] = {};
  char szText8[10] = {};
  char szText9[10] = {};
  uint16_t nWord4 = 0;
  char szText10[6] = {};
  int16_t nShort6 = 0;
  int16_t nShort7 = 0;
  int16_t nShort8 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint8_t nByte6 = 0;
  uint8_t nByte7 = 0;
  int32_t nInt6 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).cutText8(szText1).u16(nWord1).i32(nInt1).text(szText2, sizeof szText2, F::kTermBoth).i32(nInt2);
    f.cutText8(szText3).cutText8(szText4).cutText8(szText5).u16(nWord2).u16(nWord3).cutText8(szText6);
    f.i32(nInt3).i32(nInt4).i32(nInt5).i16(nShort1).i16(nShort2).i16(nShort3).i16(nShort4).i16(nShort5);
    f.cutText8(szText7).cutText8(szText8).cutText8(szText9).u16(nWord4).cutText8(szText10);
    f.i16(nShort6).i16(nShort7).i16(nShort8).u8(nByte2).u8(nByte3).u8(nByte4).u8(nByte5).u8(nByte6).u8(nByte7);
    f.i32(nInt6);
  }
};

// Every text is counted; the wire order differs from the members' order.
class MsgLoadAsmTrainForm : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLoadAsmTrainForm, 89)
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  char szText1[10] = {};
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  int16_t nShort3 = 0;
  int16_t nShort4 = 0;
  int16_t nShort5 = 0;
  char szText2[4] = {};
  char szText3[4] = {};
  char szText4[4] = {};
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  char szText5[40] = {};
  char szText6[12] = {};
  char szText7[40] = {};
  char szText8[4] = {};
  uint16_t nWord3 = 0;
  int16_t nShort6 = 0;
  char szText9[40] = {};
  char szCodes1[7][4] = {};
  char szNames[3][12] = {};
  char szCodes2[6][4] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).i32(nInt1).i32(nInt2).i16(nShort1).i16(nShort2).cutText8(szText2).u8(nByte2).cutText8(szText1);
    f.i16(nShort3).i16(nShort4).i16(nShort5).u8(nByte3).cutText8(szText3).u16(nWord1).cutText8(szText4);
    f.u16(nWord2).cutText8(szText5).cutText8(szText6).cutText8(szText7).cutText8(szText8).u16(nWord3).i16(nShort6);
    f.cutText8(szText9);
    for (auto& code : szCodes1) f.cutText8(code);
    f.u8(nByte4);
    for (auto& name : szNames) f.cutText8(name);
    for (auto& code : szCodes2) f.cutText8(code);
  }
};

class MsgLoadTrainFormResponse : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLoadTrainFormResponse, 90)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) { f.u8(nByte1).u16(nWord1).u16(nWord2).i32(nInt1).i32(nInt2).i32as16(nInt3); }
};
