// The dispatcher desk's records: note pad entries, accident records and the
// list of users, each with its query.
//
// A long text (the note pad's, the accident record's) travels as a signed
// 16-bit length and exactly that many bytes, NULs included; a load adds no
// NUL and leaves the bytes behind the length as they were, so the length,
// not a terminator, ends the text. A short text travels as a byte length and
// its bytes: storing first ends it in its array's last byte, which cuts a
// text that fills its array by one byte, in the member too. A negative
// length or count fails as one above its bound does, in either direction.
// Members whose meaning the system does not use carry their position as
// their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgNotePadFormat : public BaseMsg {
  DECLARE_MSG_CLASS(MsgNotePadFormat, 127)
  static constexpr uint32_t kTextSize = 4000;
  int32_t value1 = 0;
  uint8_t value2 = 0;
  uint8_t value3 = 0;
  int16_t textLength = 0;  // 0 to 4000
  char text[kTextSize] = {};

 protected:
  template <class F> void fields(F& f) {
    f.i32(value1).u8(value2).u8(value3).i16(textLength).block(text, uint32_t(textLength), kTextSize);
  }
};

class MsgNotePadQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgNotePadQuery, 128)
  int32_t value1 = 0;
  uint8_t value2 = 0;
  uint8_t value3 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value1).u8(value2).u8(value3); }
};

class MsgAccidentOper : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAccidentOper, 129)
  static constexpr uint32_t kTextSize = 2400;
  uint8_t value1 = 0;
  uint8_t value2 = 0;
  int32_t value3 = 0;
  int16_t value4 = 0;
  int16_t textLength = 0;  // 0 to 2400
  char text[kTextSize] = {};
  char text7[40] = {};
  int32_t value8 = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f) {
    f.u8(value1).u8(value2).i32(value3).i16(value4).i16(textLength).block(text, uint32_t(textLength), kTextSize);
    f.text8(text7, sizeof text7 - 1, MsgFields::kTermOnStore).i32as16(value8);
  }
};

class MsgAccidentQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAccidentQuery, 130)
  uint8_t value1 = 0;
  uint8_t value2 = 0;
  int32_t value3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1).u8(value2).i32(value3); }
};

class MsgUserManager : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUserManager, 132)
  static constexpr uint32_t kMaxUsers = 30;

  struct User {
    static constexpr uint32_t kTextSize = 20;
    static constexpr uint32_t kMaxList = 20;
    char text1[kTextSize] = {};
    char text2[kTextSize] = {};
    char text3[kTextSize] = {};
    uint8_t value = 0;
    uint8_t listCount = 0;  // 0 to 20
    uint8_t list[kMaxList] = {};
  };

  int16_t userCount = 0;  // 0 to 30
  User users[kMaxUsers] = {};
  int32_t value = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f);
};

// Its body is empty: the message is its head alone.
class MsgUserManagerQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgUserManagerQuery, 133)
};
