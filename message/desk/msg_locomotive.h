// Locomotives and their LiRC units: a LiRC block passed on to a GPC
// terminal, a shunting note sent to a locomotive and its status, the query
// and the answer of locomotive information, electric arm settings, queries
// and answers, and a train's delay time.
//
// A fixed text travels as all the bytes of its array; whether storing or
// loading ends it in its last byte is said per member. A counted text
// travels as its length and its bytes without a NUL, and a load puts the
// NUL behind them. A count or length is tested against its array in either
// direction, a negative one as well. Members whose meaning the system does
// not use carry their position as their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// The block travels as many bytes as its length says, NULs and all; a load
// adds no NUL and leaves the rest of the array as it was.
class MsgLiRCToGpc : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLiRCToGpc, 400)
  static constexpr uint32_t kBlockSize = 2048;
  uint16_t value1 = 0;
  uint16_t blockLength = 0;  // at most 2048
  char block[kBlockSize] = {};

 protected:
  template <class F> void fields(F& f) { f.u16(value1).u16(blockLength).block(block, blockLength, kBlockSize); }
};

// Always 34 bytes. The two texts are ended in their tenth byte before the
// store and after the load, and travel with whatever follows their NUL.
class MsgShuntNoteSend2LocoMotive : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNoteSend2LocoMotive, 152)
  int32_t value1 = 0;
  uint16_t value2 = 0;
  char text3[10] = {};
  char text4[10] = {};
  int32_t value5 = 0;
  int32_t value6 = 0;  // travels as 16 bits
  int32_t value7 = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f) {
    f.i32(value1).u16(value2).text(text3, sizeof text3, MsgFields::kTermBoth);
    f.text(text4, sizeof text4, MsgFields::kTermBoth).i32(value5).i32as16(value6).i32as16(value7);
  }
};

// The text travels as a byte length; storing first ends it in its last
// byte, so at most 19 characters travel.
class MsgShuntNote2LocoMotiveStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntNote2LocoMotiveStatus, 153)
  int32_t value1 = 0;
  uint16_t value2 = 0;
  int32_t value3 = 0;  // travels as 16 bits
  int32_t value4 = 0;
  int32_t value5 = 0;
  char text6[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32(value1).u16(value2).i32as16(value3).i32(value4).i32(value5);
    f.text8(text6, sizeof text6 - 1, MsgFields::kTermOnStore);
  }
};

class MsgQueryLocomotiveInfo : public BaseMsg {
  DECLARE_MSG_CLASS(MsgQueryLocomotiveInfo, 318)
  uint16_t value1 = 0;
  char text2[10] = {};  // ended in its last byte on load

 protected:
  template <class F> void fields(F& f) { f.u16(value1).text(text2, sizeof text2, MsgFields::kTermOnLoad); }
};

// Up to six rows; a count below 1 carries none. The second member arrives
// as its ten bytes stand, a row's text ended in its last byte.
class MsgLocomotiveInfo : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLocomotiveInfo, 319)
  static constexpr int32_t kMaxRows = 6;

  struct Row {
    char text[10] = {};
    int32_t value = 0;
  };

  uint16_t value1 = 0;
  char text2[10] = {};
  int16_t rowCount = 0;  // at most 6
  Row rows[kMaxRows] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u16(value1).text(text2, sizeof text2).i16(rowCount).check(rowCount <= kMaxRows);
    f.rows(rowCount > 0 ? rowCount : 0, kMaxRows, [&](uint32_t i) {
      f.text(rows[i].text, sizeof rows[i].text, MsgFields::kTermOnLoad).i32(rows[i].value);
    });
  }
};

// The text travels word-counted, at most 127 bytes. A store tests it before
// it writes anything; a text that fills its array without a NUL is refused.
// MsgElecArmAnswer runs this list as its own.
class MsgElecArmSet : public BaseMsg {
  DECLARE_MSG_CLASS(MsgElecArmSet, 320)
  static constexpr uint32_t kTextSize = 128;
  int16_t value1 = 0;
  uint16_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  char text6[kTextSize] = {};

 protected:
  template <class F> void fields(F& f) {
    if (f.encoding()) f.check(textLength(text6, kTextSize) < kTextSize);
    f.i16(value1).u16(value2).i32(value3).i32(value4).i32(value5).text16(text6, kTextSize - 1);
  }
};

class MsgElecArmAnswer : public MsgElecArmSet {
  DECLARE_MSG_CLASS(MsgElecArmAnswer, 322)
};

// At most 127 values, one fewer than the array holds. A store tests the
// count before it writes anything; a load reads the fields in front of the
// values before it tests it.
class MsgElecArmQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgElecArmQuery, 321)
  static constexpr int32_t kMaxValues = 127;
  int16_t values[kMaxValues + 1] = {};
  int16_t valueCount = 0;  // 0 to 127
  uint16_t value3 = 0;
  int32_t value4 = 0;  // travels as 16 bits, first

 protected:
  template <class F> void fields(F& f) {
    if (f.encoding()) f.check(valueCount >= 0 && valueCount <= kMaxValues);
    f.i32as16(value4).u16(value3).i16(valueCount).columns(valueCount, kMaxValues, values);
  }
};

// Always 16 bytes: the number travels before the text, which arrives as its
// ten bytes stand.
class MsgTrainDelayTime : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrainDelayTime, 327)
  uint16_t value1 = 0;
  char text2[10] = {};
  int32_t value3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(value1).i32(value3).text(text2, sizeof text2); }
};
