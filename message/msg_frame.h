// Frames: a package envelope, then exactly its data length of whole
// messages, each with its own head. One queue record may hold several frames
// back to back.
#pragma once

#include <cstdint>

#include "message/msg_package.h"

// Encodes the messages behind an envelope built from `desc`, whose data
// length becomes their encoded length. On failure the archive is as before
// and the failure is returned: a message that does not encode is never
// framed as if it were empty.
MsgResult encodeFrame(Archive& out, const MSG_PARA_STRUCT& desc, BaseMsg* const* msgs, int count);
MsgResult encodeFrame(Archive& out, const MSG_PARA_STRUCT& desc, BaseMsg& msg);
// Encodes raw message bytes behind an envelope with the given own words.
MsgResult encodeFrameBytes(Archive& out, const MSG_PARA_STRUCT& desc, const void* bytes, uint32_t n,
                           uint32_t commContext = 0, int32_t commEvent = 0);

// Walks the frames of a buffer one step at a time:
//
//   FrameReader reader(data, size);
//   for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) ...
//
// After an error the walk is over: the rest of the buffer is dropped.
class FrameReader {
 public:
  enum Step {
    kFrame,          // an envelope was decoded: package()
    kMessage,        // a message of the frame: messageBytes(), messageHead()
    kFrameEnd,       // the frame's messages are done: consumed() against its data length
    kEnd,            // nothing more
    kBadPackageHead, // the first head's length is below 4 or beyond the data
    kNotPackage,     // the first head names another class than the envelope
    kBadPackage,     // the envelope does not decode
    kBadMessageHead, // a message head's length is below 4 or runs past the data
  };

  FrameReader(const uint8_t* data, uint32_t size);

  // The step from one message to the next within a frame is inline; every
  // other step goes through step().
  Step next() {
    if (m_state == kAfterMessage) {
      const uint8_t* at = m_message + m_head.len;
      const uint32_t consumed = m_consumed + m_head.len;
      const int64_t left = m_ar.getContentEnd() - at;
      if (frameGoesOn(consumed) && left >= 4) {
        const uint32_t word = loadLittleEndian(at, 4);
        const MsgHead head{uint16_t(word), uint16_t(word >> 16)};
        if (fits(head, left)) {
          m_ar.setLoadCurPtr(at);
          m_consumed = consumed;
          m_head = head;
          m_message = at;
          return kMessage;
        }
      }
    }
    return step();
  }

  const MsgPackage& package() const { return m_package; }
  const uint8_t* messageBytes() const { return m_message; }
  MsgHead messageHead() const { return m_head; }
  // Bytes of messages taken from the current frame so far.
  uint32_t consumed() const { return m_consumed; }
  // Where the walk stands, from the start of the data.
  uint32_t position() const { return m_ar.getPosition(); }
  // The head at which an error was found.
  MsgHead errorHead() const { return m_head; }

 private:
  enum State { kBetweenFrames, kInFrame, kAfterMessage, kDone };
  // A head is taken only when its whole message lies within the data, so
  // that whoever decodes it over its head's length stays inside the buffer.
  bool headFits(const MsgHead& head) const { return fits(head, m_ar.getSurplusCount()); }
  static bool fits(const MsgHead& head, int64_t left) { return head.len >= 4 && int64_t(head.len) <= left; }
  // The frame's data length goes on behind `consumed` bytes of messages.
  bool frameGoesOn(uint32_t consumed) const {
    return m_package.getPackageLen() > 0 && consumed < uint32_t(m_package.getPackageLen());
  }
  Step step();
  Step fail(Step what) { m_state = kDone; return what; }

  Archive m_ar;
  State m_state;
  MsgPackage m_package;
  const uint8_t* m_message = nullptr;
  MsgHead m_head;
  uint32_t m_consumed = 0;
};
