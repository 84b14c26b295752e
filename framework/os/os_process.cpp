// The shutdown counter, the signals that raise it, and queue memory.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"

// The signal handler raises the counter: it must not take a lock.
static_assert(std::atomic<int32_t>::is_always_lock_free);

std::atomic<int32_t> g_nShutdown{0};

namespace {
std::atomic<int> g_nShutdownSignal{0};
}  // namespace

int16_t OsIsShutdown() {
  if (g_nShutdown.load() != 0) return -1;
  OsRearmShutdownHandle();
  return 0;
}

void OsShutdown() {
  g_nShutdown.fetch_add(1);
  OsWakeShutdownWaiters();
}

namespace {

// Writes the decimal form of value at out; returns the characters written.
// The handler's own formatter: printf is not async-signal-safe.
int FormatDecimal(int64_t value, char* out) {
  char digits[24];
  int n = 0;
  uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int written = 0;
  if (value < 0) out[written++] = '-';
  while (n > 0) out[written++] = digits[--n];
  return written;
}

// What every handler does: async-signal-safe.
void RaiseShutdownBySignal(int signalNumber) {
  g_nShutdownSignal.store(signalNumber);
  g_nShutdown.fetch_add(1);
  OsWakeShutdownWaiters();
}

int CopyText(const char* text, char* out) {
  int n = 0;
  while (text[n]) {
    out[n] = text[n];
    ++n;
  }
  return n;
}

}  // namespace

void OsSignalHandler(int signalNumber) {
  int savedErrno = errno;
  char line[64];
  int n = CopyText("\n", line);
  n += FormatDecimal(GetClock().NowSeconds(), line + n);
  n += CopyText(": recv signal to shutdown !!!\r\n", line + n);
  for (int done = 0; done < n;) {
    ssize_t wrote = write(STDOUT_FILENO, line + done, size_t(n - done));
    if (wrote > 0) {
      done += int(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  RaiseShutdownBySignal(signalNumber);
  errno = savedErrno;
}

namespace {

void QuietSignalHandler(int signalNumber) {
  const int savedErrno = errno;
  RaiseShutdownBySignal(signalNumber);
  errno = savedErrno;
}

// The handler for SIGINT and SIGTERM (SIGTERM stands where other
// platforms have SIGBREAK), and for SIGHUP when hangUp is set: it comes
// when the terminal the process runs in goes.
int16_t InstallShutdownSignals(void (*handler)(int), bool hangUp) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t shutdown;
  sigemptyset(&shutdown);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    if (signalNumber == SIGHUP && !hangUp) continue;
    if (sigaction(signalNumber, &action, nullptr) != 0) return -1;
    sigaddset(&shutdown, signalNumber);
  }
  // A parent may have blocked them: one that came meanwhile is taken now,
  // and the threads started from here on take them too.
  return pthread_sigmask(SIG_UNBLOCK, &shutdown, nullptr) == 0 ? 0 : -1;
}

}  // namespace

int16_t OsSetSignals() {
  if (InstallShutdownSignals(OsSignalHandler, true) != 0) return -1;
  // A peer that closes its socket must not end the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0) return -1;
  return 0;
}

int16_t OsSetQuietSignals() { return InstallShutdownSignals(QuietSignalHandler, false); }

int OsShutdownSignal() { return g_nShutdownSignal.load(); }

std::string OsSignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signalNumber);
}

int16_t OsAlloc(int64_t size, void** block) {
  if (!block) return -1;
  *block = nullptr;
  if (size < 0 || uint64_t(size) > SIZE_MAX) return -1;
  *block = malloc(size_t(size ? size : 1));
  return *block ? 0 : -1;
}

int16_t OsFree(void* block) {
  free(block);
  return 0;
}
