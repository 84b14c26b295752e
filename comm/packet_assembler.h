// Puts one packet together from its frame bodies (after the stream mark,
// already unscrambled).
//
//   Begin(first body)         fragment head; kind 4: packet head and list
//   Gather(buffer, capacity)  the data of that first fragment
//   Continue(next body) ...   while Gather or Continue say SOCKET_ERR_NO_DATA
//
// Fragments must arrive in order: each one's offset is the count of data
// bytes gathered before it. The packet is complete on the fragment without
// the more flag, when the data length of the head has been gathered (a raw
// packet takes the gathered length as its data length). Begin and Gather
// are apart so that a reader can look at the head before it chooses the
// buffer. The bodies are read where the caller keeps them; the first one
// must stay put until Gather.
#pragma once

#include <cstdint>

#include "comm/wire_codec.h"

namespace COMM_IMPL {

class CPacketAssembler {
 public:
  // 0, or SOCKET_ERR_FRAME_INVALID: a body shorter than a fragment head; a
  // first fragment at an offset other than 0; a packet head that is short
  // or fails its checksum; an entity list that is longer than 128 ids or
  // runs past the fragment.
  int Begin(const uint8_t* body, int bodyLength);

  // The packet's head: a cleared head with HEAD_FLAG_RAW for a raw packet.
  const PACKET_HEAD_STRUCT& Head() const { return m_head; }
  const FRAGMENT_HEAD_STRUCT& Fragment() const { return m_fragment; }
  // Raw: its first fragment carried no packet head (kind 3).
  bool IsRaw() const { return m_raw; }
  int EntityCount() const { return m_entityCount; }
  const int32_t* Entities() const { return m_entities; }
  // True when the begun fragment is a keep-alive (see IsKeepAlive).
  bool IsKeepAlive() const;

  // 0 complete; SOCKET_ERR_NO_DATA: Continue with the next frame body;
  // SOCKET_ERR_BUFFER_OVERFLOW: the data does not fit the buffer (the
  // packet is lost); SOCKET_ERR_FRAME_INVALID: a fragment out of order, or
  // one that ends the packet short of, or carries it beyond, its length.
  int Gather(uint8_t* buffer, int capacity);
  int Continue(const uint8_t* body, int bodyLength);

  int Gathered() const { return m_gathered; }
  // The data sum of the gathered data against the head's. A raw packet
  // carries no sum: nothing to check.
  bool DataSumMatches() const;

 private:
  int Append(const FRAGMENT_HEAD_STRUCT& fragment, const uint8_t* payload, int payloadLength);

  PACKET_HEAD_STRUCT m_head;
  FRAGMENT_HEAD_STRUCT m_fragment;
  int32_t m_entities[kMaxEntityList];  // the first m_entityCount are read
  int m_entityCount = 0;
  bool m_raw = false;
  const uint8_t* m_payload = nullptr;
  int m_payloadLength = 0;
  uint8_t* m_buffer = nullptr;
  int m_capacity = 0;
  int m_gathered = 0;
  uint16_t m_sum = 0;  // of the gathered data
};

}  // namespace COMM_IMPL
