/*
 * Runs one tty in raw mode on a non-blocking descriptor and carries plain bytes and frames over
 * it. The waiting reads empty the read-ahead area m_input first, then ask the device, and only
 * then poll, against a deadline fixed once per call, so bytes keep their order and repeated waits
 * do not add up. SendFrame goes through WriteBlock, while ReceiveFrame hands the port itself to
 * ReadSerialFrame as the byte source. m_frameStart carries a delimiter that WaitFrameStart has
 * consumed over to ReceiveFrame.
 */
#include "comm/serial_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/comm_poll.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

// The rates termios knows.
speed_t SpeedOf(int baudRate) {
  static constexpr struct {
    int rate;
    speed_t speed;
  } kRates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& r : kRates)
    if (r.rate == baudRate) return r.speed;
  // B0 stands for an unknown rate here; to termios it means hang up, so it must not be set.
  return B0;
}

// Waits until fd is ready for events or the deadline passes: 1 ready, 0
// time-out, -1 failure (also a line that hung up with nothing to read).
int AwaitEvents(int fd, short events, PollClock::time_point deadline) {
  pollfd entry{fd, events, 0};
  const int n = PollUntil(&entry, 1, deadline);
  if (n < 0) return -1;
  if (n == 0) return 0;
  // Tested before the failure bits: a line that hung up with bytes still queued reports POLLIN and
  // POLLHUP together, and those bytes are to be read first.
  if (entry.revents & events) return 1;
  return -1;  // POLLERR, POLLHUP or POLLNVAL without the event
}

}  // namespace

bool MakeLineSettings(termios* settings, int baudRate, int parity) {
  const speed_t speed = SpeedOf(baudRate);
  if (speed == B0) return false;
  // Comes before the flags below, since it rewrites the character size and parity bits and, in
  // glibc, sets VMIN to 1.
  cfmakeraw(settings);
  cfsetispeed(settings, speed);
  cfsetospeed(settings, speed);
  settings->c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  settings->c_cflag |= CS8 | CLOCAL | CREAD;
  settings->c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
  // Odd parity needs PARENB as well, as PARODD only picks the kind. Any parity value other than
  // the two named leaves the line without parity.
  if (parity == CSerialPort::kParityOdd) settings->c_cflag |= PARENB | PARODD;
  if (parity == CSerialPort::kParityEven) settings->c_cflag |= PARENB;
  if (parity == CSerialPort::kParityOdd || parity == CSerialPort::kParityEven) settings->c_iflag |= INPCK;
  // With both at 0 a read returns at once, with 0 when nothing has arrived; the waiting is left to
  // poll.
  settings->c_cc[VMIN] = 0;
  settings->c_cc[VTIME] = 0;
  return true;
}

CSerialPort::~CSerialPort() { Close(); }

void CSerialPort::SetPort(int comNumber) {
  if (comNumber < 1) m_name[0] = '\0';
  else std::snprintf(m_name, sizeof m_name, "/dev/ttyS%d", comNumber - 1);
}

void CSerialPort::SetDevice(const char* path) { CopyText(m_name, kNameSize, path); }

int CSerialPort::Open() {
  Close();
  if (m_name[0] == '\0' || SpeedOf(m_baudRate) == B0) return -1;
  // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK keeps
  // open from waiting for a carrier, as CLOCAL may not be set yet.
  const int fd = open(m_name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios settings{};
  // The chain stops at the first step that fails. The present settings are read first because
  // MakeLineSettings only alters them.
  const bool ok = isatty(fd) && ioctl(fd, TIOCEXCL) == 0 && tcgetattr(fd, &settings) == 0 &&
            MakeLineSettings(&settings, m_baudRate, m_parity) && tcsetattr(fd, TCSANOW, &settings) == 0;
  if (!ok) {
    ioctl(fd, TIOCNXCL);
    close(fd);
    return -1;
  }
  m_fd = fd;
  m_frameStart = false;
  // DTR and RTS on, where the device has them.
  int lines = 0;
  m_modemLines = ioctl(fd, TIOCMGET, &lines) == 0;
  if (m_modemLines) {
    lines |= TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMSET, &lines);
  }
  return 0;
}

void CSerialPort::Close() {
  if (m_fd < 0) return;
  // The exclusive mark stays on the device while others hold it open.
  ioctl(m_fd, TIOCNXCL);
  close(m_fd);
  m_fd = -1;
  m_frameStart = false;
  m_inputBegin = m_inputEnd = 0;
  m_modemLines = false;
}

int CSerialPort::Reopen() { return Open(); }

int CSerialPort::ReadDevice(uint8_t* buffer, int length) {
  const ssize_t n = read(m_fd, buffer, size_t(length));
  if (n >= 0) return int(n);
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

// Writes from the start of m_input and would overwrite unread bytes. Its callers get here only
// after TakeInput returned less than they asked for, which means the area is drained.
int CSerialPort::FillInput() {
  const int n = ReadDevice(m_input, kInputAreaSize);
  if (n > 0) {
    m_inputBegin = 0;
    m_inputEnd = n;
  }
  return n;
}

int CSerialPort::TakeInput(uint8_t* buffer, int length) {
  const int n = std::min(length, m_inputEnd - m_inputBegin);
  if (n <= 0) return 0;
  std::memcpy(buffer, m_input + m_inputBegin, size_t(n));
  m_inputBegin += n;
  return n;
}

int CSerialPort::ReadByte(uint8_t* byte, int timeoutMs) {
  if (m_fd < 0) return -1;
  const auto deadline = PollDeadlineAfter(timeoutMs);
  for (;;) {
    if (TakeInput(byte, 1) == 1) return 1;
    const int n = FillInput();
    if (n < 0) return -1;
    if (n > 0) continue;
    const int ready = AwaitEvents(m_fd, POLLIN, deadline);
    if (ready <= 0) return ready;
  }
}

int CSerialPort::ReadBlock(uint8_t* buffer, int length, int timeoutMs) {
  if (m_fd < 0) return -1;
  const auto deadline = PollDeadlineAfter(timeoutMs);
  // If the bytes read ahead fall short, the area is empty, so a direct read cannot overtake older
  // input. With 100 held and 5000 asked for, 4900 remain, at least 4096, and are read straight
  // into buffer.
  int got = TakeInput(buffer, length);
  while (got < length) {
    // A long rest goes straight into the buffer; a short one through the
    // input area, which then holds what came behind it.
    int n = 0;
    if (length - got >= kInputAreaSize) n = ReadDevice(buffer + got, length - got);
    else if ((n = FillInput()) > 0) n = TakeInput(buffer + got, length - got);
    if (n < 0) return -1;
    if (n > 0) {
      got += n;
      continue;
    }
    const int ready = AwaitEvents(m_fd, POLLIN, deadline);
    if (ready < 0) return -1;
    if (ready == 0) break;
  }
  return got;
}

int CSerialPort::ReadWaiting(uint8_t* buffer, int size) {
  if (m_fd < 0) return -1;
  const int taken = TakeInput(buffer, size);
  if (taken == size) return taken;
  const int n = ReadDevice(buffer + taken, size - taken);
  return n < 0 && taken == 0 ? -1 : taken + std::max(n, 0);
}

int CSerialPort::WriteBlock(const uint8_t* bytes, int length, int timeoutMs) {
  if (m_fd < 0) return -1;
  const auto deadline = PollDeadlineAfter(timeoutMs);
  int done = 0;
  while (done < length) {
    const ssize_t n = write(m_fd, bytes + done, size_t(length - done));
    if (n > 0) {
      done += int(n);
      continue;
    }
    // A full output queue is no failure: the loop polls for room and goes on from done. When the
    // time runs out the caller gets a short count.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
    if (AwaitEvents(m_fd, POLLOUT, deadline) <= 0) break;
  }
  return done;
}

int CSerialPort::WriteFlagged(uint8_t byte, uint8_t flag) {
  const uint8_t twice[2] = {byte, byte};
  return WriteBlock(twice, byte == flag ? 2 : 1, SerialWriteTimeoutMs(m_baudRate, 2));
}

int CSerialPort::Purge() {
  if (m_fd < 0) return -1;
  m_frameStart = false;
  // tcflush reaches only the kernel's queues, so the read-ahead area has to be emptied here.
  m_inputBegin = m_inputEnd = 0;
  return tcflush(m_fd, TCIOFLUSH) == 0 ? 0 : -1;
}

int CSerialPort::SendFrame(const uint8_t* data, int length, uint8_t type) {
  // The length is checked before the frame is built, as the array below has a fixed size.
  if (length < 0 || length > kMaxSerialFrameData || m_fd < 0) return -1;
  uint8_t frame[kMaxSerialFrameSize];
  const int size = BuildSerialFrame(data, length, type, frame);
  return WriteBlock(frame, size, SerialWriteTimeoutMs(m_baudRate, size)) == size ? length : -1;
}

int CSerialPort::ReceiveFrame(uint8_t* buffer, int capacity, uint8_t* type) {
  const bool started = m_frameStart;
  // The flag is spent whether or not a frame follows, so a failed read leaves no stale start
  // behind. An empty frame and no frame both return 0; m_lastFrameLength tells them apart, 0
  // against -1.
  m_frameStart = false;
  m_lastFrameLength = ReadSerialFrame(*this, started, m_baudRate, buffer, capacity, type);
  return m_lastFrameLength > 0 ? m_lastFrameLength : 0;
}

int CSerialPort::WaitFrameStart(int timeoutMs) {
  if (m_frameStart) return 1;
  if (m_fd < 0) return -1;
  // Whole steps: a part of one counts as one, and a time-out of 0 too.
  const int steps = timeoutMs > kFrameStartStepMs ? (timeoutMs + kFrameStartStepMs - 1) / kFrameStartStepMs : 1;
  const auto deadline = PollDeadlineAfter(steps * kFrameStartStepMs);
  for (;;) {
    uint8_t byte = 0;
    const int got = ReadByte(&byte, PollMsLeft(deadline));
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (byte == kSerialDelimiter) {
      m_frameStart = true;
      return 1;
    }
  }
}

int CSerialPort::SetModemLine(int line, int value) {
  int lines = 0;
  if (m_fd < 0 || !m_modemLines || ioctl(m_fd, TIOCMGET, &lines) != 0) return -1;
  // Changes one bit of the state just read, so the other lines stay as they are; SetRts(1) drops
  // RTS.
  lines = value == 1 ? lines & ~line : lines | line;
  return ioctl(m_fd, TIOCMSET, &lines) == 0 ? 0 : -1;
}

int CSerialPort::SetRts(int value) { return SetModemLine(TIOCM_RTS, value); }
int CSerialPort::SetDtr(int value) { return SetModemLine(TIOCM_DTR, value); }

int CSerialPort::GetUnsentBytes() const {
  int unsent = 0;
  return m_fd >= 0 && ioctl(m_fd, TIOCOUTQ, &unsent) == 0 && unsent > 0 ? unsent : 0;
}

int CSerialPort::IsCtsOff() {
  int lines = 0;
  if (m_fd < 0 || !m_modemLines || ioctl(m_fd, TIOCMGET, &lines) != 0) return -1;
  return (lines & TIOCM_CTS) ? 0 : 1;
}

}  // namespace COMM_IMPL
