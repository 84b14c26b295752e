// Collection messages that carry desk messages.
//
// MsgStringMessageWithKey is a named text keyed for collection;
// MsgSubaoRelaySet is the relay record with a whole quick report behind it.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/desk/msg_subao.h"
#include "message/desk/msg_text.h"
#include "message/msg_collection.h"

class MsgStringMessageWithKey : public MsgStringMessage {
  DECLARE_MSG_CLASS(MsgStringMessageWithKey, 506)
  // Kind 3: the first byte of key_value is a console id, the second a
  // schedule type. Any other kind: the low 16 bits are the id matched.
  static constexpr int8_t kScheduleKey = 3;

  explicit MsgStringMessageWithKey(int8_t keyKind = 0) : key_kind(keyKind) {}

  int8_t key_kind;
  int32_t key_value = 0;

 protected:
  template <class F> void fields(F& f) {
    MsgStringMessage::fields(f);
    f.i8(key_kind).i32(key_value);
  }
};

// The relay record with a whole quick report, head included, behind it.
class MsgSubaoRelaySet : public MsgTgRelayCtrl {
  DECLARE_MSG_CLASS(MsgSubaoRelaySet, 505)
  // What the class reports for the nested report, whatever its length.
  static constexpr uint32_t kFormatAllowance = 348;

  uint32_t getBodyLength() const override;

  MsgSubaoFormat format;

 protected:
  template <class F> void fields(F& f) {
    MsgTgRelayCtrl::fields(f);
    f.message(format);
  }
};
