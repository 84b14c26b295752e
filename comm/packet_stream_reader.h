// Reads the packets of a byte buffer that holds frames back to back, as
// they came off one stream (a capture, a test's wire). Keep-alives are
// taken out; each packet is checked against its data sum.
//
// A frame is refused when its mark bytes are wrong or it announces more
// than 1084 body bytes. After a refused frame or a broken packet the walk
// is over, as a channel would close; a packet that fails its data sum is
// dropped and the walk goes on.
#pragma once

#include <cstdint>

#include "comm/packet_assembler.h"
#include "comm/wire_codec.h"

namespace COMM_IMPL {

class CPacketStreamReader {
 public:
  // key: the channel's scrambling key, 0 for none. The bytes stay the
  // caller's and must stay put.
  CPacketStreamReader(const uint8_t* bytes, int size, int32_t key);

  // The next packet's data into buffer; its head and list in Packet().
  //   0 a packet, *length its data bytes;
  //   SOCKET_ERR_NO_DATA no whole frame is left;
  //   SOCKET_ERR_FRAME_INVALID_CHECK_ERR a packet failed its data sum;
  //   SOCKET_ERR_FRAME_INVALID, SOCKET_ERR_BUFFER_OVERFLOW: as the
  //   assembler says; the walk is over.
  int Next(uint8_t* buffer, int capacity, int* length);

  const CPacketAssembler& Packet() const { return m_packet; }
  // Bytes taken from the buffer so far.
  int Position() const { return m_position; }

 private:
  // 0 with the next body unscrambled in m_body; SOCKET_ERR_NO_DATA;
  // SOCKET_ERR_FRAME_INVALID.
  int ReadFrame();

  const uint8_t* m_bytes;
  int m_size;
  int32_t m_key;
  int m_position = 0;
  int m_failure = 0;
  uint8_t m_body[kMaxFrameBody];  // written by ReadFrame before it is read
  int m_bodyLength = 0;
  CPacketAssembler m_packet;
};

}  // namespace COMM_IMPL
