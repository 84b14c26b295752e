/*
 * Rebuilds a packet from frame bodies in two stages. Begin parses the heads and only remembers
 * where the first data lies; Gather then copies that data into the caller's buffer, and Continue
 * adds later bodies. Gather and Continue both end in Append, which checks order and room, keeps
 * the running sum and decides whether the packet is complete. DataSumMatches means something only
 * after that.
 */
#include "comm/packet_assembler.h"

#include <algorithm>

#include "comm/comm_result.h"

namespace COMM_IMPL {

int CPacketAssembler::Begin(const uint8_t* body, int bodyLength) {
  m_head = ClearedHead();
  m_entityCount = 0;
  m_gathered = 0;
  m_payload = nullptr;
  // With the payload null until the heads are accepted, Gather refuses a packet whose Begin
  // failed.
  m_payloadLength = 0;
  m_raw = false;
  if (ReadFragmentHead(body, bodyLength, &m_fragment) < 0) return SOCKET_ERR_FRAME_INVALID;
  const uint8_t* p = body + kFragmentHeadSize;
  const int behind = bodyLength - kFragmentHeadSize;

  if (m_fragment.kind != kFragmentFirst) {
    m_head.flags = HEAD_FLAG_RAW;
    m_raw = true;
    m_payload = p;
    m_payloadLength = behind;
    return 0;
  }
  // The head may use what the fragment says it holds, never more than the
  // body holds.
  const int available = std::min<int>(m_fragment.length, behind);
  if (m_fragment.offset != 0) return SOCKET_ERR_FRAME_INVALID;
  if (ReadPacketHead(p, available, &m_head) < 0) return SOCKET_ERR_FRAME_INVALID;
  int used = kPacketHeadSize;
  if (m_head.flags & HEAD_FLAG_ENTITY_LIST) {
    const int n = ReadEntityList(p + used, available - used, m_entities, &m_entityCount);
    if (n < 0) return SOCKET_ERR_FRAME_INVALID;
    used += n;
  }
  m_payload = p + used;
  m_payloadLength = behind - used;
  return 0;
}

bool CPacketAssembler::IsKeepAlive() const {
  return m_payload != nullptr && COMM_IMPL::IsKeepAlive(m_fragment, m_payload, m_payloadLength);
}

int CPacketAssembler::Gather(uint8_t* buffer, int capacity) {
  m_buffer = buffer;
  m_capacity = capacity;
  m_gathered = 0;
  m_sum = 0;
  if (m_payload == nullptr) return SOCKET_ERR_FRAME_INVALID;
  // A raw packet has no announced length, so its room is checked only in Append, fragment by
  // fragment.
  if (!IsRaw() && capacity < m_head.data_len) return SOCKET_ERR_BUFFER_OVERFLOW;
  return Append(m_fragment, m_payload, m_payloadLength);
}

int CPacketAssembler::Continue(const uint8_t* body, int bodyLength) {
  FRAGMENT_HEAD_STRUCT fragment;
  if (ReadFragmentHead(body, bodyLength, &fragment) < 0) return SOCKET_ERR_FRAME_INVALID;
  return Append(fragment, body + kFragmentHeadSize, bodyLength - kFragmentHeadSize);
}

int CPacketAssembler::Append(const FRAGMENT_HEAD_STRUCT& fragment, const uint8_t* payload, int payloadLength) {
  // After 1000 gathered bytes only offset 1000 is accepted, so a lost or repeated fragment ends
  // the packet.
  if (fragment.offset != uint32_t(m_gathered)) return SOCKET_ERR_FRAME_INVALID;
  if (payloadLength > m_capacity - m_gathered) return SOCKET_ERR_BUFFER_OVERFLOW;
  m_sum = uint16_t(m_sum + CopyWithDataSum(m_buffer + m_gathered, payload, payloadLength));
  m_gathered += payloadLength;

  if (IsRaw()) {
    // A raw packet's length is what came, and must fit the head's field.
    if (m_gathered > 0xFFFF) return SOCKET_ERR_FRAME_INVALID;
    m_head.data_len = uint16_t(m_gathered);
    return fragment.more == 0 ? 0 : SOCKET_ERR_NO_DATA;
  }
  if (fragment.more == 0) return m_gathered == m_head.data_len ? 0 : SOCKET_ERR_FRAME_INVALID;
  // With data_len 1500, 1000 gathered bytes ask for more; reaching 1500 with the more flag still
  // set is an error.
  return m_gathered < m_head.data_len ? SOCKET_ERR_NO_DATA : SOCKET_ERR_FRAME_INVALID;
}

bool CPacketAssembler::DataSumMatches() const {
  return IsRaw() || m_sum == m_head.data_sum;
}

}  // namespace COMM_IMPL
