/*
 * Translates errno values to Winsock numbers, and those numbers to a name or a system message,
 * from one table. Both directions scan from the top and stop at the first match, so the order of
 * rows decides which errno speaks for a number that several share.
 */
#include "comm/socket_errors.h"

#include <cerrno>
#include <cstring>

namespace COMM_IMPL {
namespace {

// One errno with the Winsock number it becomes. The last row has err 0, which no failure carries:
// it is there to give WSASYSCALLFAILURE a name.
struct SocketErrorRow {
  int err;
  int code;
  const char* name;
};

// Several errno values share one Winsock number; the first row of a number
// gives its name.
constexpr SocketErrorRow kSocketErrors[] = {
    {EINTR, WSAEINTR, "WSAEINTR"},
    {EBADF, WSAEBADF, "WSAEBADF"},
    {EACCES, WSAEACCES, "WSAEACCES"},
    {EPERM, WSAEACCES, "WSAEACCES"},
    {EFAULT, WSAEFAULT, "WSAEFAULT"},
    {EINVAL, WSAEINVAL, "WSAEINVAL"},
    {EMFILE, WSAEMFILE, "WSAEMFILE"},
    {ENFILE, WSAEMFILE, "WSAEMFILE"},
    // A non-blocking connect that is under way is "would block" to Winsock.
    {EWOULDBLOCK, WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EAGAIN, WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EINPROGRESS, WSAEWOULDBLOCK, "WSAEWOULDBLOCK"},
    {EALREADY, WSAEALREADY, "WSAEALREADY"},
    {ENOTSOCK, WSAENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, WSAEDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, WSAEMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, WSAEPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, WSAENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, WSAEOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, WSAEADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, WSAENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, WSAENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, WSAENETRESET, "WSAENETRESET"},
    {ECONNABORTED, WSAECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, WSAECONNRESET, "WSAECONNRESET"},
    // Writing to a connection the peer has reset.
    {EPIPE, WSAECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, WSAENOBUFS, "WSAENOBUFS"},
    {ENOMEM, WSAENOBUFS, "WSAENOBUFS"},
    {EISCONN, WSAEISCONN, "WSAEISCONN"},
    {ENOTCONN, WSAENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, WSAESHUTDOWN, "WSAESHUTDOWN"},
    {ETIMEDOUT, WSAETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, WSAECONNREFUSED, "WSAECONNREFUSED"},
    {EHOSTDOWN, WSAEHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, WSAEHOSTUNREACH, "WSAEHOSTUNREACH"},
    {0, WSASYSCALLFAILURE, "WSASYSCALLFAILURE"},
};

// The first row of a number: the one that names it.
const SocketErrorRow* RowOf(int code) {
  // For WSAEACCES this finds the EACCES row, so a number that came from EPERM gets the words for
  // EACCES.
  for (const SocketErrorRow& row : kSocketErrors)
    if (row.code == code) return &row;
  return nullptr;
}

}  // namespace

int SocketErrorFromErrno(int err) {
  // Needed ahead of the scan, which would otherwise match the err 0 row and report success as
  // WSASYSCALLFAILURE.
  if (err == 0) return 0;
  for (const SocketErrorRow& row : kSocketErrors)
    if (row.err == err) return row.code;
  return WSASYSCALLFAILURE;
}

const char* SocketErrorName(int code) {
  const SocketErrorRow* row = RowOf(code);
  return row != nullptr ? row->name : nullptr;
}

const char* SocketErrorText(int code) {
  const SocketErrorRow* row = RowOf(code);
  // Null also for WSASYSCALLFAILURE, whose row has no errno to describe. The text belongs to
  // strerror, and a later call may overwrite it.
  return row != nullptr && row->err != 0 ? std::strerror(row->err) : nullptr;
}

}  // namespace COMM_IMPL
