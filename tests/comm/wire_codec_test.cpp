/*
 * Pins the byte layout of the stream protocol and the codec's behaviour at its limits. Frames
 * written out by hand are compared with what the framer produces, and the login frame also goes
 * back through the stream reader, so writer and reader are held to fixed bytes and not just to
 * each other. Other tests patch copies of that login frame or walk tables of lengths around a
 * limit. The fast sum and scrambling routines are checked against plain loops defined here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/comm_result.h"
#include "comm/packet_framer.h"
#include "comm/packet_stream_reader.h"
#include "comm/wire_codec.h"
#include "tests/common/bytes.h"

namespace COMM_IMPL {
namespace {

// Joins the frames of one packet as they would follow each other on the stream; NextFrame gives a
// frame's size, and 0 ends the loop. Key 0 leaves the bodies unscrambled.
Bytes FramesOf(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t key = 0,
               const std::vector<int32_t>& ids = {}) {
  CPacketFramer framer;
  framer.Start(head, ids.data(), int(ids.size()), data);
  Bytes out;
  uint8_t frame[kMaxFrameSize];
  while (int n = framer.NextFrame(frame, key)) out.insert(out.end(), frame, frame + n);
  return out;
}

// The login request a client sends for entity 1001 and an address time-out
// of 3000 ms, with its send time and message id fixed.
PACKET_HEAD_STRUCT LoginRequestHead(const uint8_t* data) {
  // The fields not set here have to come out as the zeros of kLoginRequestFrame, such as
  // destination and milliseconds.
  PACKET_HEAD_STRUCT head;
  head.flags = HEAD_FLAG_CONTROL;
  head.source_entity = 1001;
  head.send_time = 1700000000;
  head.msg_id = 0x00010002;
  head.data_len = kLoginRequestSize;
  head.data_sum = ComputeDataSum(data, kLoginRequestSize);
  return head;
}

const Bytes kLoginRequestData = {0x01, 0xE9, 0x03, 0x00, 0x00, 0xB8, 0x0B, 0x00, 0x00};

// Numbers stand low byte first. The sizes nest: 31 head bytes and 9 data bytes make the fragment's
// 40, its own 10-byte head makes the mark's 50, and the 4-byte mark makes 54 in all. The head
// checksum 0xD2 is the low byte of 0x3D2, the sum of the 30 head bytes before it.
const Bytes kLoginRequestFrame = {
    0x2A, 0x23, 0x32, 0x00,                                      // mark, 50 body bytes
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00,  // first fragment, 40 bytes behind
    0x80, 0x00,                                                  // flags: control
    0x00, 0x00, 0x00, 0x00,                                      // destination 0
    0xE9, 0x03, 0x00, 0x00,                                      // source 1001
    0x00, 0xF1, 0x53, 0x65,                                      // 1700000000 s
    0x00, 0x00, 0x00, 0x00,                                      // ms
    0x02, 0x00, 0x01, 0x00,                                      // message id
    0x09, 0x00, 0xB0, 0x01,                                      // 9 data bytes, sum 0x01B0
    0x00, 0x00, 0x00, 0x00,                                      // sequence, reserved
    0xD2,                                                        // head checksum
    0x01, 0xE9, 0x03, 0x00, 0x00, 0xB8, 0x0B, 0x00, 0x00,        // type 1, 1001, 3000
};

TEST(WireCodec, LoginRequestFrameBytes) {
  uint8_t data[kLoginRequestSize] = {CONTROL_LOGIN_REQUEST};
  // The body functions leave out the type byte, hence data + 1 here and got + 1 when reading back.
  EXPECT_EQ(WriteLoginRequestBody(1001, 3000, data + 1), 8);
  ASSERT_EQ(Bytes(data, data + sizeof data), kLoginRequestData);

  const Bytes frame = FramesOf(LoginRequestHead(data), data);
  ASSERT_EQ(frame.size(), 54u);
  EXPECT_EQ(frame, kLoginRequestFrame);

  CPacketStreamReader reader(frame.data(), int(frame.size()), 0);
  uint8_t got[64];
  int length = 0;
  ASSERT_EQ(reader.Next(got, sizeof got, &length), 0);
  ASSERT_EQ(length, 9);
  const PACKET_HEAD_STRUCT& head = reader.Packet().Head();
  EXPECT_EQ(head.flags, HEAD_FLAG_CONTROL);
  EXPECT_EQ(head.source_entity, 1001);
  EXPECT_EQ(head.send_time, 1700000000u);
  EXPECT_EQ(head.msg_id, 0x00010002u);
  int32_t entity = 0, timeout = 0;
  EXPECT_EQ(ReadLoginRequestBody(got + 1, length - 1, &entity, &timeout), 8);
  EXPECT_EQ(entity, 1001);
  EXPECT_EQ(timeout, 3000);
  EXPECT_EQ(reader.Next(got, sizeof got, &length), SOCKET_ERR_NO_DATA);
}

TEST(WireCodec, KeepAliveFrameBytes) {
  // A raw packet carries no packet head: behind the 10-byte fragment head come just the 11 bytes
  // of the text with its closing zero, so the mark says 21 (0x15).
  PACKET_HEAD_STRUCT head;
  head.flags = HEAD_FLAG_RAW;
  head.data_len = kKeepAliveSize;
  const Bytes frame = FramesOf(head, reinterpret_cast<const uint8_t*>(kKeepAliveText));
  const Bytes expected = {0x2A, 0x23, 0x15, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B,
                          0x00, 'c',  'o',  'n',  'n',  'e',  'c',  't',  'i',  'n',  'g',  0x00};
  EXPECT_EQ(frame, expected);
}

TEST(WireCodec, EveryChangedHeadByteFailsTheHeadRead) {
  const uint8_t* head = kLoginRequestFrame.data() + kStreamMarkSize + kFragmentHeadSize;
  PACKET_HEAD_STRUCT out;
  ASSERT_EQ(ReadPacketHead(head, kPacketHeadSize, &out), kPacketHeadSize);
  EXPECT_EQ(ReadPacketHead(head, kPacketHeadSize - 1, &out), -1);
  for (int i = 0; i < kPacketHeadSize; ++i) {
    uint8_t changed[kPacketHeadSize];
    std::memcpy(changed, head, sizeof changed);
    // Flipping the lowest bit moves the byte sum by exactly one, so the checksum must catch it at
    // any position; at the last index the checksum byte itself is the wrong one.
    changed[i] ^= 0x01;
    EXPECT_EQ(ReadPacketHead(changed, kPacketHeadSize, &out), -1) << "byte " << i;
  }
}

TEST(WireCodec, ReservedHeadBytesCountOnlyInTheChecksum) {
  uint8_t head[kPacketHeadSize];
  std::memcpy(head, kLoginRequestFrame.data() + 14, sizeof head);
  head[27] = 0x10;
  head[29] = 0x01;
  // The checksum rises by what the two reserved bytes added, 0x10 + 0x01, from 0xD2 to 0xE3.
  // Without this the read would fail before showing that sequence stays 0.
  head[30] = uint8_t(head[30] + 0x11);
  PACKET_HEAD_STRUCT out;
  ASSERT_EQ(ReadPacketHead(head, kPacketHeadSize, &out), kPacketHeadSize);
  EXPECT_EQ(out.sequence, 0);
  EXPECT_EQ(out.data_len, 9);
}

TEST(WireCodec, StreamMark) {
  struct Case {
    Bytes bytes;
    int result;
    uint16_t length;
  } cases[] = {
      {{'*', '#', 0x3C, 0x04}, 4, 1084},
      {{'*', '#', 0x3D, 0x04}, 4, 1085},  // read; the frame reader refuses it
      {{'*', '*', 0x10, 0x00}, 0, 0},
      {{'#', '#', 0x10, 0x00}, 0, 0},
      {{'*', '#', 0x10}, -1, 0},
  };
  for (const Case& c : cases) {
    // Starts at 0 to show that a refused or incomplete mark leaves length alone: the '**' case
    // carries 16 in its length bytes, yet 0 is expected.
    uint16_t length = 0;
    EXPECT_EQ(ReadStreamMark(c.bytes.data(), int(c.bytes.size()), &length), c.result);
    EXPECT_EQ(length, c.length);
  }
}

TEST(WireCodec, FrameReaderTakesBodiesUpTo1084Bytes) {
  // A raw fragment filling the largest body (1074 bytes behind its head, as
  // a peer may send), then the same one byte longer.
  const struct {
    int body;
    int result;
  } cases[] = {{1084, 0}, {1085, SOCKET_ERR_FRAME_INVALID}, {1035, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Bytes frame(size_t(kStreamMarkSize + c.body), 0);
    WriteStreamMark(uint16_t(c.body), frame.data());
    // The fragment length agrees with the body in each case, so for 1085 only the body size can be
    // the reason for the refusal.
    FRAGMENT_HEAD_STRUCT fragment{kFragmentData, 0, 0, uint16_t(c.body - kFragmentHeadSize)};
    WriteFragmentHead(fragment, frame.data() + kStreamMarkSize);
    CPacketStreamReader reader(frame.data(), int(frame.size()), 0);
    static uint8_t data[2048];
    int length = 0;
    EXPECT_EQ(reader.Next(data, sizeof data, &length), c.result);
    if (c.result == 0) {
      EXPECT_EQ(length, c.body - kFragmentHeadSize);
    }
  }
}

TEST(WireCodec, DataSumWrapsAt16Bits) {
  const Bytes ones(300, 0xFF);
  // 300 * 255 is 76500, which wraps to 10964.
  EXPECT_EQ(ComputeDataSum(ones.data(), 300), uint16_t(300 * 255));
  EXPECT_EQ(ComputeDataSum(kLoginRequestData.data(), 9), 0x01B0);
  EXPECT_EQ(ComputeDataSum(nullptr, 0), 0);
}

TEST(WireCodec, ScramblingXorsEachByteWithKeyPlusItsIndex) {
  const int32_t key = 0x123456F0;
  // Zero bytes turn into the pattern itself, so the checks below read it directly.
  Bytes body(300, 0);
  ScrambleBody(body.data(), int(body.size()), key);
  EXPECT_EQ(body[0], 0xF0);
  EXPECT_EQ(body[1], 0xF1);
  EXPECT_EQ(body[16], 0x00);           // 0xF0 + 16 carries out of the low byte
  EXPECT_EQ(body[256], uint8_t(key + 256));
  EXPECT_EQ(body[257], 0xF1);
  ScrambleBody(body.data(), int(body.size()), key);
  EXPECT_EQ(body, Bytes(300, 0));

  // Key 0 switches scrambling off; it does not give the pattern 0, 1, 2.
  Bytes plain = {1, 2, 3};
  ScrambleBody(plain.data(), 3, 0);
  EXPECT_EQ(plain, (Bytes{1, 2, 3}));
}

// The per-byte forms the fast ones must equal.
uint16_t PlainSum(const uint8_t* bytes, int count) {
  uint16_t sum = 0;
  for (int i = 0; i < count; ++i) sum = uint16_t(sum + bytes[i]);
  return sum;
}

// Only a key that is 0 as a whole gives no pattern; 0x7E3A5100 has a zero low byte and still
// scrambles. The unsigned sum keeps large keys from overflowing a signed int.
uint8_t PlainPattern(int32_t key, int index) { return key == 0 ? 0 : uint8_t(uint32_t(key) + uint32_t(index)); }

// Every length up to two fragments and more, at every alignment of the
// source and the target, the bytes taken from a pattern that covers every
// byte value; the scrambling for every low byte of the key (high bytes set,
// so that only the low byte may count) and an odd start within the body.
TEST(WireCodec, FastSumsAndScramblingEqualThePlainPerByteForms) {
  constexpr int kLongest = 2100;
  Bytes source(kLongest + 32), ones(kLongest + 32, 0xFF), target(kLongest + 32), expected(kLongest);
  // 167 is odd, so each run of 256 bytes holds every value once; the second term shifts each run
  // so that they differ.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 167 + (i >> 8) * 13 + 1);
  for (int length = 0; length <= kLongest; ++length) {
    // The source offset changes with each length and the target offset every 16 lengths, so 256
    // lengths in a row meet all pairs of offsets. Length 37 reads from offset 5 and writes to
    // offset 2.
    const uint8_t* in = source.data() + length % 16;
    uint8_t* out = target.data() + (length / 16) % 16;
    ASSERT_EQ(ComputeDataSum(in, length), PlainSum(in, length)) << length;
    // Bytes of 0xFF give the largest sum a length can have, which would expose an intermediate sum
    // that is too narrow.
    ASSERT_EQ(ComputeDataSum(ones.data(), length), PlainSum(ones.data(), length)) << length;
    ASSERT_EQ(CopyWithDataSum(out, in, length), PlainSum(in, length)) << length;
    ASSERT_TRUE(std::equal(in, in + length, out)) << length;

    const int at = length % 53;
    for (int low = 0; low < 256; ++low) {
      const int32_t key = low == 0 ? 0x7E3A5100 : int32_t(0x7E3A5100 | low);
      uint8_t* e = expected.data();
      uint8_t pattern = PlainPattern(key, at);
      for (int i = 0; i < length; ++i) e[i] = uint8_t(in[i] ^ pattern++);
      ScrambleCopy(out, in, length, key, at);
      ASSERT_TRUE(std::equal(out, out + length, e)) << length << " " << low;
      ScrambleCopy(out, out, length, key, at);  // in place, and its own inverse
      ASSERT_TRUE(std::equal(out, out + length, in)) << length << " " << low;
    }
    // The body form starts at 0; key 0 copies.
    for (int i = 0; i < length; ++i) expected[size_t(i)] = uint8_t(in[i] ^ PlainPattern(int32_t(0x100 | length), i));
    std::copy(in, in + length, out);
    // The 0x100 keeps the key from being 0 at length 0.
    ScrambleBody(out, length, int32_t(0x100 | length));
    ASSERT_TRUE(std::equal(out, out + length, expected.begin())) << length;
    ScrambleCopy(out, in, length, 0, at);
    ASSERT_TRUE(std::equal(in, in + length, out)) << length;
  }
}

TEST(WireCodec, EntityList) {
  struct Case {
    int count;       // ids announced
    int present;     // ids actually there
    int result;
  } cases[] = {
      {0, 0, 2},
      {3, 3, 14},
      {128, 128, 2 + 4 * 128},
      {129, 129, -1},  // more than a sender may put: refused, not cut to 128
      {200, 200, -1},
      {3, 2, -1},      // runs past the bytes there
  };
  // A list is a 2-byte count and 4 bytes per id, so 3 ids take 14 bytes; with 2 ids present only
  // 10 are there and the read fails.
  for (const Case& c : cases) {
    Bytes bytes(size_t(2 + 4 * c.present), 0);
    PutUInt16(bytes.data(), uint16_t(c.count));
    for (int i = 0; i < c.present; ++i) PutUInt32(bytes.data() + 2 + 4 * i, uint32_t(1000 + i));
    int32_t ids[kMaxEntityList] = {};
    // Starts at -1 so that the empty list proves count is written.
    int count = -1;
    EXPECT_EQ(ReadEntityList(bytes.data(), int(bytes.size()), ids, &count), c.result) << c.count;
    if (c.result > 0) {
      EXPECT_EQ(count, c.count);
      if (c.count > 0) {
        EXPECT_EQ(ids[c.count - 1], 1000 + c.count - 1);
      }
    }
  }
}

TEST(WireCodec, ControlBodies) {
  uint8_t bytes[8];
  int32_t entity = 0, value32 = 0;
  uint16_t value16 = 0;
  uint32_t msgId = 0;

  EXPECT_EQ(WriteLoginReplyBody(-2, 1084, bytes), 6);
  // -2 must keep its sign through the four bytes; 0x3C, 0x04 is 1084.
  EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0x3C, 0x04}));
  EXPECT_EQ(ReadLoginReplyBody(bytes, 6, &entity, &value16), 6);
  EXPECT_EQ(entity, -2);
  EXPECT_EQ(value16, 1084);
  EXPECT_EQ(ReadLoginReplyBody(bytes, 5, &entity, &value16), -1);

  EXPECT_EQ(WriteAckBody(0xA1B2C3D4, ACK_DELAYED, bytes), 8);
  EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(ReadAckBody(bytes, 8, &msgId, &value32), 8);
  EXPECT_EQ(msgId, 0xA1B2C3D4u);
  EXPECT_EQ(value32, ACK_DELAYED);
  EXPECT_EQ(ReadAckBody(bytes, 7, &msgId, &value32), -1);
  // The bytes are left over from the acknowledgement; the length of 7, one short of 8, is what
  // must fail.
  EXPECT_EQ(ReadLoginRequestBody(bytes, 7, &entity, &value32), -1);
}

}  // namespace
}  // namespace COMM_IMPL
