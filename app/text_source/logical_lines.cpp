// The walk of a logical line, and get_line.
#include "app/text_source/logical_lines.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/text_source/line_characters.h"
#include "framework/task/task.h"

namespace text_source {

namespace {

// Writes a text into the caller's buffer, cut to its size.
void PutReason(char* buffer, int32_t size, const char* format, ...) PONTAR_PRINTF(3, 4);
void PutReason(char* buffer, int32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, size_t(size), format, args);
  va_end(args);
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

int32_t WalkLoadLine(cBlockLines& lines, const PhysicalLine& first, Cut cut, char* text, LineItems& items) {
  items.count = 1;
  items.item[0] = {0, LineItems::kNoEqual};
  cLinesAfter<cBlockLines> after(lines, first, cut);
  return ReadLogicalLine<true>(after, text, kSourceLineSize, &items);
}

void WalkUsualText(const char* line, int32_t length, char* text) {
  cLineWalk<false> walk(text, kSourceLineSize, nullptr);
  walk.Walk(line, length);
  walk.Terminate();
}

bool BeginsWith(const char* line, const char* head) { return std::strncmp(line, head, std::strlen(head)) == 0; }

}  // namespace text_source

int32_t get_line(FILE* file, char* buffer, int32_t size) {
  using namespace text_source;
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
