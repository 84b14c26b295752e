// Assertions of the message core.
//
// They guard the core's own invariants (a write into a loading archive, a
// duplicate type id, a null buffer) and stay on in every build: a failed one
// prints the expression and its source location and ends the process. Bytes
// from a peer never reach one; a bad byte is a failed decode.
#pragma once

[[noreturn]] void qorinAssertFailed(const char* expr, const char* file, int line);

#define QORIN_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : qorinAssertFailed(#expr, __FILE__, __LINE__))
