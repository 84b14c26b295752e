// Pack and collection messages.
//
// MsgCollector asks a server to pass on the messages of one type id whose
// data-style key matches `key`; MsgCollectorEcho is the serving side's
// answer that the request was registered. The pack and relay records are
// registered so that peers' messages of their ids decode; the collection
// messages that carry desk messages are in message/desk/msg_desk_collection.h.
//
// Counts and lengths of these classes are compared without sign after
// sign extension, so a negative one fails like one above its bound.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgCollector : public BaseMsg {
  DECLARE_MSG_CLASS(MsgCollector, 324)
  static constexpr uint32_t kKeySize = 16;

  int32_t source = 0;    // the entity whose messages are wanted; 0 any
  int32_t receiver = 0;  // 0 in every request of this system
  uint16_t msg_id = 0;   // type id of the wanted messages
  uint8_t key[kKeySize] = {};  // data-style key, zero-padded; all zero: every message

 protected:
  template <class F> void fields(F& f) { f.i32(source).i32(receiver).u16(msg_id).raw(key, kKeySize); }
};

class MsgCollectorEcho : public MsgCollector {
  DECLARE_MSG_CLASS(MsgCollectorEcho, 502)
  MsgCollectorEcho() = default;
  // The answer to a registered request: its four fields.
  explicit MsgCollectorEcho(const MsgCollector& request);
};

class MsgPackRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgPackRequest, 323)
  static constexpr uint32_t kMaxCount = 15;

  int16_t value_a = 0;
  int16_t count = 0;  // 0 to 15
  int32_t firsts[16] = {};
  int32_t seconds[16] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgPackAnswer : public BaseMsg {
  DECLARE_MSG_CLASS(MsgPackAnswer, 325)
  static constexpr uint32_t kMaxLength = 3999;

  int16_t value_a = 0;
  int32_t value_b = 0;
  int32_t value_c = 0;
  int32_t value_d = 0;
  int32_t value_e = 0;
  int32_t value_f = 0;
  int16_t value_g = 0;
  int16_t value_h = 0;
  int32_t value_i = 0;
  int16_t len = 0;  // payload bytes, 0 to 3999
  uint8_t payload[4000] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgTgRelayCtrl : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTgRelayCtrl, 503)
  // The item buffer has one place more than may travel.
  static constexpr uint32_t kItemPlaces = 15;
  static constexpr uint32_t kMaxCount = 14;

  int16_t value_a = 0;
  uint16_t value_b = 0;
  char text_a[10] = {};  // carried raw, not terminated
  char text_b[10] = {};
  int32_t value_c = -1;  // travels before the texts, with value_d and value_e
  int32_t value_d = -1;
  int32_t value_e = 0;
  uint8_t value_f = 0;
  uint8_t items[kItemPlaces] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  int16_t count = 0;  // items that travel, 0 to 14
  int16_t value_g = 0;

 protected:
  // Both ways the count is tested once the fixed fields are through.
  template <class F> void fields(F& f) {
    f.i16(value_a).u16(value_b).i32(value_c).i32(value_d).i32(value_e);
    f.text(text_a, sizeof text_a).text(text_b, sizeof text_b);
    f.u8(value_f).i16(count).i16(value_g);
    f.columns(uint32_t(int32_t(count)), kMaxCount, items);
  }
};

class MsgBstRelaySet : public MsgTgRelayCtrl {
  DECLARE_MSG_CLASS(MsgBstRelaySet, 504)
  // Unlike its base, a new one holds 0 everywhere.
  MsgBstRelaySet();

  uint8_t value_h = 0;
  int32_t value_i = 0;
  int32_t value_j = 0;
  int32_t value_k = 0;
  int32_t value_l = 0;
  int32_t value_m = 0;
  uint16_t value_n = 0;
  uint16_t value_o = 0;
  uint8_t raw_a[32] = {};
  uint8_t raw_b[32] = {};

 protected:
  template <class F> void fields(F& f);
};
