// The characters of a line as a load tells them apart: one list of the
// characters that the walk does not copy as they are, and what is built
// from it (the table the walk and a shape's match look up, and the looks of
// the usual line's reader).
//
// A look is kLook bytes of a line classified at once, a bit per byte for
// each class, the first byte's the lowest. With SSE2 it takes 16 bytes a
// compare for each character of the list; without it, or where the
// compares are capped to bytes (SetTextSourceSimd), a byte at a time
// through the table. Both give the same bits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "app/text_source/text_source.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text_source {

// The classes of a look: a usual line (usual_line.h) is made of blanks,
// commas, equals, slashes and copied characters, and of no others (tab,
// '&', NUL).
enum LookClass : uint8_t { kBlanks, kCommas, kEquals, kSlashes, kOthers, kCopied };
inline constexpr int kLookClasses = kCopied;  // the classes a look marks

// The characters that the walk does not copy as they are, each in its
// class; every other character is copied.
struct SpecialCharacter {
  char c;
  LookClass cls;
};
inline constexpr SpecialCharacter kSpecialCharacters[] = {
    {' ', kBlanks}, {',', kCommas}, {'=', kEquals}, {'/', kSlashes}, {'\t', kOthers}, {'&', kOthers}, {'\0', kOthers},
};

// The class of every byte.
struct ClassTable {
  LookClass of[256];
  constexpr ClassTable() : of() {
    for (LookClass& c : of) c = kCopied;
    for (const SpecialCharacter& s : kSpecialCharacters) of[static_cast<unsigned char>(s.c)] = s.cls;
  }
};
inline constexpr ClassTable kClassTable;
inline bool IsCopied(char c) { return kClassTable.of[static_cast<unsigned char>(c)] == kCopied; }

inline constexpr size_t kLook = 64;

// What a look holds: a mask of each class.
struct LookMasks {
  uint64_t of[kLookClasses];
  uint64_t NotCopied() const { return of[kBlanks] | of[kCommas] | of[kEquals] | of[kSlashes] | of[kOthers]; }
};

// The compares the load makes now: SetTextSourceSimd's cap.
extern std::atomic<TextSourceSimd> g_textSourceSimd;
inline bool UseSse2() {
#if defined(__SSE2__)
  return g_textSourceSimd.load(std::memory_order_relaxed) >= TextSourceSimd::kSse2;
#else
  return false;
#endif
}

#if defined(__SSE2__)
inline uint64_t Equal16(__m128i v, char c) {
  return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
}
// Marks the characters of the list among the 16 bytes of v, which stand
// at bit `at` of the look.
template <size_t... I>
inline void MarkSixteen(__m128i v, size_t at, LookMasks& m, std::index_sequence<I...>) {
  ((m.of[kSpecialCharacters[I].cls] |= Equal16(v, kSpecialCharacters[I].c) << at), ...);
}
#endif

// Classifies the look at p. REQUIRES: kLook bytes may be read at p.
inline void ClassifyLook(const char* p, LookMasks& m) {
  m = LookMasks{};
#if defined(__SSE2__)
  if (UseSse2()) {
    for (size_t i = 0; i < kLook; i += 16)
      MarkSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), i, m,
                  std::make_index_sequence<std::size(kSpecialCharacters)>());
    return;
  }
#endif
  // A copied byte marks a class of its own, which the look does not keep.
  uint64_t of[kLookClasses + 1] = {};
  for (size_t i = 0; i < kLook; ++i) of[kClassTable.of[static_cast<unsigned char>(p[i])]] |= uint64_t(1) << i;
  for (int c = 0; c < kLookClasses; ++c) m.of[c] = of[c];
}

// The first "*/" that lies whole before end, NULs and all.
const char* FindCommentEnd(const char* from, const char* end);

}  // namespace text_source
