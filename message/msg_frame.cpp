#include "message/msg_frame.h"

namespace {

// Where the envelope's data length stands in a frame: behind the head and
// the comm context, comm event, source, destination and message id.
constexpr uint32_t kDataLengthOffset = 4 + 5 * 4;

// Puts the archive back as it was before the frame: the cursor at p0, and
// any growth of the content beyond c0 cut off.
void cutBack(Archive& out, uint32_t p0, uint32_t c0) {
  out.seek(Archive::begin, int32_t(p0));
  if (out.getCount() > c0) out.truncate(out.getCount() - c0);
}

}  // namespace

// The envelope first with data length 0, the messages straight behind it,
// then their length put into the envelope where it stands. The archive is
// made to hold what the messages say they take before anything is written.
MsgResult encodeFrame(Archive& out, const MSG_PARA_STRUCT& desc, BaseMsg* const* msgs, int count) {
  // The slack lets the last message find its fixed fields' room known too.
  uint64_t expected = MsgPackage::kLength + 64;
  for (int i = 0; i < count; ++i) expected += msgs[i]->getObjectLength();
  out.reserve(uint32_t(expected < 0xFFFFFFFFu ? expected : 0xFFFFFFFFu));

  const uint32_t p0 = out.getPosition();
  const uint32_t c0 = out.getCount();
  MsgPackage package(0, 0, desc);
  package.setPackageLen(0);
  MsgResult status = out << package;
  for (int i = 0; status.isSucceeded() && i < count; ++i) status = msgs[i]->serializeWithHead(out);
  if (status.isFailed()) {
    cutBack(out, p0, c0);
    return status;
  }
  storeLittleEndian(out.getBuffer() + p0 + kDataLengthOffset, out.getPosition() - p0 - MsgPackage::kLength, 4);
  return status;
}

MsgResult encodeFrame(Archive& out, const MSG_PARA_STRUCT& desc, BaseMsg& msg) {
  BaseMsg* msgs[] = {&msg};
  return encodeFrame(out, desc, msgs, 1);
}

MsgResult encodeFrameBytes(Archive& out, const MSG_PARA_STRUCT& desc, const void* bytes, uint32_t n,
                           uint32_t commContext, int32_t commEvent) {
  MsgPackage package(commContext, commEvent, desc);
  package.setPackageLen(int32_t(n));
  out.reserve(MsgPackage::kLength + n);
  const uint32_t p0 = out.getPosition();
  const uint32_t c0 = out.getCount();
  MsgResult status = out << package;
  if (status.isSucceeded() && out.writeBytes(bytes, n) == n) return status;
  cutBack(out, p0, c0);
  return status.isFailed() ? status : MsgResult::failure(kCodeDone);
}

FrameReader::FrameReader(const uint8_t* data, uint32_t size)
    : m_ar(Archive::load, size ? size : 1, const_cast<uint8_t*>(data ? data : reinterpret_cast<const uint8_t*>(""))),
      m_state(size && data ? kBetweenFrames : kDone) {}

FrameReader::Step FrameReader::step() {
  switch (m_state) {
    case kDone:
      return kEnd;

    case kBetweenFrames: {
      if (m_ar.isEOF()) return fail(kEnd);
      m_head = BaseMsg::getMsgHead(m_ar);
      if (!m_ar.isValid() || !headFits(m_head)) return fail(kBadPackageHead);
      if (MsgPackage::checkPackageHead(m_head) != 0) return fail(kNotPackage);
      if (m_package.serializeWithHead(m_ar).isFailed()) return fail(kBadPackage);
      m_consumed = 0;
      m_state = kInFrame;
      return kFrame;
    }

    case kAfterMessage: {
      // The whole message lay within the data when its head was taken.
      m_ar.setLoadCurPtr(m_message + m_head.len);
      m_consumed += m_head.len;
      m_state = kInFrame;
      [[fallthrough]];
    }

    case kInFrame: {
      if (!frameGoesOn(m_consumed)) {
        m_state = kBetweenFrames;
        return kFrameEnd;
      }
      // The archive stays valid within a frame: only a short head clears it.
      m_head = BaseMsg::getMsgHead(m_ar);
      if (!headFits(m_head) || !m_ar.isValid()) return fail(kBadMessageHead);
      m_message = m_ar.getCurPtr();
      m_state = kAfterMessage;
      return kMessage;
    }
  }
  return kEnd;
}
