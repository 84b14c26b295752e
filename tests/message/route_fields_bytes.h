// Route buttons for the station message tests: n buttons with ids and
// names of their own, and the bytes they travel as.
#pragma once

#include <cstring>
#include <string>

#include "message/station/route_fields.h"
#include "tests/message/wire_bytes.h"

// Button i has the id 0x100 + i and the name "button<i>".
inline void fillButtons(RouteButtons& b, int n) {
  b.nButtonCount = uint8_t(n);
  for (int i = 0; i < n; ++i) {
    b.nButtonId[i] = int16_t(0x100 + i);
    std::strcpy(b.szButtonName[i], ("button" + std::to_string(i)).c_str());
  }
}

inline WireBytes& buttonBytes(WireBytes& w, int n) {
  w.u8(uint32_t(n));
  for (int i = 0; i < n; ++i) {
    std::string name = "button" + std::to_string(i);
    w.u16(0x100 + i).bytes(name).zeros(RouteButtons::kNameSize - name.size());
  }
  return w;
}

inline void expectButtons(const RouteButtons& b, int n) {
  ASSERT_EQ(b.nButtonCount, n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(b.nButtonId[i], 0x100 + i);
    EXPECT_STREQ(b.szButtonName[i], ("button" + std::to_string(i)).c_str());
  }
}
