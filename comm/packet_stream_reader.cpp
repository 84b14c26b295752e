/*
 * Walks a buffer of frames and hands out one packet for each successful Next. ReadFrame
 * unscrambles a body into m_body and moves the position; the assembler copies the data out before
 * the next body overwrites it.
 */
#include "comm/packet_stream_reader.h"

#include "comm/comm_result.h"

namespace COMM_IMPL {

CPacketStreamReader::CPacketStreamReader(const uint8_t* bytes, int size, int32_t key)
    : m_bytes(bytes), m_size(size), m_key(key) {}

int CPacketStreamReader::ReadFrame() {
  uint16_t n = 0;
  const int mark = ReadStreamMark(m_bytes + m_position, m_size - m_position, &n);
  // A negative mark means too few bytes and leaves the position alone; 0 means wrong mark bytes.
  if (mark < 0) return SOCKET_ERR_NO_DATA;
  if (mark == 0 || n > kMaxFrameBody) return SOCKET_ERR_FRAME_INVALID;
  if (m_size - m_position - kStreamMarkSize < n) return SOCKET_ERR_NO_DATA;
  ScrambleCopy(m_body, m_bytes + m_position + kStreamMarkSize, n, m_key, 0);
  m_bodyLength = n;
  m_position += kStreamMarkSize + n;
  return 0;
}

int CPacketStreamReader::Next(uint8_t* buffer, int capacity, int* length) {
  *length = 0;
  if (m_failure != 0) return m_failure;
  int start, result;
  do {
    start = m_position;
    result = ReadFrame();
    if (result == 0) result = m_packet.Begin(m_body, m_bodyLength);
  } while (result == 0 && m_packet.IsKeepAlive());
  if (result == 0) result = m_packet.Gather(buffer, capacity);
  // Going back to start also ends this loop, with result still SOCKET_ERR_NO_DATA.
  while (result == SOCKET_ERR_NO_DATA && m_position != start) {
    const int read = ReadFrame();
    if (read == SOCKET_ERR_NO_DATA) m_position = start;  // the rest has not come: leave the packet whole
    else result = read != 0 ? read : m_packet.Continue(m_body, m_bodyLength);
  }
  if (result == SOCKET_ERR_NO_DATA) return result;
  if (result != 0) {
    m_failure = result;
    return result;
  }
  // This failure is not kept in m_failure, so the next call carries on behind the bad packet.
  if (!m_packet.DataSumMatches()) return SOCKET_ERR_FRAME_INVALID_CHECK_ERR;
  *length = m_packet.Gathered();
  return 0;
}

}  // namespace COMM_IMPL
