// The communication library's one wait: poll() until a deadline.
//
// Both transports wait through it, the TCP one on its sockets and wake
// handles, the serial one on its port, and so do the library's sleeps (a
// poll of no descriptor); only the comm system's own lock sleeps apart, in
// the standard library's atomic wait (CCommSystem::Lock). It is the library's own, not a wait of the
// framework's operating-system layer, because the library sits below the
// framework: it is built and tested without it, and no file of it may
// include a framework header.
//
// One rounding rule: every poll waits what is left of the deadline rounded
// up to whole milliseconds, so that a wait never ends short of its time; a
// signal that cuts a poll short makes it wait again for the rest.
#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace COMM_IMPL {

using PollClock = std::chrono::steady_clock;

// The deadline timeoutMs from now; 0 or less: now.
inline PollClock::time_point PollDeadlineAfter(int timeoutMs) {
  return PollClock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

// What is left of the deadline in whole milliseconds, rounded up; 0 once
// it has passed.
inline int PollMsLeft(PollClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PollClock::now()).count();
  return left > 0 ? int(left) : 0;
}

// poll() of the entries until the deadline (one look once it has passed):
// poll's answer, -1 (errno set) for a failure other than a signal.
inline int PollUntil(pollfd* entries, nfds_t count, PollClock::time_point deadline) {
  for (;;) {
    const int ready = poll(entries, count, PollMsLeft(deadline));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

// The same for at most timeoutMs from now.
inline int PollFor(pollfd* entries, nfds_t count, int timeoutMs) {
  return PollUntil(entries, count, PollDeadlineAfter(timeoutMs));
}

// Sleeps ms (nothing for 0 or less), signals notwithstanding.
inline void SleepFor(int ms) {
  if (ms > 0) PollFor(nullptr, 0, ms);
}

}  // namespace COMM_IMPL
