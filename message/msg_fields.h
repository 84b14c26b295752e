// The field list of a message body.
//
// A message class lists its body once, in wire order, as a template over
// the visitor that walks it; the same list stores (archive in store mode),
// loads (archive in load mode) and measures (getBodyLength). A class is its
// members, its list and one line:
//
//   class MsgAlarmReg : public BaseMsg {
//     DECLARE_MSG_CLASS(MsgAlarmReg, 488)
//     int32_t value_a = 0;
//     int32_t value_b = 0;
//
//    protected:
//     template <class F> void fields(F& f) { f.i32(value_a).i32(value_b); }
//   };
//
// and IMPLEMENT_MSG_CLASS(MsgAlarmReg); in its source file, which makes the
// store, load and measure entry points, each with a visitor of its own.
// Every form takes the member by reference and returns the visitor, so
// fields chain. The forms, by wire shape:
//
//   numbers     u8 i8 ch u16 i16 u32 i32    1, 2 or 4 bytes, little-endian
//               i32as16(v) i32as8(v)        a 32-bit member that travels in
//                                           its low 16 bits (sign-extended
//                                           on load) or 8 bits (zero-extended)
//   flag byte   flags({&a, &b, ...})        int32 yes-or-no members as the
//                                           bits of one byte, the first
//                                           member bit 0
//   raw         raw(p, n)                   n bytes as they are
//   fixed text  text(buf, n, ends)          the whole n-byte buffer; `ends`
//                                           (TextEnds) puts a NUL into its
//                                           last byte before the store, after
//                                           the load, or both
//   block       block(buf, len, capacity)   len bytes whose length travels in
//                                           a field of its own, read before
//   chars       chars(buf, len, capacity)   the same for a text: loading, a
//                                           NUL follows when there is room
//   counted     text8/16/32(buf, maxLen, ends)
//                                           a 1-, 2- or 4-byte count, then the
//                                           bytes without a NUL (see below)
//               cutText8/16(buf)            the same for a char[N] member that
//                                           the store cuts to N - 1 characters
//               memberText8/16(buf)         the same for a char[N] member of
//                                           at most N - 1 characters, not cut
//   nested      message(msg)                another message, head and all;
//                                           its failure is the body's
//               nested(msg)                 the same, but its failure fails
//                                           the body with code 1
//               body(msg)                   another message's body alone,
//                                           through its own serialize; its
//                                           failure fails the body with
//                                           code 1
//   rows        rows(count, capacity, row)  row(i) for i below count
//               columns(count, capacity, a, b, ...)
//                                           rows of one number from each
//                                           parallel array, in one run
//   checks      check(ok)                   a class's own bound
//               need(bytes)                 loading: bytes must be left
//
// A derived class's list calls its base class's list first:
//
//   template <class F> void fields(F& f) { MsgAlarm::fields(f); f.i32(ext); }
//
// and a class that only renames its base has no list of its own. Nor has a
// class whose body is all of a record it holds beside BaseMsg: it takes the
// record's list,
//
//   class MsgLoadSscBlock : public BaseMsg, public SscBlockRecord {
//     DECLARE_MSG_CLASS(MsgLoadSscBlock, 97)
//    protected:
//     using SscBlockRecord::fields;
//   };
//
// Classes of one list share its runs (see basemsg.h), each under its own
// type id, so a long list is compiled once however many classes carry it.
// A list written in the source file rather than the header is fine for the
// class itself; a base class whose list a class in another file runs keeps its
// list in its header (an optimised build has no copy of it to link, and a
// clang build refuses such a list at compile time). Helpers shared by several lists are templates over
// the visitor too (`template <class F> void headFields(F& f)`).
//
// Lists may test the mode: f.storing(), f.loading(), f.measuring() and
// f.encoding() (store or measure) are constants of the visitor. Once a check
// fails, every later field is skipped: nothing further is written or read,
// and serialize() reports failure with code 1. A number read past the end is
// not checked field by field: it reads 0 and leaves the cursor, as the
// archive does, and serializeWithHead() finds it by the archive's ok flag.
// Byte fields (raw, fixed texts, blocks, counted texts) test their bytes
// before they copy, and fail with code 2. Lengths read from the wire are
// unsigned and tested against the bytes left before anything is copied or
// allocated.
//
// A check that guards an array index must also run while measuring; where a
// class checks at a different place on store than on load, test encoding()
// (store and measure) and loading().
//
// The visitors keep the archive's cursor and its end in locals; a nested
// message or body, a growth or an overrun writes the cursor back to the
// archive first and takes it again after, so nesting stays correct and only
// the flat runs are fast. Where a whole message starts with 64 bytes of room
// (or of bytes to read), its list runs in a second copy in which the fixed
// numbers and texts within those bytes are written or read without a test
// each; every other form ends that run (and must, if it moves the cursor
// itself). A new form is one member below: the store, load and measure
// cases side by side.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>

#include "message/column_copy.h"
#include "message/msg_result.h"
#include "message/qorin_utility.h"

class BaseMsg;

// The names every field list shares.
struct MsgFields {
  enum Mode { kStore, kLoad, kMeasure };
  // Fixed texts: set the buffer's last byte to 0 before the store, after the
  // load, or both. Counted texts: kTermOnStore cuts the text on store.
  enum TextEnds { kRaw = 0, kTermOnStore = 1, kTermOnLoad = 2, kTermBoth = 3 };
};

// Nested messages, out of line: they go through the archive itself.
MsgResult serializeNested(BaseMsg& msg, Archive& ar, bool withHead);
uint32_t measureNested(const BaseMsg& msg, bool withHead);

template <MsgFields::Mode M>
class MsgFieldVisitor : public MsgFields {
 public:
  explicit MsgFieldVisitor(Archive& ar) requires(M != kMeasure) : m_ar(&ar) { take(); }
  MsgFieldVisitor() requires(M == kMeasure) {}
  MsgFieldVisitor(const MsgFieldVisitor&) = delete;
  MsgFieldVisitor& operator=(const MsgFieldVisitor&) = delete;

  static constexpr Mode mode() { return M; }
  static constexpr bool storing() { return M == kStore; }
  static constexpr bool loading() { return M == kLoad; }
  static constexpr bool measuring() { return M == kMeasure; }
  static constexpr bool encoding() { return M != kLoad; }

  bool failed() const { return m_failed; }
  MsgResult result() const { return m_failed ? m_status : MsgResult::success(); }
  // Bytes counted while measuring, up to a failure.
  uint32_t measured() const { return m_failed ? m_lengthAtFailure : m_length; }
  // Bytes left to read; unlimited unless loading.
  uint32_t left() const {
    if constexpr (M == kLoad) return uint32_t(m_end - m_cur);
    return 0xFFFFFFFFu;
  }
  // The cursor back into the archive, and the result.
  MsgResult finish() {
    give();
    return result();
  }

  MsgFieldVisitor& u8(uint8_t& v) { return number<1>(v); }
  MsgFieldVisitor& i8(int8_t& v) { return number<1>(v); }
  MsgFieldVisitor& ch(char& v) { return number<1>(v); }
  MsgFieldVisitor& u16(uint16_t& v) { return number<2>(v); }
  MsgFieldVisitor& i16(int16_t& v) { return number<2>(v); }
  MsgFieldVisitor& u32(uint32_t& v) { return number<4>(v); }
  MsgFieldVisitor& i32(int32_t& v) { return number<4>(v); }
  MsgFieldVisitor& i32as16(int32_t& v) {
    int16_t x = int16_t(v);
    number<2>(x);
    if constexpr (M == kLoad) {
      if (!m_failed) v = x;  // a skipped field leaves its member
    }
    return *this;
  }
  MsgFieldVisitor& i32as8(int32_t& v) {
    uint8_t x = uint8_t(v);
    number<1>(x);
    if constexpr (M == kLoad) {
      if (!m_failed) v = x;  // a skipped field leaves its member
    }
    return *this;
  }

  // Up to eight int32 yes-or-no members as the bits of one byte, the first
  // member bit 0. Storing sets a bit for each non-zero member and leaves the
  // other bits 0; loading sets each member to 1 or 0 by its bit and ignores
  // the bits above the last member.
  MsgFieldVisitor& flags(std::initializer_list<int32_t*> members) {
    QORIN_ASSERT(members.size() <= 8);
    uint8_t byte = 0;
    int bit = 0;
    if constexpr (M == kStore) {
      for (const int32_t* m : members) byte |= uint8_t((*m != 0 ? 1u : 0u) << bit++);
    }
    number<1>(byte);
    if constexpr (M == kLoad) {
      if (!m_failed) {
        for (int32_t* m : members) *m = (byte >> bit++) & 1;
      }
    }
    return *this;
  }

  // Loading, all n bytes must be left: else the load fails with code 2 and
  // nothing is copied.
  MsgFieldVisitor& raw(void* p, uint32_t n) {
    if (m_failed || n == 0) return *this;
    if constexpr (M == kMeasure) {
      m_length += n;
      return *this;
    }
    if (__builtin_constant_p(n) && m_sure >= n) {
      // A fixed text within the room known at the message's start.
      if constexpr (M == kLoad) copyBytes(p, m_cur, n);
      else copyBytes(m_cur, p, n);
      m_cur += n;
      m_sure -= n;
      return *this;
    }
    m_sure = 0;
    if constexpr (M == kLoad) {
      if (need(n).m_failed) return *this;
      copyBytes(p, m_cur, n);
      m_cur += n;
    } else if (n <= uint64_t(m_end - m_cur)) {
      copyBytes(m_cur, p, n);
      m_cur += n;
    } else {
      takeRun(writeBytesThrough(*m_ar, m_cur, p, n));
    }
    return *this;
  }

  MsgFieldVisitor& text(char* buf, uint32_t n, TextEnds ends = kRaw) {
    if (m_failed || n == 0) return *this;
    if (M == kStore && (ends & kTermOnStore)) buf[n - 1] = 0;
    raw(buf, n);
    if (M == kLoad && !m_failed && (ends & kTermOnLoad)) buf[n - 1] = 0;
    return *this;
  }

  // A length above the capacity fails; loading tests it against the bytes
  // left.
  MsgFieldVisitor& block(void* buf, uint32_t len, uint32_t capacity) {
    check(len <= capacity);
    if (m_failed || len == 0) return *this;
    return raw(buf, len);
  }

  // Loading, a NUL follows the text when there is room for it. A length of 0
  // leaves the buffer as it was.
  MsgFieldVisitor& chars(char* buf, uint32_t len, uint32_t capacity) {
    block(buf, len, capacity);
    if (M == kLoad && !m_failed && len > 0 && len < capacity) buf[len] = 0;
    return *this;
  }

  // Counted texts. Storing, the count is the text's length up to its NUL;
  // a text longer than maxLen fails either way, unless `ends` is
  // kTermOnStore: then storing first puts a NUL into buf[maxLen], the
  // buffer's last byte, which cuts the text (measuring counts the cut
  // length and writes nothing). Loading stores a NUL behind the text, so the
  // buffer holds at least maxLen + 1 bytes.
  MsgFieldVisitor& text8(char* buf, uint32_t maxLen, TextEnds ends = kRaw) { return counted<1>(buf, maxLen, ends); }
  MsgFieldVisitor& text16(char* buf, uint32_t maxLen, TextEnds ends = kRaw) { return counted<2>(buf, maxLen, ends); }
  MsgFieldVisitor& text32(char* buf, uint32_t maxLen, TextEnds ends = kRaw) { return counted<4>(buf, maxLen, ends); }
  MsgFieldVisitor& text16(std::string& s, uint32_t maxLen) { return counted<2>(s, maxLen); }
  // A counted text of a whole char[N] member, cut on store: storing ends the
  // text in the member's last byte, so at most N - 1 characters travel; a
  // load of a count of N or more fails with code 1.
  template <size_t N>
  MsgFieldVisitor& cutText8(char (&buf)[N]) {
    static_assert(N >= 1 && N <= 256, "a byte count holds lengths up to 255");
    return counted<1>(buf, N - 1, kTermOnStore);
  }
  template <size_t N>
  MsgFieldVisitor& cutText16(char (&buf)[N]) {
    static_assert(N >= 1 && N <= 65536, "a word count holds lengths up to 65535");
    return counted<2>(buf, N - 1, kTermOnStore);
  }
  // A counted text of a whole char[N] member, not cut: at most N - 1
  // characters travel either way, and a store of a text that fills the
  // member without a NUL fails with code 1, as a load of a count of N or
  // more does.
  template <size_t N>
  MsgFieldVisitor& memberText8(char (&buf)[N]) {
    static_assert(N >= 1 && N <= 256, "a byte count holds lengths up to 255");
    return counted<1>(buf, N - 1, kRaw);
  }
  template <size_t N>
  MsgFieldVisitor& memberText16(char (&buf)[N]) {
    static_assert(N >= 1 && N <= 65536, "a word count holds lengths up to 65535");
    return counted<2>(buf, N - 1, kRaw);
  }
  MsgFieldVisitor& text32(std::string& s, uint32_t maxLen) { return counted<4>(s, maxLen); }

  // A nested message with its own head; its failure status becomes the
  // body's.
  MsgFieldVisitor& message(BaseMsg& msg) { return throughArchive(msg, true, false); }
  // The same, but a failure of the nested message fails the body with code
  // 1, as a bound of its own would.
  MsgFieldVisitor& nested(BaseMsg& msg) { return throughArchive(msg, true, true); }
  // Another message's body without a head, through its own serialize and
  // measured by its getBodyLength; its failure fails the body with code 1.
  MsgFieldVisitor& body(BaseMsg& msg) { return throughArchive(msg, false, true); }

  // Rows 0 to count - 1 of a list held in arrays of `capacity` entries:
  // row(i) lists the fields of row i. A count that is negative or above the
  // capacity fails before any row, in every mode; a load leaves the entries
  // at and above the count as they were:
  //
  //   f.rows(count, 2048, [&](uint32_t i) { f.i16(words[i]).i32(entities[i]); });
  template <class Row>
  MsgFieldVisitor& rows(int64_t count, uint32_t capacity, Row&& row) {
    check(count >= 0 && count <= int64_t(capacity));
    m_sure = 0;  // every row tests its own room
    for (int64_t i = 0; !m_failed && i < count; ++i) row(uint32_t(i));
    return *this;
  }

  // Rows made of one number from each of several parallel arrays, each
  // number as wide as its array's element:
  //
  //   f.columns(count, 2048, words, entities);
  //
  // travels exactly as
  //
  //   f.rows(count, 2048, [&](uint32_t i) { f.i16(words[i]).i32(entities[i]); });
  //
  // with one count test and one room test for the whole list, and on a
  // little-endian host one block copy for a single column and the vector
  // rows of column_copy.h for a 2-byte and a 4-byte column. A list that does not
  // fit (a fixed archive's room, the bytes left to read) goes row by row and
  // fails exactly as the rows do.
  template <class... T>
  MsgFieldVisitor& columns(int64_t count, uint32_t capacity, T*... arrays) {
    static_assert(sizeof...(T) > 0 && ((std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 ||
                                                                   sizeof(T) == 4)) && ...),
                  "columns of 1-, 2- or 4-byte numbers");
    check(count >= 0 && count <= int64_t(capacity));
    if (m_failed || count == 0) return *this;
    m_sure = 0;
    constexpr uint32_t kRowBytes = (uint32_t(sizeof(T)) + ...);
    const uint64_t bytes = uint64_t(count) * kRowBytes;
    if constexpr (M == kMeasure) {
      m_length += uint32_t(bytes);
      return *this;
    }
    if constexpr (M == kStore) {
      if (bytes > uint64_t(m_end - m_cur)) {
        give();
        m_ar->reserve(uint32_t(bytes));
        take();
      }
    }
    if (bytes > uint64_t(m_end - m_cur)) {
      for (int64_t i = 0; !m_failed && i < count; ++i) (number<int(sizeof(T))>(arrays[i]), ...);
      return *this;
    }
    if constexpr (sizeof...(T) == 1 && std::endian::native == std::endian::little) {
      if constexpr (M == kStore) (copyBytes(m_cur, arrays, size_t(bytes)), ...);
      else (copyBytes(arrays, m_cur, size_t(bytes)), ...);
    } else if constexpr (kWordAndLong<T...> && std::endian::native == std::endian::little) {
      if constexpr (M == kStore) storeRows24(m_cur, arrays..., size_t(count));
      else loadRows24(m_cur, arrays..., size_t(count));
    } else {
      auto* at = m_cur;
      for (int64_t i = 0; i < count; ++i) ((columnNumber(at, arrays[i]), at += sizeof(T)), ...);
    }
    m_cur += bytes;
    return *this;
  }

  // A class's own bound: when false, the body fails with code 1.
  MsgFieldVisitor& check(bool ok) {
    if (!ok) fail(MsgResult::failure(kCodeDone));
    return *this;
  }
  // Loading, fails with code 2 unless `bytes` are left: the test before a
  // class allocates for what the wire announces.
  MsgFieldVisitor& need(uint64_t bytes) {
    if (M == kLoad && bytes > left()) fail(MsgResult::failure(kCodeOutOfBytes));
    return *this;
  }
  MsgFieldVisitor& fail(MsgResult status) {
    if (!m_failed) {
      m_failed = true;
      m_status = status;
      m_lengthAtFailure = m_length;
    }
    return *this;
  }

 private:
  // The head of a whole message goes through the visitor's cursor too.
  friend class BaseMsg;
  using Cursor = std::conditional_t<M == kLoad, const uint8_t*, uint8_t*>;

  // The archive's cursor and end into the locals, and back.
  void take() {
    m_sure = 0;
    if constexpr (M != kMeasure) {
      m_cur = m_ar->getCurPtr();
      m_end = M == kLoad ? m_ar->getContentEnd() : m_ar->getRoomEnd();
    }
  }
  void give() {
    if constexpr (M != kMeasure) {
      if constexpr (M == kStore) m_ar->setStoreCurPtr(m_cur);
      else m_ar->setLoadCurPtr(m_cur);
      if (M == kLoad && m_ranShort) m_ar->markUnderrun();
      m_ranShort = false;
    }
  }

  // An N-byte number. Storing without room goes through the archive, which
  // grows or overruns; loading with too few bytes left reads 0, leaves the
  // cursor and makes the archive invalid, as the archive's own reads do.
  template <int N, class T>
  MsgFieldVisitor& number(T& v) {
    if constexpr (M == kMeasure) {
      // Counted whether or not a check failed before: measured() stops at
      // the failure. The adds of a run of numbers fold into one.
      m_length += N;
      return *this;
    }
    if (m_failed) return *this;
    if (m_sure >= N) {
      // Within the room known at the message's start: no test. m_sure is a
      // constant wherever the list is straight code, so this folds away.
      if constexpr (M == kLoad) v = T(loadLittleEndian(m_cur, N));
      else storeLittleEndian(m_cur, uint32_t(v), N);
      m_cur += N;
      m_sure -= N;
      return *this;
    }
    if constexpr (M == kLoad) {
      uint32_t x = 0;
      if (m_end - m_cur >= N) {
        x = loadLittleEndian(m_cur, N);
        m_cur += N;
      } else {
        m_ranShort = true;
      }
      v = T(x);
    } else if (m_end - m_cur >= N) [[likely]] {
      storeLittleEndian(m_cur, uint32_t(v), N);
      m_cur += N;
    } else {
      takeRun(writeThrough(*m_ar, m_cur, uint32_t(v), N));
    }
    return *this;
  }

  // The cursor and the room's end, as the slow paths hand them back: in
  // registers, so that the visitor's own cursor never has to live in memory.
  struct Run {
    Cursor cur;
    Cursor end;
  };
  void takeRun(Run run) {
    m_sure = 0;
    m_cur = run.cur;
    m_end = run.end;
  }
  // A number or bytes without room: through the archive, which grows or
  // overruns.
  [[gnu::noinline]] static Run writeThrough(Archive& ar, uint8_t* cur, uint32_t v, int n) {
    ar.setCurPtr(cur);
    ar.writeNumber(v, n);
    return {ar.getCurPtr(), ar.getRoomEnd()};
  }
  [[gnu::noinline]] static Run writeBytesThrough(Archive& ar, uint8_t* cur, const void* p, uint32_t n) {
    ar.setCurPtr(cur);
    ar.writeBytes(p, n);
    return {ar.getCurPtr(), ar.getRoomEnd()};
  }

  // A counted text stored without room for its longest form: the count and
  // the bytes, each through the archive once the room ends, as number() and
  // raw() write them. A null cursor: the text is longer than maxLen, and
  // nothing is written.
  [[gnu::noinline]] static Run storeTextThrough(Archive& ar, uint8_t* cur, uint8_t* end, const char* buf,
                                                uint32_t scan, uint32_t maxLen, int countBytes) {
    const uint32_t n = uint32_t(textLength(buf, scan));
    if (n > maxLen) return {nullptr, nullptr};
    Run run{cur, end};
    if (end - cur >= countBytes) {
      storeLittleEndian(cur, n, countBytes);
      run.cur += countBytes;
    } else {
      run = writeThrough(ar, cur, n, countBytes);
    }
    if (n == 0) return run;
    if (n <= uint64_t(run.end - run.cur)) {
      copyBytes(run.cur, buf, n);
      return {run.cur + n, run.end};
    }
    return writeBytesThrough(ar, run.cur, buf, n);
  }

  // A 2-byte and a 4-byte column: the rows of column_copy.h.
  template <class... T>
  static constexpr bool kWordAndLong = sizeof...(T) == 2 && sizeof(std::tuple_element_t<0, std::tuple<T...>>) == 2 &&
                                       sizeof(std::tuple_element_t<sizeof...(T) - 1, std::tuple<T...>>) == 4;

  // One number of a column run, whose room is known.
  template <class T>
  static void columnNumber(Cursor at, T& v) {
    if constexpr (M == kLoad) v = T(loadLittleEndian(at, int(sizeof(T))));
    else storeLittleEndian(at, uint32_t(v), int(sizeof(T)));
  }

  template <int N>
  MsgFieldVisitor& counted(char* buf, uint32_t maxLen, TextEnds ends) {
    if (m_failed) return *this;
    m_sure = 0;
    uint32_t n = 0;
    if constexpr (M == kLoad) {
      if (readCount<N>(n, maxLen)) {
        copyBytes(buf, m_cur, n);
        m_cur += n;
        buf[n] = 0;
      }
      return *this;
    }
    const bool cut = ends & kTermOnStore;
    if (M == kStore && cut) buf[maxLen] = 0;
    const size_t scan = cut ? maxLen : size_t(maxLen) + 1;
    if constexpr (M == kStore) {
      // With room for the longest text, the count behind it and the scan
      // and copy in one pass; without, out of line, so that a list's runs
      // hold one short path for each text.
      if (N + scan <= uint64_t(m_end - m_cur)) {
        n = uint32_t(copyText(m_cur + N, buf, scan));
        if (n > maxLen) return check(false);
        storeLittleEndian(m_cur, n, N);
        m_cur += N + n;
        return *this;
      }
      const Run run = storeTextThrough(*m_ar, m_cur, m_end, buf, uint32_t(scan), maxLen, N);
      if (run.cur == nullptr) return check(false);
      takeRun(run);
      return *this;
    } else {
      n = uint32_t(textLength(buf, scan));
      check(n <= maxLen);
      number<N>(n);
      return raw(buf, n);
    }
  }

  template <int N>
  MsgFieldVisitor& counted(std::string& s, uint32_t maxLen) {
    if (m_failed) return *this;
    m_sure = 0;
    uint32_t n = 0;
    if constexpr (M == kLoad) {
      if (readCount<N>(n, maxLen)) {
        s.assign(reinterpret_cast<const char*>(m_cur), n);
        m_cur += n;
      }
      return *this;
    }
    n = uint32_t(s.size());
    check(n <= maxLen);
    number<N>(n);
    return raw(s.data(), n);
  }

  // Reads a count and tests it against the bound and the bytes left.
  template <int N>
  bool readCount(uint32_t& n, uint32_t maxLen) {
    number<N>(n);
    check(n <= maxLen);
    need(n);
    return !m_failed;
  }

  // `asOwnBound`: a failure of the nested message is the body's code 1,
  // else its status is passed on unchanged.
  MsgFieldVisitor& throughArchive(BaseMsg& msg, bool withHead, bool asOwnBound) {
    if (m_failed) return *this;
    if constexpr (M == kMeasure) {
      m_length += measureNested(msg, withHead);
    } else {
      viaArchive([&](Archive& ar) { return serializeNested(msg, ar, withHead); }, asOwnBound);
    }
    return *this;
  }
  // run(archive) with the cursor given back to the archive and taken again
  // after; its failure fails the visitor.
  template <class Fn>
  void viaArchive(Fn&& run, bool asOwnBound) {
    give();
    const MsgResult status = run(*m_ar);
    take();
    if (status.isFailed()) fail(asOwnBound ? MsgResult::failure(kCodeDone) : status);
  }

  Archive* m_ar = nullptr;
  Cursor m_cur = nullptr;
  Cursor m_end = nullptr;
  // Bytes behind the cursor known to be there (loading) or to have room
  // (storing) without a test: set at a message's start when it has that
  // much, spent by the fixed fields, cleared by every other form.
  uint32_t m_sure = 0;
  bool m_ranShort = false;
  bool m_failed = false;
  MsgResult m_status = MsgResult::success();
  uint32_t m_length = 0;
  uint32_t m_lengthAtFailure = 0;
};

using MsgFieldStore = MsgFieldVisitor<MsgFields::kStore>;
using MsgFieldLoad = MsgFieldVisitor<MsgFields::kLoad>;
using MsgFieldMeasure = MsgFieldVisitor<MsgFields::kMeasure>;
