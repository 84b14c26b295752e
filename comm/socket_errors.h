// Socket-layer failures in Winsock's numbering.
//
// The library's callers and logs expect the socket layer's codes as Winsock
// numbers them (10035 would block, 10054 reset, 10061 refused ...). The
// POSIX transport translates errno through one table; an errno that the
// table does not know becomes WSASYSCALLFAILURE rather than errno + 10000,
// which would collide with the library's own codes (errno 100 is 10100,
// SOCKET_ERR_PERFECT_CLOSED).
#pragma once

namespace COMM_IMPL {

enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEPFNOSUPPORT = 10046,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSASYSCALLFAILURE = 10107,
};

// The Winsock number of an errno value; 0 for 0.
int SocketErrorFromErrno(int err);

// The name of a Winsock number of the table ("WSAECONNRESET"), or null.
const char* SocketErrorName(int code);

// The operating system's own words for a Winsock number of the table
// ("Connection reset by peer"), from the first errno of its row; null for
// a number the table does not know.
const char* SocketErrorText(int code);

}  // namespace COMM_IMPL
