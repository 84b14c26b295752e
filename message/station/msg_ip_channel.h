// The IP channel's reports: a train's move and the status of a route, a
// side and a train, type ids 200 to 203.
//
// Each text is a char[10] of at most 9 characters. It travels as a byte
// length and the characters without a NUL, behind every fixed-width member
// (and in IPMsgRouteStatus before its list), whatever its place among the
// members; a length of 10 or more fails either way, and a load puts a NUL
// behind the characters. Members whose meaning the system does not use
// carry their position as their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

inline constexpr uint32_t kIPTextSize = 10;

// 26 bytes and the two texts.
class IPMsgTrainMove : public BaseMsg {
  DECLARE_MSG_CLASS(IPMsgTrainMove, 200)
  int32_t value1 = 0;
  char text2[kIPTextSize] = {};
  int32_t value3 = 0;
  uint16_t value4 = 0;
  int16_t value5 = 0;
  char text6[kIPTextSize] = {};
  int32_t value7 = 0;
  uint16_t value8 = 0;
  int16_t value9 = 0;
  uint8_t value10 = 0;
  uint8_t value11 = 0;
  uint16_t value12 = 0;

 protected:
  template <class F> void fields(F& f);
};

// 24 bytes, the text and 2 per entry of the list; below 8 entries travel.
class IPMsgRouteStatus : public BaseMsg {
  DECLARE_MSG_CLASS(IPMsgRouteStatus, 201)
  static constexpr uint32_t kMaxEntries = 7;
  int32_t value1 = 0;
  uint16_t value2 = 0;
  char text3[kIPTextSize] = {};
  int32_t value4 = 0;
  uint8_t value5 = 0;
  int16_t value6 = 0;
  int16_t value7 = 0;
  int16_t list8[8] = {};
  uint8_t count9 = 0;  // entries of list8 in use, at most kMaxEntries
  int32_t value10 = 0;
  uint8_t value11 = 0;
  uint8_t value12 = 0;
  uint8_t value13 = 0;

 protected:
  template <class F> void fields(F& f);
};

// 14 bytes and the text.
class IPMsgSideStatus : public BaseMsg {
  DECLARE_MSG_CLASS(IPMsgSideStatus, 202)
  int32_t value1 = 0;
  uint16_t value2 = 0;
  char text3[kIPTextSize] = {};
  int32_t value4 = 0;
  int16_t value5 = 0;
  uint8_t value6 = 0;

 protected:
  template <class F> void fields(F& f);
};

// 16 bytes and the text.
class IPMsgTrainStatus : public BaseMsg {
  DECLARE_MSG_CLASS(IPMsgTrainStatus, 203)
  int32_t value1 = 0;
  uint16_t value2 = 0;
  char text3[kIPTextSize] = {};
  int32_t value4 = 0;
  uint8_t value5 = 0;
  int16_t value6 = 0;
  int16_t value7 = 0;

 protected:
  template <class F> void fields(F& f);
};
