/*
 * Interleaves two separate columns, one of 2-byte values and one of 4-byte values, into packed
 * 6-byte wire rows, and splits such rows back into the columns. storeRows24 and loadRows24 are the
 * entry points; on x86-64 builds they ask hostWidth which kernel the processor can run, elsewhere
 * they go straight to the plain loop. The kernels form a chain: the 32-row one hands its remainder
 * to the 8-row one, which hands its own to the plain loop, so 45 rows go as 32, 8 and 5. Every
 * path gives the same bytes, so a change to the row shape must be made in all of them.
 */
#include "message/column_copy.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PONTAR_ROWS24_X86 1
#endif

namespace {

// Bytes are copied in memory order with no swap. memcpy is used because a 4-byte value sits at
// offset 2 of a 6-byte row, so it is often unaligned.
void storeRowsPlain(uint8_t* out, const uint8_t* col2, const uint8_t* col4, size_t rows) {
  for (size_t i = 0; i < rows; ++i, out += 6) {
    std::memcpy(out, col2 + 2 * i, 2);
    std::memcpy(out + 2, col4 + 4 * i, 4);
  }
}

void loadRowsPlain(const uint8_t* in, uint8_t* col2, uint8_t* col4, size_t rows) {
  for (size_t i = 0; i < rows; ++i, in += 6) {
    std::memcpy(col2 + 2 * i, in, 2);
    std::memcpy(col4 + 4 * i, in + 2, 4);
  }
}

#ifdef PONTAR_ROWS24_X86

// 8 rows at a time: three 16-byte byte shuffles make the 48 wire bytes of
// eight words and eight entities, and back. -1 gives a 0 byte.
#define BYTES(...) _mm_setr_epi8(__VA_ARGS__)

// Three output vectors cover 48 bytes, and rows straddle their borders: row 2 starts at byte 12,
// so its entity is split, bytes 8 and 9 of a ending o0 and bytes 10 and 11 opening o1. The target
// attribute lets this function use SSSE3 in a build that doesn't assume it, so it may be called
// only after hostWidth has found support.
__attribute__((target("ssse3"))) void storeRows8(uint8_t* out, const uint8_t* col2, const uint8_t* col4,
                                                 size_t rows) {
  const int Z = -1;
  const __m128i w0 = BYTES(0, 1, Z, Z, Z, Z, 2, 3, Z, Z, Z, Z, 4, 5, Z, Z);
  const __m128i a0 = BYTES(Z, Z, 0, 1, 2, 3, Z, Z, 4, 5, 6, 7, Z, Z, 8, 9);
  const __m128i w1 = BYTES(Z, Z, 6, 7, Z, Z, Z, Z, 8, 9, Z, Z, Z, Z, 10, 11);
  const __m128i a1 = BYTES(10, 11, Z, Z, 12, 13, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m128i b1 = BYTES(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 3, Z, Z);
  const __m128i w2 = BYTES(Z, Z, Z, Z, 12, 13, Z, Z, Z, Z, 14, 15, Z, Z, Z, Z);
  const __m128i b2 = BYTES(4, 5, 6, 7, Z, Z, 8, 9, 10, 11, Z, Z, 12, 13, 14, 15);
  size_t i = 0;
  for (; i + 8 <= rows; i += 8, out += 48) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col2 + 2 * i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col4 + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col4 + 4 * i + 16));
    // The tables for one output vector never fill the same byte, and the others are 0, so OR
    // merges them without loss.
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(w, w0), _mm_shuffle_epi8(a, a0));
    const __m128i o1 =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(w, w1), _mm_shuffle_epi8(a, a1)), _mm_shuffle_epi8(b, b1));
    const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(w, w2), _mm_shuffle_epi8(b, b2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), o0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), o1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), o2);
  }
  // out has already advanced with the loop while the columns are still indexed from their start,
  // hence the offsets on the columns alone. At most 7 rows are left.
  storeRowsPlain(out, col2 + 2 * i, col4 + 4 * i, rows - i);
}

// The inverse of storeRows8. Word 3, for example, is at wire byte 18, which is byte 2 of i1, and
// w1 puts it at bytes 6 and 7 of the word column.
__attribute__((target("ssse3"))) void loadRows8(const uint8_t* in, uint8_t* col2, uint8_t* col4, size_t rows) {
  const int Z = -1;
  const __m128i w0 = BYTES(0, 1, 6, 7, 12, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m128i w1 = BYTES(Z, Z, Z, Z, Z, Z, 2, 3, 8, 9, 14, 15, Z, Z, Z, Z);
  const __m128i w2 = BYTES(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 4, 5, 10, 11);
  const __m128i a0 = BYTES(2, 3, 4, 5, 8, 9, 10, 11, 14, 15, Z, Z, Z, Z, Z, Z);
  const __m128i a1 = BYTES(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 4, 5, 6, 7);
  const __m128i b1 = BYTES(10, 11, 12, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m128i b2 = BYTES(Z, Z, Z, Z, 0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15);
  size_t i = 0;
  for (; i + 8 <= rows; i += 8, in += 48) {
    const __m128i i0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i i1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i i2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i w =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(i0, w0), _mm_shuffle_epi8(i1, w1)), _mm_shuffle_epi8(i2, w2));
    const __m128i a = _mm_or_si128(_mm_shuffle_epi8(i0, a0), _mm_shuffle_epi8(i1, a1));
    const __m128i b = _mm_or_si128(_mm_shuffle_epi8(i1, b1), _mm_shuffle_epi8(i2, b2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(col2 + 2 * i), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(col4 + 4 * i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(col4 + 4 * i + 16), b);
  }
  loadRowsPlain(in, col2 + 2 * i, col4 + 4 * i, rows - i);
}

#undef BYTES

// 32 rows at a time with 64-byte byte permutes: 192 wire bytes from 32 words
// and 32 entities, and back. The tables are worked out below from the row
// shape; a store mask picks the bytes that come from the words.
struct StoreTables {
  uint8_t entity[3][64];  // output vector k, byte j: its byte of the entities
  uint8_t word[3][64];    // ... its byte of the words
  uint64_t fromWords[3];  // bit j: byte j is a word's
};

// Wire byte 64 * k + j belongs to row at / 6. For k = 1, j = 0 that is byte 64: row 10, byte 4, so
// entity byte 4 * 10 + 4 - 2 = 42. Two places on, byte 66 opens row 11 and takes word byte 22,
// with bit 2 set in fromWords[1]. Entries not assigned stay 0 and are masked out or overwritten
// when used.
constexpr StoreTables makeStoreTables() {
  StoreTables t{};
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 64; ++j) {
      const int at = 64 * k + j, row = at / 6, byte = at % 6;
      if (byte < 2) {
        t.word[k][j] = uint8_t(2 * row + byte);
        t.fromWords[k] |= uint64_t(1) << j;
      } else {
        t.entity[k][j] = uint8_t(4 * row + byte - 2);  // below 128: of the two entity vectors
      }
    }
  }
  return t;
}

struct LoadTables {
  uint8_t wordLow[64];   // word byte j from input vectors 0 and 1
  uint8_t wordHigh[64];  // ... from input vectors 1 and 2, offset by 64
  uint64_t fromHigh;     // bit j: word byte j is of the second kind
  uint8_t entityLow[64];   // entities 0 to 15 from input vectors 0 and 1
  uint8_t entityHigh[64];  // entities 16 to 31 from input vectors 1 and 2
};

// A two-source permute reaches only 128 bytes, but the input is 192, so each table addresses a
// pair of neighbouring vectors. Word byte 43 is at wire byte 127, the last within the first pair;
// word byte 44 is at 132 and becomes index 68 in the second pair, with its fromHigh bit set.
constexpr LoadTables makeLoadTables() {
  LoadTables t{};
  for (int j = 0; j < 64; ++j) {
    const int at = 6 * (j / 2) + j % 2;
    if (at < 128) {
      t.wordLow[j] = uint8_t(at);
    } else {
      t.wordHigh[j] = uint8_t(at - 64);
      t.fromHigh |= uint64_t(1) << j;
    }
    t.entityLow[j] = uint8_t(6 * (j / 4) + 2 + j % 4);
    // Entity 16 starts at wire byte 98, index 34 after the offset, and entity 31 ends at 191,
    // index 127, so the second pair holds all of the upper half.
    t.entityHigh[j] = uint8_t(6 * (j / 4 + 16) + 2 + j % 4 - 64);
  }
  return t;
}

constexpr StoreTables kStoreTables = makeStoreTables();
constexpr LoadTables kLoadTables = makeLoadTables();

#define WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi")))

WIDE void storeRows32(uint8_t* out, const uint8_t* col2, const uint8_t* col4, size_t rows) {
  const StoreTables& t = kStoreTables;
  const __m512i e0 = _mm512_loadu_si512(t.entity[0]), e1 = _mm512_loadu_si512(t.entity[1]);
  const __m512i e2 = _mm512_loadu_si512(t.entity[2]);
  const __m512i w0 = _mm512_loadu_si512(t.word[0]), w1 = _mm512_loadu_si512(t.word[1]);
  const __m512i w2 = _mm512_loadu_si512(t.word[2]);
  size_t i = 0;
  for (; i + 32 <= rows; i += 32, out += 192) {
    const __m512i w = _mm512_loadu_si512(col2 + 2 * i);
    const __m512i a = _mm512_loadu_si512(col4 + 4 * i);
    const __m512i b = _mm512_loadu_si512(col4 + 4 * i + 64);
    // Output vector 0 holds entities 0 to 10 and vector 2 entities 21 to 31
    // only: one source each (a permute takes its index modulo 64).
    _mm512_storeu_si512(out, _mm512_mask_permutexvar_epi8(_mm512_maskz_permutexvar_epi8(~t.fromWords[0], e0, a), t.fromWords[0], w0, w));
    // The middle vector holds entities 10 to 20, which lie on both sides of the border between a
    // and b, so it needs the two-source permute; index bit 6 selects b. The word bytes then
    // replace whatever index 0 fetched in their places.
    _mm512_storeu_si512(out + 64,
                        _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, e1, b), t.fromWords[1], w1, w));
    _mm512_storeu_si512(out + 128,
                        _mm512_mask_permutexvar_epi8(_mm512_maskz_permutexvar_epi8(~t.fromWords[2], e2, b), t.fromWords[2], w2, w));
  }
  // Clean upper register halves before any SSE code runs, which would
  // otherwise pay for each of its instructions.
  _mm256_zeroupper();
  storeRows8(out, col2 + 2 * i, col4 + 4 * i, rows - i);
}

WIDE void loadRows32(const uint8_t* in, uint8_t* col2, uint8_t* col4, size_t rows) {
  const LoadTables& t = kLoadTables;
  const __m512i wl = _mm512_loadu_si512(t.wordLow), wh = _mm512_loadu_si512(t.wordHigh);
  const __m512i el = _mm512_loadu_si512(t.entityLow), eh = _mm512_loadu_si512(t.entityHigh);
  size_t i = 0;
  for (; i + 32 <= rows; i += 32, in += 192) {
    const __m512i i0 = _mm512_loadu_si512(in);
    const __m512i i1 = _mm512_loadu_si512(in + 64);
    const __m512i i2 = _mm512_loadu_si512(in + 128);
    // Both permutes run for all 64 bytes, and the blend takes the second result where fromHigh is
    // set, from word 22 on.
    _mm512_storeu_si512(col2 + 2 * i, _mm512_mask_blend_epi8(t.fromHigh, _mm512_permutex2var_epi8(i0, wl, i1),
                                                              _mm512_permutex2var_epi8(i1, wh, i2)));
    _mm512_storeu_si512(col4 + 4 * i, _mm512_permutex2var_epi8(i0, el, i1));
    _mm512_storeu_si512(col4 + 4 * i + 64, _mm512_permutex2var_epi8(i1, eh, i2));
  }
  _mm256_zeroupper();
  loadRows8(in, col2 + 2 * i, col4 + 4 * i, rows - i);
}

#undef WIDE

enum class Width { kPlain, k8, k32 };

// The processor is queried once, on the first call, and the answer is kept in a static that C++
// initializes thread-safely.
Width hostWidth() {
  static const Width width = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")
                                 ? Width::k32
                             : __builtin_cpu_supports("ssse3") ? Width::k8
                                                               : Width::kPlain;
  return width;
}

#endif  // PONTAR_ROWS24_X86

}  // namespace

// out must have room for 6 * rows bytes and must not overlap the columns. No alignment is needed,
// and no path touches bytes beyond the given rows; zero rows copy nothing.
void storeRows24(uint8_t* out, const void* col2, const void* col4, size_t rows) {
  auto* a = static_cast<const uint8_t*>(col2);
  auto* b = static_cast<const uint8_t*>(col4);
#ifdef PONTAR_ROWS24_X86
  switch (hostWidth()) {
    case Width::k32: return storeRows32(out, a, b, rows);
    case Width::k8: return storeRows8(out, a, b, rows);
    case Width::kPlain: break;
  }
#endif
  storeRowsPlain(out, a, b, rows);
}

// Here in must hold 6 * rows bytes, and col2 and col4 need room for 2 * rows and 4 * rows; nothing
// is checked here.
void loadRows24(const uint8_t* in, void* col2, void* col4, size_t rows) {
  auto* a = static_cast<uint8_t*>(col2);
  auto* b = static_cast<uint8_t*>(col4);
#ifdef PONTAR_ROWS24_X86
  switch (hostWidth()) {
    case Width::k32: return loadRows32(in, a, b, rows);
    case Width::k8: return loadRows8(in, a, b, rows);
    case Width::kPlain: break;
  }
#endif
  loadRowsPlain(in, a, b, rows);
}
