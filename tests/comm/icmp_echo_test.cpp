/*
 * Checks the checksum, the request builder and the reply check of the ICMP echo, all on byte
 * arrays without a socket. Requests from BuildEchoRequest also serve as raw material for the
 * replies that CheckEchoReply judges.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comm/icmp_echo.h"
#include "tests/common/bytes.h"

namespace COMM_IMPL {
namespace {

TEST(IcmpEcho, InternetChecksum) {
  // The example of RFC 1071.
  const Bytes rfc = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ(InternetChecksum(rfc.data(), int(rfc.size())), 0x220D);
}

TEST(IcmpEcho, RequestBytes) {
  uint8_t request[kEchoRequestSize];
  BuildEchoRequest(0x1234, 5, request);
  // The identifier goes in low byte first. The checksum adds 16-bit words, the odd last byte
  // filled up to 0x0500: 0x0800 + 0x3412 + 0x0500 = 0x4112, whose complement is 0xBEED.
  const Bytes expected = {0x08, 0x00, 0xBE, 0xED, 0x34, 0x12, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05};
  EXPECT_EQ(Bytes(request, request + kEchoRequestSize), expected);
  EXPECT_EQ(InternetChecksum(request, kEchoRequestSize), 0);  // the sum checks itself
}

Bytes Reply(int ipHeader, uint8_t type, uint16_t identifier, uint8_t tag) {
  Bytes d(size_t(ipHeader), 0);
  // The low half of the first byte gives the header length in 4-byte units: 24 bytes give 0x46.
  if (ipHeader > 0) d[0] = uint8_t(0x40 | ipHeader / 4);
  uint8_t icmp[kEchoRequestSize];
  BuildEchoRequest(identifier, tag, icmp);
  icmp[0] = type;
  d.insert(d.end(), icmp, icmp + kEchoRequestSize);
  return d;
}

TEST(IcmpEcho, ReplyCheck) {
  struct Case {
    const char* what;
    Bytes datagram;
    bool withIpHeader;
    int result;
  } cases[] = {
      {"our reply", Reply(20, 0, 0x1234, 5), true, 0},
      {"behind a 24-byte IP header", Reply(24, 0, 0x1234, 5), true, 0},
      {"from the echo socket, no IP header", Reply(0, 0, 0x1234, 5), false, 0},
      {"our own request looped back", Reply(20, 8, 0x1234, 5), true, -2},
      {"another thread's", Reply(20, 0, 0x1235, 5), true, -3},
      {"an earlier echo", Reply(20, 0, 0x1234, 4), true, -4},
      {"one byte short", Bytes(34, 0x45), true, -1},
      {"nothing", Bytes(), true, -1},
  };
  // The short case has 34 bytes, one less than a 20-byte IP header and the 15-byte echo.
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEchoReply(c.datagram.data(), int(c.datagram.size()), c.withIpHeader, 0x1234, 5), c.result)
        << c.what;
  }
}

}  // namespace
}  // namespace COMM_IMPL
