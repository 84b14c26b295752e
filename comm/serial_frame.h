// The frames of the serial transport: every byte on a serial line travels
// in one.
//
//   0x7E | type | length % 100 | length / 100 | data | CRC low | CRC high | 0
//
// type 1 is data, 2 control; a control frame whose first data byte is 1
// tells the peer that the sender closed the connection. The data go as
// they are, unescaped: a receiver finds the next frame by its delimiter and
// the two length bytes below 100, and trusts it by its CRC. The CRC is the
// Modbus CRC-16 (reflected polynomial 0xA001, initial 0xFFFF, no final
// inversion) of the data; over the data and its two CRC bytes it is 0.
//
// Time-outs are milliseconds. At b baud a byte takes 10000 / b ms (10 when
// that rounds to 0); a body read waits that per byte plus 2000, a write
// that per byte plus 20000.
#pragma once

#include <cstdint>

namespace COMM_IMPL {

constexpr uint8_t kSerialDelimiter = 0x7E;
constexpr uint8_t kSerialFrameEnd = 0;
constexpr int kSerialHeadSize = 4;
constexpr int kSerialTailSize = 3;  // CRC and end byte
constexpr int kMaxSerialFrameData = 3996;
constexpr int kMaxSerialFrameSize = kSerialHeadSize + kMaxSerialFrameData + kSerialTailSize;
// The longest data two length bytes below 100 can announce.
constexpr int kMaxSerialLength = 99 + 99 * 100;
// The wait for each head byte and the fixed part of a body read.
constexpr int kSerialFrameTimeoutMs = 2000;
constexpr int kSerialWriteTimeoutMs = 20000;

enum SerialFrameType : uint8_t { kSerialDataFrame = 1, kSerialControlFrame = 2 };
constexpr uint8_t kSerialCloseNotice = 1;  // first data byte of a control frame

// crc carries on a CRC over earlier bytes.
uint16_t SerialCrc16(const uint8_t* data, int length, uint16_t crc = 0xFFFF);

int SerialByteTimeMs(int baudRate);
int SerialBodyTimeoutMs(int baudRate, int bytes);
int SerialWriteTimeoutMs(int baudRate, int bytes);

// Writes the frame of length data bytes into out and returns its size,
// length + 7; -1 (nothing written) for a length outside 0 to
// kMaxSerialFrameData. REQUIRES: out has room for length + 7 bytes.
int BuildSerialFrame(const uint8_t* data, int length, uint8_t type, uint8_t* out);

// Where a frame reader takes its bytes from: a port, or a test's bytes.
class ISerialByteSource {
 public:
  virtual ~ISerialByteSource() = default;
  // One byte: 1, 0 when none came within timeoutMs, -1 on failure.
  virtual int ReadByte(uint8_t* byte, int timeoutMs) = 0;
  // Up to length bytes, waiting up to timeoutMs for all of them: the count
  // read, -1 on failure.
  virtual int ReadBlock(uint8_t* buffer, int length, int timeoutMs) = 0;
};

// Reads one frame, byte by byte: with started, the delimiter has been read
// already. A byte that cannot open or continue a frame head is looked at
// again as a possible delimiter (a high length byte is not); a byte that
// is no delimiter ends the call, as does a byte read that fails or finds
// nothing. The data and CRC come in one block read; the end byte is left
// for the next search for a delimiter to pass over.
//
// The data length of a good frame, its data in buffer and its type in
// *type; -1 when no good frame came. A frame whose data do not fit
// capacity is read whole and dropped (-1), so that the reader stays in
// step with the line.
int ReadSerialFrame(ISerialByteSource& source, bool started, int baudRate, uint8_t* buffer, int capacity,
                    uint8_t* type);

}  // namespace COMM_IMPL
