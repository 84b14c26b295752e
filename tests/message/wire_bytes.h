// Building expected bodies and moving messages through them in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "message/basemsg.h"
#include "tests/common/bytes.h"

// Little-endian bytes, built field by field.
struct WireBytes {
  std::vector<uint8_t> v;

  WireBytes& u8(uint32_t x) {
    v.push_back(uint8_t(x));
    return *this;
  }
  WireBytes& u16(uint32_t x) { return u8(x).u8(x >> 8); }
  WireBytes& u32(uint32_t x) { return u16(x).u16(x >> 16); }
  WireBytes& zeros(size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
  WireBytes& fill(size_t n, uint8_t byte) {
    v.insert(v.end(), n, byte);
    return *this;
  }
  WireBytes& bytes(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  operator const std::vector<uint8_t>&() const { return v; }
};

// The message with its head, through a growable archive as every sender
// stores it; the store must succeed.
inline Bytes encoded(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_TRUE((ar << msg).isSucceeded());
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// The head at the front of an encoded message.
inline MsgHead headOf(const Bytes& bytes) {
  return MsgHead{uint16_t(bytes[0] | bytes[1] << 8), uint16_t(bytes[2] | bytes[3] << 8)};
}

// The body that the message stores, or nothing when the store fails. A
// caller that does not ask for the status expects the store to succeed.
inline std::vector<uint8_t> bodyOf(BaseMsg& msg, MsgResult* status = nullptr) {
  Archive ar(Archive::store, 256, 32, 10);
  MsgResult result = ar << msg;
  if (status != nullptr) *status = result;
  else EXPECT_TRUE(result.isSucceeded()) << std::hex << result.word();
  if (result.isFailed()) return {};
  return {ar.getBuffer() + 4, ar.getBuffer() + ar.getPosition()};
}

// Decodes a body behind a head of the message's own id and length.
inline MsgResult loadBody(BaseMsg& msg, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes = WireBytes{}.u16(uint32_t(body.size() + 4)).u16(msg.getTypeIDVirtual());
  bytes.insert(bytes.end(), body.begin(), body.end());
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  return ar >> msg;
}

// Stores the message and decodes the body into `back`; both must succeed.
template <class Msg>
void roundTrip(Msg& msg, Msg& back) {
  MsgResult stored = MsgResult::success();
  std::vector<uint8_t> body = bodyOf(msg, &stored);
  ASSERT_TRUE(stored.isSucceeded());
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
}

// The body with a head naming `id` in front.
inline Bytes withHead(uint16_t id, const Bytes& body) {
  uint32_t len = uint32_t(body.size()) + 4;
  Bytes bytes = {uint8_t(len), uint8_t(len >> 8), uint8_t(id), uint8_t(id >> 8)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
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

// The parts, one after another.
inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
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

// `msg` stores `expected` and reports its length, and `expected` loads into
// a fresh message of the class that stores it again.
template <class Msg>
void expectBothWays(Msg& msg, const Bytes& expected) {
  EXPECT_EQ(bodyOf(msg), expected);
  EXPECT_EQ(msg.getBodyLength(), expected.size());
  Msg back;
  ASSERT_TRUE(loadBody(back, expected).isSucceeded());
  EXPECT_EQ(bodyOf(back), expected);
}

// `body` with a counted text of n characters `c` at `at`: the count of
// `width` bytes found there is replaced and the characters follow it.
inline Bytes withTextAt(Bytes body, size_t at, int width, size_t n, char c = 'a') {
  for (int i = 0; i < width; ++i) body[at + i] = uint8_t(n >> (8 * i));
  body.insert(body.begin() + std::ptrdiff_t(at + width), n, uint8_t(c));
  return body;
}
