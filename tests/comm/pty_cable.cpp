/*
 * Sets up the pseudo-terminals and runs the thread that joins two of them. PtyLine stores its
 * descriptors only once openpty has succeeded, so after a failure they stay -1 and Ok() is false.
 * The master end is non-blocking, so Write, Read and Run wait in poll instead. PtyCable starts Run
 * only when both lines and the stop pipe are open, and its destructor ends the thread through that
 * pipe.
 */
#include "tests/comm/pty_cable.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace COMM_IMPL {

PtyLine::PtyLine() {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  // Raw from the start: the line discipline would otherwise echo and
  // translate what the test writes before a port has set the line.
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  m_master = master;
  m_slave = slave;
  m_slavePath = name;
}

PtyLine::~PtyLine() {
  if (m_master >= 0) close(m_master);
  if (m_slave >= 0) close(m_slave);
}

bool PtyLine::Write(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The line is full or the call was interrupted: wait up to 5 seconds for room, counted afresh
    // on each round.
    pollfd entry{m_master, POLLOUT, 0};
    if (poll(&entry, 1, 5000) <= 0) return false;
  }
  return true;
}

std::vector<uint8_t> PtyLine::Read(int count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> got;
  uint8_t chunk[4096];
  while (int(got.size()) < count) {
    // Asks for no more than is missing, so later bytes stay in the line for the next Read.
    const ssize_t n = read(m_master, chunk, std::min(sizeof chunk, size_t(count) - got.size()));
    if (n > 0) {
      got.insert(got.end(), chunk, chunk + n);
      continue;
    }
    // One deadline covers the whole call, so bytes that trickle in do not extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{m_master, POLLIN, 0};
    if (poll(&entry, 1, int(left)) < 0 && errno != EINTR) break;
  }
  return got;
}

PtyCable::PtyCable() {
  if (!m_a.Ok() || !m_b.Ok() || pipe2(m_stop, O_CLOEXEC) != 0) return;
  m_thread = std::thread([this] { Run(); });
}

PtyCable::~PtyCable() {
  if (m_thread.joinable()) {
    const char stop = 1;
    (void)!write(m_stop[1], &stop, 1);
    // Run uses the pipe and both lines' descriptors, so it must have ended before any of them is
    // closed.
    m_thread.join();
  }
  for (int fd : m_stop)
    if (fd >= 0) close(fd);
}

// Each direction holds what it read until the other end has taken all of
// it, and reads nothing more meanwhile: a side that is slow to read slows
// its own direction only.
void PtyCable::Run() {
  struct Direction {
    int from;
    int to;
    uint8_t bytes[4096];
    size_t begin = 0;
    size_t end = 0;
  };
  Direction directions[2] = {{m_a.Master(), m_b.Master(), {}}, {m_b.Master(), m_a.Master(), {}}};
  for (;;) {
    pollfd fds[3] = {{m_stop[0], POLLIN, 0}};
    for (int i = 0; i < 2; ++i) {
      Direction& d = directions[i];
      // begin == end means the buffer is empty: wait for input then, otherwise for room at the
      // other end.
      fds[i + 1] = d.begin == d.end ? pollfd{d.from, POLLIN, 0} : pollfd{d.to, POLLOUT, 0};
    }
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      Direction& d = directions[i];
      if (fds[i + 1].revents == 0) continue;
      if (d.begin == d.end) {
        const ssize_t n = read(d.from, d.bytes, sizeof d.bytes);
        if (n > 0) d.begin = 0, d.end = size_t(n);
      } else {
        const ssize_t n = write(d.to, d.bytes + d.begin, d.end - d.begin);
        if (n > 0) d.begin += size_t(n);
      }
    }
  }
}

}  // namespace COMM_IMPL
