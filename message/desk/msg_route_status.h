// Route status and the dispatcher desk's group train work records.
//
// Texts travel as a byte length and the bytes; storing first ends the text
// in its array's last byte, so a text that fills its array is cut by one
// byte, in the member too. Counts are signed 16-bit numbers: a negative
// one fails as one above the bound does, in either direction, and a failed
// load leaves it in its member. Members whose meaning the system does not
// use carry their position as their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// Subscriptions key it by its station, the first word of the body.
class MsgRouteStatusInform : public BaseMsg {
  DECLARE_MSG_CLASS(MsgRouteStatusInform, 134)
  uint16_t station = 0;
  char text2[10] = {};  // travels last
  int32_t value3 = 0;
  uint8_t value4 = 0;
  uint8_t value5 = 0;
  int16_t value6 = 0;
  int16_t value7 = 0;
  int16_t value8 = 0;
  int32_t value9 = 0;  // travels as 16 bits
  uint8_t value10 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgGroupTrainWorkFormat : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGroupTrainWorkFormat, 135)
  // Of the 40 rows that the class holds, 39 travel at the most.
  static constexpr uint32_t kMaxRows = 39;

  struct Row {
    int32_t value1 = 0;
    int32_t value2 = 0;
    char text1[10] = {};
    uint16_t value3 = 0;
    uint8_t value4 = 0;
    uint8_t value5 = 0;
    char text2[20] = {};
  };

  uint8_t value1 = 0;
  uint8_t value2 = 0;
  int16_t rowCount = 0;
  Row rows[40] = {};
  int32_t value5 = 0;  // travels as 16 bits, before the rows

 protected:
  template <class F> void fields(F& f);
};

class MsgGroupTrainWorkDel : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGroupTrainWorkDel, 136)
  static constexpr uint32_t kMaxValues = 39;  // of 40 held
  uint8_t value1 = 0;
  uint8_t value2 = 0;
  int16_t count = 0;
  int32_t values[40] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgGroupTrainWorkQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGroupTrainWorkQuery, 137)
  static constexpr uint32_t kMaxValues = 256;
  int32_t value1 = 0;
  uint8_t value2 = 0;
  uint8_t value3 = 0;
  int16_t count = 0;
  int32_t values[kMaxValues] = {};

 protected:
  template <class F> void fields(F& f);
};
