// Next plans and word phase plans.
//
// Every next plan message opens with the same four members, which travel
// first; its texts travel as a byte length and the characters, cut by the
// store to one less than the member's size. The order to send next plans
// nests its lists: up to 100 rows, each with up to 100 entries of four
// bytes held as four columns.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/plan/plan_fields.h"

// The four members that open every next plan message.
struct NextPlanHead {
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;

 protected:
  template <class F> void headFields(F& f) { f.i32(nInt1).i32(nInt2).u8(nByte1).u8(nByte2); }
};

class MsgNextPlanSendOrder : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanSendOrder, 110)
  static constexpr int kMaxRows = 100;
  static constexpr int kMaxEntries = 100;

  struct Row {
    uint16_t nWord1 = 0;
    int16_t nCount = 0;  // 0 to 100
    uint8_t nCol1[kMaxEntries] = {};
    uint8_t nCol2[kMaxEntries] = {};
    uint8_t nCol3[kMaxEntries] = {};
    uint8_t nCol4[kMaxEntries] = {};
  };

  char szText1[20] = {};
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int16_t nRowCount = 0;  // 0 to 100
  Row rows[kMaxRows];

 protected:
  template <class F> void fields(F& f);
};

class MsgNextPlanRequest : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanRequest, 111)
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  char szText1[20] = {};

 protected:
  template <class F> void fields(F& f) {
    headFields(f);
    f.i32(nInt3).i32(nInt4).cutText8(szText1);
  }
};

class MsgNextPlanSendInit : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanSendInit, 112)
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  char szText1[20] = {};

 protected:
  template <class F> void fields(F& f) {
    headFields(f);
    f.i32(nInt3).i32(nInt4).i32(nInt5).cutText8(szText1);
  }
};

// The text travels before nShort1.
class MsgNextPlanSendComplete : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanSendComplete, 113)
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int16_t nShort1 = 0;
  char szText1[20] = {};

 protected:
  template <class F> void fields(F& f) {
    headFields(f);
    f.i32(nInt3).i32(nInt4).i32(nInt5).cutText8(szText1).i16(nShort1);
  }
};

class MsgNextPlanInsert : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanInsert, 114)
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  char szText1[20] = {};
  char szText2[10] = {};
  char szText3[10] = {};
  int32_t nInt6 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt7 = 0;
  int32_t nInt8 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint8_t nByte6 = 0;
  uint16_t nWord2 = 0;
  uint8_t nByte7 = 0;
  uint8_t nByte8 = 0;
  uint8_t nByte9 = 0;
  uint16_t nWord3 = 0;
  uint16_t nWord4 = 0;

 protected:
  template <class F> void fields(F& f) {
    headFields(f);
    f.i32(nInt3).i32(nInt4).i32(nInt5).cutText8(szText1).cutText8(szText2).cutText8(szText3);
    f.i32(nInt6).u16(nWord1).i32(nInt7).i32(nInt8).u8(nByte3).u8(nByte4).u8(nByte5).u8(nByte6);
    f.u16(nWord2).u8(nByte7).u8(nByte8).u8(nByte9).u16(nWord3).u16(nWord4);
  }
};

class MsgNextPlanTrainRecv : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanTrainRecv, 115)
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  char szText1[10] = {};
  char szText2[10] = {};
  int32_t nInt6 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt7 = 0;
  int32_t nInt8 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint16_t nWord2 = 0;
  uint8_t nByte6 = 0;
  uint8_t nByte7 = 0;
  uint8_t nByte8 = 0;
  uint16_t nWord3 = 0;
  uint16_t nWord4 = 0;
  uint16_t nWord5 = 0;
  int32_t nInt9 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    headFields(f);
    f.i32(nInt3).i32(nInt4).i32(nInt5).cutText8(szText1).cutText8(szText2);
    f.i32(nInt6).u16(nWord1).i32(nInt7).i32(nInt8).u8(nByte3).u8(nByte4).u8(nByte5);
    f.u16(nWord2).u8(nByte6).u8(nByte7).u8(nByte8).u16(nWord3).u16(nWord4).u16(nWord5).i32as16(nInt9);
  }
};

// nInt7 travels last, as int16.
class MsgNextPlanRecvStatus : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanRecvStatus, 116)
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;
  int32_t nInt7 = 0;
  char szText1[20] = {};
  char szText2[20] = {};

 protected:
  template <class F> void fields(F& f) {
    headFields(f);
    f.i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6).cutText8(szText1).cutText8(szText2).i32as16(nInt7);
  }
};

// Two lists of up to 100 short texts, each in a 10-byte slot.
class MsgNextPlanSignStatus : public BaseMsg, public NextPlanHead {
  DECLARE_MSG_CLASS(MsgNextPlanSignStatus, 117)
  static constexpr int kMaxEntries = 100;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;
  char szText1[20] = {};
  char szText2[20] = {};
  int16_t nCountP = 0;  // 0 to 100
  int16_t nCountQ = 0;  // 0 to 100
  char szListP[kMaxEntries][10] = {};
  char szListQ[kMaxEntries][10] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nCountP, kMaxEntries);
    countFirst(f, nCountQ, kMaxEntries);
    headFields(f);
    f.i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6).cutText8(szText1).cutText8(szText2).i16(nCountP).i16(nCountQ);
    f.rows(nCountP, kMaxEntries, [&](uint32_t i) { f.cutText8(szListP[i]); });
    f.rows(nCountQ, kMaxEntries, [&](uint32_t i) { f.cutText8(szListQ[i]); });
  }
};

// A plan in words: up to 128 entries, two texts, and a raw block of up to
// 2048 bytes that gets no terminator either way.
class MsgWordPhasePlanSend : public BaseMsg {
  DECLARE_MSG_CLASS(MsgWordPhasePlanSend, 118)
  static constexpr int kMaxEntries = 128;
  static constexpr int kBlockSize = 2048;
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  int16_t nCount = 0;  // 0 to 128
  int32_t nEntries[kMaxEntries] = {};
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  char szText1[20] = {};
  char szText2[20] = {};
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int16_t nBlockLen = 0;  // 0 to 2048
  char szBlock[kBlockSize] = {};
  int32_t nInt5 = 0;  // travels as int16

 protected:
  // The store tests the entry count before its first field and the block
  // length where the block begins, behind the texts.
  template <class F> void fields(F& f) {
    countFirst(f, nCount, kMaxEntries);
    f.i32(nInt1).u8(nByte1).u8(nByte2).u8(nByte3).i16(nCount).columns(nCount, kMaxEntries, nEntries);
    f.i32(nInt2).i32(nInt3).i32(nInt4).u16(nWord1).u16(nWord2).cutText8(szText1).cutText8(szText2);
    countFirst(f, nBlockLen, kBlockSize);
    f.i16(nBlockLen);
    f.block(szBlock, uint32_t(int32_t(nBlockLen)), kBlockSize).i32as16(nInt5);
  }
};

class MsgWordPhasePlanStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgWordPhasePlanStatus, 119)
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;
  char szText1[20] = {};
  char szText2[20] = {};
  char szText3[20] = {};
  int32_t nInt7 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u8(nByte1).u8(nByte2).u8(nByte3).i32(nInt2).i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6);
    f.cutText8(szText1).cutText8(szText2).cutText8(szText3).i32as16(nInt7);
  }
};

class MsgWordPhasePlanQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgWordPhasePlanQuery, 120)
  static constexpr int kMaxEntries = 5;
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  uint8_t nCount = 0;  // up to 5
  uint8_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nCount, kMaxEntries);
    f.i32(nInt1).u8(nByte1).u8(nByte2).u8(nCount).columns(nCount, kMaxEntries, nEntries);
  }
};
