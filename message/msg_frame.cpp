#include "message/msg_frame.h"

MsgResult encodeFrame(Archive& out, const MSG_PARA_STRUCT& desc, BaseMsg* const* msgs, int count) {
  // The data length must be known before the envelope: encode the messages
  // on their own first.
  Archive body(Archive::store, 256, 32, 10);
  for (int i = 0; i < count; ++i) {
    MsgResult status = body << msgs[i];
    if (status.isFailed()) return status;
  }
  return encodeFrameBytes(out, desc, body.getBuffer(), body.getPosition());
}

MsgResult encodeFrame(Archive& out, const MSG_PARA_STRUCT& desc, BaseMsg& msg) {
  BaseMsg* msgs[] = {&msg};
  return encodeFrame(out, desc, msgs, 1);
}

MsgResult encodeFrameBytes(Archive& out, const MSG_PARA_STRUCT& desc, const void* bytes, uint32_t n,
                           uint32_t commContext, int32_t commEvent) {
  MsgPackage package(commContext, commEvent, desc);
  package.setPackageLen(int32_t(n));
  const uint32_t p0 = out.getPosition();
  const uint32_t c0 = out.getCount();
  MsgResult status = out << package;
  if (status.isSucceeded() && out.writeBytes(bytes, n) == n) return status;
  out.seek(Archive::begin, int32_t(p0));
  if (out.getCount() > c0) out.truncate(out.getCount() - c0);
  return status.isFailed() ? status : MsgResult::failure(kCodeDone);
}

FrameReader::FrameReader(const uint8_t* data, uint32_t size)
    : m_ar(Archive::load, size ? size : 1, const_cast<uint8_t*>(data ? data : reinterpret_cast<const uint8_t*>(""))),
      m_state(size && data ? kBetweenFrames : kDone) {}

FrameReader::Step FrameReader::next() {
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
      m_ar.seek(Archive::current, m_head.len);
      m_consumed += m_head.len;
      m_state = kInFrame;
      [[fallthrough]];
    }

    case kInFrame: {
      if (m_consumed >= uint32_t(m_package.getPackageLen()) || m_package.getPackageLen() <= 0) {
        m_state = kBetweenFrames;
        return kFrameEnd;
      }
      m_head = BaseMsg::getMsgHead(m_ar);
      if (!m_ar.isValid() || !headFits(m_head)) return fail(kBadMessageHead);
      m_message = m_ar.getCurPtr();
      m_state = kAfterMessage;
      return kMessage;
    }
  }
  return kEnd;
}
