// Whole-buffer reads and writes on a stream, over any transport's waits and
// single reads and writes. Every transport's RecvAll and SendAll is one of
// these, so the rules below hold for all of them.
#pragma once

#include "comm/comm_support.h"

namespace COMM_IMPL {

// Waits for readability (timeoutMs each time) and reads until *length bytes
// are in; *length becomes the count read.
//   all read: 0;  the wait ran out: 0 with the shorter count;
//   the peer closed: SOCKET_ERR_PERFECT_CLOSED;
//   a wait or read failed: the transport's last error.
int RecvAllOver(ICommSupport& transport, SocketHandle handle, void* buffer, int* length, int timeoutMs);

// The same, but takes whatever more is there, up to capacity bytes, once
// *length bytes are in: a reader that keeps bytes ahead of what it needs.
int RecvAtLeastOver(ICommSupport& transport, SocketHandle handle, void* buffer, int capacity, int* length,
                    int timeoutMs);

// Waits for writability and writes until *length bytes are out; a write
// that would block is retried after the next wait. *length becomes the
// count written.
//   all written: 0;
//   the wait ran out on the first wait or right after a write that made
//   progress: 0 with the shorter count;
//   the wait ran out right after a write that would block:
//   SOCKET_ERR_LOWLEVEL_TIMEOUT;  a wait or write failed: the last error.
int SendAllOver(ICommSupport& transport, SocketHandle handle, const void* bytes, int* length,
                int timeoutMs);

}  // namespace COMM_IMPL
