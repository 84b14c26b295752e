// Arbitrary bytes into the frame and packet-head reader.
//
// The first byte picks the scrambling key; the rest is read as a stream of
// frames. Every packet that is read must frame again into bytes that read
// back to the same head, entity list and data; every packet head that
// reads must write to bytes that read back to the same head.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/comm_result.h"
#include "comm/packet_framer.h"
#include "comm/packet_stream_reader.h"
#include "comm/wire_codec.h"

namespace {

using namespace COMM_IMPL;

bool SameHead(const PACKET_HEAD_STRUCT& a, const PACKET_HEAD_STRUCT& b) {
  return a.flags == b.flags && a.dest_entity == b.dest_entity && a.source_entity == b.source_entity &&
         a.send_time == b.send_time && a.send_time_ms == b.send_time_ms && a.msg_id == b.msg_id &&
         a.data_len == b.data_len && a.data_sum == b.data_sum && a.sequence == b.sequence;
}

void CheckHeadRoundTrip(const uint8_t* bytes, int size) {
  PACKET_HEAD_STRUCT head;
  if (ReadPacketHead(bytes, size, &head) < 0) return;
  uint8_t again[kPacketHeadSize];
  if (WritePacketHead(head, again) != kPacketHeadSize) std::abort();
  PACKET_HEAD_STRUCT back;
  if (ReadPacketHead(again, kPacketHeadSize, &back) != kPacketHeadSize || !SameHead(head, back)) std::abort();
}

void CheckPacketRoundTrip(const CPacketAssembler& packet, const uint8_t* data, int length, int32_t key) {
  std::vector<uint8_t> wire;
  CPacketFramer framer;
  framer.Start(packet.Head(), packet.Entities(), packet.EntityCount(), data);
  uint8_t frame[kMaxFrameSize];
  while (int n = framer.NextFrame(frame, key)) wire.insert(wire.end(), frame, frame + n);

  CPacketStreamReader reader(wire.data(), int(wire.size()), key);
  static uint8_t back[0x10000];
  int backLength = -1;
  if (reader.Next(back, sizeof back, &backLength) != 0) std::abort();
  const CPacketAssembler& again = reader.Packet();
  if (!SameHead(again.Head(), packet.Head()) || backLength != length) std::abort();
  if (length > 0 && std::memcmp(back, data, size_t(length)) != 0) std::abort();
  if (again.EntityCount() != packet.EntityCount() ||
      std::memcmp(again.Entities(), packet.Entities(), sizeof(int32_t) * size_t(packet.EntityCount())) != 0)
    std::abort();
  if (reader.Position() != int(wire.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  const int32_t key = (data[0] & 1) ? int32_t(uint32_t(data[0]) * 0x01010101u) : 0;
  const uint8_t* bytes = data + 1;
  const int n = int(size - 1);

  CheckHeadRoundTrip(bytes, n);

  CPacketStreamReader reader(bytes, n, key);
  static uint8_t packet[0x10000];
  for (;;) {
    int length = 0;
    const int result = reader.Next(packet, sizeof packet, &length);
    if (result == 0) {
      // A keep-alive never reaches the caller.
      if (reader.Packet().IsKeepAlive()) std::abort();
      // A head that travelled but calls itself raw would be sent without
      // it: that packet cannot come back the same.
      const CPacketAssembler& p = reader.Packet();
      // Raw data of exactly "connecting\0" that came in several fragments
      // is delivered, but framed again in one fragment it is a keep-alive.
      const bool looksLikeKeepAlive = p.IsRaw() && length == int(sizeof kKeepAliveText) &&
                                      std::memcmp(packet, kKeepAliveText, sizeof kKeepAliveText) == 0;
      if ((p.IsRaw() || !(p.Head().flags & HEAD_FLAG_RAW)) && !looksLikeKeepAlive)
        CheckPacketRoundTrip(p, packet, length, key);
    } else if (result != COMM_IMPL::SOCKET_ERR_FRAME_INVALID_CHECK_ERR) {
      break;
    }
  }
  return 0;
}
