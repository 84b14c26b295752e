/*
 * Builds the bytes of an echo request and tells whether a datagram answers it, which works only
 * when both calls get the same identifier and tag.
 */
#include "comm/icmp_echo.h"

#include <cstring>

namespace COMM_IMPL {

uint16_t InternetChecksum(const uint8_t* bytes, int count) {
  uint32_t sum = 0;
  int i = 0;
  for (; i + 1 < count; i += 2) sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
  // An odd last byte counts as the high half of a word; in the 15-byte request that byte is the
  // tag.
  if (i < count) sum += uint32_t(bytes[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

void BuildEchoRequest(uint16_t identifier, uint8_t tag, uint8_t* out) {
  std::memset(out, 0, kEchoRequestSize);
  out[0] = 8;  // echo request
  out[4] = uint8_t(identifier);
  out[5] = uint8_t(identifier >> 8);
  out[14] = tag;
  // Summed while the checksum bytes 2 and 3 are still zero.
  const uint16_t sum = InternetChecksum(out, kEchoRequestSize);
  out[2] = uint8_t(sum >> 8);
  out[3] = uint8_t(sum);
}

int CheckEchoReply(const uint8_t* datagram, int length, bool withIpHeader, uint16_t identifier,
                   uint8_t tag) {
  if (length < 1) return -1;
  const int header = withIpHeader ? (datagram[0] & 15) * 4 : 0;
  // A first byte of 0x45 means a header of 5 * 4 = 20 bytes, so only length 35 passes. The exact
  // match also keeps the reads below inside the datagram.
  if (length != header + kEchoRequestSize) return -1;
  const uint8_t* icmp = datagram + header;
  if (icmp[0] != 0) return -2;
  if (uint16_t(icmp[4] | icmp[5] << 8) != identifier) return -3;
  if (icmp[14] != tag) return -4;
  return 0;
}

}  // namespace COMM_IMPL
