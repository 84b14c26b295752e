// The communication library's result codes.
//
// Every operation of the library answers 0 for success or one of the codes
// below. Codes of 10000 and more name failures of the socket layer: the
// transport (comm_support.h) reports them with Winsock's numbers, whatever
// the platform, so that a peer's logs and ours read alike.
#pragma once

#include <cstdint>

namespace COMM_IMPL {

enum : int {
  SOCKET_SUCCESS = 0,
  SOCKET_ERR_PARA = 1,
  SOCKET_ERR_TIME_OUT = 2,
  SOCKET_ERR_INVALID_CALL = 3,
  SOCKET_ERR_NO_CONN = 4,
  SOCKET_ERR_CFG_FAIL = 5,
  SOCKET_ERR_NO_MEM = 6,
  SOCKET_ERR_BUFFER_OVERFLOW = 7,
  SOCKET_ERR_NO_DATA = 8,  // nothing yet, still under way: poll again
  SOCKET_ERR_NA_CLIENT = 9,
  SOCKET_ERR_REMOTE_NO_RESPONSE = 10,
  SOCKET_ERR_FRAME_INVALID_CHECK_ERR = 11,
  SOCKET_ERR_KEY_CHECK_ERR = 12,
  SOCKET_ERR_SHUTDOWN_BY_USER = 13,
  SOCKET_ERR_PROG_FATAL = 100,
  SOCKET_ERR_FRAME_INVALID = 101,
  SOCKET_ERR_INCOMPLETE = 102,
  SOCKET_ERR_DUPLICATE_MSG = 103,
  SOCKET_ERR_DELAYED_MSG = 104,
  SOCKET_ERR_PERFECT_CLOSED = 10100,
  SOCKET_ERR_LOWLEVEL_TIMEOUT = 10101,
};

// What a socket object makes of a value the transport returned: 0 stays 0,
// 1 to 9999 become value + 10000, anything else (negative, or already a
// socket-layer code) stays as it is.
constexpr int MapTransportResult(int value) { return value >= 1 && value <= 9999 ? value + 10000 : value; }

// The name of a result code as logs print it: the library's own names, the
// names of the socket-layer codes the transport reports, "UNKNOWN ERROR"
// for anything else. Never null; the text is static.
const char* GetCommErrorName(int code);

}  // namespace COMM_IMPL
