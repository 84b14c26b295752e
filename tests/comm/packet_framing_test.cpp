/*
 * Frames packets and reads them back, so that the framer, the stream reader and the assembler are
 * checked against each other. Cut turns a head, an entity list and data into frames, and WireOf
 * joins frames to the byte stream that a CPacketStreamReader walks. The failure tests patch fields
 * or drop bytes in frames cut with key 0, whose bodies can be edited in place. The last test feeds
 * the assembler directly, with frame bodies stripped of their marks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comm/comm_result.h"
#include "comm/packet_assembler.h"
#include "comm/packet_framer.h"
#include "comm/packet_stream_reader.h"
#include "comm/wire_codec.h"
#include "tests/common/bytes.h"

namespace COMM_IMPL {
namespace {

struct CutFrame {
  FRAGMENT_HEAD_STRUCT fragment;
  Bytes bytes;  // mark and body, as sent
};

// The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, and byte 256 is
// 1792 + 1, which is 1 in eight bits. A piece of data put 256 bytes off therefore shows in a
// comparison.
Bytes PacketData(int n) {
  Bytes data(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) data[size_t(i)] = uint8_t(i * 7 + i / 256);
  return data;
}

// Length and sum are taken from data, so a test that wants a wrong head changes the field
// afterwards. The length field has 16 bits, which limits data to 65535 bytes.
PACKET_HEAD_STRUCT DataHead(const Bytes& data, uint16_t flags = 0) {
  PACKET_HEAD_STRUCT head;
  head.flags = flags;
  head.dest_entity = 2002;
  head.source_entity = 1001;
  head.send_time = 1700000123;
  head.msg_id = 77;
  head.sequence = 5;
  head.data_len = uint16_t(data.size());
  head.data_sum = ComputeDataSum(data.data(), int(data.size()));
  return head;
}

// NextFrame returns 0 once the packet is used up, which ends the loop. The stored bytes stay
// scrambled as sent; only a copy of the body is decoded to fill in the fragment head.
std::vector<CutFrame> Cut(const PACKET_HEAD_STRUCT& head, const Bytes& data, int32_t key = 0,
                       const std::vector<int32_t>& ids = {}) {
  CPacketFramer framer;
  framer.Start(head, ids.data(), int(ids.size()), data.data());
  std::vector<CutFrame> frames;
  uint8_t frame[kMaxFrameSize];
  while (int n = framer.NextFrame(frame, key)) {
    CutFrame f;
    f.bytes.assign(frame, frame + n);
    Bytes body(frame + kStreamMarkSize, frame + n);
    // Scrambling is an XOR, so a second pass with the same key restores the body. The mark is left
    // out because it is sent plain.
    ScrambleBody(body.data(), int(body.size()), key);
    ReadFragmentHead(body.data(), int(body.size()), &f.fragment);
    frames.push_back(f);
  }
  return frames;
}

Bytes WireOf(const std::vector<CutFrame>& frames) {
  Bytes out;
  for (const CutFrame& f : frames) out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  return out;
}

// The result of reading the first packet of the wire.
int FirstResult(const Bytes& wire, int32_t key = 0) {
  CPacketStreamReader reader(wire.data(), int(wire.size()), key);
  // Far larger than the callers' packets, so a result other than 0 comes from the wire and not
  // from a lack of room.
  static uint8_t got[4096];
  int length;
  return reader.Next(got, sizeof got, &length);
}

TEST(PacketFraming, FragmentTable) {
  struct Case {
    int data;
    int ids;
    // Offsets count data bytes only, without packet head or entity list. For 2048 bytes the first
    // frame holds 1024 - 31 = 993, the second 1024, and the third starts at 993 + 1024 = 2017 with
    // the last 31.
    std::vector<uint32_t> offsets;
    std::vector<uint16_t> lengths;
  } cases[] = {
      {0, 0, {0}, {31}},
      {993, 0, {0}, {1024}},                        // 31 + 993 = 1024: one frame
      {994, 0, {0, 993}, {1024, 1}},
      {2048, 0, {0, 993, 2017}, {1024, 1024, 31}},
      {983, 2, {0}, {1024}},                        // 31 + 2 + 8 + 983
      {984, 2, {0, 983}, {1024, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const Bytes data = PacketData(c.data);
    std::vector<int32_t> ids;
    for (int i = 0; i < c.ids; ++i) ids.push_back(3000 + i);
    const PACKET_HEAD_STRUCT head = DataHead(data, c.ids ? HEAD_FLAG_ENTITY_LIST : 0);
    const std::vector<CutFrame> frames = Cut(head, data, 0, ids);
    ASSERT_EQ(frames.size(), c.offsets.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].fragment.kind, i == 0 ? kFragmentFirst : kFragmentData);
      EXPECT_EQ(frames[i].fragment.offset, c.offsets[i]);
      EXPECT_EQ(frames[i].fragment.length, c.lengths[i]);
      EXPECT_EQ(frames[i].fragment.more, i + 1 < frames.size() ? kMoreFragments : 0);
      // The length in the fragment head covers what follows that head, so mark and fragment head
      // come on top of it.
      EXPECT_EQ(frames[i].bytes.size(), size_t(kStreamMarkSize + kFragmentHeadSize + c.lengths[i]));
    }

    // Keyed or not, the reader gives back head, list and data.
    for (int32_t key : {0, 1001}) {
      const Bytes wire = WireOf(Cut(head, data, key, ids));
      CPacketStreamReader reader(wire.data(), int(wire.size()), key);
      Bytes got(4096);
      int length = -1;
      ASSERT_EQ(reader.Next(got.data(), int(got.size()), &length), 0);
      got.resize(size_t(length));
      EXPECT_EQ(got, data);
      EXPECT_EQ(reader.Packet().Head().msg_id, 77u);
      EXPECT_EQ(reader.Packet().Head().sequence, 5);
      ASSERT_EQ(reader.Packet().EntityCount(), c.ids);
      if (c.ids) {
        EXPECT_EQ(reader.Packet().Entities()[1], 3001);
      }
      EXPECT_EQ(reader.Position(), int(wire.size()));
    }
  }
}

TEST(PacketFraming, KeyedBodiesAreScrambledAndMarksAreNot) {
  const Bytes data = PacketData(20);
  const Bytes plain = WireOf(Cut(DataHead(data), data, 0));
  const Bytes keyed = WireOf(Cut(DataHead(data), data, 1001));
  ASSERT_EQ(plain.size(), keyed.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4, keyed.begin()));
  // Body byte i - 4 is XORed with the low byte of key plus position. 1001 is 0x3E9, so the first
  // body byte is changed by 0xE9 and the next by 0xEA.
  for (size_t i = 4; i < plain.size(); ++i)
    EXPECT_EQ(uint8_t(plain[i] ^ keyed[i]), uint8_t(1001 + (i - 4))) << i;
  // Read with the wrong key, the head fails its checksum.
  EXPECT_EQ(FirstResult(keyed, 1002), SOCKET_ERR_FRAME_INVALID);
}

// Frames of one 2048-byte packet, their order or offsets spoilt.
TEST(PacketFraming, FragmentsOutOfOrderBreakThePacket) {
  const Bytes data = PacketData(2048);
  const std::vector<CutFrame> frames = Cut(DataHead(data), data);
  // Takes the frame by value, so the shared frames stay intact for the other cases. The offset is
  // a 32-bit field at byte 4 of the fragment head.
  auto rewriteOffset = [](CutFrame f, uint32_t offset) {
    PutUInt32(f.bytes.data() + kStreamMarkSize + 4, offset);
    return f;
  };
  // After the first frame the reader expects offset 993. Case 0 brings 2017 instead, case 1 would
  // overlap by one byte, and case 4 starts a packet at an offset other than 0.
  const std::vector<std::vector<CutFrame>> spoilt = {
      {frames[0], frames[2], frames[1]},
      {frames[0], rewriteOffset(frames[1], 992), frames[2]},
      {frames[0], frames[1]},             // ... and a new packet's first frame
      {frames[1], frames[2]},             // no head: read as raw, at the wrong offset
      {rewriteOffset(frames[0], 1), frames[1], frames[2]},
  };
  for (size_t i = 0; i < spoilt.size(); ++i) {
    Bytes wire = WireOf(spoilt[i]);
    if (i == 2) {
      const Bytes next = WireOf(Cut(DataHead(PacketData(5)), PacketData(5)));
      wire.insert(wire.end(), next.begin(), next.end());
    }
    CPacketStreamReader reader(wire.data(), int(wire.size()), 0);
    Bytes got(4096);
    int length;
    EXPECT_EQ(reader.Next(got.data(), int(got.size()), &length), SOCKET_ERR_FRAME_INVALID) << i;
    // A framing error is lasting: the second call fails too, even in case 2, where a sound packet
    // follows. A wrong data sum, by contrast, costs only its own packet.
    EXPECT_EQ(reader.Next(got.data(), int(got.size()), &length), SOCKET_ERR_FRAME_INVALID) << i;
  }
}

TEST(PacketFraming, PacketEndsMustMatchItsLength) {
  const Bytes data = PacketData(10);
  std::vector<CutFrame> frames = Cut(DataHead(data), data);
  ASSERT_EQ(frames.size(), 1u);
  // The only fragment says more follow although all 10 bytes are in.
  CutFrame more = frames[0];
  PutUInt16(more.bytes.data() + kStreamMarkSize + 2, kMoreFragments);
  // The head claims 11 bytes, the last fragment brings 10.
  PACKET_HEAD_STRUCT longer = DataHead(data);
  longer.data_len = 11;
  Bytes wire11 = WireOf(Cut(longer, PacketData(11)));
  wire11.erase(wire11.end() - 1);
  // The body length in the mark has to shrink with the byte taken off. Otherwise the frame would
  // count as not fully arrived and the result would be SOCKET_ERR_NO_DATA.
  PutUInt16(wire11.data() + 2, uint16_t(kFragmentHeadSize + kPacketHeadSize + 10));

  EXPECT_EQ(FirstResult(WireOf({more})), SOCKET_ERR_FRAME_INVALID);
  EXPECT_EQ(FirstResult(wire11), SOCKET_ERR_FRAME_INVALID);
}

TEST(PacketFraming, SmallBufferSumMismatchAndPartialStream) {
  const Bytes data = PacketData(100);
  const Bytes wire = WireOf(Cut(DataHead(data), data));
  uint8_t got[200];
  int length;

  CPacketStreamReader small(wire.data(), int(wire.size()), 0);
  EXPECT_EQ(small.Next(got, 99, &length), SOCKET_ERR_BUFFER_OVERFLOW);

  PACKET_HEAD_STRUCT wrongSum = DataHead(data);
  ++wrongSum.data_sum;
  Bytes two = WireOf(Cut(wrongSum, data));
  two.insert(two.end(), wire.begin(), wire.end());
  CPacketStreamReader checked(two.data(), int(two.size()), 0);
  EXPECT_EQ(checked.Next(got, sizeof got, &length), SOCKET_ERR_FRAME_INVALID_CHECK_ERR);
  EXPECT_EQ(checked.Next(got, sizeof got, &length), 0);  // the walk goes on
  EXPECT_EQ(length, 100);

  // A packet whose last frame has not come yet is left whole.
  const Bytes big = PacketData(1500);
  const Bytes bigWire = WireOf(Cut(DataHead(big), big));
  // 1500 bytes make two frames, 993 and 507. Without its last byte the second is incomplete while
  // the first is whole, yet the position must stay at 0 so that the packet can be read again from
  // its start.
  Bytes cut(bigWire.begin(), bigWire.end() - 1);
  CPacketStreamReader partial(cut.data(), int(cut.size()), 0);
  Bytes room(2048);
  EXPECT_EQ(partial.Next(room.data(), int(room.size()), &length), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(partial.Position(), 0);
}

TEST(PacketFraming, OnlyTheTrueKeepAliveIsTakenOut) {
  const Bytes text(kKeepAliveText, kKeepAliveText + kKeepAliveSize);
  Bytes longer = text;
  longer.push_back('!');
  PACKET_HEAD_STRUCT raw;
  raw.flags = HEAD_FLAG_RAW;

  struct Case {
    const char* what;
    PACKET_HEAD_STRUCT head;
    Bytes data;
    bool delivered;
  } cases[] = {
      {"keep-alive", raw, text, false},
      {"raw, 12 bytes beginning with the text", raw, longer, true},
      {"a packet with a head whose data is the text", DataHead(text), text, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.head.data_len = uint16_t(c.data.size());
    Bytes wire = WireOf(Cut(c.head, c.data));
    // A 3-byte packet follows each case. When the keep-alive is dropped, the first Next already
    // returns this one, so the final comparison holds for all cases.
    const Bytes after = WireOf(Cut(DataHead(PacketData(3)), PacketData(3)));
    wire.insert(wire.end(), after.begin(), after.end());

    CPacketStreamReader reader(wire.data(), int(wire.size()), 0);
    uint8_t got[64];
    int length = 0;
    ASSERT_EQ(reader.Next(got, sizeof got, &length), 0);
    if (c.delivered) {
      EXPECT_EQ(Bytes(got, got + length), c.data);
      ASSERT_EQ(reader.Next(got, sizeof got, &length), 0);
    }
    EXPECT_EQ(Bytes(got, got + length), PacketData(3));
  }
}

TEST(PacketFraming, AssemblerShowsTheHeadBeforeTheBufferIsChosen) {
  const Bytes data = PacketData(1500);
  const std::vector<CutFrame> frames = Cut(DataHead(data, HEAD_FLAG_ENTITY_LIST), data, 0, {7, 8});
  ASSERT_EQ(frames.size(), 2u);
  Bytes first(frames[0].bytes.begin() + kStreamMarkSize, frames[0].bytes.end());
  Bytes second(frames[1].bytes.begin() + kStreamMarkSize, frames[1].bytes.end());

  CPacketAssembler packet;
  ASSERT_EQ(packet.Begin(first.data(), int(first.size())), 0);
  EXPECT_EQ(packet.Head().data_len, 1500);
  EXPECT_EQ(packet.EntityCount(), 2);
  Bytes buffer(packet.Head().data_len);
  // Gather copies the 983 data bytes of the first fragment and reports that 517 are still to come.
  // Continue writes those into the same buffer, which must therefore neither move nor go away in
  // between.
  EXPECT_EQ(packet.Gather(buffer.data(), int(buffer.size())), SOCKET_ERR_NO_DATA);
  EXPECT_EQ(packet.Continue(second.data(), int(second.size())), 0);
  EXPECT_EQ(buffer, data);
  EXPECT_TRUE(packet.DataSumMatches());

  // A first fragment that is too short for a fragment head, or whose head
  // is cut by its own length field.
  EXPECT_EQ(packet.Begin(first.data(), kFragmentHeadSize - 1), SOCKET_ERR_FRAME_INVALID);
  Bytes cut = first;
  // 30 is one byte less than the packet head needs, although the body itself still holds all of
  // it.
  PutUInt16(cut.data() + 8, 30);
  EXPECT_EQ(packet.Begin(cut.data(), int(cut.size())), SOCKET_ERR_FRAME_INVALID);
}

}  // namespace
}  // namespace COMM_IMPL
