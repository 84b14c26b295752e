// The buttons of a route, as the route and manual route messages carry them.
//
// A route has at most six buttons, each a short id and a 20-byte name, held
// in two parallel arrays behind their count; only the first nButtonCount
// travel. On the wire the count is a byte and each button 22 bytes: the id,
// then all 20 bytes of the name as they stand. A load ends each name in its
// last byte, so at most 19 characters arrive.
#pragma once

#include <cstdint>

#include "message/msg_fields.h"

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
