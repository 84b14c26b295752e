// The station plan exchange: the order to send plans, plan status request
// and answer, plan request, the start and end of a transfer, one plan
// record, its deletion, and the receipts for one train and for a transfer.
//
// Fixed texts travel as their whole buffer with a NUL in the last byte,
// which the store puts into the member; counted texts are cut the same way
// and travel as their length and characters. Rows are held as one array per
// column and travel row by row.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/plan/plan_fields.h"

class MsgStPlanSendOrder : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanSendOrder, 47)
  static constexpr int kMaxRows = 100;
  uint8_t nByte1 = 0;
  char szText1[20] = {};
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int32_t nInt5 = 0;  // travels as int16
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int16_t nRowCount = 0;  // 0 to 100; a refused load leaves 0
  uint8_t nCol1[kMaxRows] = {};
  uint8_t nCol2[kMaxRows] = {};
  uint8_t nCol3[kMaxRows] = {};
  uint8_t nCol4[kMaxRows] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nRowCount, kMaxRows);
    f.u8(nByte1).text(szText1, sizeof szText1, F::kTermBoth);
    f.i32(nInt1).i32(nInt2).i32(nInt3).i32(nInt4).i16(nShort1).i16(nShort2).i32as16(nInt5);
    f.u16(nWord1).u16(nWord2).i16(nRowCount);
    zeroBadCount(f, nRowCount, kMaxRows);
    f.columns(nRowCount, kMaxRows, nCol1, nCol2, nCol3, nCol4);
  }
};

class MsgStPlanStatusRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanStatusRequest, 48)
  static constexpr int kMaxEntries = 100;
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nCount = 0;  // up to 100; a refused load leaves 0
  int32_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nCount, kMaxEntries);
    f.u16(nWord1).u8(nByte1).u8(nCount);
    zeroBadCount(f, nCount, kMaxEntries);
    f.columns(nCount, kMaxEntries, nEntries);
  }
};

// The second text travels before the first.
class MsgStPlanStatusAnswer : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanStatusAnswer, 49)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;  // travels as int16
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;
  char szText1[20] = {};
  char szText2[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).i32(nInt1).i32as16(nInt2).i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6);
    f.text(szText2, sizeof szText2, F::kTermBoth).text(szText1, sizeof szText1, F::kTermBoth);
  }
};

class MsgStPlanRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanRequest, 85)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;  // nInt3 to nInt5 travel as int16
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).u8(nByte1).i32(nInt1).i32(nInt2).i32as16(nInt3).i32as16(nInt4).i32as16(nInt5);
  }
};

// The text travels last.
class MsgStPlanSendInit : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanSendInit, 50)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  int32_t nInt1 = 0;
  char szText1[20] = {};
  int32_t nInt2 = 0;
  int32_t nInt3 = 2;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    f.u16(nWord1).u8(nByte1).u8(nByte2).i32(nInt1).i32(nInt2).i32as16(nInt3);
    f.text(szText1, sizeof szText1, F::kTermBoth);
  }
};

// One plan record: lists A and B of up to 8 rows in eight columns, the two
// texts of which the second travels only when it differs, a list of up to 4
// texts each with a byte, a long text with a word count, and list C of up to
// 16 rows in three columns.
class MsgStPlanInsert : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanInsert, 51)
  static constexpr int kMaxRows = 8;
  static constexpr int kMaxTexts = 4;
  static constexpr int kMaxRowsC = 16;
  static constexpr uint32_t kTextSize = 10;

  // One of lists A and B, as its columns.
  struct List {
    int16_t nCount = 0;  // 0 to 8
    uint16_t nCol1[kMaxRows] = {};
    int16_t nCol2[kMaxRows] = {};
    int16_t nCol3[kMaxRows] = {};
    int16_t nCol4[kMaxRows] = {};
    int32_t nCol5[kMaxRows] = {};
    int32_t nCol6[kMaxRows] = {};
    uint8_t nCol7[kMaxRows] = {};
    uint8_t nCol8[kMaxRows] = {};
  };

  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte2 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  int16_t nShort4 = 0;
  uint16_t nWord2 = 0;
  List listA;
  List listB;
  char szText1[kTextSize] = {};
  char szText2[kTextSize] = {};
  uint8_t nTextCount = 0;  // up to 4; a refused load leaves 0
  char szTexts[kMaxTexts][kTextSize] = {};
  uint8_t nTextBytes[kMaxTexts] = {};
  uint16_t nWord3 = 0;
  uint8_t nBytes[12] = {};  // twelve single bytes
  uint16_t nWord4 = 0;
  uint16_t nWord5 = 0;
  char szLongText[64] = {};
  uint8_t nCountC = 0;  // up to 16
  int32_t nColC1[kMaxRowsC] = {};
  uint8_t nColC2[kMaxRowsC] = {};
  int32_t nColC3[kMaxRowsC] = {};  // travels as int16

 protected:
  template <class F> void fields(F& f);
};

class MsgStPlanDelete : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanDelete, 52)
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;
  uint8_t nByte2 = 0;
  char szText1[10] = {};
  char szText2[10] = {};
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u8(nByte1).u16(nWord1).i32(nInt2).u8(nByte2).i32(nInt3).i32(nInt4);
    textPair(f, szText1, szText2);
  }
};

class MsgStPlanSendComplete : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanSendComplete, 53)
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u8(nByte1).u16(nWord1).u8(nByte2).u8(nByte3); }
};

class MsgStPlanTrainRecv : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanTrainRecv, 54)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int32_t nInt1 = 0;
  uint8_t nByte2 = 0;
  int32_t nInt2 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).u8(nByte1).i32(nInt1).u8(nByte2).i32as16(nInt2); }
};

class MsgStPlanRecvALL : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStPlanRecvALL, 55)
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int32_t nInt3 = 0;  // travels as int16
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  char szText1[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).i32(nInt2).u16(nWord1).u8(nByte1).i32as16(nInt3).i32(nInt4).i32(nInt5);
    f.text(szText1, sizeof szText1, F::kTermBoth);
  }
};
