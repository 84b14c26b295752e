// Shunting notes: the start and end of a transfer and of a single-hook
// transfer, the echo of an operation, the order to send notes, the receipts
// of a transfer, deletion, insertion and update, the list of notes, a
// request for a note and a note's status; then the parts of a note itself.
//
// Counted texts travel as a byte length and the characters; the store cuts
// each to one less than its member's size, and a load ends each behind its
// own characters.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/plan/plan_fields.h"

// The members of MsgShuntNoteInit and MsgShuntNoteComplete.
struct ShuntNoteTransfer {
  int32_t nInt1 = 0;  // travels as uint8
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt4 = 0;
  char szText1[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32as8(nInt1).i32(nInt2).i32(nInt3).u16(nWord1).i32(nInt4).cutText8(szText1);
  }
};

class MsgShuntNoteInit : public BaseMsg, public ShuntNoteTransfer {
  DECLARE_MSG_CLASS(MsgShuntNoteInit, 56)
 protected:
  using ShuntNoteTransfer::fields;
};

class MsgShuntNoteComplete : public BaseMsg, public ShuntNoteTransfer {
  DECLARE_MSG_CLASS(MsgShuntNoteComplete, 57)
 protected:
  using ShuntNoteTransfer::fields;
};

// The members of the single-hook transfer's start and end: those of a
// transfer with a second word behind the first.
struct ShuntNoteSingleGouTransfer {
  int32_t nInt1 = 0;  // travels as uint8
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt4 = 0;
  char szText1[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32as8(nInt1).i32(nInt2).i32(nInt3).u16(nWord1).u16(nWord2).i32(nInt4).cutText8(szText1);
  }
};

class MsgShuntNoteSingleGouInit : public BaseMsg, public ShuntNoteSingleGouTransfer {
  DECLARE_MSG_CLASS(MsgShuntNoteSingleGouInit, 170)
 protected:
  using ShuntNoteSingleGouTransfer::fields;
};

class MsgShuntNoteSingleGouComplete : public BaseMsg, public ShuntNoteSingleGouTransfer {
  DECLARE_MSG_CLASS(MsgShuntNoteSingleGouComplete, 171)
 protected:
  using ShuntNoteSingleGouTransfer::fields;
};

class MsgShuntNoteGpcOperEcho : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteGpcOperEcho, 83)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;  // nInt2 and nInt3 travel as int16
  int32_t nInt3 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u16(nWord1).i32as16(nInt2).i32as16(nInt3); }
};

// The count travels ahead of the fixed text, the entries behind it.
class MsgShuntNoteSendOrder : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteSendOrder, 58)
  static constexpr int kMaxEntries = 100;
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;
  char szText1[20] = {};
  uint8_t nCount = 0;  // up to 100; a refused load leaves 0
  int32_t nEntries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nCount, kMaxEntries);
    f.i32(nInt1).u16(nWord1).i32(nInt2).u8(nCount).text(szText1, sizeof szText1, F::kTermBoth);
    zeroBadCount(f, nCount, kMaxEntries);
    f.columns(nCount, kMaxEntries, nEntries);
  }
};

class MsgShuntNoteRecvALL : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteRecvALL, 59)
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;  // travels as int16
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  char szText1[20] = {};
  char szText2[20] = {};
  uint16_t nWord1 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).i32as16(nInt2).i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6).u16(nWord1);
    f.cutText8(szText1).cutText8(szText2);
  }
};

class MsgShuntNoteSingleGouRecvALL : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteSingleGouRecvALL, 172)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;  // travels as int16
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  char szText1[20] = {};
  char szText2[20] = {};
  uint16_t nWord2 = 0;
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1).i32as16(nInt2).i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6).u16(nWord2);
    f.cutText8(szText1).cutText8(szText2);
  }
};

// The members of MsgShuntNoteDelete and MsgShuntNoteUpdate.
struct ShuntNoteRef {
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u16(nWord1).i32as16(nInt2); }
};

class MsgShuntNoteDelete : public BaseMsg, public ShuntNoteRef {
  DECLARE_MSG_CLASS(MsgShuntNoteDelete, 60)
 protected:
  using ShuntNoteRef::fields;
};

class MsgShuntNoteUpdate : public BaseMsg, public ShuntNoteRef {
  DECLARE_MSG_CLASS(MsgShuntNoteUpdate, 62)
 protected:
  using ShuntNoteRef::fields;
};

class MsgShuntNoteInsert : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteInsert, 61)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(nInt1).u16(nWord1); }
};

class MsgShuntNoteListRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteListRequest, 63)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1).i32(nInt2); }
};

class MsgShuntNoteListInit : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteListInit, 64)
  int32_t nInt1 = 0;  // travels as uint8
  uint16_t nWord1 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32as8(nInt1).u16(nWord1); }
};

class MsgShuntNoteListComplete : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteListComplete, 65)
  int32_t nInt1 = 0;  // travels as uint8
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32as8(nInt1).u16(nWord1).u16(nWord2); }
};

class MsgShuntNoteRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteRequest, 66)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1); }
};

class MsgShuntNoteStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteStatus, 67)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  int32_t nInt2 = 0;
  int32_t nInt3 = 0;  // travels as int16
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  char szText1[20] = {};
  char szText2[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1).i32(nInt2).i32as16(nInt3).i32(nInt4).i32(nInt5).cutText8(szText1).cutText8(szText2);
  }
};

// The parts of a note: its head, a hook, its route list, its stored cars
// and its picture.

// Every number first, then the six texts; szText1 travels fifth.
class MsgShuntNoteHead : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteHead, 68)
  int32_t nInt1 = 0;  // travels as uint8
  int32_t nInt2 = 0;
  char szText1[24] = {};
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  char szText2[10] = {};
  char szText3[10] = {};
  int32_t nInt5 = 0;
  int32_t nInt6 = 0;
  char szText4[20] = {};
  char szText5[20] = {};
  char szText6[64] = {};
  int32_t nInt7 = 0;  // nInt7 and nInt8 travel as uint8
  int32_t nInt8 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32as8(nInt1).i32(nInt2).u16(nWord1).u8(nByte1).u8(nByte2).i32(nInt3).i32(nInt4).i32(nInt5).i32(nInt6);
    f.i32as8(nInt7).i32as8(nInt8);
    f.cutText8(szText2).cutText8(szText3).cutText8(szText4).cutText8(szText5).cutText8(szText1).cutText8(szText6);
  }
};

class MsgShuntNoteGou : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteGou, 69)
  int32_t nInt1 = 0;  // travels as uint8
  int32_t nInt2 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  int16_t nShort1 = 0;
  uint8_t nByte1 = 0;
  uint16_t nWord4 = 0;
  uint16_t nWord5 = 0;
  uint16_t nWord6 = 0;
  char szText1[30] = {};
  char szText2[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32as8(nInt1).i32(nInt2).u16(nWord1).u16(nWord2).u16(nWord3).i16(nShort1).u8(nByte1);
    f.u16(nWord4).u16(nWord5).u16(nWord6).cutText8(szText1).cutText8(szText2);
  }
};

class MsgShuntNoteRouteList : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteRouteList, 70)
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  uint16_t nWord4 = 0;
  uint16_t nWord5 = 0;
  uint16_t nWord6 = 0;
  int32_t nInt2 = 0;
  uint16_t nWord7 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.i32(nInt1).u16(nWord1).u16(nWord2).u16(nWord3).u16(nWord4).u16(nWord5).u16(nWord6).i32(nInt2).u16(nWord7);
  }
};

// Up to 10 rows of up to 10 raw bytes, each in a slot of its own; a loaded
// row shorter than its slot is followed by a NUL.
class MsgShuntNoteStoreCar : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteStoreCar, 71)
  static constexpr int kMaxRows = 10;
  static constexpr uint16_t kSlotSize = 10;
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nRowCount = 0;  // up to 10
  uint16_t nRowLen[kMaxRows] = {};  // each up to 10
  char szRows[kMaxRows][kSlotSize] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nRowCount, kMaxRows);
    f.i32(nInt1).u16(nWord1).u16(nRowCount);
    f.rows(nRowCount, kMaxRows, [&](uint32_t i) {
      countFirst(f, nRowLen[i], kSlotSize);
      f.u16(nRowLen[i]).block(szRows[i], nRowLen[i], kSlotSize);
      if (f.loading() && !f.failed() && nRowLen[i] < kSlotSize) szRows[i][nRowLen[i]] = 0;
    });
  }
};

// Up to 10 raw bytes, last; a load changes only as many as arrive.
class MsgShuntNotePicture : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNotePicture, 72)
  static constexpr uint16_t kBlockSize = 10;
  int32_t nInt1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nLen = 0;  // up to 10
  uint16_t nWord2 = 0;
  uint16_t nWord3 = 0;
  uint8_t nBlock[kBlockSize] = {};

 protected:
  template <class F> void fields(F& f) {
    countFirst(f, nLen, kBlockSize);
    f.i32(nInt1).u16(nWord1).u16(nLen).u16(nWord2).u16(nWord3).block(nBlock, nLen, kBlockSize);
  }
};
