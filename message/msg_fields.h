// The field list of a message body.
//
// A message class lists its body once, in wire order, in fields(); the same
// list stores (archive in store mode), loads (archive in load mode) and
// measures (no archive: getBodyLength). Every field takes the member by
// reference and returns the list, so fields chain:
//
//   f.u8(kind).u8(level).u16(code).i32(time).u16(len);
//   f.check(len <= sizeof text);
//   f.chars(text, len, sizeof text);
//
// Once a check fails, every later field is skipped: nothing further is
// written or read, and serialize() reports failure with code 1. A number
// read past the end is not checked field by field: serializeWithHead() finds
// it by the archive's ok flag. Byte fields (raw, fixed texts, blocks, counted
// texts) test their bytes before they copy, and fail with code 2. Lengths read from the wire are unsigned and tested
// against the bytes left before anything is copied or allocated.
//
// A check that guards an array index must also run while measuring; where a
// class checks at a different place on store than on load, test encoding()
// (store and measure) and loading().
#pragma once

#include <cstdint>
#include <string>

#include "message/msg_result.h"
#include "message/qorin_utility.h"

class BaseMsg;

class MsgFields {
 public:
  enum Mode { kStore, kLoad, kMeasure };
  // Fixed texts: set the buffer's last byte to 0 before the store, after the
  // load, or both.
  enum TextEnds { kRaw = 0, kTermOnStore = 1, kTermOnLoad = 2, kTermBoth = 3 };

  explicit MsgFields(Archive& ar) : m_ar(&ar), m_mode(ar.isLoading() ? kLoad : kStore) {}
  MsgFields() : m_ar(nullptr), m_mode(kMeasure) {}

  Mode mode() const { return m_mode; }
  bool storing() const { return m_mode == kStore; }
  bool loading() const { return m_mode == kLoad; }
  bool measuring() const { return m_mode == kMeasure; }
  bool encoding() const { return m_mode != kLoad; }
  bool failed() const { return m_failed; }
  MsgResult result() const { return m_failed ? m_status : MsgResult::success(); }
  // Bytes counted while measuring.
  uint32_t measured() const { return m_length; }
  // Bytes left to read; unlimited unless loading.
  uint32_t left() const;
  Archive* archive() const { return m_ar; }

  MsgFields& u8(uint8_t& v) { return number8(v); }
  MsgFields& i8(int8_t& v) { return number8(v); }
  MsgFields& ch(char& v) { return number8(v); }
  MsgFields& u16(uint16_t& v) { return number16(v); }
  MsgFields& i16(int16_t& v) { return number16(v); }
  MsgFields& u32(uint32_t& v) { return number32(v); }
  MsgFields& i32(int32_t& v) { return number32(v); }
  // A 32-bit member that travels as its low 16 bits, sign-extended on load.
  MsgFields& i32as16(int32_t& v);
  // A 32-bit member that travels as its low 8 bits, zero-extended on load.
  MsgFields& i32as8(int32_t& v);

  // n raw bytes. Loading, fails with code 2, copying nothing, unless all n
  // are left.
  MsgFields& raw(void* p, uint32_t n);
  // A fixed text: its whole n-byte buffer, loaded as raw() loads.
  MsgFields& text(char* buf, uint32_t n, TextEnds ends = kRaw);
  // `len` raw bytes whose length travels in a field of its own: a length
  // above the capacity fails, and loading tests it against the bytes left.
  MsgFields& block(void* buf, uint32_t len, uint32_t capacity);
  // The same for a text: loading, a NUL follows the text when there is room
  // for it. A length of 0 leaves the buffer as it was.
  MsgFields& chars(char* buf, uint32_t len, uint32_t capacity);
  // Counted texts: a 1-, 2- or 4-byte count, then the bytes without a
  // terminator. Storing, the count is the text's length up to its NUL;
  // a text longer than maxLen fails either way, unless `ends` is
  // kTermOnStore: then storing first puts a NUL into buf[maxLen], the
  // buffer's last byte, which cuts the text (measuring counts the cut
  // length and writes nothing). Loading stores a NUL behind the text, so the
  // buffer holds at least maxLen + 1 bytes.
  MsgFields& text8(char* buf, uint32_t maxLen, TextEnds ends = kRaw) { return counted(buf, maxLen, 1, ends); }
  MsgFields& text16(char* buf, uint32_t maxLen, TextEnds ends = kRaw) { return counted(buf, maxLen, 2, ends); }
  MsgFields& text32(char* buf, uint32_t maxLen, TextEnds ends = kRaw) { return counted(buf, maxLen, 4, ends); }
  MsgFields& text16(std::string& s, uint32_t maxLen) { return counted(s, maxLen, 2); }
  MsgFields& text32(std::string& s, uint32_t maxLen) { return counted(s, maxLen, 4); }

  // A nested message with its own head; its failure status becomes the
  // body's.
  MsgFields& message(BaseMsg& msg);
  // The same, but a failure of the nested message fails the body with code
  // 1, as a bound of its own would.
  MsgFields& nested(BaseMsg& msg);

  // Rows 0 to count - 1 of a list held in arrays of `capacity` entries:
  // row(i) lists the fields of row i. A count that is negative or above the
  // capacity fails before any row, in every mode; a load leaves the entries
  // at and above the count as they were:
  //
  //   f.rows(count, 2048, [&](uint32_t i) { f.i16(words[i]).i32(entities[i]); });
  template <class Row>
  MsgFields& rows(int64_t count, uint32_t capacity, Row&& row) {
    check(count >= 0 && count <= int64_t(capacity));
    for (int64_t i = 0; !m_failed && i < count; ++i) row(uint32_t(i));
    return *this;
  }

  // A class's own bound: when false, the body fails with code 1.
  MsgFields& check(bool ok);
  // Loading, fails with code 2 unless `bytes` are left: the test before a
  // class allocates for what the wire announces.
  MsgFields& need(uint64_t bytes);
  MsgFields& fail(MsgResult status);

 private:
  template <class T>
  MsgFields& number8(T& v) {
    uint32_t x = uint8_t(v);
    number(x, 1);
    if (m_mode == kLoad) v = T(uint8_t(x));
    return *this;
  }
  template <class T>
  MsgFields& number16(T& v) {
    uint32_t x = uint16_t(v);
    number(x, 2);
    if (m_mode == kLoad) v = T(uint16_t(x));
    return *this;
  }
  template <class T>
  MsgFields& number32(T& v) {
    uint32_t x = uint32_t(v);
    number(x, 4);
    if (m_mode == kLoad) v = T(x);
    return *this;
  }
  void number(uint32_t& x, int nBytes) {
    if (m_failed) return;
    switch (m_mode) {
      case kStore: m_ar->writeNumber(x, nBytes); break;
      case kLoad: x = m_ar->readNumber(nBytes); break;
      case kMeasure: m_length += uint32_t(nBytes); break;
    }
  }
  MsgFields& counted(char* buf, uint32_t maxLen, int countBytes, TextEnds ends);
  MsgFields& counted(std::string& s, uint32_t maxLen, int countBytes);
  bool readCount(uint32_t& n, uint32_t maxLen, int countBytes);

  Archive* m_ar;
  Mode m_mode;
  bool m_failed = false;
  MsgResult m_status = MsgResult::success();
  uint32_t m_length = 0;
};
