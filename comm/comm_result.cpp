/*
 * Turns a result code into the static text that logs print. The table of the library's own codes
 * is searched first, then the socket layer's names, and a code found in neither gets a fixed text,
 * so the caller can print the answer unchecked.
 */
#include "comm/comm_result.h"

#include "comm/socket_errors.h"

namespace COMM_IMPL {
namespace {

struct ResultName {
  int code;
  const char* name;
};

// A code added to the enum needs a row here, or it falls through to the socket names. 0 prints as
// "SUCCESS", without the prefix of the other rows.
constexpr ResultName kResultNames[] = {
    {SOCKET_SUCCESS, "SUCCESS"},
    {SOCKET_ERR_PARA, "SOCKET_ERR_PARA"},
    {SOCKET_ERR_TIME_OUT, "SOCKET_ERR_TIME_OUT"},
    {SOCKET_ERR_INVALID_CALL, "SOCKET_ERR_INVALID_CALL"},
    {SOCKET_ERR_NO_CONN, "SOCKET_ERR_NO_CONN"},
    {SOCKET_ERR_CFG_FAIL, "SOCKET_ERR_CFG_FAIL"},
    {SOCKET_ERR_NO_MEM, "SOCKET_ERR_NO_MEM"},
    {SOCKET_ERR_BUFFER_OVERFLOW, "SOCKET_ERR_BUFFER_OVERFLOW"},
    {SOCKET_ERR_NO_DATA, "SOCKET_ERR_NO_DATA"},
    {SOCKET_ERR_NA_CLIENT, "SOCKET_ERR_NA_CLIENT"},
    {SOCKET_ERR_REMOTE_NO_RESPONSE, "SOCKET_ERR_REMOTE_NO_RESPONSE"},
    {SOCKET_ERR_FRAME_INVALID_CHECK_ERR, "SOCKET_ERR_FRAME_INVALID_CHECK_ERR"},
    {SOCKET_ERR_KEY_CHECK_ERR, "SOCKET_ERR_KEY_CHECK_ERR"},
    {SOCKET_ERR_SHUTDOWN_BY_USER, "SOCKET_ERR_SHUTDOWN_BY_USER"},
    {SOCKET_ERR_PROG_FATAL, "SOCKET_ERR_PROG_FATAL"},
    {SOCKET_ERR_FRAME_INVALID, "SOCKET_ERR_FRAME_INVALID"},
    {SOCKET_ERR_INCOMPLETE, "SOCKET_ERR_INCOMPLETE"},
    {SOCKET_ERR_DUPLICATE_MSG, "SOCKET_ERR_DUPLICATE_MSG"},
    {SOCKET_ERR_DELAYED_MSG, "SOCKET_ERR_DELAYED_MSG"},
    {SOCKET_ERR_PERFECT_CLOSED, "SOCKET_ERR_PERFECT_CLOSED"},
    {SOCKET_ERR_LOWLEVEL_TIMEOUT, "SOCKET_ERR_LOWLEVEL_TIMEOUT"},
};

}  // namespace

const char* GetCommErrorName(int code) {
  // 10100 and 10101 lie in the socket layer's range but are named by this table, before
  // SocketErrorName is asked.
  for (const ResultName& row : kResultNames)
    if (row.code == code) return row.name;
  // The socket layer's codes are Winsock numbers, not errno + 10000, so the
  // C library's error texts would name the wrong failure.
  if (const char* name = SocketErrorName(code)) return name;
  return "UNKNOWN ERROR";
}

}  // namespace COMM_IMPL
