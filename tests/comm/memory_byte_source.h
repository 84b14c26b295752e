// A serial byte source over bytes in memory, for the frame reader's tests
// and its fuzzer: it reads as a line would that falls silent after the
// last byte, and records the time-out of every read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "comm/serial_frame.h"

namespace COMM_IMPL {

class MemoryByteSource : public ISerialByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
  explicit MemoryByteSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  int ReadByte(uint8_t* byte, int timeoutMs) override {
    byteTimeouts.push_back(timeoutMs);
    if (m_at >= m_bytes.size()) return 0;
    *byte = m_bytes[m_at++];
    return 1;
  }
  int ReadBlock(uint8_t* buffer, int length, int timeoutMs) override {
    blockTimeouts.push_back(timeoutMs);
    const size_t n = std::min(size_t(length), m_bytes.size() - m_at);
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return int(n);
  }

  size_t Position() const { return m_at; }
  bool AtEnd() const { return m_at >= m_bytes.size(); }

  std::vector<int> byteTimeouts;
  std::vector<int> blockTimeouts;

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_at = 0;
};

}  // namespace COMM_IMPL
