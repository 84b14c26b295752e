/*
 * Moves a wanted number of bytes over a transport whose single calls may move fewer, by waiting
 * for readiness and repeating. *length goes in as the amount wanted and comes out as the amount
 * moved, on failure too. A time-out can return SOCKET_SUCCESS with a short count, so callers have
 * to compare *length with what they asked for. The ICommSupport methods here are plain defaults
 * for a transport that does not override them.
 */
#include "comm/stream_transfer.h"

#include <algorithm>
#include <cstdint>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"

namespace COMM_IMPL {
namespace {

// A failure must never read as success, even from a transport that forgot
// to record its last error.
int FailureCode(ICommSupport& transport) {
  const int code = transport.GetLastError();
  return code != 0 ? code : WSASYSCALLFAILURE;
}

}  // namespace

int RecvAllOver(ICommSupport& transport, SocketHandle handle, void* buffer, int* length, int timeoutMs,
                TryRecv tryFirst) {
  // With capacity equal to the wanted count, no byte beyond it is read.
  return RecvAtLeastOver(transport, handle, buffer, *length, length, timeoutMs, tryFirst);
}

int RecvAtLeastOver(ICommSupport& transport, SocketHandle handle, void* buffer, int capacity, int* length,
                    int timeoutMs, TryRecv tryFirst) {
  enum Stop { kNone, kTimedOut, kFailed, kClosed } stop = kNone;
  auto* out = static_cast<uint8_t*>(buffer);
  const int wanted = *length;
  int got = 0;
  if (tryFirst != nullptr && wanted > 0) {
    const int n = tryFirst(handle, out, capacity);
    if (n > 0) got = n;
    else if (n == 0) stop = kClosed;
    else if (transport.GetLastError() != WSAEWOULDBLOCK) stop = kFailed;
  }
  while (got < wanted && stop == kNone) {
    // timeoutMs applies to each wait, not to the whole call, so the call can last longer when data
    // comes in pieces.
    const int ready = transport.SelectRead(handle, timeoutMs);
    if (ready == 0) { stop = kTimedOut; break; }
    if (ready < 0) { stop = kFailed; break; }
    // Asks for all the free room, not just the rest: with 4 wanted and room for 100, 60 waiting
    // bytes can be taken at once and *length becomes 60.
    const int n = transport.Recv(handle, out + got, capacity - got);
    if (n == 0) { stop = kClosed; break; }
    if (n < 0) { stop = kFailed; break; }
    got += n;
  }
  *length = got;
  if (got >= wanted) return SOCKET_SUCCESS;
  switch (stop) {
    case kClosed: return SOCKET_ERR_PERFECT_CLOSED;
    case kFailed: return FailureCode(transport);
    default: return SOCKET_SUCCESS;
  }
}

int ICommSupport::CreateWakeHandle(SocketHandle* handle) {
  if (handle != nullptr) *handle = kInvalidSocket;
  return -1;
}

void ICommSupport::SignalWakeHandle(SocketHandle) {}

void ICommSupport::CloseWakeHandle(SocketHandle) {}

int ICommSupport::SelectReadNow(SocketHandle handle, bool* writable) {
  *writable = false;
  return SelectRead(handle, 0);
}

int ICommSupport::WaitReadAny(const SocketHandle*, int count, SocketHandle, int timeoutMs, bool* readable) {
  if (readable != nullptr) std::fill(readable, readable + std::max(count, 0), false);
  // Does not look at the handles: it sleeps the full time-out and reports none ready.
  Sleep(timeoutMs);
  return 0;
}

int ICommSupport::RecvAtLeast(SocketHandle handle, void* buffer, int capacity, int* length, int timeoutMs) {
  return RecvAtLeastOver(*this, handle, buffer, capacity, length, timeoutMs);
}

int SendAllOver(ICommSupport& transport, SocketHandle handle, const void* bytes, int* length, int timeoutMs,
                TrySend tryFirst) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  const int wanted = *length;
  int sent = 0;
  int result = SOCKET_SUCCESS;
  bool lastWriteMoved = true;  // the first wait counts as after progress
  bool failed = false;
  if (tryFirst != nullptr && wanted > 0) {
    const int n = tryFirst(handle, in, wanted);
    if (n > 0) sent = n;
    else if (n < 0 && transport.GetLastError() != WSAEWOULDBLOCK) failed = true;
  }
  // Read at once, before another transport call can change the last error.
  if (failed) result = FailureCode(transport);
  const SocketHandle stop = transport.GetStopHandle();
  while (sent < wanted && !failed) {
    const int ready = stop == kInvalidSocket ? transport.SelectWrite(handle, timeoutMs)
                                             : transport.SelectWriteOrStop(handle, stop, timeoutMs);
    if (ready == ICommSupport::kStopped) {
      result = SOCKET_ERR_SHUTDOWN_BY_USER;
      break;
    }
    if (ready == 0) {
      // A time-out straight after progress is no error: the caller sees the short *length and can
      // go on. After a write that moved nothing it is SOCKET_ERR_LOWLEVEL_TIMEOUT.
      result = lastWriteMoved ? SOCKET_SUCCESS : SOCKET_ERR_LOWLEVEL_TIMEOUT;
      break;
    }
    if (ready < 0) { result = FailureCode(transport); break; }
    const int n = transport.Send(handle, in + sent, wanted - sent);
    if (n >= 0) {
      sent += n;
      lastWriteMoved = n > 0;
      continue;
    }
    result = FailureCode(transport);
    lastWriteMoved = false;
    // Would block leads back to the wait; the code left in result is overwritten by any later exit
    // with bytes unsent.
    if (result != WSAEWOULDBLOCK) break;
  }
  *length = sent;
  return sent >= wanted ? SOCKET_SUCCESS : result;
}

}  // namespace COMM_IMPL
