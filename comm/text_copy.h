// Copying a text into a fixed buffer of the library's records.
#pragma once

#include <algorithm>
#include <cstring>

namespace COMM_IMPL {

// Copies at most size - 1 characters of text and a terminator into out:
// what does not fit is cut, nothing is written past the buffer. out, or
// null (nothing written) when out is null or size is below 1.
inline char* CopyText(char* out, int size, const char* text) {
  if (out == nullptr || size < 1) return nullptr;
  const size_t n = text != nullptr ? std::min(std::strlen(text), size_t(size - 1)) : 0;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

}  // namespace COMM_IMPL
