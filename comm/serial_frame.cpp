#include "comm/serial_frame.h"

#include <array>
#include <cstring>

namespace COMM_IMPL {
namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = uint16_t(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    table[size_t(i)] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// The states of the frame reader: what the next byte should be.
enum ReadState { kDelimiter, kType, kLengthLow, kLengthHigh };

}  // namespace

uint16_t SerialCrc16(const uint8_t* data, int length, uint16_t crc) {
  for (int i = 0; i < length; ++i) crc = uint16_t((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

int SerialByteTimeMs(int baudRate) {
  const int perByte = baudRate > 0 ? 10000 / baudRate : 0;
  return perByte > 0 ? perByte : 10;
}

int SerialBodyTimeoutMs(int baudRate, int bytes) {
  return SerialByteTimeMs(baudRate) * bytes + kSerialFrameTimeoutMs;
}

int SerialWriteTimeoutMs(int baudRate, int bytes) {
  return SerialByteTimeMs(baudRate) * bytes + kSerialWriteTimeoutMs;
}

int BuildSerialFrame(const uint8_t* data, int length, uint8_t type, uint8_t* out) {
  if (length < 0 || length > kMaxSerialFrameData) return -1;
  out[0] = kSerialDelimiter;
  out[1] = type;
  out[2] = uint8_t(length % 100);
  out[3] = uint8_t(length / 100);
  if (length > 0) std::memcpy(out + kSerialHeadSize, data, size_t(length));
  const uint16_t crc = SerialCrc16(data, length);
  uint8_t* tail = out + kSerialHeadSize + length;
  tail[0] = uint8_t(crc & 0xFF);
  tail[1] = uint8_t(crc >> 8);
  tail[2] = kSerialFrameEnd;
  return length + kSerialHeadSize + kSerialTailSize;
}

int ReadSerialFrame(ISerialByteSource& source, bool started, int baudRate, uint8_t* buffer, int capacity,
                    uint8_t* type) {
  ReadState state = started ? kType : kDelimiter;
  uint8_t frameType = 0;
  int length = 0;
  for (;;) {
    uint8_t byte = 0;
    if (source.ReadByte(&byte, kSerialFrameTimeoutMs) != 1) return -1;
    // A byte that cannot go on with a head may still open the next one.
    if (state == kType && byte != kSerialDataFrame && byte != kSerialControlFrame) state = kDelimiter;
    if (state == kLengthLow && byte >= 100) state = kDelimiter;
    switch (state) {
      case kDelimiter:
        if (byte != kSerialDelimiter) return -1;
        state = kType;
        break;
      case kType:
        frameType = byte;
        state = kLengthLow;
        break;
      case kLengthLow:
        length = byte;
        state = kLengthHigh;
        break;
      case kLengthHigh: {
        if (byte >= 100) {
          state = kDelimiter;
          break;
        }
        length += 100 * byte;
        // The data and the CRC at once, into an area that holds any length
        // the head can announce: a frame too long for the caller is read
        // all the same, and dropped.
        uint8_t area[kMaxSerialLength + 2];
        const int wanted = length + 2;
        if (source.ReadBlock(area, wanted, SerialBodyTimeoutMs(baudRate, wanted)) != wanted) return -1;
        if (SerialCrc16(area, wanted) != 0 || length > capacity) return -1;
        if (length > 0) std::memcpy(buffer, area, size_t(length));
        if (type != nullptr) *type = frameType;
        return length;
      }
    }
  }
}

}  // namespace COMM_IMPL
