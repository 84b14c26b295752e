// Arbitrary bytes into the serial frame reader, as a line would bring
// them.
//
// The first two bytes pick the caller's buffer (0 to 3996 bytes), whether
// the first call starts after a delimiter, and whether every frame head in
// the rest gets the right CRC behind its data (so that good frames come
// by more often than chance makes them). The reader is called
// until the bytes run out. Whatever comes, it must write nothing past the
// buffer, take at least one byte a call, and give a frame only when the
// bytes it took are exactly that frame, its CRC right.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/serial_frame.h"
#include "tests/comm/memory_byte_source.h"

using namespace COMM_IMPL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int capacity = data[0] * 16 + (data[1] & 15);
  if (capacity > kMaxSerialFrameData) capacity = kMaxSerialFrameData;
  bool started = (data[1] & 16) != 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  if (data[1] & 32) {
    for (size_t at = 0; at + kSerialHeadSize <= bytes.size(); ++at) {
      if (bytes[at] != kSerialDelimiter || bytes[at + 2] >= 100 || bytes[at + 3] >= 100) continue;
      const size_t length = bytes[at + 2] + 100u * bytes[at + 3];
      if (at + kSerialHeadSize + length + 2 > bytes.size()) continue;
      uint8_t* body = bytes.data() + at + kSerialHeadSize;
      const uint16_t crc = SerialCrc16(body, int(length));
      body[length] = uint8_t(crc & 0xFF);
      body[length + 1] = uint8_t(crc >> 8);
    }
  }
  const uint8_t* line = bytes.data();
  MemoryByteSource source(bytes);
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));  // exactly: ASan sees a write past it
  std::vector<uint8_t> frame(static_cast<size_t>(kMaxSerialFrameSize));

  while (!source.AtEnd()) {
    const size_t before = source.Position();
    uint8_t type = 0;
    const int n = ReadSerialFrame(source, started, 9600, buffer.data(), capacity, &type);
    const size_t taken = source.Position() - before;
    if (taken == 0 || n < -1 || n > capacity) std::abort();
    if (n >= 0) {
      // Type, length, data and CRC were read as they stand in a frame of
      // that data; the end byte is left.
      if (BuildSerialFrame(buffer.data(), n, type, frame.data()) != n + kSerialHeadSize + kSerialTailSize)
        std::abort();
      const size_t body = size_t(n) + kSerialHeadSize + kSerialTailSize - 2;  // without delimiter and end
      if (taken < body || std::memcmp(line + source.Position() - body, frame.data() + 1, body) != 0) std::abort();
      if (type != kSerialDataFrame && type != kSerialControlFrame) std::abort();
    }
    started = false;
  }
  return 0;
}
