// Quick reports of the dispatcher desk.
//
// MsgSubaoFormat is one quick report. Its texts travel byte-counted (a
// length byte, then the bytes) and are cut to their buffer less one byte by
// the store. Three of its values travel only in reports of kind 4, and its
// optional values travel in four groups, each a byte of presence bits (bit
// i for the group's value i) followed by the values that are present. A
// value is absent while it holds its absent value (255 for a byte, -1 for
// the others); a load starts from reset(), so whatever was not sent comes
// back absent.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// The members of a quick report, each at its empty value.
struct SubaoFormatData {
  static constexpr int kListSize = 8;

  struct ListEntry {
    int8_t value = 0;
    char text[10] = {};
  };

  int32_t kind = 0;  // travels as 16 bits
  int32_t value_2 = 0;
  int32_t value_3 = 0;
  int32_t value_4 = 0;  // kind 4 only
  int32_t value_5 = -1;
  int32_t value_6 = -1;  // kind 4 only
  char text_7[10] = {};
  char text_8[10] = {};  // kind 4 only
  uint16_t value_9 = 0xFFFF;
  uint8_t conid = 255;      // console of the report's schedule
  uint8_t schd_type = 255;  // schedule type of the report's schedule
  char text_12[50] = {};
  char text_13[20] = {};
  char text_14[20] = {};
  uint8_t list_counts = 0;  // two 4-bit counts whose sum is at most 8
  ListEntry list[kListSize];
  char text_17[20] = {};
  char text_18[20] = {};
  char text_19[10] = {};
  char text_20[10] = {};
  uint8_t opt_bytes[7] = {255, 255, 255, 255, 255, 255, 255};
  int16_t opt_words_a[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int16_t opt_words_b[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int16_t opt_words_c[2] = {-1, -1};
  int32_t opt_long_c = -1;
};

class MsgSubaoFormat : public BaseMsg, public SubaoFormatData {
  DECLARE_MSG_CLASS(MsgSubaoFormat, 121)
  static constexpr int32_t kKindWithExtras = 4;  // reports that carry values 4, 6 and text 8
  static constexpr uint8_t kAbsentByte = 255;
  static constexpr int16_t kAbsentWord = -1;
  static constexpr int32_t kAbsentLong = -1;

  // Every member back to its empty value: zeros and empty texts, 255 in
  // conid, schd_type and the optional bytes, 65535 in value_9, -1 in values
  // 5 and 6 and in every optional word and long.
  void reset() { static_cast<SubaoFormatData&>(*this) = SubaoFormatData(); }
  // The entries in use: the sum of the two 4-bit counts of list_counts.
  int listLength() const { return (list_counts >> 4) + (list_counts & 0x0F); }

 protected:
  template <class F> void fields(F& f);
};

class MsgSubaoQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSubaoQuery, 122)
  uint8_t value_a = 255;
  uint8_t value_b = 0;
  int32_t value_c = 0;
  int32_t value_d = -1;
  int32_t value_e = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f) {
    f.u8(value_a).u8(value_b).i32(value_c).i32(value_d).i32as16(value_e);
  }
};
