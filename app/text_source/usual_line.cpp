// The usual line read by its bits, and a line of the last one's shape.
#include "app/text_source/usual_line.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/text_source/line_characters.h"

namespace text_source {

namespace {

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

// Whether n bytes at a and at b are the same. REQUIRES: a step of room
// behind both.
inline bool SameBytes(const char* a, const char* b, int32_t n) {
#if defined(__SSE2__)
  if (!UseSse2()) return std::memcmp(a, b, size_t(n)) == 0;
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

}  // namespace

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
    if ((m.of[kOthers] & inLine) != 0) return false;
    bits.commas[w] = m.of[kCommas] & inLine;
    bits.equals[w] = m.of[kEquals] & inLine;
    bits.dropped[w] = m.of[kBlanks] & inLine;
    bits.copied[w] = inLine & ~(m.of[kBlanks] | m.of[kCommas] | m.of[kEquals]);
    bits.comments[w] = 0;
    slashes[w] = m.of[kSlashes] & inLine;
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

void cLineShape::Take(const char* line, int32_t lineLength, const UsualItem* lineItems, int32_t count) {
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

bool cLineShape::Match(const char* line, int32_t lineLength) {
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

}  // namespace text_source
