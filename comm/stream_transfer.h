// Whole-buffer reads and writes on a stream, over any transport's waits and
// single reads and writes. Every transport's RecvAll and SendAll is one of
// these, so the rules below hold for all of them.
#pragma once

#include "comm/comm_support.h"

namespace COMM_IMPL {

// A read or write that never waits, whatever the socket's blocking mode:
// as the transport's Recv and Send, and negative with WSAEWOULDBLOCK as the
// transport's last error where they would have to wait.
using TryRecv = int (*)(SocketHandle handle, void* buffer, int size);
using TrySend = int (*)(SocketHandle handle, const void* bytes, int length);

// Waits for readability (timeoutMs each time) and reads until *length bytes
// are in; *length becomes the count read.
//   all read: 0;  the wait ran out: 0 with the shorter count;
//   the peer closed: SOCKET_ERR_PERFECT_CLOSED;
//   a wait or read failed: the transport's last error.
// With tryFirst the first read comes before any wait, which then comes
// only when that read would block: bytes that are there cost no wait.
int RecvAllOver(ICommSupport& transport, SocketHandle handle, void* buffer, int* length, int timeoutMs,
                TryRecv tryFirst = nullptr);

// The same, but takes whatever more is there, up to capacity bytes, once
// *length bytes are in: a reader that keeps bytes ahead of what it needs.
int RecvAtLeastOver(ICommSupport& transport, SocketHandle handle, void* buffer, int capacity, int* length,
                    int timeoutMs, TryRecv tryFirst = nullptr);

// Waits for writability and writes until *length bytes are out; a write
// that would block is retried after the next wait. *length becomes the
// count written.
//   all written: 0;
//   the wait ran out on the first wait or right after a write that made
//   progress: 0 with the shorter count;
//   the wait ran out right after a write that would block:
//   SOCKET_ERR_LOWLEVEL_TIMEOUT;  a wait or write failed: the last error.
// With tryFirst the first write comes before any wait; one that would
// block counts as no write, so the results are those of the waiting form.
// Each wait also ends once the transport's stop handle is readable (the
// process shuts down): SOCKET_ERR_SHUTDOWN_BY_USER with the count written.
int SendAllOver(ICommSupport& transport, SocketHandle handle, const void* bytes, int* length, int timeoutMs,
                TrySend tryFirst = nullptr);

}  // namespace COMM_IMPL
