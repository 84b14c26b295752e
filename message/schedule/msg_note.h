// The note of a train header or a block: a long text of its own length.
//
// On the wire it is a 16-bit signed length and then exactly that many bytes.
// set() makes the NUL part of the note, so a set note of "abc" travels as
// 04 00 61 62 63 00; a loaded note keeps a NUL behind the bytes it read.
// A note is loaded once: a load into an object that already holds one (a
// loaded note always does, even an empty one) fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "message/msg_fields.h"

class MsgNote {
 public:
  // The largest length the 16-bit field can carry.
  static constexpr int32_t kMaxLength = 32767;

  int16_t length() const { return m_length; }
  // The note's bytes and a NUL behind them; "" when there is none.
  const char* text() const { return m_text ? m_text.get() : ""; }
  bool held() const { return m_length != 0 || m_text != nullptr; }

  // The text and its NUL become the note. A text whose length plus one the
  // length field cannot carry, or memory that is not there, fails with code
  // 1 and leaves no note; null counts as an empty text.
  MsgResult set(const char* text);
  // The same for the first `length` bytes of a text that need not end there.
  MsgResult set(const char* text, size_t length);
  // The other note's length and bytes in a buffer of this note's own; no
  // note when the memory is not there.
  void copyFrom(const MsgNote& other);
  void clear();

  template <class F>
  void fields(F& f) {
    if (!f.loading()) {
      f.i16(m_length).raw(m_text.get(), uint32_t(m_length));
      return;
    }
    f.check(!held());
    int16_t n = 0;
    f.i16(n).check(n >= 0).need(uint32_t(n));
    if (f.failed()) return;
    m_text.reset(new (std::nothrow) char[size_t(n) + 1]);
    f.check(m_text != nullptr);
    if (f.failed()) return;
    f.raw(m_text.get(), uint32_t(n));
    m_text[size_t(n)] = 0;
    m_length = n;
  }

 private:
  int16_t m_length = 0;
  std::unique_ptr<char[]> m_text;  // m_length bytes and a NUL
};
