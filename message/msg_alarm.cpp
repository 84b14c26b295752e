/*
 * Fills a log or alarm line and sends it with an explicit length, which readers must go by.
 */
#include "message/msg_alarm.h"

#include <cstring>

IMPLEMENT_MSG_CLASS(MsgAlarm);
IMPLEMENT_MSG_CLASS(MsgAlarmEx);
IMPLEMENT_MSG_CLASS(MsgAlarmExd);
IMPLEMENT_MSG_CLASS(MsgAlarmReg);
IMPLEMENT_MSG_CLASS(MsgAlarmReq);

void MsgAlarm::setText(const char* line) {
  // A line of 300 bytes is cut to 256 and then gets no NUL.
  len = uint16_t(strnlen(line, kTextSize));
  std::memcpy(text, line, len);
  if (len < kTextSize) text[len] = 0;
}

template <class F> void MsgAlarm::fields(F& f) {
  f.u8(kind).u8(level).u16(code).i32(time).u16(len);
  f.chars(text, len, kTextSize);
}

// The MsgAlarm body written in full behind the own value.
template <class F> void MsgAlarmExd::fields(F& f) {
  f.i32(ext_value);
  MsgAlarm::fields(f);
}
