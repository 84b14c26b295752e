/*
 * Carries out the transport's operations on Linux sockets and reports their failures as Winsock
 * numbers. Failures pass through FailWith, which stores the number per thread for GetLastError.
 * The Select calls build on PollOne, whose results 1, 0 and -1 decide whether the datagram, accept
 * and connect operations go on, report a time-out or return the stored error. Stream transfers
 * hand this object and a non-waiting read or write to the shared transfer functions. Options have
 * to be set before CreateSocket, which applies them, and a pending Connect is finished by
 * WaitConnect.
 */
#include "comm/tcp_comm_supply.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/comm_poll.h"
#include "comm/comm_result.h"
#include "comm/icmp_echo.h"
#include "comm/socket_errors.h"
#include "comm/stream_transfer.h"

namespace COMM_IMPL {
namespace {

// A success doesn't reset this, so the number means something only right after a call that
// reported failure on the same thread.
thread_local int t_lastError = 0;

// Hands the code back, so that a caller can record and return it in one statement.
int FailWith(int code) {
  t_lastError = code;
  return code;
}
// Records errno and returns its Winsock number.
int FailFromErrno() { return FailWith(SocketErrorFromErrno(errno)); }

// A null address becomes INADDR_ANY. Other text has to be a dotted IPv4 address: a host name or an
// empty string gives false. Only the low 16 bits of port are kept, so 65616 would become 80.
bool ToSockAddr(const char* address, int port, sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(uint16_t(port));
  if (address == nullptr) {
    out->sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  return inet_pton(AF_INET, address, &out->sin_addr) == 1;
}

// Either output may be null. A non-null address has to have room for kAddressTextSize bytes.
void FromSockAddr(const sockaddr_in& in, char* address, int* port) {
  if (address != nullptr && inet_ntop(AF_INET, &in.sin_addr, address, kAddressTextSize) == nullptr)
    address[0] = '\0';
  if (port != nullptr) *port = ntohs(in.sin_port);
}

// Returns the plain setsockopt result and records nothing: the caller calls FailFromErrno while
// errno is still fresh.
int SetFlag(int fd, int level, int option, int value) {
  return setsockopt(fd, level, option, &value, sizeof value);
}

int SetNonBlocking(int fd) {
  // The flags are read first and written back with O_NONBLOCK added, as F_SETFL replaces the whole
  // set.
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// One descriptor's readiness: 1 ready, 0 time-out, -1 failure. ready lists
// the revents that answer the wait: a closed or failed socket answers a
// read or write wait too, so that the read or write that follows reports
// what happened. revents, when given, gets all that the poll found.
int PollOne(SocketHandle handle, short events, short ready, int timeoutMs, short* revents = nullptr) {
  // poll skips negative descriptors, so without this check a bad handle would look like a time-out
  // after the full wait.
  if (handle < 0) {
    FailWith(WSAENOTSOCK);
    return -1;
  }
  pollfd entry{handle, events, 0};
  const int n = PollFor(&entry, 1, timeoutMs);
  if (n < 0) {
    FailFromErrno();
    return -1;
  }
  if (n == 0) return 0;
  // poll reports a number that is not an open descriptor through POLLNVAL and not as a failed
  // call, so it is turned into an error here.
  if (entry.revents & POLLNVAL) {
    FailWith(WSAENOTSOCK);
    return -1;
  }
  if (revents != nullptr) *revents = entry.revents;
  // Events outside ready give 0 even before the time is up: for SelectExcept, a lone POLLHUP is
  // not an answer.
  return (entry.revents & ready) != 0 ? 1 : 0;
}

// One recv or send with the given flags, tried again when a signal cut it
// short: bytes moved, or -1 with the failure recorded.
int RecvWith(SocketHandle handle, void* buffer, int size, int flags) {
  for (;;) {
    // On a stream 0 bytes means that the peer closed, so 0 goes back as a result and only negative
    // values are looked at as errors.
    const ssize_t n = recv(handle, buffer, size_t(size), flags);
    if (n >= 0) return int(n);
    if (errno != EINTR) {
      FailFromErrno();
      return -1;
    }
  }
}

int SendWith(SocketHandle handle, const void* bytes, int length, int flags) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    const ssize_t n = send(handle, bytes, size_t(length), MSG_NOSIGNAL | flags);
    if (n >= 0) return int(n);
    if (errno != EINTR) {
      FailFromErrno();
      return -1;
    }
  }
}

// Recv and Send that never wait, for the transfers that try first.
int RecvNow(SocketHandle handle, void* buffer, int size) { return RecvWith(handle, buffer, size, MSG_DONTWAIT); }
int SendNow(SocketHandle handle, const void* bytes, int length) {
  return SendWith(handle, bytes, length, MSG_DONTWAIT);
}

// Shared by the threads that ping. Only its low 8 bits become the tag, so the first ping has tag 1
// and the 256th has tag 0.
std::atomic<uint32_t> g_pingCounter{0};

// The steps of Ping with their own results: 0 answered; negative where it
// failed (-1 no socket, -2 no non-blocking mode, -8 no receive buffer, -4
// not sent, -6 not read, -5 no reply in time); a bind failure's code.
int PingOnce(ICommSupport& transport, const char* address, int timeoutMs, const char* localAddress) {
  const uint8_t tag = uint8_t(g_pingCounter.fetch_add(1) + 1);
  sockaddr_in target;
  if (address == nullptr || !ToSockAddr(address, 0, &target)) return -4;

  bool raw = true;
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  // Only a lack of permission leads to the echo socket; another failure, such as running out of
  // descriptors, ends in -1 below.
  if (fd < 0 && (errno == EPERM || errno == EACCES)) {
    raw = false;
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  }
  if (fd < 0) return -1;
  // Closes the socket on each of the returns that follow, so none of them needs its own close.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  // Readiness is no promise that recv finds a packet. In non-blocking mode such a recv fails at
  // once instead of hanging past the time-out.
  if (SetNonBlocking(fd) < 0) return -2;
  if (SetFlag(fd, SOL_SOCKET, SO_RCVBUF, 21504) < 0) return -8;
  if (localAddress != nullptr && localAddress[0] != '\0') {
    sockaddr_in local;
    if (!ToSockAddr(localAddress, 0, &local)) return FailWith(WSAEINVAL);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) return FailFromErrno();
  }

  // A raw ICMP socket gets replies meant for other pings on this host too. The thread's id, cut to
  // 16 bits, together with the tag tells this request's reply from those.
  uint16_t identifier = uint16_t(gettid());
  uint8_t request[kEchoRequestSize];
  BuildEchoRequest(identifier, tag, request);
  if (sendto(fd, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target),
             sizeof target) != ssize_t(sizeof request))
    return -4;
  if (!raw) {
    // The echo socket's identifier is its local port, put in by the kernel.
    sockaddr_in self;
    socklen_t size = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) < 0) return -4;
    identifier = ntohs(self.sin_port);
  }

  uint8_t reply[1500];
  // The time left is counted in steps, not by a clock: an empty wait costs 50 and a foreign packet
  // 25, however long it really took. With timeoutMs 120, left goes 120, 70, 20, -30: three waits,
  // about 150 ms. With 0 or less there is no wait at all and the result is -5.
  for (int left = timeoutMs; left > 0;) {
    const int ready = transport.SelectRead(fd, 50);
    // A failed wait ends in the same -5 as a missing reply.
    if (ready < 0) break;
    if (ready == 0) {
      left -= 50;
      continue;
    }
    const ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n < 0) return -6;
    if (CheckEchoReply(reply, int(n), raw, identifier, tag) == 0) return 0;
    left -= 25;  // somebody else's echo: keep waiting for ours
  }
  return -5;
}

}  // namespace

// BSD sockets need no process-wide start or clean-up, so these two only report success.
int CTCPCommSupply::Startup(int) { return 0; }
int CTCPCommSupply::Cleanup() { return 0; }
int CTCPCommSupply::GetMaxPacketSize(SocketHandle) { return 0; }

int CTCPCommSupply::CreateSocket(SocketHandle* handle, int type) {
  *handle = kInvalidSocket;
  // Any type other than kStreamSocket makes a datagram socket.
  const bool stream = type == kStreamSocket;
  const int fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return FailFromErrno();
  // Once a step fails, ok keeps the later ones from running, so errno still belongs to the failed
  // step when it is read below.
  bool ok = SetFlag(fd, SOL_SOCKET, SO_REUSEADDR, 1) == 0;
  if (ok && !stream) ok = SetFlag(fd, SOL_SOCKET, SO_BROADCAST, 1) == 0;
  // A frame goes out when it is written: Nagle's algorithm would hold a
  // small frame (a keep-alive, an acknowledgement) until the peer's delayed
  // ACK, and a channel that waits for acknowledgements would crawl.
  if (ok && stream) ok = SetFlag(fd, IPPROTO_TCP, TCP_NODELAY, 1) == 0;
  // Sizes of 0 or less leave the system's defaults. They are set before connect or listen, as TCP
  // settles its window scaling when the connection is made.
  if (ok && m_sendBufferSize > 0) ok = SetFlag(fd, SOL_SOCKET, SO_SNDBUF, m_sendBufferSize) == 0;
  if (ok && m_recvBufferSize > 0) ok = SetFlag(fd, SOL_SOCKET, SO_RCVBUF, m_recvBufferSize) == 0;
  if (ok && m_nonBlocking > 0) ok = SetNonBlocking(fd) == 0;
  if (!ok) {
    // errno is read before close, which could overwrite it.
    const int code = FailFromErrno();
    close(fd);
    return code;
  }
  *handle = fd;
  return 0;
}

int CTCPCommSupply::CloseSocket(SocketHandle handle) {
  if (handle < 0) return FailWith(WSAENOTSOCK);
  // close is not tried again on EINTR: Linux has released the number by then, and another thread
  // may already have got it for a new descriptor.
  return close(handle) == 0 ? 0 : FailFromErrno();
}

int CTCPCommSupply::RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) {
  // RecvNow is passed instead of Recv because the first read must not wait even on a blocking
  // socket.
  return RecvAllOver(*this, handle, buffer, length, timeoutMs, RecvNow);
}

int CTCPCommSupply::RecvAtLeast(SocketHandle handle, void* buffer, int capacity, int* length, int timeoutMs) {
  return RecvAtLeastOver(*this, handle, buffer, capacity, length, timeoutMs, RecvNow);
}

int CTCPCommSupply::GetUnsentBytes(SocketHandle handle) {
  if (handle == kInvalidSocket) return 0;
  int unsent = 0;
  // A failed query and an empty queue both give 0, so the result can't show that the socket is
  // broken.
  return ::ioctl(handle, SIOCOUTQ, &unsent) == 0 && unsent > 0 ? unsent : 0;
}

int CTCPCommSupply::SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) {
  return SendAllOver(*this, handle, bytes, length, timeoutMs, SendNow);
}

int CTCPCommSupply::SendTo(SocketHandle handle, const void* bytes, int* length, int timeoutMs,
                           const char* address, int port) {
  // *length is input and output: it is zeroed first and set only after a successful send, so each
  // failure leaves a count of 0.
  const int wanted = *length;
  *length = 0;
  sockaddr_in target;
  if (!ToSockAddr(address, port, &target)) return FailWith(WSAEINVAL);
  // ToSockAddr turned the null address into INADDR_ANY, which suits a bind but not a destination;
  // here null means broadcast.
  if (address == nullptr) target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  const int ready = SelectWrite(handle, timeoutMs);
  if (ready < 0) return t_lastError;
  if (ready == 0) return FailWith(WSAEWOULDBLOCK);  // never a success that sent nothing
  const ssize_t n =
      sendto(handle, bytes, size_t(wanted), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target);
  if (n < 0) return FailFromErrno();
  *length = int(n);
  return 0;
}

int CTCPCommSupply::RecvFrom(SocketHandle handle, void* buffer, int* length, int timeoutMs, char* address,
                             int* port) {
  // A time-out returns 0 with *length 0, which looks the same as an empty datagram; the caller has
  // to check the length as well as the result.
  const int capacity = *length;
  *length = 0;
  const int ready = SelectRead(handle, timeoutMs);
  if (ready < 0) return t_lastError;
  if (ready == 0) return 0;
  sockaddr_in from{};
  socklen_t size = sizeof from;
  // MSG_TRUNC makes recvfrom return the datagram's full size even if the buffer is smaller. With
  // capacity 512 and a datagram of 700 bytes, n is 700, *length becomes 512 and the result is
  // WSAEMSGSIZE.
  const ssize_t n =
      recvfrom(handle, buffer, size_t(capacity), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &size);
  if (n < 0) {
    const int code = FailFromErrno();
    // An ICMP "port unreachable" for an earlier datagram is no datagram:
    // Winsock reports it as a reset, Linux as a refusal.
    return code == WSAECONNRESET || code == WSAECONNREFUSED ? 0 : code;
  }
  // Filled in before the size check, so the sender of a cut datagram is known too.
  FromSockAddr(from, address, port);
  if (n > capacity) {
    // Cut to the buffer: reported as Winsock does, never as a whole datagram.
    *length = capacity;
    return FailWith(WSAEMSGSIZE);
  }
  *length = int(n);
  return 0;
}

int CTCPCommSupply::WaitConnect(SocketHandle handle, int timeoutMs) {
  // Gives 1 when connected, 0 while still pending and -1 when the attempt failed.
  const int ready = SelectWrite(handle, timeoutMs);
  if (ready <= 0) return ready;
  int error = 0;
  socklen_t size = sizeof error;
  // A refused connect makes the socket writable as well, so only SO_ERROR tells success from
  // failure. Reading it clears it, so a failure is reported this way once.
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) < 0) {
    FailFromErrno();
    return -1;
  }
  if (error != 0) {
    FailWith(SocketErrorFromErrno(error));
    return -1;
  }
  return 1;
}

int CTCPCommSupply::SelectExcept(SocketHandle handle, int timeoutMs) {
  return PollOne(handle, POLLPRI, POLLPRI | POLLERR, timeoutMs);
}

int CTCPCommSupply::SelectWrite(SocketHandle handle, int timeoutMs) {
  return PollOne(handle, POLLOUT, POLLOUT | POLLERR | POLLHUP, timeoutMs);
}

int CTCPCommSupply::SelectWriteOrStop(SocketHandle handle, SocketHandle stop, int timeoutMs) {
  // Gives 1 when handle is writable or broken, kStopped when only stop is readable, 0 on a
  // time-out and -1 on failure.
  if (handle < 0) {
    FailWith(WSAENOTSOCK);
    return -1;
  }
  pollfd entries[2] = {{handle, POLLOUT, 0}, {stop, POLLIN, 0}};
  // A negative stop leaves the second entry out, and the wait is then for handle alone.
  const int n = PollFor(entries, stop >= 0 ? 2 : 1, timeoutMs);
  if (n < 0) {
    FailFromErrno();
    return -1;
  }
  if (entries[0].revents & POLLNVAL) {
    FailWith(WSAENOTSOCK);
    return -1;
  }
  // Looked at before stop, so a socket that can take bytes wins when both are ready. The stop
  // handle is not read here and stays readable for other waiters.
  if (entries[0].revents & (POLLOUT | POLLERR | POLLHUP)) return 1;
  return stop >= 0 && (entries[1].revents & POLLIN) ? kStopped : 0;
}

int CTCPCommSupply::SelectRead(SocketHandle handle, int timeoutMs) {
  return PollOne(handle, POLLIN, POLLIN | POLLERR | POLLHUP, timeoutMs);
}

int CTCPCommSupply::SelectReadNow(SocketHandle handle, bool* writable) {
  // What SelectWrite and SelectRead count as ready.
  short revents = 0;
  // With only POLLOUT found PollOne returns 0, not readable, yet revents still carries the bit for
  // *writable. On failure or when nothing is found revents stays 0.
  const int readable = PollOne(handle, POLLIN | POLLOUT, POLLIN | POLLERR | POLLHUP, 0, &revents);
  *writable = readable >= 0 && (revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
  return readable;
}

int CTCPCommSupply::Bind(SocketHandle handle, const char* address, int port) {
  sockaddr_in local;
  if (!ToSockAddr(address, port, &local)) return FailWith(WSAEINVAL);
  // Has to come before bind, since the option is looked at when the address is claimed.
  if (SetFlag(handle, SOL_SOCKET, SO_REUSEADDR, 1) < 0) return FailFromErrno();
  if (bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) return FailFromErrno();
  return 0;
}

int CTCPCommSupply::Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port,
                           int timeoutMs) {
  *newHandle = kInvalidSocket;
  const int ready = SelectRead(handle, timeoutMs);
  // The result must not be 0 here, because 0 stands for success or a time-out.
  if (ready < 0) return t_lastError != 0 ? t_lastError : FailWith(WSASYSCALLFAILURE);
  // A time-out is a 0 with *newHandle still kInvalidSocket, so callers test the handle too.
  if (ready == 0) return 0;
  // Linux does not hand the listener's non-blocking mode on; Winsock does.
  const int listenerFlags = fcntl(handle, F_GETFL);
  // accept4 sets both flags as the descriptor is made, which leaves no moment when a fork and exec
  // on another thread could inherit it.
  const int flags = SOCK_CLOEXEC | (listenerFlags >= 0 && (listenerFlags & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int fd = accept4(handle, reinterpret_cast<sockaddr*>(&peer), &size, flags);
  if (fd < 0) return FailFromErrno();
  FromSockAddr(peer, address, port);
  *newHandle = fd;
  return 0;
}

int CTCPCommSupply::Listen(SocketHandle handle) { return listen(handle, 10) == 0 ? 0 : FailFromErrno(); }

int CTCPCommSupply::Connect(SocketHandle handle, const char*, const char* address, int port, int timeoutMs) {
  sockaddr_in target;
  if (address == nullptr || !ToSockAddr(address, port, &target)) return FailWith(WSAEINVAL);
  if (connect(handle, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) return 0;
  // After EINTR the connect goes on in the background, so it is waited for like EINPROGRESS and
  // not started again.
  if (errno != EINPROGRESS && errno != EINTR) return FailFromErrno();
  // Recorded before the wait: after a time-out it is still the last error, while a failure in
  // WaitConnect replaces it.
  FailWith(WSAEWOULDBLOCK);
  if (timeoutMs <= 0) return 0;  // left pending: the caller polls WaitConnect
  return WaitConnect(handle, timeoutMs) == 1 ? 0 : -1;
}

int CTCPCommSupply::GetPeerName(SocketHandle handle, char*, char* address, int* port) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) < 0) return FailFromErrno();
  // The storage fits any address family, but only IPv4 can be turned into text here. Other
  // families give -1 without touching the last error.
  if (peer.ss_family != AF_INET) return -1;
  FromSockAddr(*reinterpret_cast<sockaddr_in*>(&peer), address, port);
  return 0;
}

int CTCPCommSupply::GetLocalPort(SocketHandle handle) {
  sockaddr_in self{};
  socklen_t size = sizeof self;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&self), &size) < 0 || self.sin_family != AF_INET) return -1;
  return ntohs(self.sin_port);
}

int CTCPCommSupply::Recv(SocketHandle handle, void* buffer, int size) { return RecvWith(handle, buffer, size, 0); }

int CTCPCommSupply::Send(SocketHandle handle, const void* bytes, int length) {
  return SendWith(handle, bytes, length, 0);
}

int CTCPCommSupply::Ping(const char* address, int timeoutMs, const char* localAddress) {
  // The step codes of PingOnce end here: callers see only 0 or SOCKET_ERR_NO_DATA.
  return PingOnce(*this, address, timeoutMs, localAddress) == 0 ? 0 : SOCKET_ERR_NO_DATA;
}

int CTCPCommSupply::GetLastError() { return t_lastError; }

void CTCPCommSupply::Sleep(int ms) { SleepFor(ms); }

int CTCPCommSupply::SetOptions(int sendBufferSize, int recvBufferSize, int nonBlocking) {
  // These values reach sockets that CreateSocket makes after this call; existing ones keep theirs.
  m_sendBufferSize = sendBufferSize;
  m_recvBufferSize = recvBufferSize;
  m_nonBlocking = nonBlocking;
  return 0;
}

int CTCPCommSupply::CreateWakeHandle(SocketHandle* handle) {
  if (handle == nullptr) return -1;
  *handle = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (*handle >= 0) return 0;
  FailFromErrno();
  *handle = kInvalidSocket;
  return -1;
}

void CTCPCommSupply::SignalWakeHandle(SocketHandle handle) {
  if (handle < 0) return;
  // The write adds 1 to the eventfd's counter, so signals that come before the next wait add up
  // and wake it once.
  const uint64_t one = 1;
  // A full counter (never, in practice) is a signal already.
  while (write(handle, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void CTCPCommSupply::CloseWakeHandle(SocketHandle handle) {
  if (handle >= 0) close(handle);
}

int CTCPCommSupply::WaitReadAny(const SocketHandle* handles, int count, SocketHandle wake, int timeoutMs,
                                bool* readable) {
  // Cleared before the poll, so a time-out or failure leaves no old answers behind.
  if (readable != nullptr) std::fill(readable, readable + std::max(count, 0), false);
  // A comm task waits on three handles; a relay may wait on many.
  constexpr int kOnStack = 16;
  pollfd onStack[kOnStack + 1];
  std::vector<pollfd> onHeap;
  pollfd* entries = onStack;
  // The one extra entry, on the stack or on the heap, is for the wake handle.
  if (count > kOnStack) {
    onHeap.resize(size_t(count) + 1);
    entries = onHeap.data();
  }
  int n = 0;
  // Negative handles are left out, so an entry's position can differ from its handle's: for {5,
  // -1, 7} the entries are 5 and 7.
  for (int i = 0; i < count; ++i)
    if (handles[i] >= 0) entries[n++] = pollfd{handles[i], POLLIN, 0};
  const int wakeAt = wake >= 0 ? n : -1;
  if (wake >= 0) entries[n++] = pollfd{wake, POLLIN, 0};
  const int ready = PollFor(entries, nfds_t(n), timeoutMs);
  if (ready < 0) {
    FailFromErrno();
    return -1;
  }
  if (ready == 0) return 0;
  // The read sets the counter back to 0; otherwise the next wait would return at once. After three
  // signals a single read takes 3 and leaves nothing.
  if (wakeAt >= 0 && (entries[wakeAt].revents & POLLIN)) {
    uint64_t signals = 0;
    while (read(wake, &signals, sizeof signals) < 0 && errno == EINTR) {
    }
  }
  // One closed descriptor fails the whole wait, even if others are ready.
  for (int i = 0; i < n; ++i) {
    if (entries[i].revents & POLLNVAL) {
      FailWith(WSAENOTSOCK);
      return -1;
    }
  }
  if (readable != nullptr) {
    // The entries are the handles that are not kInvalidSocket, in order.
    for (int i = 0, at = 0; i < count; ++i) {
      if (handles[i] < 0) continue;
      // Any event counts, so a closed or failed socket is marked too and the read that follows
      // reports why.
      readable[i] = entries[at++].revents != 0;
    }
  }
  // A result of 1 with no handle marked readable means that only the wake handle fired.
  return 1;
}

}  // namespace COMM_IMPL
