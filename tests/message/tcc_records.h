// Position records and 16-byte texts for the train-control message tests.
#pragma once

#include "message/station/msg_tcc.h"
#include "tests/message/wire_bytes.h"

// Fills a char[16] without a NUL.
inline constexpr char kSixteen[] = "ABCDEFGHIJKLMNOP";

// A record's 10 bytes: its three uint16, then its int32.
inline WireBytes& pos(WireBytes& w, const TCC_POS_STRUCT& p) {
  return w.u16(p.value1).u16(p.value2).u16(p.value3).u32(uint32_t(p.value4));
}

// A record whose every member differs from its neighbours'.
inline TCC_POS_STRUCT position(int base) {
  return {uint16_t(base), uint16_t(base + 1), uint16_t(base + 2), -base};
}
