// Adjust sequences of the dispatcher desk and the notices of automatic
// adjustment: a load request, a sequence of up to 600 entries, a notice for
// a whole adjustment and one for a single item, and an undo.
//
// Members whose meaning the system does not use carry their position as
// their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgAdjustSequenceLoad : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAdjustSequenceLoad, 140)
  uint8_t value1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1); }
};

// A store tests the entry count before it writes anything; a load reads the
// three fields in front of the entries before it tests it, and leaves the
// entries behind the count as they were.
class MsgAdjustSequenceData : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAdjustSequenceData, 141)
  static constexpr uint32_t kMaxEntries = 600;

  struct Entry {
    int32_t value1 = 0;
    uint16_t value2 = 0;
  };

  uint8_t value1 = 0;
  int16_t entryCount = 0;  // 0 to 600
  int32_t value3 = 0;      // travels as 16 bits
  Entry entries[kMaxEntries] = {};

 protected:
  template <class F> void fields(F& f) {
    if (f.encoding()) f.check(entryCount >= 0 && entryCount <= int32_t(kMaxEntries));
    f.u8(value1).i16(entryCount).i32as16(value3);
    f.rows(entryCount, kMaxEntries, [&](uint32_t i) { f.i32(entries[i].value1).u16(entries[i].value2); });
  }
};

class MsgAutoAdjustInform : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAutoAdjustInform, 142)
  uint8_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f) { f.u8(value1).i32(value2).i32(value3).i32as16(value4); }
};

class MsgAutoAdjustSingleInform : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAutoAdjustSingleInform, 143)
  uint8_t value1 = 0;
  int32_t value2 = 0;
  int16_t value3 = 0;
  int16_t value4 = 0;
  int32_t value5 = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f) { f.u8(value1).i32(value2).i16(value3).i16(value4).i32as16(value5); }
};

class MsgAutoAdjustUndo : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAutoAdjustUndo, 144)
  uint8_t value1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1); }
};
