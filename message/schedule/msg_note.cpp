/*
 * Fills, copies and empties a note. Each path starts from clear(), so a failure leaves no note.
 */
#include "message/schedule/msg_note.h"

#include <cstring>
#include <new>

void MsgNote::clear() {
  m_text.reset();
  m_length = 0;
}

// The scan stops at kMaxLength: a longer text counts as 32767, which with its NUL makes 32768 and
// is refused below, so 32766 characters is the most that fits.
MsgResult MsgNote::set(const char* text) { return set(text, text ? strnlen(text, kMaxLength) : 0); }

MsgResult MsgNote::set(const char* text, size_t length) {
  clear();
  if (text == nullptr) length = 0;
  if (length + 1 > size_t(kMaxLength)) return MsgResult::failure(kCodeDone);
  m_text.reset(new (std::nothrow) char[length + 1]);
  if (!m_text) return MsgResult::failure(kCodeDone);
  if (length > 0) std::memcpy(m_text.get(), text, length);
  m_text[length] = 0;
  m_length = int16_t(length + 1);
  return MsgResult::success();
}

void MsgNote::copyFrom(const MsgNote& other) {
  clear();
  if (other.m_length < 1 || !other.m_text) return;
  // The extra byte is for a NUL behind the counted bytes, since a loaded note's length need not
  // include one.
  m_text.reset(new (std::nothrow) char[size_t(other.m_length) + 1]);
  if (!m_text) return;
  std::memcpy(m_text.get(), other.m_text.get(), size_t(other.m_length));
  m_text[size_t(other.m_length)] = 0;
  m_length = other.m_length;
}
