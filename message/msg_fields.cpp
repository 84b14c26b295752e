#include "message/msg_fields.h"

#include <cstring>

#include "message/basemsg.h"

uint32_t MsgFields::left() const {
  if (m_mode != kLoad) return 0xFFFFFFFFu;
  int32_t n = m_ar->getSurplusCount();
  return n > 0 ? uint32_t(n) : 0;
}

MsgFields& MsgFields::i32as16(int32_t& v) {
  uint32_t x = uint16_t(v);
  number(x, 2);
  if (m_mode == kLoad) v = int16_t(uint16_t(x));
  return *this;
}

MsgFields& MsgFields::i32as8(int32_t& v) {
  uint32_t x = uint8_t(v);
  number(x, 1);
  if (m_mode == kLoad) v = int32_t(uint8_t(x));
  return *this;
}

// Loading, the whole field must be there: a body cut short inside it fails
// with code 2 and copies nothing (the archive's own block read would copy
// what is left and call it done).
MsgFields& MsgFields::raw(void* p, uint32_t n) {
  if (m_failed || n == 0) return *this;
  switch (m_mode) {
    case kStore: m_ar->writeBytes(p, n); break;
    case kLoad:
      if (need(n).failed()) return *this;
      m_ar->readBytes(p, n);
      break;
    case kMeasure: m_length += n; break;
  }
  return *this;
}

MsgFields& MsgFields::text(char* buf, uint32_t n, TextEnds ends) {
  if (m_failed || n == 0) return *this;
  if (m_mode == kStore && (ends & kTermOnStore)) buf[n - 1] = 0;
  raw(buf, n);
  if (m_mode == kLoad && !m_failed && (ends & kTermOnLoad)) buf[n - 1] = 0;
  return *this;
}

MsgFields& MsgFields::block(void* buf, uint32_t len, uint32_t capacity) {
  check(len <= capacity);
  if (m_failed || len == 0) return *this;
  if (m_mode == kLoad) need(len);
  return raw(buf, len);
}

MsgFields& MsgFields::chars(char* buf, uint32_t len, uint32_t capacity) {
  block(buf, len, capacity);
  if (m_mode == kLoad && !m_failed && len > 0 && len < capacity) buf[len] = 0;
  return *this;
}

// Reads a count and tests it against the bound and the bytes left.
bool MsgFields::readCount(uint32_t& n, uint32_t maxLen, int countBytes) {
  n = 0;
  number(n, countBytes);
  check(n <= maxLen);
  need(n);
  return !m_failed;
}

MsgFields& MsgFields::counted(char* buf, uint32_t maxLen, int countBytes, TextEnds ends) {
  if (m_failed) return *this;
  if (m_mode == kLoad) {
    uint32_t n;
    if (readCount(n, maxLen, countBytes)) {
      m_ar->readBytes(buf, n);
      buf[n] = 0;
    }
    return *this;
  }
  uint32_t n;
  if (ends & kTermOnStore) {
    if (m_mode == kStore) buf[maxLen] = 0;
    n = uint32_t(strnlen(buf, maxLen));
  } else {
    n = uint32_t(strnlen(buf, size_t(maxLen) + 1));
    check(n <= maxLen);
  }
  number(n, countBytes);
  return raw(buf, n);
}

MsgFields& MsgFields::counted(std::string& s, uint32_t maxLen, int countBytes) {
  if (m_failed) return *this;
  if (m_mode == kLoad) {
    uint32_t n;
    if (readCount(n, maxLen, countBytes)) {
      s.resize(n);
      m_ar->readBytes(s.data(), n);
    }
    return *this;
  }
  uint32_t n = uint32_t(s.size());
  check(n <= maxLen);
  number(n, countBytes);
  return raw(s.data(), n);
}

MsgFields& MsgFields::message(BaseMsg& msg) {
  if (m_failed) return *this;
  if (m_mode == kMeasure) {
    m_length += msg.getObjectLength();
    return *this;
  }
  MsgResult status = msg.serializeWithHead(*m_ar);
  if (status.isFailed()) fail(status);
  return *this;
}

MsgFields& MsgFields::nested(BaseMsg& msg) {
  if (m_failed) return *this;
  message(msg);
  if (m_failed) m_status = MsgResult::failure(kCodeDone);
  return *this;
}

MsgFields& MsgFields::check(bool ok) {
  if (!ok) fail(MsgResult::failure(kCodeDone));
  return *this;
}

MsgFields& MsgFields::need(uint64_t bytes) {
  if (m_mode == kLoad && bytes > left()) fail(MsgResult::failure(kCodeOutOfBytes));
  return *this;
}

MsgFields& MsgFields::fail(MsgResult status) {
  if (!m_failed) {
    m_failed = true;
    m_status = status;
  }
  return *this;
}
