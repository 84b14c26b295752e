// Messages filled from their bytes, for walks over the registry: a body
// whose every byte that can be other than zero is, found by trying each
// byte in turn on a decode through the registry.
#pragma once

#include <memory>

#include "tests/message/wire_bytes.h"

// The message that the bytes (head and body) decode to through the
// registry, when they decode whole; else null.
inline std::unique_ptr<BaseMsg> decode(Bytes bytes) {
  if (bytes.empty()) return nullptr;
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
  return msg && ar.isEOF() ? std::move(msg) : nullptr;
}

// A message whose every byte that can be other than zero is: starting from
// the fresh encoding, each body byte in turn takes a value of its own where
// the bytes still decode.
inline std::unique_ptr<BaseMsg> filled(const Bytes& start) {
  Bytes bytes = start;
  for (size_t at = 4; at < bytes.size(); ++at) {
    const uint8_t kept = bytes[at];
    bytes[at] = uint8_t(0x41 + at % 26);
    if (!decode(bytes)) bytes[at] = kept;
  }
  return decode(bytes);
}

// Where a class's fresh instance refuses to be stored, or stores what it
// does not load (a train without records), the first body of zeros that
// decodes, or one of these; else nothing.
inline Bytes startOf(uint16_t id, const Bytes& fresh) {
  if (decode(fresh)) return fresh;
  for (size_t n = 0; n <= 512; ++n) {
    Bytes zeros = withHead(id, Bytes(n, 0));
    if (decode(zeros)) return zeros;
  }
  if (id == 447) {  // MsgEventData: a type, empty texts, no attributes
    return withHead(id, WireBytes{}.u32(0).u32(1).u32(0).u32(0).u32(1).u32(0).u32(0).u32(0).u32(0).u16(0));
  }
  if (id == 507) return withHead(id, WireBytes{}.u16(0).u32(1).u8(0));  // MsgDSSDisplayPackage: one byte
  return {};
}
