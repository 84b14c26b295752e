/*
 * Serves the time through one atomic pointer, which starts at the system clock object and goes
 * back to it on null, so readers need no null check of their own.
 */
#include "comm/comm_clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace COMM_IMPL {
namespace {

CSystemCommClock g_systemClock;
std::atomic<ICommClock*> g_clock{&g_systemClock};

}  // namespace

int32_t CSystemCommClock::GetTime(int32_t* ms) {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (ms != nullptr) *ms = int32_t(now % 1000);
  return int32_t(now / 1000);
}

ICommClock& GetCommClock() { return *g_clock.load(std::memory_order_acquire); }

void SetCommClock(ICommClock* clock) {
  g_clock.store(clock != nullptr ? clock : &g_systemClock, std::memory_order_release);
}

int64_t GetCommTimeMs() {
  int32_t ms = 0;
  // One call yields both parts; separate calls could straddle a second and be off by up to 1000
  // ms.
  const int32_t seconds = GetCommClock().GetTime(&ms);
  return int64_t(seconds) * 1000 + ms;
}

int FormatLocalTime(int32_t seconds, const char* format, char* out, int size) {
  if (out == nullptr || size < 1) return 0;
  out[0] = '\0';
  const time_t t = seconds;
  tm fields{};
  if (format == nullptr || localtime_r(&t, &fields) == nullptr) return 0;
  const size_t n = strftime(out, size_t(size), format, &fields);
  // When strftime returns 0 the buffer's contents are unspecified, so it is emptied again.
  if (n == 0) out[0] = '\0';
  return int(n);
}

}  // namespace COMM_IMPL
