// The fields that the route messages share: the three that open most of
// them (and the int that a move adds), and a route's buttons, which the
// manual route messages carry too.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// nWord1, nInt1 and nInt2, a word and two ints, open the body.
class RouteHeadMsg : public BaseMsg {
 public:
  uint16_t nWord1 = 0;
  int32_t nInt1 = 0;
  int32_t nInt2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nWord1).i32(nInt1).i32(nInt2); }
};

// The head and where to: a route moved, and its information moved.
class RouteMoveMsg : public RouteHeadMsg {
 public:
  int32_t nInt3 = 0;

 protected:
  template <class F> void fields(F& f) {
    RouteHeadMsg::fields(f);
    f.i32(nInt3);
  }
};

// A route has at most six buttons, each a short id and a 20-byte name, held
// in two parallel arrays behind their count; only the first nButtonCount
// travel. On the wire the count is a byte and each button 22 bytes: the id,
// then all 20 bytes of the name as they stand. A load ends each name in its
// last byte, so at most 19 characters arrive.
struct RouteButtons {
  static constexpr uint32_t kMaxButtons = 6;
  static constexpr uint32_t kNameSize = 20;

  uint8_t nButtonCount = 0;  // 0 to 6
  int16_t nButtonId[kMaxButtons] = {};
  char szButtonName[kMaxButtons][kNameSize] = {};

 protected:
  // The count, then its buttons; a count above 6 fails with code 1 before
  // any button.
  template <class F>
  void buttonFields(F& f) {
    f.u8(nButtonCount).rows(nButtonCount, kMaxButtons, [&](uint32_t i) {
      f.i16(nButtonId[i]).text(szButtonName[i], kNameSize, MsgFields::kTermOnLoad);
    });
  }
};
