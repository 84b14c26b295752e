/*
 * Splits a packet into scrambled frames, one for each NextFrame call. Start writes the head bytes
 * into the object and resets the counters; NextFrame sends them ahead of the first data and
 * advances m_dataSent until nothing is left.
 */
#include "comm/packet_framer.h"

#include <algorithm>
#include <cstring>

namespace COMM_IMPL {

void CPacketFramer::Start(const PACKET_HEAD_STRUCT& head, const int32_t* ids, int entityCount,
                          const uint8_t* data) {
  m_headSize = 0;
  if (!(head.flags & HEAD_FLAG_RAW)) {
    m_headSize = WritePacketHead(head, m_head);
    if (head.flags & HEAD_FLAG_ENTITY_LIST) m_headSize += WriteEntityList(ids, entityCount, m_head + m_headSize);
  }
  m_data = data;
  m_dataSize = head.data_len;
  m_dataSent = 0;
  m_firstDone = false;
}

int CPacketFramer::NextFrame(uint8_t* out, int32_t key) {
  const bool first = !m_firstDone;
  // With 40 head and 2000 data bytes, the first frame takes 1024 of 2040 and so 984 data bytes;
  // the second has 2000 - 984 = 1016 left.
  const int left = (first ? m_headSize : 0) + m_dataSize - m_dataSent;
  if (!first && left == 0) return 0;

  const int payload = std::min(left, kMaxFragmentPayload);
  FRAGMENT_HEAD_STRUCT fragment;
  fragment.kind = first && m_headSize > 0 ? kFragmentFirst : kFragmentData;
  fragment.more = left > payload ? kMoreFragments : 0;
  fragment.offset = uint32_t(m_dataSent);
  fragment.length = uint16_t(payload);

  // The heads are scrambled where they stand, the data while it is copied
  // in behind them.
  uint8_t* body = out + kStreamMarkSize;
  int at = WriteFragmentHead(fragment, body);
  int dataBytes = payload;
  if (first) {
    std::memcpy(body + at, m_head, size_t(m_headSize));
    at += m_headSize;
    dataBytes -= m_headSize;
    m_firstDone = true;
  }
  ScrambleCopy(body, body, at, key, 0);
  // Scrambling goes on at position at, because the receiver unscrambles the whole body in one run
  // from 0.
  ScrambleCopy(body + at, m_data + m_dataSent, dataBytes, key, at);
  m_dataSent += dataBytes;

  const int bodySize = kFragmentHeadSize + payload;
  WriteStreamMark(uint16_t(bodySize), out);
  return kStreamMarkSize + bodySize;
}

}  // namespace COMM_IMPL
