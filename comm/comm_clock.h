// The library's clock.
//
// Everything in the library that compares times (hotel expiry, delivery
// states, keep-alives, the no-response limit, connect and login waits) asks
// this seam, never the system, so that tests can move time by hand and the
// framework can hand in its own clock. Waits on sockets are the transport's
// and use real time.
#pragma once

#include <cstdint>

namespace COMM_IMPL {

class ICommClock {
 public:
  virtual ~ICommClock() = default;
  // Seconds since 1970 (32 bits, as they travel in packet heads); the
  // milliseconds of the second (0 to 999) through ms when it is not null.
  virtual int32_t GetTime(int32_t* ms) = 0;
};

// The wall clock.
class CSystemCommClock : public ICommClock {
 public:
  int32_t GetTime(int32_t* ms) override;
};

// The clock the library reads: the wall clock until SetCommClock gives
// another. The clock given must outlive its use; null restores the wall
// clock. Set it before the library's objects are used from several threads.
ICommClock& GetCommClock();
void SetCommClock(ICommClock* clock);

// The library clock in milliseconds since 1970: what waits of a few
// hundred milliseconds are measured in.
int64_t GetCommTimeMs();

// seconds (since 1970) as local time in a strftime form, into out (size
// bytes, terminator included): the length written, 0 when the time cannot
// be formed or does not fit (out is then empty).
int FormatLocalTime(int32_t seconds, const char* format, char* out, int size);

}  // namespace COMM_IMPL
