// Cuts one packet into frames.
//
// With H head bytes (packet head and entity list; none for a raw packet)
// and D data bytes, T = H + D bytes travel behind fragment heads, at most
// 1024 a frame. The first frame (kind 4, or 3 for a raw packet) carries the
// head bytes and the first data bytes; each later one (kind 3) carries data
// only, at the offset of the data bytes sent before it. Every frame but the
// last has the more flag set. An empty raw packet is one empty frame.
//
//   CPacketFramer framer;
//   framer.Start(head, ids, count, data);
//   uint8_t frame[kMaxFrameSize];
//   while (int size = framer.NextFrame(frame, key)) send(frame, size);
//
// Nothing is allocated: the head bytes are kept in the object and the data
// is read where the caller keeps it.
#pragma once

#include <cstdint>

#include "comm/wire_codec.h"

namespace COMM_IMPL {

class CPacketFramer {
 public:
  // REQUIRES: data holds head.data_len bytes and stays put until the last
  // frame; with HEAD_FLAG_ENTITY_LIST, ids holds entityCount <=
  // kMaxEntityList ids (ignored without the flag).
  void Start(const PACKET_HEAD_STRUCT& head, const int32_t* ids, int entityCount, const uint8_t* data);

  // Writes the next frame, mark and body, into out (kMaxFrameSize bytes),
  // the body scrambled with key (0: not scrambled). Returns the frame's
  // size, 0 once the packet is out.
  int NextFrame(uint8_t* out, int32_t key);

 private:
  uint8_t m_head[kMaxPacketHeadBytes];  // the first m_headSize are written by Start
  int m_headSize = 0;
  const uint8_t* m_data = nullptr;
  int m_dataSize = 0;
  int m_dataSent = 0;
  bool m_firstDone = true;
};

}  // namespace COMM_IMPL
