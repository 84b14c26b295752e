#include "app/text_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#include "framework/os_layer.h"
#include "framework/task.h"
#include "schedule/train_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int g_nSimdMost = 1;
void SetTextSourceSimd(int most) { g_nSimdMost = most; }

namespace {

// ------------------------------------------------------------ physical lines

// What the reason of a line that is too long shows of it at the most: the
// longest accepted line, a CR before its line feed, and one character more.
constexpr int32_t kPhysicalRoom = kMaxPhysicalLine + 2;
// What a line's end is looked for in: the reason's characters and one more,
// as fgets into a buffer of kLookAhead + 1 reads a line.
constexpr size_t kLookAhead = size_t(kPhysicalRoom) + 1;

// A load looks at a line 64 bytes at a time and compares it 16 bytes a
// step: it may read a look past a physical line's terminator, so its rooms
// are that much larger.
constexpr size_t kStep = 16;
constexpr size_t kLook = 64;

enum class Cut {
  kLine,            // a physical line
  kTooLong,         // a line longer than kMaxPhysicalLine, its end read
  kTooLongUnended,  // the same, its rest up to its line feed still to drop
  kMore,            // no line end yet: more of the file is needed
  kEnd,             // the end of the file
};

// A physical line without its end, NUL-terminated at its length. For a
// line that is too long, length is what its reason shows (to a NUL).
struct PhysicalLine {
  const char* text = nullptr;
  int32_t length = 0;
};

// Cuts the physical line at the start of data, of which available bytes
// are read (atEnd: the file ends behind them), as fgets reads it: its end
// is the first line feed among the first kLookAhead bytes; a CR before the
// line feed, or at the end of the file, belongs to the end. The last line
// of the file without a line feed ends at its first NUL, as fgets gives no
// length and its length was the text's. *used is what the cut takes of
// data. REQUIRES: data[available] may be written (the line's terminator).
Cut CutPhysicalLine(char* data, size_t available, bool atEnd, PhysicalLine& line, size_t* used) {
  size_t n = 0;
  if (const void* end = std::memchr(data, '\n', std::min(available, kLookAhead))) {
    n = size_t(static_cast<const char*>(end) - data);
    *used = n + 1;
  } else if (available >= kLookAhead) {
    line = {data, kPhysicalRoom};
    *used = kLookAhead;
    return Cut::kTooLongUnended;
  } else if (!atEnd) {
    return Cut::kMore;
  } else if (available == 0) {
    return Cut::kEnd;
  } else {
    n = strnlen(data, available);
    *used = available;
  }
  if (n > 0 && data[n - 1] == '\r') --n;
  data[n] = '\0';
  line = {data, int32_t(n)};
  return n > size_t(kMaxPhysicalLine) ? Cut::kTooLong : Cut::kLine;
}

// The physical lines of a stream, read a character at a time: get_line on
// an open file leaves it right behind the logical line it read.
class cStreamLines {
 public:
  explicit cStreamLines(FILE* file) : m_file(file) {}

  Cut Next(PhysicalLine& line) {
    size_t n = 0;
    int c = 0;
    while (n < kLookAhead && (c = getc_unlocked(m_file)) != EOF) {
      m_room[n++] = char(c);
      if (c == '\n') break;
    }
    size_t used = 0;
    const Cut cut = CutPhysicalLine(m_room, n, c == EOF, line, &used);
    if (cut == Cut::kTooLongUnended) {
      while ((c = getc_unlocked(m_file)) != EOF && c != '\n') {
      }
    }
    return cut;
  }

 private:
  FILE* m_file;
  char m_room[kLookAhead + 1];
};

// The physical lines of a file read in blocks into room: a line that a
// block cuts is moved to the front of the room, behind it the next block.
// A line that is too long ends the read (its rest is not dropped, as no
// reader reads on after a get_line code).
//
// A read may be held to the bytes before an offset of the file: the file
// then ends there for the lines (a part of it, whose rest another read
// takes), and PartEnded says so once the lines reach it.
class cBlockLines {
 public:
  cBlockLines(FILE* file, std::vector<char>& room, size_t blockSize) : m_file(file), m_nBlock(blockSize) {
    // What is left of a line that needs more is below kLookAhead; one byte
    // more for its terminator, and a look that the walk may read past it.
    if (room.size() < kLookAhead + blockSize + 1 + kLook) room.resize(kLookAhead + blockSize + 1 + kLook);
    m_pRoom = room.data();
    m_pBegin = m_pEnd = m_pRoom;
  }

  Cut Next(PhysicalLine& line) {
    for (;;) {
      size_t used = 0;
      const Cut cut = CutPhysicalLine(m_pBegin, size_t(m_pEnd - m_pBegin), m_bAtEnd, line, &used);
      if (cut != Cut::kMore) {
        m_pBegin += used;
        return cut;
      }
      Refill();
    }
  }

  // The bytes of the file read so far, from where the read began.
  uint64_t BytesRead() const { return m_nRead; }
  // Holds the read to the file's first bytes, as many as end: false when
  // more has been read already.
  bool HoldTo(uint64_t end) {
    if (end < m_nRead) return false;
    m_nEnd = end;
    return true;
  }
  bool PartEnded() const { return m_bAtEnd && m_nRead == m_nEnd; }

 private:
  void Refill() {
    const size_t kept = size_t(m_pEnd - m_pBegin);
    std::memmove(m_pRoom, m_pBegin, kept);
    // A short read is the end of the file (or a failed read, which ends it
    // as fgets's did).
    const size_t asked = size_t(std::min<uint64_t>(m_nBlock, m_nEnd - m_nRead));
    const size_t got = asked > 0 ? fread(m_pRoom + kept, 1, asked, m_file) : 0;
    m_nRead += got;
    if (got < asked || m_nRead == m_nEnd) m_bAtEnd = true;
    m_pBegin = m_pRoom;
    m_pEnd = m_pRoom + kept + got;
  }

  FILE* m_file;
  size_t m_nBlock;
  char* m_pRoom = nullptr;
  char* m_pBegin = nullptr;
  char* m_pEnd = nullptr;
  bool m_bAtEnd = false;
  uint64_t m_nRead = 0;
  uint64_t m_nEnd = UINT64_MAX;
};

// Writes a text into the caller's buffer, cut to its size.
void PutReason(char* buffer, int32_t size, const char* format, ...) PONTAR_PRINTF(3, 4);
void PutReason(char* buffer, int32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, size_t(size), format, args);
  va_end(args);
}

// ------------------------------------------------------------ logical lines

// Where the items of a logical line stand: an item begins at the line's
// start or right after a ','; its key runs to its '=', and an item without
// '=' has none. A line of the readers' buffer has at most kSourceLineSize
// items.
struct LineItems {
  static constexpr uint16_t kNoEqual = UINT16_MAX;
  struct Item {
    uint16_t begin;
    uint16_t equal;
  };
  int32_t count;
  Item item[kSourceLineSize];  // the first count
};

// The characters that the walk copies as they are: all but blank, tab,
// ',', '=', '&', '/' and NUL.
struct CopiedTable {
  bool copied[256] = {};
  constexpr CopiedTable() {
    for (bool& c : copied) c = true;
    for (unsigned char c : {' ', '\t', ',', '=', '&', '/', '\0'}) copied[c] = false;
  }
};
constexpr CopiedTable kCopiedTable;
inline bool IsCopied(char c) { return kCopiedTable.copied[static_cast<unsigned char>(c)]; }

// What a look holds, a bit per byte, the first byte's the lowest: the
// characters that a usual line (below) is made of, and those that it is
// not (tab, '&', NUL). The walk copies all others as they are.
struct LookMasks {
  uint64_t blanks, commas, equals, slashes, others;
  uint64_t NotCopied() const { return blanks | commas | equals | slashes | others; }
};

#if defined(__SSE2__)
inline uint64_t Equal16(__m128i v, char c) {
  return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
}
#endif

// 16 bytes a compare, or a byte at a time without SSE2.
inline void ClassifyLook(const char* p, LookMasks& m) {
  m = LookMasks{};
#if defined(__SSE2__)
  if (g_nSimdMost >= 1) {
  for (size_t i = 0; i < kLook; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    m.blanks |= Equal16(v, ' ') << i;
    m.commas |= Equal16(v, ',') << i;
    m.equals |= Equal16(v, '=') << i;
    m.slashes |= Equal16(v, '/') << i;
    m.others |= (Equal16(v, '\t') | Equal16(v, '&') | Equal16(v, '\0')) << i;
  }
  return;
  }
#endif
  for (size_t i = 0; i < kLook; ++i) {
    const uint64_t bit = uint64_t(1) << i;
    switch (p[i]) {
      case ' ': m.blanks |= bit; break;
      case ',': m.commas |= bit; break;
      case '=': m.equals |= bit; break;
      case '/': m.slashes |= bit; break;
      case '\t': case '&': case '\0': m.others |= bit; break;
      default: break;
    }
  }
}

// The first "*/" that lies whole before end, NULs and all.
const char* FindCommentEnd(const char* from, const char* end) {
  while (from + 1 < end) {
    const char* star = static_cast<const char*>(std::memchr(from, '*', size_t(end - 1 - from)));
    if (!star) return nullptr;
    if (star[1] == '/') return star;
    from = star + 1;
  }
  return nullptr;
}

// What get_line keeps while it walks a logical line: the text's length,
// the item's states, and for a load the items noted. A walk keeps it in a
// local copy, which its stores into the text cannot be taken to change.
struct WalkState {
  int32_t n = 0;
  bool keyStarted = false;
  bool equalSeen = false;
  bool blankPending = false;
  int32_t items = 1;

  void FreshItem() { keyStarted = equalSeen = blankPending = false; }
  // A character of the key; when the key was not started it starts, and a
  // blank is no longer pending (none is while a key is started).
  void KeyCharacter() {
    keyStarted = true;
    blankPending = false;
  }
};

// The text of one logical line, walked from its physical lines into a
// buffer of size bytes. A load's walk (kLoad) notes the line's items.
template <bool kLoad>
class cLineWalk {
 public:
  cLineWalk(char* buffer, int32_t size, LineItems* items) : m_buffer(buffer), m_nMax(size - 1), m_pItems(items) {}

  // Walks one physical line (NUL-terminated at its length) into the text:
  // 0, or a get_line code. Its text ends at its first NUL outside a comment.
  // A run of copied characters goes into the text at once; it does not fit
  // when its last character would find the text full.
  int32_t Walk(const char* line, int32_t length) {
    WalkState s = m_state;
    const int32_t rs = WalkByCharacters(s, line, line + length);
    m_state = s;
    return rs;
  }

  // At the end of a physical line: true when it asked for the next one.
  // The line may be gone when the next one is there.
  bool TakeJoin() {
    if (m_state.n == 0 || m_buffer[m_state.n - 1] != '&') return false;
    --m_state.n;
    return true;
  }
  void FreshItem() { m_state.FreshItem(); }
  int32_t Length() const { return m_state.n; }
  void Terminate() {
    m_buffer[m_state.n] = '\0';
    if constexpr (kLoad) m_pItems->count = m_state.items;
  }

 private:
  // A run of copied characters from the line into the text: false when it
  // does not fit.
  bool CopyRun(WalkState& s, const char* run, int32_t length) {
    if (s.n + length > m_nMax) return false;
    std::memcpy(m_buffer + s.n, run, size_t(length));
    s.n += length;
    s.KeyCharacter();
    return true;
  }

  // Takes the character at p, one that is not copied as it is: 1 to go on
  // after p (which a comment moves to the end of the comment, and a ','
  // past the blank that mostly follows it), or 0 or a get_line code to end
  // the walk of the line.
  int32_t Take(WalkState& s, const char*& p, const char* end) {
    const char c = *p;
    if (c == '\0') return 0;
    if (s.n >= m_nMax) return LINE_TOO_LONG_FOR_BUFFER;
    if (c == ',') {
      m_buffer[s.n++] = ',';
      s.FreshItem();
      if constexpr (kLoad) {
        m_pItems->item[s.items++] = {uint16_t(s.n), LineItems::kNoEqual};
      }
      if (p[1] == ' ') {  // dropped, as no key is started
        if (s.n >= m_nMax) return LINE_TOO_LONG_FOR_BUFFER;
        ++p;
      }
    } else if (c == '=') {
      if (s.equalSeen) return LINE_SECOND_EQUAL;
      if (s.blankPending) {
        m_buffer[s.n - 1] = '=';
      } else if (!s.keyStarted) {
        return LINE_EQUAL_WITHOUT_KEY;
      } else {
        m_buffer[s.n++] = '=';
      }
      if constexpr (kLoad) m_pItems->item[s.items - 1].equal = uint16_t(s.n - 1);
      s.KeyCharacter();
      s.equalSeen = true;
    } else if (c == ' ' || c == '\t') {
      if (!s.keyStarted || s.equalSeen) return 1;
      m_buffer[s.n++] = ' ';
      s.keyStarted = false;
      s.blankPending = true;
    } else if (c == '&') {
      m_buffer[s.n++] = '&';
      return 0;
    } else if (p[1] == '*') {  // c is '/'
      const char* close = FindCommentEnd(p + 2, end);
      if (!close) return LINE_BAD_PHYSICAL;
      p = close + 1;  // on the '/' of "*/"
    } else {
      m_buffer[s.n++] = '/';
      s.KeyCharacter();
    }
    return 1;
  }

  int32_t WalkByCharacters(WalkState& s, const char* line, const char* end) {
    for (const char* p = line;; ++p) {
      if (IsCopied(*p)) {
        int32_t n = 1;
        while (IsCopied(p[n])) ++n;
        if (!CopyRun(s, p, n)) return LINE_TOO_LONG_FOR_BUFFER;
        p += n - 1;
        continue;
      }
      if (const int32_t rs = Take(s, p, end); rs <= 0) return rs;
    }
  }

  char* m_buffer;
  int32_t m_nMax;
  WalkState m_state;
  LineItems* m_pItems;
};

// get_line over physical lines: the next logical line into buffer (size
// above 0); a load's with its items.
template <bool kLoad, class Lines>
int32_t ReadLogicalLine(Lines& lines, char* buffer, int32_t size, LineItems* items) {
  cLineWalk<kLoad> walk(buffer, size, items);
  int32_t rs = 0;
  for (;;) {
    PhysicalLine line;
    const Cut cut = lines.Next(line);
    if (cut == Cut::kEnd) {
      rs = walk.Length();
      break;
    }
    if (cut != Cut::kLine) {
      PutReason(buffer, size, "line is too long max(%d) at %.*s", kMaxPhysicalLine, int(line.length), line.text);
      return LINE_BAD_PHYSICAL;
    }
    if (line.length > 0 && line.text[0] == '#') continue;
    rs = walk.Walk(line.text, line.length);
    if (rs < 0) break;
    if (walk.TakeJoin()) continue;
    if (walk.Length() == 0) {
      walk.FreshItem();
      continue;
    }
    rs = walk.Length();
    break;
  }
  walk.Terminate();
  return rs;
}

bool BeginsWith(const char* line, const char* head) { return std::strncmp(line, head, std::strlen(head)) == 0; }

// ------------------------------------------------------------ the usual line

// Most lines of a file are one physical line of items whose blanks all go
// (after a ',', around a '=', after a value) and whose comments close on
// the line: the text that the walk makes of such a line is the line without
// its blanks and comments, so its keys and values can be read where they
// stand in the line, and the text is made only when something asks for it.
// A key and its value as such a line holds them.
struct UsualItem {
  const char* key;
  uint32_t keyLength;
  const char* value;
  uint32_t valueLength;  // of the run of copied characters that is the value; 0 for an empty value
};
// A line of at most kMaxPhysicalLine characters has at most this many.
constexpr int32_t kMostUsualItems = kSourceLineSize / 2;

// A line's characters a bit each, a word of 64 after another.
struct LineBits {
  static constexpr int32_t kWords = kSourceLineSize / 64;
  uint64_t commas[kWords];
  uint64_t equals[kWords];
  uint64_t dropped[kWords];     // blanks and comments
  uint64_t copied[kWords + 1];  // the rest, and a clear word behind the line's
  uint64_t comments[kWords];    // where each comment begins

  // The first bit of bits in [from, to), or -1.
  static int32_t First(const uint64_t* bits, int32_t from, int32_t to) {
    if (from >= to) return -1;
    int32_t word = from >> 6;
    uint64_t b = bits[word] & ~uint64_t(0) << (from & 63);
    while (b == 0) {
      if (++word << 6 >= to) return -1;
      b = bits[word];
    }
    const int32_t at = word * 64 + std::countr_zero(b);
    return at < to ? at : -1;
  }
  // The same where from lies in the words: mostly a bit of its own word.
  static int32_t FirstWithin(const uint64_t* bits, int32_t from, int32_t to) {
    const uint64_t b = bits[from >> 6] >> (from & 63);
    if (b == 0) return First(bits, from, to);
    const int32_t at = from + std::countr_zero(b);
    return at < to ? at : -1;
  }
  // The last of the run of bits that begins at first. REQUIRES: a clear bit
  // follows the run in the words (a run of copied characters that ends the
  // line at the end of a word has the clear word behind it).
  static int32_t RunLast(const uint64_t* bits, int32_t first) {
    int32_t word = first >> 6;
    uint64_t clear = ~bits[word] >> (first & 63);
    int32_t at = first;
    while (clear == 0) {
      at = ++word * 64;
      clear = ~bits[word];
    }
    return at + std::countr_zero(clear) - 1;
  }
};

// Whether the walk's text holds the line's characters, less its dropped
// ones, in the same runs: no run of dropped characters stands between two
// copied ones (a blank that the walk would keep in a key, a blank or
// comment inside a key or a value), and no comment right behind a copied
// character (a value would run into it in the line). A run that is marked
// at its start by the copied character before it carries, added to itself,
// into the character after it.
inline bool RunsAsInText(const LineBits& bits, int32_t words) {
  uint64_t carry = 0, copiedBefore = 0, droppedBefore = 0;
  for (int32_t w = 0; w < words; ++w) {
    const uint64_t dropped = bits.dropped[w], copied = bits.copied[w];
    const uint64_t afterCopied = copied << 1 | copiedBefore;
    if ((bits.comments[w] & afterCopied) != 0) return false;
    const uint64_t marked = dropped & ~(dropped << 1 | droppedBefore) & afterCopied;
    uint64_t sum = 0;
    const bool over = __builtin_add_overflow(dropped, marked, &sum);
    const bool overAgain = __builtin_add_overflow(sum, carry, &sum);
    if ((sum & ~dropped & copied) != 0) return false;
    carry = over || overAgain ? 1 : 0;
    copiedBefore = copied >> 63;
    droppedBefore = dropped >> 63;
  }
  return true;
}

// An item's value: the run of copied characters that begins at value, or,
// when value is -1, empty, where end is.
inline void TakeValue(const LineBits& bits, const char* line, int32_t value, int32_t end, UsualItem& item) {
  if (value < 0) {
    item.value = line + end;
    item.valueLength = 0;
  } else {
    item.value = line + value;
    item.valueLength = uint32_t(LineBits::RunLast(bits.copied, value) - value + 1);
  }
}

// Reads a physical line that begins a logical line (NUL-terminated at its
// length, a look of room behind it) as a usual line into items: false when
// it is not one (a tab, '&' or NUL in it, a comment left open, runs that
// differ from the text's, a key without a character, a second '=' in an
// item, no text, or a text that may be a section line), and the walk is to
// make its text.
bool TakeUsualLine(const char* line, int32_t length, UsualItem* items, int32_t& count) {
  LineBits bits;
  uint64_t slashes[LineBits::kWords];
  uint64_t anySlash = 0;
  const int32_t words = (length + 63) / 64;
  for (int32_t w = 0; w < words; ++w) {
    LookMasks m;
    ClassifyLook(line + 64 * w, m);
    const uint64_t inLine =
        w == words - 1 && (length & 63) != 0 ? (uint64_t(1) << (length & 63)) - 1 : ~uint64_t(0);
    if ((m.others & inLine) != 0) return false;
    bits.commas[w] = m.commas & inLine;
    bits.equals[w] = m.equals & inLine;
    bits.dropped[w] = m.blanks & inLine;
    bits.copied[w] = inLine & ~(m.blanks | m.commas | m.equals);
    bits.comments[w] = 0;
    slashes[w] = m.slashes & inLine;
    anySlash |= slashes[w];
  }
  bits.copied[words] = 0;
  if (anySlash != 0) {
    // Each "/*" to its "*/" goes; a '/' that opens no comment is a
    // character like any other.
    for (int32_t from = 0, open; (open = LineBits::First(slashes, from, length)) >= 0;) {
      if (line[open + 1] != '*') {
        from = open + 1;
        continue;
      }
      const char* close = FindCommentEnd(line + open + 2, line + length);
      if (!close) return false;
      from = int32_t(close - line) + 2;
      bits.comments[open >> 6] |= uint64_t(1) << (open & 63);
      for (int32_t at = open; at < from;) {
        const int32_t n = std::min(64 - (at & 63), from - at);
        bits.dropped[at >> 6] |= (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1) << (at & 63);
        at += n;
      }
    }
    for (int32_t w = 0; w < words; ++w) {
      bits.commas[w] &= ~bits.dropped[w];
      bits.equals[w] &= ~bits.dropped[w];
      bits.copied[w] &= ~bits.dropped[w];
    }
  }
  if (!RunsAsInText(bits, words)) return false;
  int32_t first = -1;
  for (int32_t w = 0; w < words && first < 0; ++w)
    if (const uint64_t text = bits.copied[w] | bits.commas[w] | bits.equals[w]) first = w * 64 + std::countr_zero(text);
  if (first < 0 || line[first] == '[') return false;

  // Between two separators the copied characters are one run at most (the
  // runs are as in the text): a key is the run before its '=', counted
  // from the item's ','; a value the run after it, or empty (it then
  // begins at what ends it).
  UsualItem* item = items;
  UsualItem* valueOwed = nullptr;  // the item under way, once its '=' is seen
  int32_t segment = 0;             // where the run between separators may begin
  for (int32_t w = 0; w < words; ++w) {
    const uint64_t commas = bits.commas[w];
    for (uint64_t separators = commas | bits.equals[w]; separators != 0; separators &= separators - 1) {
      const int32_t at = w * 64 + std::countr_zero(separators);
      if ((commas >> (at & 63) & 1) != 0) {
        if (valueOwed) {
          TakeValue(bits, line, LineBits::FirstWithin(bits.copied, segment, at), at, *valueOwed);
          valueOwed = nullptr;
        }
      } else {
        if (valueOwed) return false;
        const int32_t key = LineBits::FirstWithin(bits.copied, segment, at);
        if (key < 0) return false;
        *item = {line + key, uint32_t(LineBits::RunLast(bits.copied, key) - key + 1), nullptr, 0};
        valueOwed = item++;
      }
      segment = at + 1;
    }
  }
  if (valueOwed) TakeValue(bits, line, LineBits::First(bits.copied, segment, length), length, *valueOwed);
  count = int32_t(item - items);
  return true;
}

// Whether n bytes at a and at b are the same. REQUIRES: a step of room
// behind both.
inline bool SameBytes(const char* a, const char* b, int32_t n) {
#if defined(__SSE2__)
  if (g_nSimdMost < 1) return std::memcmp(a, b, size_t(n)) == 0;
  auto same = [](const char* x, const char* y) {
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)))));
  };
  for (; n > int32_t(kStep); a += kStep, b += kStep, n -= int32_t(kStep))
    if (same(a, b) != 0xFFFF) return false;
  // The bytes from n on count as the same.
  return (same(a, b) | ~0u << n) == ~0u;
#else
  return std::memcmp(a, b, size_t(n)) == 0;
#endif
}

// The shape of the last usual line of a file: the line less the runs of
// copied characters that were its values (its skeleton), where those runs
// stood, and where each item's key and empty value stood. A line of the
// same shape is the skeleton with a run of copied characters, none of them
// a '/', in the place of each of those runs. It is a usual line with the
// same items: its separators, blanks, comments and other runs are the
// skeleton's, and each value run stands between the characters that stood
// around the old one (none of them copied, none a '/' that could open a
// comment with it), so the looks, the comments and the runs read as they
// did, and only the values differ. Such a line is read without a look at
// its characters' classes, and its keys are the ones found before.
struct cLineShape {
  struct Item {
    uint16_t key;        // in the skeleton
    uint16_t keyLength;
    uint16_t keyRuns;    // value runs before the key
    int16_t valueRun;    // the value's run, or -1 for an empty value
    uint16_t value;      // an empty value's place in the skeleton
    uint16_t valueRuns;  // value runs before it
  };

  // Takes the shape of a usual line and its items.
  void Take(const char* line, int32_t lineLength, const UsualItem* lineItems, int32_t count) {
    ++generation;
    int32_t from = 0, removed = 0;
    runCount = 0;
    length = 0;
    for (int32_t i = 0; i < count; ++i) {
      const UsualItem& item = lineItems[i];
      Item& shaped = items[i];
      shaped.key = uint16_t(item.key - line - removed);
      shaped.keyLength = uint16_t(item.keyLength);
      shaped.keyRuns = uint16_t(runCount);
      const int32_t at = int32_t(item.value - line);
      if (item.valueLength == 0) {
        shaped.valueRun = -1;
        shaped.value = uint16_t(at - removed);
        shaped.valueRuns = uint16_t(runCount);
        continue;
      }
      std::memcpy(text + length, line + from, size_t(at - from));
      length += at - from;
      shaped.valueRun = int16_t(runCount);
      runAt[runCount++] = uint16_t(length);
      from = at + int32_t(item.valueLength);
      removed += int32_t(item.valueLength);
    }
    std::memcpy(text + length, line + from, size_t(lineLength - from));
    length += lineLength - from;
    itemCount = count;
    valid = true;
  }

  // Reads a physical line as a line of this shape: false when it is not
  // one. Its items are then ItemOf and ValueOf. REQUIRES: the line is
  // NUL-terminated at its length, with a step of room behind it.
  bool Match(const char* line, int32_t lineLength) {
    if (!valid) return false;
    const char* const end = line + lineLength;
    const char* const skeleton = text;
    const uint16_t* const places = runAt;
    const char** const starts = runStart;
    int32_t* const added = addedBefore;
    const int32_t runs = runCount;
    const char* at = line;
    int32_t skeletonAt = 0;
    int32_t total = 0;
    for (int32_t r = 0; r < runs; ++r) {
      const int32_t fixed = places[r] - skeletonAt;
      if (end - at < fixed || !SameBytes(at, skeleton + skeletonAt, fixed)) return false;
      at += fixed;
      skeletonAt += fixed;
      // The NUL at the line's end is not copied.
      const char* const run = at;
      while (IsCopied(*at)) ++at;
      if (at == run) return false;
      starts[r] = run;
      added[r] = total;
      total += int32_t(at - run);
    }
    added[runs] = total;
    const int32_t tail = length - skeletonAt;
    if (end - at != tail || !SameBytes(at, skeleton + skeletonAt, tail)) return false;
    matched = line;
    return true;
  }
  // The value of item i of the line matched last.
  const char* ValueOf(int32_t i) const {
    const Item& shaped = items[i];
    return shaped.valueRun >= 0 ? runStart[shaped.valueRun] : matched + shaped.value + addedBefore[shaped.valueRuns];
  }
  // Item i of the line matched last.
  UsualItem ItemOf(int32_t i) const {
    const Item& shaped = items[i];
    const uint32_t valueLength =
        shaped.valueRun >= 0 ? uint32_t(addedBefore[shaped.valueRun + 1] - addedBefore[shaped.valueRun]) : 0;
    return {matched + shaped.key + addedBefore[shaped.keyRuns], shaped.keyLength, ValueOf(i), valueLength};
  }

  bool valid = false;
  uint32_t generation = 0;  // changes with every shape taken
  int32_t length = 0;       // of the skeleton
  int32_t runCount = 0;
  int32_t itemCount = 0;
  uint16_t runAt[kMostUsualItems];  // where each run stood in the skeleton
  Item items[kMostUsualItems];
  char text[kSourceLineSize + kStep] = {};  // the skeleton
  // The line matched last, where its runs begin and the characters that
  // its runs before each add to the skeleton's.
  const char* matched = nullptr;
  const char* runStart[kMostUsualItems];
  int32_t addedBefore[kMostUsualItems + 1];
};

// Serves ReadLogicalLine a physical line already read, then the rest.
template <class Lines>
class cLinesAfter {
 public:
  cLinesAfter(Lines& lines, const PhysicalLine& first, Cut cut) : m_lines(lines), m_first(first), m_cut(cut) {}
  Cut Next(PhysicalLine& line) {
    if (!m_bServed) {
      m_bServed = true;
      line = m_first;
      return m_cut;
    }
    return m_lines.Next(line);
  }

 private:
  Lines& m_lines;
  PhysicalLine m_first;
  Cut m_cut;
  bool m_bServed = false;
};

}  // namespace

// A logical line of a load: the text that the walk made, with its items;
// or a usual line, whose keys and values are read in its physical line and
// whose text is made when it is asked for. The text has a step of room
// behind it.
struct cSourceLine {
  // The text; a usual line's is made by the walk at the first call.
  const char* Text() {
    if (!textMade) {
      LineItems scratch;
      scratch.count = 1;
      scratch.item[0] = {0, LineItems::kNoEqual};
      cLineWalk<true> walk(text, kSourceLineSize, &scratch);
      walk.Walk(physical, physicalLength);
      walk.Terminate();
      textMade = true;
    }
    return text;
  }
  // A usual line's text cannot begin a section line.
  bool BeginsWith(const char* head) const { return !usual && ::BeginsWith(text, head); }

  char text[kSourceLineSize + kStep];
  bool textMade = true;
  LineItems items;
  bool usual = false;
  const char* physical = nullptr;  // a usual line's, as long as the line is read
  int32_t physicalLength = 0;
  // A usual line's items; a line of the shape's are taken from the shape
  // when they are asked for (Items).
  int32_t usualCount = 0;
  mutable UsualItem usualItems[kMostUsualItems];
  mutable bool itemsPending = false;
  const UsualItem* Items() const {
    if (itemsPending) {
      for (int32_t i = 0; i < usualCount; ++i) usualItems[i] = shape.ItemOf(i);
      itemsPending = false;
    }
    return usualItems;
  }
  // The shape of the file's last usual line.
  cLineShape shape;
  // What a reader of keys (shapeKeysOf) found in a line of the shape of
  // that generation: the items whose values it stored, with their keys, and
  // the keys found. A line of that shape has the same.
  struct ShapeStore {
    int16_t item;
    int8_t key;
  };
  mutable const void* shapeKeysOf = nullptr;
  mutable uint32_t shapeKeysGeneration = 0;
  mutable int32_t shapeStoreCount = 0;
  mutable uint32_t shapeFound = 0;
  mutable ShapeStore shapeStores[32];
  // Whether the line was read as one of the shape.
  bool ofShape = false;
  uint32_t paths = kAllPaths;
};

// A file of a load, read in blocks into the room of the trains' read; or
// the part of it from an offset on, read into a room of its own.
class cSourceFile {
 public:
  cSourceFile(const char* name, cBasicTrains& trains)
      : cSourceFile(name, trains.fileRoom, trains.blockSize, 0, trains.paths) {}
  cSourceFile(const char* name, std::vector<char>& room, size_t blockSize, uint64_t from, uint32_t paths)
      : m_pName(name), m_file(fopen(name, "rb")), m_nPaths(paths) {
    if (!m_file) return;
    if (from > 0 && fseeko(m_file, off_t(from), SEEK_SET) != 0) {
      fclose(m_file);
      m_file = nullptr;
      return;
    }
    // The blocks go straight into the room, not through a buffer of the
    // stream's own.
    setvbuf(m_file, nullptr, _IONBF, 0);
    m_lines.emplace(m_file, room, blockSize);
  }
  ~cSourceFile() {
    if (m_file) fclose(m_file);
  }
  cSourceFile(const cSourceFile&) = delete;
  cSourceFile& operator=(const cSourceFile&) = delete;

  bool IsOpen() const { return m_file != nullptr; }
  // The name it was opened by, which outlives it.
  const char* Name() const { return m_pName; }
  int Descriptor() const { return fileno(m_file); }
  // Whether both are open on one and the same file, unchanged between the
  // opens as far as its size and time of change tell.
  bool IsSameFileAs(const cSourceFile& other) const {
    struct stat a, b;
    if (!IsOpen() || !other.IsOpen() || fstat(Descriptor(), &a) != 0 || fstat(other.Descriptor(), &b) != 0)
      return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
  }
  uint64_t BytesRead() const { return m_lines->BytesRead(); }
  // The lines end at that offset of the file, where a second read takes
  // over: false when the read has passed it.
  bool HoldTo(uint64_t end) { return m_lines->HoldTo(end); }
  // Whether the lines ended where the read was held to.
  bool PartEnded() const { return m_lines->PartEnded(); }
  // get_line on the file into line; after a code below 0 the file is not
  // read on.
  int32_t GetLine(cSourceLine& line) {
    PhysicalLine first;
    const Cut cut = m_lines->Next(first);
    line.paths = m_nPaths;
    if (cut == Cut::kLine && first.length > 0 && first.text[0] != '#') {
      bool usual = (m_nPaths & kPathShapes) && line.shape.Match(first.text, first.length);
      line.ofShape = usual;
      line.itemsPending = usual;
      if (usual) {
        line.usualCount = line.shape.itemCount;
      } else if ((m_nPaths & kPathUsualLines) &&
                 TakeUsualLine(first.text, first.length, line.usualItems, line.usualCount)) {
        if (m_nPaths & kPathShapes) line.shape.Take(first.text, first.length, line.usualItems, line.usualCount);
        usual = true;
      }
      if (usual) {
        line.usual = true;
        line.textMade = false;
        line.physical = first.text;
        line.physicalLength = first.length;
        return first.length;
      }
    }
    line.usual = false;
    line.ofShape = false;
    line.itemsPending = false;
    line.textMade = true;
    line.items.count = 1;
    line.items.item[0] = {0, LineItems::kNoEqual};
    cLinesAfter<cBlockLines> lines(*m_lines, first, cut);
    return ReadLogicalLine<true>(lines, line.text, kSourceLineSize, &line.items);
  }

 private:
  const char* m_pName;
  FILE* m_file;
  uint32_t m_nPaths;
  std::optional<cBlockLines> m_lines;
};

namespace {

// ------------------------------------------------------------ values

// The characters that end a value: ',', ';', blank, CR, LF, tab and NUL.
struct ValueEndTable {
  bool ends[256] = {};
  constexpr ValueEndTable() {
    for (unsigned char c : {',', ';', ' ', '\r', '\n', '\t', '\0'}) ends[c] = true;
  }
};
constexpr ValueEndTable kValueEndTable;
inline bool EndsValue(char c) { return kValueEndTable.ends[static_cast<unsigned char>(c)]; }

// The leading sign and digits as the C library reads them into a 32-bit
// long: anything else gives 0, and a value beyond the range gives its bound.
inline int32_t SaturatedDecimal(const char* p) {
  constexpr uint64_t kBeyond = uint64_t(INT32_MAX) + 1;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t value = 0;
  for (uint32_t digit; (digit = uint32_t(uint8_t(*p)) - '0') <= 9 && value <= kBeyond; ++p) value = value * 10 + digit;
  if (negative) return value >= kBeyond ? INT32_MIN : -int32_t(value);
  return value >= kBeyond ? INT32_MAX : int32_t(value);
}

inline int16_t StoreValue(const char* value, ParamKind kind, void* destination, int32_t size) {
  // Nothing after the '=' at the end of the line stores nothing.
  if (*value == '\0') return 0;
  switch (kind) {
    case PARAM_SHORT:
      *static_cast<int16_t*>(destination) = int16_t(uint16_t(SaturatedDecimal(value)));
      break;
    case PARAM_INT:
      *static_cast<int32_t*>(destination) = SaturatedDecimal(value);
      break;
    case PARAM_TEXT: {
      size_t length = 0;
      while (!EndsValue(value[length])) ++length;
      if (size <= 0 || length >= size_t(size)) break;
      std::memcpy(destination, value, length);
      static_cast<char*>(destination)[length] = '\0';
      break;
    }
  }
  return 0;
}

// Calls visit(key, keyLength, value) for each item with a key of a line
// given as its text alone, in order.
template <class Visit>
void ForEachKeyOfText(const char* line, Visit&& visit) {
  for (const char* item = line;;) {
    const size_t span = std::strcspn(item, "=,");
    if (item[span] == '=' && !visit(item, span, item + span + 1)) return;
    const char* comma = std::strchr(item + span, ',');
    if (!comma) return;
    item = comma + 1;
  }
}

// The same for a line of a load, through the items its walk noted.
template <class Visit>
void ForEachKeyOfLine(const cSourceLine& line, Visit&& visit) {
  if (line.usual) {
    const UsualItem* const items = line.Items();
    for (int32_t i = 0; i < line.usualCount; ++i) {
      const UsualItem& item = items[i];
      if (!visit(item.key, size_t(item.keyLength), item.value)) return;
    }
    return;
  }
  for (int32_t i = 0; i < line.items.count; ++i) {
    const LineItems::Item& item = line.items.item[i];
    if (item.equal == LineItems::kNoEqual) continue;
    if (!visit(line.text + item.begin, size_t(item.equal - item.begin), line.text + item.equal + 1)) return;
  }
}

template <class Visit>
void ForEachKey(const char* line, Visit&& visit) {
  ForEachKeyOfText(line, visit);
}
template <class Visit>
void ForEachKey(const cSourceLine& line, Visit&& visit) {
  ForEachKeyOfLine(line, visit);
}

// ------------------------------------------------------------ the readers


// Copies a train number, at most 9 characters, into a field of at least
// kTrainIdSize bytes (another field, or the same).
void SetTrainId(char* to, const char* from) {
  int32_t n = 0;
  for (; n < kTrainIdSize - 1 && from[n] != '\0'; ++n) to[n] = from[n];
  to[n] = '\0';
}

// One key of a line as the readers list them: where its value goes in the
// values of the line.
template <typename Values>
struct LineKey {
  const char* name;
  ParamKind kind;
  int16_t Values::*shortValue = nullptr;
  int32_t Values::*intValue = nullptr;
  char (Values::*text)[kTrainIdSize] = nullptr;
};

// The keys of one kind of line, the first `required` of them required.
template <typename Values, size_t N>
class cLineKeys {
 public:
  cLineKeys(const LineKey<Values> (&keys)[N], size_t required) : m_keys(keys), m_nRequired(required) {
    for (size_t k = 0; k < N; ++k) {
      m_lengths[k] = std::strlen(keys[k].name);
      const LineKey<Values>& key = keys[k];
      const Values probe;
      const char* field = key.shortValue ? reinterpret_cast<const char*>(&(probe.*key.shortValue))
                          : key.intValue ? reinterpret_cast<const char*>(&(probe.*key.intValue))
                                         : reinterpret_cast<const char*>(probe.*key.text);
      m_offsets[k] = size_t(field - reinterpret_cast<const char*>(&probe));
    }
  }

  // Reads the line's keys in their order into values: the first of each
  // in one pass over the line's items, then the values in the keys' order
  // up to the first required key that the line lacks. That key's name, or
  // null.
  template <class Line>
  const char* Read(const Line& line, Values& values) const {
    if constexpr (std::is_same_v<Line, cSourceLine>) {
      // A load's line: the values go where they belong as they are found,
      // as a line that lacks a key is not read on.
      uint32_t found = 0;
      const uint32_t paths = line.paths;
      if (line.ofShape && (paths & kPathShapeKeys) && line.shapeKeysOf == this && line.shapeKeysGeneration == line.shape.generation) {
        // A line of the shape that this reader read last: the same items
        // hold the same keys.
        for (int32_t e = 0; e < line.shapeStoreCount; ++e) {
          const cSourceLine::ShapeStore& store = line.shapeStores[e];
          StoreValue(line.shape.ValueOf(store.item), m_keys[store.key].kind, Destination(values, size_t(store.key)),
                     kTrainIdSize);
        }
        found = line.shapeFound;
      } else {
        int32_t stores = 0;
        auto take = [&](int32_t place, const char* key, size_t length, const char* value) {
          const int k = Find(key, length);
          if (k >= 0 && (found & 1u << k) == 0) {
            found |= 1u << k;
            StoreValue(value, m_keys[k].kind, Destination(values, size_t(k)), kTrainIdSize);
            if (line.usual) line.shapeStores[stores++] = {int16_t(place), int8_t(k)};
          }
          return found != kAll;
        };
        int32_t place = 0;
        ForEachKeyOfLine(line, [&](const char* key, size_t length, const char* value) {
          return take(place++, key, length, value);
        });
        if (line.usual && (paths & kPathShapeKeys)) {
          // Kept for the lines of the same shape.
          line.shapeKeysOf = this;
          line.shapeKeysGeneration = line.shape.generation;
          line.shapeStoreCount = stores;
          line.shapeFound = found;
        }
      }
      const uint32_t missing = ~found & kAll & ((1u << m_nRequired) - 1);
      return missing != 0 ? m_keys[std::countr_zero(missing)].name : nullptr;
    } else {
      const char* found[N] = {};
      size_t seen = 0;
      ForEachKey(line, [&](const char* key, size_t length, const char* value) {
        const int k = Find(key, length);
        if (k >= 0 && !found[k]) {
          found[k] = value;
          ++seen;
        }
        return seen < N;
      });
      for (size_t k = 0; k < N; ++k) {
        if (!found[k]) {
          if (k < m_nRequired) return m_keys[k].name;
          continue;
        }
        StoreValue(found[k], m_keys[k].kind, Destination(values, k), kTrainIdSize);
      }
      return nullptr;
    }
  }

 private:
  static_assert(N < 32);
  static constexpr uint32_t kAll = uint32_t((1ull << N) - 1);

  void* Destination(Values& values, size_t k) const {
    return reinterpret_cast<char*>(&values) + m_offsets[k];
  }
  int Find(const char* key, size_t length) const {
    for (size_t k = 0; k < N; ++k)
      if (m_lengths[k] == length && std::memcmp(m_keys[k].name, key, length) == 0) return int(k);
    return -1;
  }

  const LineKey<Values> (&m_keys)[N];
  size_t m_nRequired;
  size_t m_lengths[N];
  size_t m_offsets[N];  // of each key's field in the values
};

// The values of one schedule line; every line starts from zeros and empty
// texts.
struct ScheduleLine {
  int32_t train_index = 0;
  char train_id[kTrainIdSize] = {};
  int16_t index = 0;
  int16_t station = 0;
  int16_t entry = 0;
  int16_t exit = 0;
  int16_t side = 0;
  int16_t plan_side = 0;
  int32_t arrive_time = 0;
  int32_t depart_time = 0;
  int16_t min_stop_time = 0;
  int16_t flag = 0;
  int16_t stop_condition = 0;
  int16_t adjust_status = 0;
  int32_t late_reason = 0;
};

using SL = ScheduleLine;
const LineKey<SL> kScheduleKeys[] = {
    {"TRAIN_INDEX", PARAM_INT, nullptr, &SL::train_index},
    {"TRAIN_ID", PARAM_TEXT, nullptr, nullptr, &SL::train_id},
    {"INDEX", PARAM_SHORT, &SL::index},
    {"STATION", PARAM_SHORT, &SL::station},
    {"ENTRY", PARAM_SHORT, &SL::entry},
    {"EXIT", PARAM_SHORT, &SL::exit},
    {"SIDE", PARAM_SHORT, &SL::side},
    {"PLAN_SIDE", PARAM_SHORT, &SL::plan_side},
    {"ARRIVE_TIME", PARAM_INT, nullptr, &SL::arrive_time},
    {"DEPART_TIME", PARAM_INT, nullptr, &SL::depart_time},
    {"MIN_STOP_TIME", PARAM_SHORT, &SL::min_stop_time},
    {"FLAG", PARAM_SHORT, &SL::flag},
    {"STOP_CONDITION", PARAM_SHORT, &SL::stop_condition},
    {"ADJUST_STATUS", PARAM_SHORT, &SL::adjust_status},
    {"LATE_REASON", PARAM_INT, nullptr, &SL::late_reason},  // the one key a line may lack
};
const cLineKeys kScheduleLineKeys(kScheduleKeys, std::size(kScheduleKeys) - 1);

constexpr int kSegments = 4;

// The values of one info line.
struct InfoLine {
  int32_t train_index = 0;
  int16_t train_id_count = 0;
  int16_t adjust_flag = 0;
  int16_t train_type = 0;
  int16_t run_type = 0;
  int16_t direction = 0;
  int16_t train_priority = 0;
  char id1[kTrainIdSize] = {}, id2[kTrainIdSize] = {}, id3[kTrainIdSize] = {}, id4[kTrainIdSize] = {};
  char orig1[kTrainIdSize] = {}, orig2[kTrainIdSize] = {}, orig3[kTrainIdSize] = {}, orig4[kTrainIdSize] = {};
  int16_t begin1 = 0, begin2 = 0, begin3 = 0, begin4 = 0;
  int16_t end1 = 0, end2 = 0, end3 = 0, end4 = 0;
};

using IL = InfoLine;
const LineKey<IL> kInfoKeys[] = {
    {"TRAIN_INDEX", PARAM_INT, nullptr, &IL::train_index},
    {"TRAIN_ID_COUNT", PARAM_SHORT, &IL::train_id_count},
    {"ADJUST_FLAG", PARAM_SHORT, &IL::adjust_flag},
    {"TRAIN_TYPE", PARAM_SHORT, &IL::train_type},
    {"RUN_TYPE", PARAM_SHORT, &IL::run_type},
    {"DIRECTION", PARAM_SHORT, &IL::direction},
    {"TRAIN_PRIORITY", PARAM_SHORT, &IL::train_priority},
    {"TRAIN_ID_1", PARAM_TEXT, nullptr, nullptr, &IL::id1},
    {"TRAIN_ID_2", PARAM_TEXT, nullptr, nullptr, &IL::id2},
    {"TRAIN_ID_3", PARAM_TEXT, nullptr, nullptr, &IL::id3},
    {"TRAIN_ID_4", PARAM_TEXT, nullptr, nullptr, &IL::id4},
    {"ORIG_TRAIN_ID_1", PARAM_TEXT, nullptr, nullptr, &IL::orig1},
    {"ORIG_TRAIN_ID_2", PARAM_TEXT, nullptr, nullptr, &IL::orig2},
    {"ORIG_TRAIN_ID_3", PARAM_TEXT, nullptr, nullptr, &IL::orig3},
    {"ORIG_TRAIN_ID_4", PARAM_TEXT, nullptr, nullptr, &IL::orig4},
    {"BEGIN_STA_1", PARAM_SHORT, &IL::begin1},
    {"BEGIN_STA_2", PARAM_SHORT, &IL::begin2},
    {"BEGIN_STA_3", PARAM_SHORT, &IL::begin3},
    {"BEGIN_STA_4", PARAM_SHORT, &IL::begin4},
    {"END_STA_1", PARAM_SHORT, &IL::end1},
    {"END_STA_2", PARAM_SHORT, &IL::end2},
    {"END_STA_3", PARAM_SHORT, &IL::end3},
    {"END_STA_4", PARAM_SHORT, &IL::end4},
};
const cLineKeys kInfoLineKeys(kInfoKeys, std::size(kInfoKeys));

void FillRecord(TrainRecord& record, const ScheduleLine& line) {
  record.station = uint16_t(line.station);
  record.entry = uint8_t(line.entry);
  record.exit = uint8_t(line.exit);
  record.side = record.side2 = uint8_t(line.side);
  record.plan_side = record.plan_side2 = uint8_t(line.plan_side);
  record.arrive_time = record.arrive_time2 = line.arrive_time;
  record.depart_time = record.depart_time2 = line.depart_time;
  record.min_stop_time = line.min_stop_time;
  record.flag = line.flag;
  record.stop_condition = line.stop_condition;
  record.adjust_status = (line.adjust_status & 0x10) != 0 ? 0x10 : 0;
  record.late_reason = line.late_reason;
  record.int1 = -1;
  record.int2 = record.int3 = record.int4 = record.int5 = record.int6 = record.int7 = 0;
  record.short1 = 0;
  record.int8 = record.int9 = 0;
  record.stop_count = 0;
  record.short2 = record.short3 = record.short4 = 0;
  record.int10 = record.int11 = 0;
}

void FillHeader(TrainInfoRecord& info, const InfoLine& line, int16_t records) {
  info = TrainInfoRecord();
  info.train_index = line.train_index;
  info.train_type = uint8_t(line.train_type);
  info.run_type = uint8_t(line.run_type);
  info.train_priority = uint8_t(line.train_priority);
  info.adjust_flag = line.adjust_flag;
  info.rec_count = records;
  info.int3 = info.int4 = info.int5 = info.int6 = info.int7 = info.int8 = info.int9 = -1;
  info.byte1 = info.byte2 = 255;
  info.byte3 = info.byte4 = info.byte5 = info.byte6 = 0;
}

// The records' arrival and departure numbers from the info line's
// segments; records holds the train's R records.
void SetTrainNumbers(TrainRecord* records, int32_t count, const InfoLine& line) {
  const char* const ids[kSegments] = {line.id1, line.id2, line.id3, line.id4};
  const char* const origs[kSegments] = {line.orig1, line.orig2, line.orig3, line.orig4};
  int16_t begin[kSegments] = {line.begin1, line.begin2, line.begin3, line.begin4};
  int16_t end[kSegments] = {line.end1, line.end2, line.end3, line.end4};
  int n = line.train_id_count;
  if (n < 1 || n > kSegments) {
    n = 0;
  } else {
    begin[0] = 0;
    end[n - 1] = int16_t(count - 1);
    for (int i = 0; i < n; ++i) {
      if (begin[i] < 0 || begin[i] >= count) {
        // begin[0] is 0 and count is above 0 here, so i is at least 1.
        end[i - 1] = int16_t(count - 1);
        n = i;
        break;
      }
      if (end[i] < 0 || end[i] >= count) {
        end[i] = begin[i];
        n = i + 1;
        break;
      }
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    TrainRecord& r = records[k];
    r.arrive_train_id[0] = r.orig_arrive_train_id[0] = r.depart_train_id[0] = r.orig_depart_train_id[0] = '\0';
  }
  for (int i = 0; i < n; ++i) {
    if (i == 0) {
      SetTrainId(records[0].arrive_train_id, ids[0]);
      SetTrainId(records[0].orig_arrive_train_id, origs[0]);
      if (end[0] == 0) continue;
    }
    for (int32_t k = begin[i]; k <= end[i]; ++k) {
      SetTrainId(records[k].depart_train_id, ids[i]);
      SetTrainId(records[k].orig_depart_train_id, origs[i]);
      if (k + 1 >= count) break;
      SetTrainId(records[k + 1].arrive_train_id, ids[i]);
      SetTrainId(records[k + 1].orig_arrive_train_id, origs[i]);
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    TrainRecord& r = records[k];
    if (r.arrive_train_id[0] == '\0') {
      const TrainRecord& before = k > 0 ? records[k - 1] : count >= 2 ? records[1] : r;
      SetTrainId(r.arrive_train_id, before.depart_train_id);
    }
    if (r.depart_train_id[0] == '\0') SetTrainId(r.depart_train_id, r.arrive_train_id);
    if (r.arrive_train_id[0] == '\0') {
      SetTrainId(r.arrive_train_id, kUnknownTrainId);
      SetTrainId(r.depart_train_id, kUnknownTrainId);
    }
  }
}

// A schedule line's keys, LATE_REASON when the line has it: the first
// missing key, or null.
template <class Line>
const char* ReadScheduleLine(const Line& line, ScheduleLine& values) {
  return kScheduleLineKeys.Read(line, values);
}

// The header of a train of count records and, when records is given, the
// records' train numbers and the header's from the first record.
void FillTrain(TrainInfoRecord& info, const InfoLine& line, int16_t count, TrainRecord* records) {
  FillHeader(info, line, count);
  // Without records (a record limit of 0) there is no record to number.
  if (records != nullptr && count > 0) {
    SetTrainNumbers(records, count, line);
    SetTrainId(info.train_id, records[0].arrive_train_id);
  }
}

// Logs a failed get_line of a reader: its code and the buffer.
void LogLineError(cTaskInfo* task, const char* what, int32_t code, const char* line) {
  LogThrough(task, LOG_LEVEL_ERROR, "Error in getting a %s line, rs=%d", what, code);
  LogThrough(task, LOG_LEVEL_ERROR, "Line: %s", line);
}

// Reads the first line of an opened file, which must begin with head:
// false with the error logged when the file did not open or its first line
// is not the head.
bool OpenSection(cTaskInfo* task, cSourceFile& file, const char* name, const char* head) {
  if (!file.IsOpen()) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error open %s", name);
    return false;
  }
  cSourceLine line;
  const int32_t rs = file.GetLine(line);
  if (rs < 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error in getting a configuration line, error code %d %s in %s", rs, line.text,
               name);
    return false;
  }
  if (rs == 0 || !line.BeginsWith(head)) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error %s not found", head);
    return false;
  }
  return true;
}

// What a reader makes of one line of its section.
enum class LineTaken { kNext, kStop, kFail };

// What a section's read gives after a line was taken: kReadOn to read the
// next line, or its end: 0 when the reader stopped, -1 when it failed.
constexpr int16_t kReadOn = 2;
int16_t AfterLine(LineTaken taken) {
  switch (taken) {
    case LineTaken::kNext:
      return kReadOn;
    case LineTaken::kStop:
      return 0;
    case LineTaken::kFail:
      break;
  }
  return -1;
}

// What ReadSection gives when the file's lines ended where its read was
// held to: the rest of the file is another read's.
constexpr int16_t kSectionHalfRead = 1;

// The one line reader of both files: the lines after the first up to the
// one that begins with endLine, each handed to take with its number from 1.
// 0 at the end line or when take stops, -1 when take fails, at the end of
// the file, or on a get_line error (logged as a line of what).
template <class Take>
int16_t ReadSection(cTaskInfo* task, cSourceFile& file, const char* what, const char* endLine, Take&& take) {
  cSourceLine line;
  // It stops at the largest int in a file of more lines.
  for (int32_t number = 1;; number += number < INT32_MAX ? 1 : 0) {
    const int32_t rs = file.GetLine(line);
    if (rs < 0) {
      LogLineError(task, what, rs, line.text);
      return -1;
    }
    if (rs == 0) return file.PartEnded() ? kSectionHalfRead : int16_t(-1);
    if (line.BeginsWith(endLine)) return 0;
    if (const int16_t end = AfterLine(take(line, number)); end != kReadOn) return end;
  }
}

}  // namespace

// ---------------------------------------------------------------- get_line

int32_t get_line(FILE* file, char* buffer, int32_t size) {
  if (size <= 0) return LINE_TOO_LONG_FOR_BUFFER;
  if (!file) {
    PutReason(buffer, size, "code err, please first open file");
    return LINE_NO_FILE;
  }
  flockfile(file);
  cStreamLines lines(file);
  const int32_t rs = ReadLogicalLine<false>(lines, buffer, size, nullptr);
  funlockfile(file);
  return rs;
}

// ---------------------------------------------------------------- get_parameter

int16_t get_parameter(const char* line, const char* key, ParamKind kind, void* destination, int32_t size) {
  if (!line || !key || !destination) return -1;
  const size_t length = std::strlen(key);
  if (length == 0) return -1;
  const char* value = nullptr;
  ForEachKeyOfText(line, [&](const char* itemKey, size_t itemLength, const char* itemValue) {
    if (itemLength == length && std::memcmp(itemKey, key, length) == 0) value = itemValue;
    return value == nullptr;
  });
  if (!value) return -1;
  return StoreValue(value, kind, destination, size);
}

// ---------------------------------------------------------------- single lines

const char* read_schedule_line(const char* line, cScheduleLine& out) {
  ScheduleLine values;
  const char* missing = ReadScheduleLine(line, values);
  out.train_index = values.train_index;
  out.index = values.index;
  std::memcpy(out.train_id, values.train_id, sizeof out.train_id);
  FillRecord(out.record, values);
  return missing;
}

const char* read_info_line(const char* line, TrainInfoRecord& info, int16_t count, TrainRecord* records) {
  InfoLine values;
  const char* missing = kInfoLineKeys.Read(line, values);
  FillTrain(info, values, count, records);
  return missing;
}

// ---------------------------------------------------------------- the trains

namespace {

// The first slot of a train index among mask + 1.
size_t SlotOf(int32_t trainIndex, size_t mask) {
  uint32_t h = uint32_t(trainIndex) * 0x9E3779B1u;
  h ^= h >> 16;
  return size_t(h) & mask;
}

}  // namespace

void cBasicTrains::Create(int32_t entries, int32_t records) {
  Clear();
  count = entries;
  recordLimit = std::max(records, 0);
}

cBasicTrain& cBasicTrains::Take(int32_t trainIndex) {
  if (size_t(taken) == trains.size()) trains.emplace_back();
  const int32_t entry = taken++;
  cBasicTrain& train = trains[size_t(entry)];
  train.train_index = trainIndex;
  train.info = TrainInfoRecord();
  train.records.clear();
  train.described = false;
  if (size_t(taken) * 2 > entrySlots.size()) {
    entrySlots.assign(std::max<size_t>(16, entrySlots.size() * 2), 0);
    for (int32_t e = 0; e < entry; ++e) entrySlots[FreeSlot(trains[size_t(e)].train_index)] = e + 1;
  }
  entrySlots[FreeSlot(trainIndex)] = entry + 1;
  return train;
}

size_t cBasicTrains::FreeSlot(int32_t trainIndex) const {
  const size_t mask = entrySlots.size() - 1;
  size_t s = SlotOf(trainIndex, mask);
  while (entrySlots[s] != 0) s = (s + 1) & mask;
  return s;
}

int32_t cBasicTrains::Find(int32_t trainIndex) const {
  if (entrySlots.empty()) return -1;
  const size_t mask = entrySlots.size() - 1;
  for (size_t s = SlotOf(trainIndex, mask);; s = (s + 1) & mask) {
    const int32_t slot = entrySlots[s];
    if (slot == 0) return -1;
    if (trains[size_t(slot - 1)].train_index == trainIndex) return slot - 1;
  }
}

void cBasicTrains::Clear() {
  if (taken > 0) std::fill(entrySlots.begin(), entrySlots.end(), 0);
  taken = 0;
  count = 0;
  recordLimit = 0;
}

cBasicTrain* find_basic_train(cBasicTrains& trains, int32_t trainIndex) {
  const int32_t entry = trains.Find(trainIndex);
  return entry < 0 ? nullptr : &trains.trains[size_t(entry)];
}

void cRecordCountOutput::Put(int32_t records) {
  if (sizeof m_text - m_nUsed < kMostPerRecord) WritePending();
  char* end = std::to_chars(m_text + m_nUsed, m_text + sizeof m_text, records).ptr;
  *end++ = ' ';
  *end++ = '\r';
  m_nUsed = size_t(end - m_text);
}

void cRecordCountOutput::WritePending() {
  if (m_nUsed > 0) fwrite(m_text, 1, m_nUsed, m_pStream);
  m_nUsed = 0;
}

void cRecordCountOutput::Flush() {
  WritePending();
  fflush(m_pStream);
}

int16_t get_train_count(cTaskInfo* task, cSourceFile& file, int32_t& count) {
  count = 0;
  return ReadSection(task, file, "bs_info", "[BASIC_INFO_END]", [&](cSourceLine& line, int32_t number) {
    bool indexed = false;
    ForEachKeyOfLine(line, [&](const char* key, size_t length, const char*) {
      indexed = length == 11 && std::memcmp(key, "TRAIN_INDEX", 11) == 0;
      return !indexed;
    });
    if (!indexed) {
      LogThrough(task, LOG_LEVEL_ERROR, "get parameter %s error in bs_info, line: %d", "TRAIN_INDEX", number);
      return LineTaken::kFail;
    }
    if (count < INT32_MAX) ++count;
    return LineTaken::kNext;
  });
}

namespace {

constexpr const char* kScheduleEnd = "[BASIC_SCHEDULE_END]";

// A schedule line whose keys are not all there ends the read.
LineTaken RefuseScheduleLine(cTaskInfo* task, const char* text) {
  LogThrough(task, LOG_LEVEL_ERROR, "get error parameter in basic_schedule, line: %s!", text);
  return LineTaken::kFail;
}

// The values of a schedule line into the trains: the train it names is
// made at its first line, and takes the record while it has room.
LineTaken TakeScheduleValues(cTaskInfo* task, cBasicTrains& trains, cRecordCountOutput& output, int32_t& recordsRead,
                             const ScheduleLine& values) {
  if (values.train_index == 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "do not support train_index is 0 %s", values.train_id);
    return LineTaken::kNext;
  }
  cBasicTrain* train = find_basic_train(trains, values.train_index);
  if (!train) {
    if (trains.taken >= trains.count) {
      LogThrough(task, LOG_LEVEL_ERROR, "schedule train count is not same with info %d while read train_index %d %s",
                 trains.count, values.train_index, values.train_id);
      return LineTaken::kStop;
    }
    train = &trains.Take(values.train_index);
  }
  if (int64_t(train->records.size()) >= trains.recordLimit) {
    LogThrough(task, LOG_LEVEL_ERROR, "schedule train %s record count is too big > %d", values.train_id,
               trains.recordLimit);
    return LineTaken::kNext;
  }
  FillRecord(train->records.emplace_back(), values);
  output.Put(++recordsRead);
  return LineTaken::kNext;
}

// Where the second half of a file of that size may begin: right behind a
// physical line past its middle (and past what the first half's read has
// read) that ends a logical line whatever stood before it, since it joins
// nothing to the next one: it holds no '&' and does not begin with '#'.
// The line that the middle falls into is the first half's whole. 0 when
// the bytes after the middle hold no such line.
uint64_t FindSecondHalf(int descriptor, uint64_t size, uint64_t readAlready) {
  constexpr size_t kWindow = 16384;
  const uint64_t middle = std::max(size / 2, readAlready);
  if (middle >= size) return 0;
  char window[kWindow];
  const ssize_t got = pread(descriptor, window, kWindow, off_t(middle));
  if (got <= 0) return 0;
  const char* const end = window + got;
  const char* lineEnd = static_cast<const char*>(std::memchr(window, '\n', size_t(got)));
  while (lineEnd != nullptr) {
    const char* const begin = lineEnd + 1;
    lineEnd = static_cast<const char*>(std::memchr(begin, '\n', size_t(end - begin)));
    if (lineEnd == nullptr) break;
    const bool comment = lineEnd > begin && *begin == '#';
    if (!comment && std::memchr(begin, '&', size_t(lineEnd - begin)) == nullptr) {
      const uint64_t at = middle + uint64_t(lineEnd + 1 - window);
      return at < size ? at : 0;
    }
  }
  return 0;
}

}  // namespace

namespace {

class cSecondHalf;

// Signalled when ready() says so; it waits in its slot.
template <class Ready>
class cReadyWait : public cWaitable {
 public:
  cReadyWait(Ready ready, cWaiterSlot& slot) : m_ready(ready), m_slot(slot) {}
  bool IsSignalled() override { return m_ready(); }
  bool Block(int32_t ms) override { return m_slot.Wait(*this, ms); }
  // Waits for it however long it takes.
  void Await() {
    while (!IsSignalled()) Block(kLongWaitMs);
  }

 private:
  static constexpr int32_t kLongWaitMs = 1000;
  Ready m_ready;
  cWaiterSlot& m_slot;
};

// The thread that reads second halves, one at a time. It starts with the
// first read that splits its file and is kept until its room goes, so
// that a read does not wait for a new thread to be placed on a processor:
// it is woken through its doorbell instead.
class cSecondHalfReader {
 public:
  // Throws std::system_error when no thread can be started.
  cSecondHalfReader() : m_thread(&cSecondHalfReader::Run, this) {}
  ~cSecondHalfReader() {
    m_bQuit.store(true, std::memory_order_release);
    m_work.Ring();
    m_thread.join();
  }
  cSecondHalfReader(const cSecondHalfReader&) = delete;
  cSecondHalfReader& operator=(const cSecondHalfReader&) = delete;

  // Reads the half on the reader's thread.
  void Post(cSecondHalf* half) {
    m_pHalf = half;
    m_nPosted.store(m_nPosted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_work.Ring();
  }
  // Waits for the end of the read posted last.
  void AwaitRead() {
    const uint32_t posted = m_nPosted.load(std::memory_order_relaxed);
    cReadyWait([&] { return m_nRead.load(std::memory_order_acquire) == posted; }, m_read).Await();
  }

 private:
  void Run();

  cSecondHalf* m_pHalf = nullptr;  // the half posted last
  std::atomic<uint32_t> m_nPosted{0};
  std::atomic<uint32_t> m_nRead{0};
  std::atomic<bool> m_bQuit{false};
  cWaiterSlot m_work;  // the reader waits here for a half
  cWaiterSlot m_read;  // the poster waits here for its end
  std::thread m_thread;
};

}  // namespace

// The room of a second half's read: its blocks, its lines' values and its
// reader.
struct cSecondHalfRoom {
  std::vector<char> blocks;
  std::vector<ScheduleLine> lines;
  std::unique_ptr<cSecondHalfReader> reader;  // ends first
};

namespace {

// The second half of a large schedule file, read on a thread of its own
// while the first half is read: there its logical lines are cut and their
// values read, and kept in order; once the first half is read, they are
// taken in order as if they had been read after it. The halves meet right
// behind a line that ends a logical line, so that each logical line is read
// whole by one of them and is the same as in a read of the whole file.
// Nothing is logged on the second half's thread: what it met is told when
// its lines are taken.
class cSecondHalf {
 public:
  // Starts the read of the second half of the file that first reads (of
  // that name) when the file is large enough, has such a line past its
  // middle, is the same file when opened again, and the reader's thread
  // runs; else first reads the whole file, as ever.
  cSecondHalf(const char* name, cSourceFile& first, cBasicTrains& trains) {
    struct stat file;
    if (fstat(first.Descriptor(), &file) != 0 || file.st_size <= 0 || uint64_t(file.st_size) < trains.splitSize)
      return;
    const uint64_t at = FindSecondHalf(first.Descriptor(), uint64_t(file.st_size), first.BytesRead());
    if (at == 0) return;
    if (!trains.secondRoom) trains.secondRoom = std::make_shared<cSecondHalfRoom>();
    cSecondHalfRoom& room = *trains.secondRoom;
    if (!room.reader) {
      try {
        room.reader = std::make_unique<cSecondHalfReader>();
      } catch (const std::system_error&) {
        return;
      }
    }
    m_pRoom = &room;
    room.lines.clear();
    m_file.emplace(name, room.blocks, trains.blockSize, at, trains.paths);
    if (!m_file->IsOpen() || !m_file->IsSameFileAs(first) || !first.HoldTo(at)) {
      m_file.reset();
      return;
    }
    m_bPosted = true;
    room.reader->Post(this);
  }
  ~cSecondHalf() { Stop(); }
  cSecondHalf(const cSecondHalf&) = delete;
  cSecondHalf& operator=(const cSecondHalf&) = delete;

  // Ends the second half's read, leaving what is left of it unread: the
  // first half ended the section.
  void Stop() {
    if (!m_bPosted) return;
    m_bStop.store(true, std::memory_order_relaxed);
    AwaitRead();
  }

  // Waits for the second half's read, takes each of its lines' values with
  // take in order, and ends as ReadSection would have at the line where
  // the second half's read ended.
  template <class Take>
  int16_t TakeLines(cTaskInfo* task, Take&& take) {
    AwaitRead();
    for (const ScheduleLine& values : m_pRoom->lines) {
      if (const int16_t end = AfterLine(take(values)); end != kReadOn) return end;
    }
    switch (m_end) {
      case End::kEndLine:
        return 0;
      case End::kLineError:
        LogLineError(task, "basic_schedule", m_nCode, m_text.c_str());
        return -1;
      case End::kBadLine:
        RefuseScheduleLine(task, m_text.c_str());
        return -1;
      case End::kFailed:
        std::rethrow_exception(m_error);
      case End::kFileEnd:
      case End::kStopped:
        break;
    }
    return -1;
  }

  // The reader's part: ReadSection's loop, keeping each line's values and
  // what ended it.
  void Read() {
    try {
      cSourceLine line;
      for (;;) {
        if (m_bStop.load(std::memory_order_relaxed)) {
          m_end = End::kStopped;
          return;
        }
        const int32_t rs = m_file->GetLine(line);
        if (rs < 0) {
          m_end = End::kLineError;
          m_nCode = rs;
          m_text = line.text;
          return;
        }
        if (rs == 0) {
          m_end = End::kFileEnd;
          return;
        }
        if (line.BeginsWith(kScheduleEnd)) {
          m_end = End::kEndLine;
          return;
        }
        ScheduleLine& values = m_pRoom->lines.emplace_back();
        if (ReadScheduleLine(line, values) != nullptr) {
          m_pRoom->lines.pop_back();
          m_end = End::kBadLine;
          m_text = line.Text();
          return;
        }
      }
    } catch (...) {
      m_error = std::current_exception();
      m_end = End::kFailed;
    }
  }

 private:
  enum class End { kEndLine, kFileEnd, kLineError, kBadLine, kFailed, kStopped };

  void AwaitRead() {
    if (!m_bPosted) return;
    m_pRoom->reader->AwaitRead();
    m_bPosted = false;
  }

  std::optional<cSourceFile> m_file;
  cSecondHalfRoom* m_pRoom = nullptr;
  bool m_bPosted = false;
  std::atomic<bool> m_bStop{false};
  End m_end = End::kStopped;
  int32_t m_nCode = 0;
  std::string m_text;
  std::exception_ptr m_error;
};

void cSecondHalfReader::Run() {
  uint32_t read = 0;
  for (;;) {
    cReadyWait(
        [&] { return m_nPosted.load(std::memory_order_acquire) != read || m_bQuit.load(std::memory_order_acquire); },
        m_work)
        .Await();
    if (m_bQuit.load(std::memory_order_acquire)) return;
    m_pHalf->Read();
    m_nRead.store(++read, std::memory_order_release);
    m_read.Ring();
  }
}

}  // namespace

int16_t insert_basic_schedule_data(cTaskInfo* task, cSourceFile& file, cBasicTrains& trains,
                                   cRecordCountOutput& output) {
  int32_t recordsRead = 0;
  auto take = [&](const ScheduleLine& values) { return TakeScheduleValues(task, trains, output, recordsRead, values); };
  cSecondHalf second(file.Name(), file, trains);
  const int16_t rs = ReadSection(task, file, "basic_schedule", kScheduleEnd, [&](cSourceLine& line, int32_t) {
    ScheduleLine values;
    if (ReadScheduleLine(line, values) != nullptr) return RefuseScheduleLine(task, line.Text());
    return take(values);
  });
  // A first half that ended the section leaves the second unread.
  return rs == kSectionHalfRead ? second.TakeLines(task, take) : rs;
}

int16_t insert_bs_info_data(cTaskInfo* task, cSourceFile& file, cBasicTrains& trains) {
  return ReadSection(task, file, "bs_info", "[BASIC_INFO_END]", [&](cSourceLine& line, int32_t number) {
    InfoLine values;
    if (const char* missing = kInfoLineKeys.Read(line, values)) {
      LogThrough(task, LOG_LEVEL_ERROR, "get parameter %s error in bs_info, line: %d %s", missing, number,
                 line.Text());
      return LineTaken::kFail;
    }
    if (values.train_index == 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "do not support train_index is 0 %s", values.id1);
      return LineTaken::kNext;
    }
    cBasicTrain* train = find_basic_train(trains, values.train_index);
    if (!train) {
      LogThrough(task, LOG_LEVEL_ERROR, "cannot find train_index %d in schedule file", values.train_index);
      return LineTaken::kNext;
    }
    FillTrain(train->info, values, int16_t(train->records.size()), train->records.data());
    train->described = true;
    return LineTaken::kNext;
  });
}

namespace {

// load_basic_schedule into trains, which it leaves as the failure left
// them.
int32_t ReadConsoleFiles(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                         int32_t trainLimit, cBasicTrains& trains, FILE* countStream) {
  int32_t count = 0;
  {
    cSourceFile info(infoFile, trains);
    if (!OpenSection(task, info, infoFile, "[BASIC_INFO]")) return -1;
    if (get_train_count(task, info, count) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count file %s con %d", infoFile, conid);
      return -1;
    }
    if (count <= 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count %d file %s con %d", count, infoFile, conid);
      return -1;
    }
    if (count > trainLimit) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count %d above limit %d file %s con %d", count, trainLimit,
                 infoFile, conid);
      return -1;
    }
  }
  trains.Create(count, ScheduleLimits::RecordsPerTrain());
  // Flushed on every way out of the load, and at once before a failure is
  // reported.
  cRecordCountOutput output(countStream);
  {
    cSourceFile schedule(scheduleFile, trains);
    if (!OpenSection(task, schedule, scheduleFile, "[BASIC_SCHEDULE]")) return -1;
    // The trains take their memory as they are read; a load that cannot
    // have it fails as a whole.
    int16_t rs = -1;
    try {
      rs = insert_basic_schedule_data(task, schedule, trains, output);
    } catch (const std::bad_alloc&) {
      output.Flush();
      LogThrough(task, LOG_LEVEL_ERROR, "Error create %d trains file %s con %d", count, infoFile, conid);
      return -1;
    }
    if (rs != 0) {
      output.Flush();
      LogThrough(task, LOG_LEVEL_ERROR, "Error insert_basic_schedule_data file %s con %d", scheduleFile, conid);
      return -1;
    }
  }
  {
    cSourceFile info(infoFile, trains);
    if (!OpenSection(task, info, infoFile, "[BASIC_INFO]")) return -1;
    if (insert_bs_info_data(task, info, trains) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error insert_bs_info_data file %s con %d", infoFile, conid);
      return -1;
    }
  }
  for (int32_t entry = 0; entry < trains.taken; ++entry)
    if (!trains.trains[size_t(entry)].described)
      LogThrough(task, LOG_LEVEL_ERROR, "cannot find train_index %d in info file", trains.trains[size_t(entry)].train_index);
  return count;
}

}  // namespace

int32_t load_basic_schedule(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                            int32_t trainLimit, cBasicTrains& out, FILE* countStream) {
  out.Clear();
  const int32_t count = ReadConsoleFiles(task, conid, infoFile, scheduleFile, trainLimit, out, countStream);
  if (count < 0) out.Clear();
  return count;
}

// ---------------------------------------------------------------- the cache

void cBasicScheduleCache::NameFile(std::string& name, const char* format, uint8_t conid) const {
  char file[32];
  snprintf(file, sizeof file, format, conid);
  name.assign(m_folder).append(file);
}

std::string cBasicScheduleCache::InfoFileName(uint8_t conid) const {
  std::string name;
  NameFile(name, kInfoFile, conid);
  return name;
}

std::string cBasicScheduleCache::ScheduleFileName(uint8_t conid) const {
  std::string name;
  NameFile(name, kScheduleFile, conid);
  return name;
}

void cBasicScheduleCache::EndSequence() {
  m_trains.Clear();
  m_nConsole = kNoConsole;
  m_bHeld = false;
  m_nCursor = 0;
}

const cBasicTrain* cBasicScheduleCache::NextTrain(cTaskInfo* task, uint8_t conid, int16_t& rs) {
  rs = 0;
  if (!m_bHeld || m_nConsole != conid) {
    EndSequence();
    NameFile(m_infoName, kInfoFile, conid);
    NameFile(m_scheduleName, kScheduleFile, conid);
    if (load_basic_schedule(task, conid, m_infoName.c_str(), m_scheduleName.c_str(), m_nTrainLimit, m_trains,
                            m_pCountStream) < 0) {
      rs = -1;  // nothing kept: the next call reads the files again
      return nullptr;
    }
    m_nConsole = conid;
    m_bHeld = true;
  }
  while (m_nCursor < m_trains.taken && !m_trains.IsComplete(m_nCursor)) ++m_nCursor;
  if (m_nCursor >= m_trains.taken) {
    EndSequence();
    rs = 1;
    return nullptr;
  }
  return &m_trains.trains[size_t(m_nCursor++)];
}

int16_t cBasicScheduleCache::LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag) {
  if (closeFlag != 0) {
    EndSequence();
    return 1;
  }
  int16_t rs = 0;
  const cBasicTrain* train = NextTrain(task, conid, rs);
  if (train == nullptr) return rs;
  // As a stored train is assigned to a working copy: the key and header,
  // no engines, texts or comment; then the records the header counts.
  out.Init();
  out.train_index = train->train_index;
  out.info = train->info;
  const int32_t records =
      std::min({int32_t(train->records.size()), int32_t(train->info.rec_count), out.GetMaxRecordCount()});
  out.record_count = int16_t(std::max(records, 0));
  std::copy_n(train->records.begin(), out.record_count, out.records.begin());
  return 0;
}

int16_t cBasicScheduleCache::LoadNextInto(cTaskInfo* task, uint8_t conid, cTrainInfo& store, int32_t& trainIndex) {
  int16_t rs = 0;
  const cBasicTrain* train = NextTrain(task, conid, rs);
  if (train == nullptr) return rs;
  trainIndex = train->train_index;
  // The store's trains hold as many records as a working copy.
  const int32_t records = std::min(int32_t(train->records.size()), ScheduleLimits::RecordsPerTrain());
  return store.InsertTrainRecords(train->train_index, train->info, train->records.data(), records, nullptr) == 0
             ? int16_t(0)
             : int16_t(-2);
}
