// The gateway check's ICMP echo, as bytes.
//
// The request is 15 bytes: type 8, code 0, the checksum, a 16-bit
// identifier (little-endian), a 16-bit sequence 0, six zero bytes and one
// byte that tells this echo from the ones before it. A reply is accepted
// only when it echoes identifier and that byte.
#pragma once

#include <cstdint>

namespace COMM_IMPL {

constexpr int kEchoRequestSize = 15;

// The Internet checksum (RFC 1071) of the bytes, to be stored high byte
// first.
uint16_t InternetChecksum(const uint8_t* bytes, int count);

// REQUIRES: out holds kEchoRequestSize bytes.
void BuildEchoRequest(uint16_t identifier, uint8_t tag, uint8_t* out);

// Checks one datagram read from the ICMP socket. withIpHeader: a raw socket
// delivers the IP header in front, whose length is (first byte & 15) * 4.
//   0 the reply to our request;  -1 not exactly header + 15 bytes long;
//   -2 not an echo reply (type 0);  -3 another identifier;  -4 another tag.
int CheckEchoReply(const uint8_t* datagram, int length, bool withIpHeader, uint16_t identifier,
                   uint8_t tag);

}  // namespace COMM_IMPL
