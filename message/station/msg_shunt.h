// Shunting: a status update, a time report, a request for a shunting route
// group, and a locomotive number operation with a text of any length on
// the heap.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgShuntStatusUpdate : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntStatusUpdate, 73)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord2 = 0;
  uint8_t nByte1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1).u16(nWord2).u8(nByte1); }
};

class MsgShuntTimeReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntTimeReport, 285)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord2 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  int32_t nInt2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1).u16(nWord2).u8(nByte1).u8(nByte2).i32(nInt2); }
};

class MsgShuntRouteGroupRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntRouteGroupRequest, 286)
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  uint16_t nWord2 = 0;
  int32_t nInt2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1).u16(nWord2).i32(nInt2); }
};

// Two short texts with byte lengths, and behind the fixed fields a text
// held on the C heap that travels as a word length and its bytes. The
// message owns the heap text; it copies only through its encoded form
// (clone()).
class MsgShuntLocoNoOper : public BaseMsg {
  DECLARE_MSG_CLASS(MsgShuntLocoNoOper, 287)
  static constexpr uint32_t kTextSize = 10;

  MsgShuntLocoNoOper() = default;
  MsgShuntLocoNoOper(const MsgShuntLocoNoOper&) = delete;
  MsgShuntLocoNoOper& operator=(const MsgShuntLocoNoOper&) = delete;
  ~MsgShuntLocoNoOper() override;

  // The heap text, NUL-terminated; null while the message holds none.
  const char* getText() const { return strText; }
  // Makes room for `length` characters and a NUL (the buffer only grows,
  // a new one is zeroed), copies at most `length` characters of `text` into
  // it, or makes it an empty text when `text` is null, and returns it. A
  // length of 65535, whose buffer size a word cannot hold, and a heap that
  // gives no block leave the message without a text and return null.
  char* setText(const char* text, uint16_t length);
  uint16_t getBufSize() const { return nBufSize; }

  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  int16_t nShort1 = -1;
  uint8_t nTextLen1 = 0;  // 0 to 9
  char szText1[kTextSize] = {};
  uint8_t nTextLen2 = 0;  // 0 to 9
  char szText2[kTextSize] = {};
  int32_t nInt1 = 0;
  uint8_t nByte2 = 0;
  char szChars1[11] = {};  // carried unchanged both ways

 protected:
  template <class F> void fields(F& f);

 private:
  char* strText = nullptr;
  uint16_t nBufSize = 0;  // at least the text's length + 1
};
