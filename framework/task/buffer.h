// The framework's growable byte area with a fill length of its own.
//
// An area made for a wanted size n holds (n / step + 1) * step bytes when n
// is at least the growth step (an exact multiple still gains one step), n
// itself when it is smaller, and never less than 128 bytes: 4096 bytes with
// step 16 hold 4112, 10 bytes hold 128. The area never shrinks.
#pragma once

#include <cstdint>
#include <vector>

class cBuffer {
 public:
  static constexpr int32_t kMinimumSize = 128;

  // No area at all for an initial size of 0 (or below). A step below 1 is
  // taken as 1.
  cBuffer(int32_t initialSize, int32_t growStep);
  virtual ~cBuffer() = default;

  // Makes the area at least size bytes, keeping every old byte; an area that
  // is big enough stays. -1 when the memory cannot be had (the old area and
  // its contents stay).
  int16_t Grow(int32_t size);
  int16_t Reserve(int32_t size) { return Grow(size); }
  // -1, and the length 0, for a length below 0 or above the capacity.
  int16_t SetLength(int32_t length);
  // Length 0 and every byte of the area 0.
  void Clear();

  uint8_t* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
  const uint8_t* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  int32_t GetSize() const { return int32_t(m_data.size()); }
  int32_t GetLength() const { return m_length; }

  // The capacity of an area made for a wanted size; -1 when it exceeds the
  // 32-bit range.
  static int64_t SizeFor(int64_t wanted, int32_t step);

 private:
  int32_t m_step;
  std::vector<uint8_t> m_data;
  int32_t m_length = 0;
};
