#include "framework/task/buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

int64_t cBuffer::SizeFor(int64_t wanted, int32_t step) {
  int64_t size = wanted >= step ? (wanted / step + 1) * step : wanted;
  size = std::max<int64_t>(size, kMinimumSize);
  return size > INT32_MAX ? -1 : size;
}

cBuffer::cBuffer(int32_t initialSize, int32_t growStep) : m_step(std::max(growStep, 1)) {
  if (initialSize > 0) Grow(initialSize);
}

int16_t cBuffer::Grow(int32_t size) {
  if (size <= GetSize()) return 0;
  int64_t capacity = SizeFor(size, m_step);
  if (capacity < 0) return -1;
  // A new area of exactly that size, so that the capacity is what the
  // sizing rule says and not what the vector's growth would make it.
  try {
    std::vector<uint8_t> bigger(size_t(capacity), 0);
    if (!m_data.empty()) std::memcpy(bigger.data(), m_data.data(), m_data.size());
    m_data.swap(bigger);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int16_t cBuffer::SetLength(int32_t length) {
  if (length < 0 || length > GetSize()) {
    m_length = 0;
    return -1;
  }
  m_length = length;
  return 0;
}

void cBuffer::Clear() {
  m_length = 0;
  std::fill(m_data.begin(), m_data.end(), uint8_t(0));
}
