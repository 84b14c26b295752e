// SSC data: loading and updating it, its blocks and its carriages.
//
// Counted texts travel as a byte length and the characters, cut by the
// store to one less than the member's size.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// Its fixed text loads as it arrives.
class MsgLoadSscRequest : public BaseMsg {
  // The load pair has ids 95 and 96 although the update messages below it have 91 to 94, so look
  // through the whole range before giving out a new id: a duplicate one fails an assertion.
  DECLARE_MSG_CLASS(MsgLoadSscRequest, 95)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint8_t nByte2 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  char szText1[20] = {};
  int32_t nInt2 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    // The store ends the text with a NUL in its last byte, the load does not. After a load,
    // readers must bound szText1 by its 20 bytes.
    f.u8(nByte1).u16(nWord1).u8(nByte2).u16(nWord2).i32(nInt1).text(szText1, sizeof szText1, F::kTermOnStore);
    f.i32as16(nInt2);
  }
};

// The fields take 17 bytes: 9 for the first four, then 2 each for the three shorts and nInt2.
class MsgLoadSscResponse : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLoadSscResponse, 96)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  int32_t nInt2 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    // nInt2 has 32 bits here and 16 on the wire, so only -32768 to 32767 arrives unchanged; 40000
    // would not.
    f.u8(nByte1).u16(nWord1).u16(nWord2).i32(nInt1).i16(nShort1).i16(nShort2).i16(nShort3).i32as16(nInt2);
  }
};

// Opens with the same four fields as SscUpdateMark but lists them itself, so a change to that
// struct does not reach this message.
class MsgUpdateSscRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUpdateSscRequest, 91)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int32_t nInt2 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).u16(nWord2).i32(nInt1).i16(nShort1).i16(nShort2).i32as16(nInt2);
  }
};

// The members of MsgUpdateSscRequestEnd and MsgUpdateSscResponse.
struct SscUpdateMark {
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;

 protected:
  // Nine bytes, 1 + 2 + 2 + 4. A field added here changes the wire form of both messages that
  // inherit the list.
  template <class F> void fields(F& f) { f.u8(nByte1).u16(nWord1).u16(nWord2).i32(nInt1); }
};

// The struct supplies members and field list, BaseMsg the message side; the using line names the
// inherited list in this class's own protected part.
class MsgUpdateSscRequestEnd : public BaseMsg, public SscUpdateMark {
  DECLARE_MSG_CLASS(MsgUpdateSscRequestEnd, 92)
 protected:
  using SscUpdateMark::fields;
};

// Its fields have the same layout as those of MsgUpdateSscRequestEnd, so only the id, 93 against
// 92, tells the two apart.
class MsgUpdateSscResponse : public BaseMsg, public SscUpdateMark {
  DECLARE_MSG_CLASS(MsgUpdateSscResponse, 93)
 protected:
  using SscUpdateMark::fields;
};

// Takes 17 bytes, as many as MsgLoadSscResponse, but nShort4 is a true int16 member where that
// message narrows an int32.
class MsgUpdateSscResponseEnd : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUpdateSscResponseEnd, 94)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  int16_t nShort4 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).u16(nWord2).i32(nInt1).i16(nShort1).i16(nShort2).i16(nShort3).i16(nShort4);
  }
};

// ------------------------------------------------------------------ blocks

// The SSC block record, which a loaded block, a block to insert and a block
// to update carry alike.
struct SscBlockRecord {
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  uint8_t nByte6 = 0;
  // Room for 8 characters and the NUL: a ninth character is cut off by the store. The other texts
  // lose their last place in the same way.
  char szText1[9] = {};
  char szText2[8] = {};
  char szText3[10] = {};
  char szText4[10] = {};
  int32_t nInt2 = 0;
  char szText5[4] = {};
  char szText6[4] = {};
  uint16_t nWord3 = 0;
  int16_t nShort4 = 0;
  char szText7[4] = {};
  char szText8[4] = {};
  char szText9[4] = {};
  char szText10[8] = {};

 protected:
  // The wire order equals the member order. The numbers take 28 bytes and each of the ten texts 1
  // byte up to its member's size, so a record takes 38 to 93 bytes.
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).u16(nWord2).i32(nInt1).i16(nShort1).i16(nShort2).i16(nShort3);
    f.u8(nByte2).u8(nByte3).u8(nByte4).u8(nByte5).u8(nByte6);
    f.cutText8(szText1).cutText8(szText2).cutText8(szText3).cutText8(szText4).i32(nInt2);
    f.cutText8(szText5).cutText8(szText6).u16(nWord3).i16(nShort4);
    f.cutText8(szText7).cutText8(szText8).cutText8(szText9).cutText8(szText10);
  }
};

// Shares its layout with the update and insert messages, so a field added to SscBlockRecord
// changes all three at once.
class MsgLoadSscBlock : public BaseMsg, public SscBlockRecord {
  DECLARE_MSG_CLASS(MsgLoadSscBlock, 97)
 protected:
  using SscBlockRecord::fields;
};

// Carries the whole record; the position, status and note messages below carry a few fields each.
class MsgUpdateSscBlock : public BaseMsg, public SscBlockRecord {
  DECLARE_MSG_CLASS(MsgUpdateSscBlock, 98)
 protected:
  using SscBlockRecord::fields;
};

// Its id is 103, behind MsgDeleteSscBlock with 102, although it is declared earlier.
class MsgInsertSscBlock : public BaseMsg, public SscBlockRecord {
  DECLARE_MSG_CLASS(MsgInsertSscBlock, 103)
 protected:
  using SscBlockRecord::fields;
};

// Always 9 bytes, as it has no text: 1 + 2 and three shorts.
class MsgUpdateSscBlockPos : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUpdateSscBlockPos, 99)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).i16(nShort3); }
};

// Takes 14 to 23 bytes: 11 for the numbers and 1 to 4 for each text, which is a length byte and at
// most 3 characters.
class MsgUpdateSscBlockStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUpdateSscBlockStatus, 100)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  char szText1[4] = {};
  char szText2[4] = {};
  char szText3[4] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).u8(nByte2).u8(nByte3).u8(nByte4).u8(nByte5);
    f.cutText8(szText1).cutText8(szText2).cutText8(szText3);
  }
};

// Takes 9 to 23 bytes: 7 for the numbers and 1 to 8 for each of the two texts.
class MsgUpdateSscBlockNote : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUpdateSscBlockNote, 101)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  char szText1[8] = {};
  char szText2[8] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).cutText8(szText1).cutText8(szText2);
  }
};

// Its four fields, 7 bytes, have the same types and order as those that open the position, status
// and note messages.
class MsgDeleteSscBlock : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDeleteSscBlock, 102)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2); }
};

// The fields of MsgDeleteSscBlock with nInt1 behind them, which has to fit an int16 to arrive
// unchanged.
class MsgOperBlockReaponse : public BaseMsg {
  DECLARE_MSG_CLASS(MsgOperBlockReaponse, 104)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int32_t nInt1 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) { f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).i32as16(nInt1); }
};

// --------------------------------------------------------------- carriages

// The SSC carriage record, which a loaded carriage, a carriage to insert and
// a carriage to update carry alike. Every text is counted; the first of
// szCodes1 travels right behind szText2, the other seven behind szText9.
struct SscCarriageRecord {
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  char szText1[10] = {};
  int16_t nShort4 = 0;
  char szText2[4] = {};
  uint8_t nByte2 = 0;
  uint8_t nByte3 = 0;
  int16_t nShort5 = 0;
  int16_t nShort6 = 0;
  int16_t nShort7 = 0;
  uint16_t nWord2 = 0;
  char szText3[4] = {};
  uint16_t nWord3 = 0;
  char szText4[4] = {};
  char szText5[38] = {};
  char szText6[8] = {};
  char szText7[40] = {};
  char szText8[4] = {};
  uint16_t nWord4 = 0;
  int16_t nShort8 = 0;
  char szText9[40] = {};
  // Eight codes of up to 3 characters and a NUL. They are one array here but travel in two places,
  // so the wire order can't be read off the members.
  char szCodes1[8][4] = {};
  char szNames[3][12] = {};
  char szCodes2[7][4] = {};
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;
  char szText10[10] = {};
  uint8_t nByte4 = 0;
  uint8_t nByte5 = 0;
  int32_t nInt3 = 0;
  int32_t nInt4 = 0;
  int32_t nInt5 = 0;
  uint8_t nByte6 = 0;

 protected:
  // Defined in msg_ssc.cpp, not here: a source file that only includes this header can't
  // instantiate it.
  template <class F> void fields(F& f);
};

// Its fields are those of the update and insert messages, so the three must change together.
class MsgLoadSscCarriage : public BaseMsg, public SscCarriageRecord {
  DECLARE_MSG_CLASS(MsgLoadSscCarriage, 105)
 protected:
  using SscCarriageRecord::fields;
};

class MsgUpdateSscCarriage : public BaseMsg, public SscCarriageRecord {
  DECLARE_MSG_CLASS(MsgUpdateSscCarriage, 106)
 protected:
  using SscCarriageRecord::fields;
};

// Has id 108, behind MsgDeleteSscCarriage with 107, although it is declared first.
class MsgInsertSscCarriage : public BaseMsg, public SscCarriageRecord {
  DECLARE_MSG_CLASS(MsgInsertSscCarriage, 108)
 protected:
  using SscCarriageRecord::fields;
};

// The six fields have the types and order of the first six of SscCarriageRecord. They take 10 to
// 19 bytes, depending on the length of szText1.
class MsgDeleteSscCarriage : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDeleteSscCarriage, 107)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  char szText1[10] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).i16(nShort3).cutText8(szText1);
  }
};

// The fields of MsgDeleteSscCarriage and 2 bytes for nInt1, so 12 to 21 bytes.
class MsgOperSscCarriageReaponse : public BaseMsg {
  DECLARE_MSG_CLASS(MsgOperSscCarriageReaponse, 109)
  uint8_t nByte1 = 0;
  uint16_t nWord1 = 0;
  int16_t nShort1 = 0;
  int16_t nShort2 = 0;
  int16_t nShort3 = 0;
  char szText1[10] = {};
  int32_t nInt1 = 0;  // travels as int16

 protected:
  template <class F> void fields(F& f) {
    f.u8(nByte1).u16(nWord1).i16(nShort1).i16(nShort2).i16(nShort3).cutText8(szText1).i32as16(nInt1);
  }
};
