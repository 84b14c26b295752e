// The terminal message, eight numbers and an opaque block, and the list of
// direct outputs, each sent together with its complement.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// The block travels as many bytes as its length says, at most 1023; a load
// adds no NUL. A store tests the length before it writes anything.
class MsgGpcMessage : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGpcMessage, 350)
  static constexpr uint32_t kBlockSize = 1024;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  uint8_t value4 = 0;
  uint8_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;
  int16_t blockLength = 0;  // 0 to 1023
  char block[kBlockSize] = {};

 protected:
  template <class F> void fields(F& f) {
    // Compared unsigned: a negative length is refused too.
    const uint32_t length = uint16_t(blockLength);
    if (f.encoding()) f.check(length < kBlockSize);
    f.i32(value1).i32(value2).i32(value3).u8(value4).u8(value5).i32(value6).i32(value7).i32(value8);
    f.i16(blockLength).block(block, uint16_t(blockLength), kBlockSize - 1);
  }
};

// Up to 16 outputs. Entry i is code slot i, the output code in bits 0 to 14
// and the flag in bit 15, and complement slot i, which holds the bitwise
// complement of all 32 bits of the code slot when the entry is valid. All
// 32 slots travel whatever the count; a slot never written holds 0xFFFF in
// both, which is no valid pair.
class MsgDirectOutput : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDirectOutput, 401)
  static constexpr int32_t kMaxOutputs = 16;
  static constexpr int32_t kUnwritten = 0xFFFF;

  MsgDirectOutput();

  // Appends an entry; false, changing nothing, when 16 are held (or the
  // count is out of its range). Bit 15 of the code is the flag as well.
  bool addOutput(uint16_t code, uint16_t flag);
  // The count when every held entry is a valid pair, else 0; 0 without
  // entries and for a count out of range.
  int32_t checkOutputs() const;
  // The code and flag of a held, valid entry; false, writing neither,
  // otherwise.
  bool getOutput(int32_t index, uint16_t& code, uint16_t& flag) const;

  int32_t count = 0;  // 0 to 16
  int32_t codes[kMaxOutputs];
  int32_t complements[kMaxOutputs];

 protected:
  template <class F> void fields(F& f) {
    f.i32(count).check(uint32_t(count) <= uint32_t(kMaxOutputs));
    f.columns(kMaxOutputs, kMaxOutputs, codes).columns(kMaxOutputs, kMaxOutputs, complements);
  }

 private:
  // The entries that the count names, 0 when it is out of range.
  int32_t heldCount() const { return count >= 0 && count <= kMaxOutputs ? count : 0; }
  bool isValid(int32_t i) const { return complements[i] == ~codes[i]; }
};
