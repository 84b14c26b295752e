/*
 * Lays out the four IP channel reports, numbers first and texts behind them, so the calls do not
 * follow the order of declaration.
 */
#include "message/station/msg_ip_channel.h"

IMPLEMENT_MSG_CLASS(IPMsgTrainMove);
IMPLEMENT_MSG_CLASS(IPMsgRouteStatus);
IMPLEMENT_MSG_CLASS(IPMsgSideStatus);
IMPLEMENT_MSG_CLASS(IPMsgTrainStatus);

namespace {

// A char[10] text: a byte length below 10, then the characters.
template <class F>
F& shortText(F& f, char* text) {
  // The limit of 9 leaves the tenth byte of the array for the NUL.
  return f.text8(text, kIPTextSize - 1);
}

}  // namespace

// The numbers take 24 bytes, and the length bytes of the two texts make it 26.
template <class F> void IPMsgTrainMove::fields(F& f) {
  f.i32(value1).i32(value3).u16(value4).i16(value5);
  f.i32(value7).u16(value8).i16(value9).u8(value10).u8(value11).u16(value12);
  shortText(f, text2);
  shortText(f, text6);
}

template <class F> void IPMsgRouteStatus::fields(F& f) {
  f.i32(value1).u16(value2).i32(value4).u8(value5).i16(value6).i16(value7);
  f.i32(value10).u8(value11).u8(value12).u8(value13);
  // count9 goes ahead of list8 because a load must know it before it reads the entries.
  shortText(f, text3).u8(count9).columns(count9, kMaxEntries, list8);
}

template <class F> void IPMsgSideStatus::fields(F& f) {
  f.i32(value1).u16(value2).i32(value4).i16(value5).u8(value6);
  shortText(f, text3);
}

template <class F> void IPMsgTrainStatus::fields(F& f) {
  f.i32(value1).u16(value2).i32(value4).u8(value5).i16(value6).i16(value7);
  shortText(f, text3);
}
