// Helpers of the message tests: bodies as byte vectors, and decoding a body
// under a head of the message's own class.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "message/basemsg.h"

using Bytes = std::vector<uint8_t>;

// The body that the message stores, without its head.
inline Bytes bodyOf(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  MsgResult status = ar << msg;
  EXPECT_TRUE(status.isSucceeded()) << std::hex << status.word();
  if (status.isFailed()) return {};
  return {ar.getBuffer() + 4, ar.getBuffer() + ar.getPosition()};
}

// The body with a head naming `id` in front.
inline Bytes withHead(uint16_t id, const Bytes& body) {
  uint32_t len = uint32_t(body.size()) + 4;
  Bytes bytes = {uint8_t(len), uint8_t(len >> 8), uint8_t(id), uint8_t(id >> 8)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Decodes `body` under a head of the message's class into the message.
inline MsgResult decodeBody(BaseMsg& msg, const Bytes& body) {
  Bytes bytes = withHead(msg.getTypeIDVirtual(), body);
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  return ar >> msg;
}

// What a store of the body alone leaves in a fixed archive: the bytes up to
// the cursor's end position, even when the store failed. A class's own
// check shows there as how far it got before refusing.
struct BodyStore {
  MsgResult status;
  uint32_t written;
};

inline BodyStore storeBody(BaseMsg& msg) {
  static uint8_t room[0x10000];
  Archive ar(Archive::store, sizeof room, room);
  MsgResult status = msg.serialize(ar);
  return {status, ar.getPosition()};
}

inline Bytes bytesOf(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

// Little-endian pieces for building expected bodies.
inline void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
