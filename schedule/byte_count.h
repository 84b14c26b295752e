// Byte counts of what a schedule group takes, in 64 bits, so that sizes
// read from the configuration cannot wrap: -1 stands for a count that does
// not fit, and stays -1 through every later step. Negative sizes count as
// 0, as the stores and pools take them.
#pragma once

#include <algorithm>
#include <cstdint>

inline int64_t BytesTimes(int64_t count, int64_t each) {
  int64_t bytes = 0;
  if (count < 0 || each < 0 || __builtin_mul_overflow(count, each, &bytes)) return -1;
  return bytes;
}

inline int64_t BytesPlus(int64_t a, int64_t b) {
  int64_t bytes = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &bytes)) return -1;
  return bytes;
}

// A configured count as the stores take it.
inline int64_t Count(int32_t n) { return std::max<int32_t>(n, 0); }
