/*
 * Checks how transport results and errno values become the comm library's codes, how those codes
 * get their names, and which clock the library reads. The codes share one number range, so a
 * mapping must not land on a number that already has another meaning. Each test stands alone; the
 * clock test swaps the library's clock just for a scope.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "comm/comm_clock.h"
#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "tests/comm/manual_comm_clock.h"

namespace COMM_IMPL {
namespace {

// Values from 1 to 9999 move up by 10000, so 5 becomes 10005. Those from 10000 up stay as they
// are, so mapping a result twice does no harm.
TEST(CommResult, TransportResultsAreMappedOnce) {
  const struct {
    int value, mapped;
  } cases[] = {{0, 0}, {1, 10001}, {5, 10005}, {9999, 19999}, {10000, 10000},
               {10054, 10054}, {-1, -1}, {SOCKET_ERR_PERFECT_CLOSED, SOCKET_ERR_PERFECT_CLOSED}};
  for (const auto& c : cases) EXPECT_EQ(MapTransportResult(c.value), c.mapped) << c.value;
}

// Plain addition would turn ENETDOWN, errno 100, into 10100, which is the code for
// SOCKET_ERR_PERFECT_CLOSED.
TEST(CommResult, ErrnoBecomesWinsockNumbers) {
  const struct {
    int err, code;
  } cases[] = {
      {0, 0},
      {EWOULDBLOCK, WSAEWOULDBLOCK},
      {EAGAIN, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEWOULDBLOCK},  // a connect under way
      {ECONNRESET, WSAECONNRESET},
      {EPIPE, WSAECONNRESET},
      {ECONNREFUSED, WSAECONNREFUSED},
      {ETIMEDOUT, WSAETIMEDOUT},
      {ENETDOWN, WSAENETDOWN},        // errno 100: never 10100
      {ENETUNREACH, WSAENETUNREACH},  // errno 101: never 10101
      {EMFILE, WSAEMFILE},
      {EDOM, WSASYSCALLFAILURE},      // not a socket failure the table knows
  };
  for (const auto& c : cases) EXPECT_EQ(SocketErrorFromErrno(c.err), c.code) << c.err;
}

TEST(CommResult, Names) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, "SUCCESS"},
      {8, "SOCKET_ERR_NO_DATA"},
      {13, "SOCKET_ERR_SHUTDOWN_BY_USER"},
      {101, "SOCKET_ERR_FRAME_INVALID"},
      {104, "SOCKET_ERR_DELAYED_MSG"},
      {10100, "SOCKET_ERR_PERFECT_CLOSED"},
      {10101, "SOCKET_ERR_LOWLEVEL_TIMEOUT"},
      {10054, "WSAECONNRESET"},
      {10035, "WSAEWOULDBLOCK"},
      {14, "UNKNOWN ERROR"},
      {10005, "UNKNOWN ERROR"},
      {-1, "UNKNOWN ERROR"},
  };
  for (const auto& c : cases) EXPECT_STREQ(GetCommErrorName(c.code), c.name) << c.code;
}

TEST(CommClock, TheLibraryReadsTheClockItIsGiven) {
  int32_t ms = -1;
  const int32_t wall = GetCommClock().GetTime(&ms);
  EXPECT_GT(wall, 1600000000);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 1000);
  {
    // The manual clock is in force while this object lives; after the block the real time is back.
    CManualCommClock clock(1000, 250);
    EXPECT_EQ(GetCommClock().GetTime(&ms), 1000);
    EXPECT_EQ(ms, 250);
    clock.Advance(31);
    EXPECT_EQ(GetCommClock().GetTime(nullptr), 1031);
  }
  EXPECT_GE(GetCommClock().GetTime(nullptr), wall);
}

}  // namespace
}  // namespace COMM_IMPL
