// Log lines and alarms.
//
// MsgAlarm carries every task's log line to the Logger (kind 0) and every
// alarm to the alarm server (kind 1). The other four classes are registered
// so that peers' messages of their ids decode; nothing here builds them.
#pragma once

#include <cstdint>
#include <string_view>

#include "message/basemsg.h"

class MsgAlarm : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAlarm, 38)
  static constexpr uint16_t kTextSize = 256;

  enum Kind : uint8_t { kLogLine = 0, kAlarm = 1 };

  virtual int isAlarmEx() const { return 0; }
  // Sets the text and its length, cut to the buffer.
  void setText(const char* line);
  // The text's len bytes, never past the buffer: a full text has no NUL to
  // stop a reader that looks for one.
  std::string_view getText() const { return {text, len < kTextSize ? len : kTextSize}; }

  uint8_t kind = 0;
  uint8_t level = 0;   // 0 error, 1 information, 2 detail
  uint16_t code = 0;   // alarm code; 0 in log lines
  int32_t time = 0;    // seconds, local time
  char text[kTextSize] = {};  // not terminated when len is 256
  uint16_t len = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgAlarmEx : public MsgAlarm {
  DECLARE_MSG_CLASS(MsgAlarmEx, 131)
  int isAlarmEx() const override { return 1; }
};

// An own value in front of the MsgAlarm body.
class MsgAlarmExd : public MsgAlarm {
  DECLARE_MSG_CLASS(MsgAlarmExd, 317)
  int32_t ext_value = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgAlarmReg : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAlarmReg, 488)
  int32_t value_a = 0;
  int32_t value_b = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value_a).i32(value_b); }
};

class MsgAlarmReq : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAlarmReq, 489)
  int32_t value_a = 0;
  int32_t value_b = 0;
  int32_t value_c = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value_a).i32(value_b).i32(value_c); }
};
