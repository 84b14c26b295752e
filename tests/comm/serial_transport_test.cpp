// The serial transport: its frames, the frame reader, a port over a
// pseudo-terminal, and the transport's slots between two ports joined by a
// null-modem cable of pseudo-terminals.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#include "comm/client_socket.h"
#include "comm/serial_comm_supply.h"
#include "comm/serial_frame.h"
#include "comm/serial_port.h"
#include "comm/server_socket.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/memory_byte_source.h"
#include "tests/comm/pty_cable.h"
#include "tests/comm/serial_test_env.h"

namespace COMM_IMPL {
namespace {

using Clock = std::chrono::steady_clock;

// Builds a frame with the library's own BuildSerialFrame in a buffer with room for head, data and
// tail, then cuts it to the length returned. A refusal, -1, becomes an empty vector; without the
// max it would turn into a huge size_t.
Bytes Frame(const Bytes& data, uint8_t type = kSerialDataFrame) {
  Bytes out(data.size() + kSerialHeadSize + kSerialTailSize);
  out.resize(size_t(std::max(BuildSerialFrame(data.data(), int(data.size()), type, out.data()), 0)));
  return out;
}

// Takes the bytes from "from" up to but not including "to"; both must lie within the vector, in
// that order.
Bytes Slice(const Bytes& bytes, size_t from, size_t to) { return Bytes(bytes.begin() + long(from), bytes.begin() + long(to)); }

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The notice is a control frame with a single data byte, 1 + 7 = 8 bytes on the line.
Bytes CloseNotice() { return Frame({kSerialCloseNotice}, kSerialControlFrame); }

// ---- frames ------------------------------------------------------------

TEST(SerialFrame, CrcIsModbusCrc16SentLowByteFirst) {
  const Bytes digits = Text("123456789");
  // 0x4B37 is the well-known check value of this CRC for the nine digits, so the test does not
  // rest on the library's own sums.
  EXPECT_EQ(SerialCrc16(digits.data(), 9), 0x4B37);
  // Delimiter, type, two length bytes, the data, the CRC and an end byte of 0: 4 + 9 + 3 = 16
  // bytes. The CRC is the one of the digits alone, so it does not cover the head.
  EXPECT_EQ(Frame(digits), (Bytes{0x7E, 1, 9, 0} + digits + Bytes{0x37, 0x4B, 0}));
  const Bytes withCrc = digits + Bytes{0x37, 0x4B};
  // Carrying the CRC on over its own two bytes, low byte first, leaves 0, so data and CRC can be
  // checked in one pass.
  EXPECT_EQ(SerialCrc16(withCrc.data(), 11), 0);
  // Carried on over a split.
  EXPECT_EQ(SerialCrc16(digits.data() + 4, 5, SerialCrc16(digits.data(), 4)), 0x4B37);
}

TEST(SerialFrame, LengthBytesAndTheLimit) {
  // The length is written in base 100: 250 is low 50 and high 2, and the limit of 3996 is low 96
  // and high 39. A length byte thus stays below 100 and cannot be mistaken for the delimiter 0x7E,
  // which is 126.
  const struct {
    int length;
    uint8_t low, high;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {99, 99, 0}, {100, 0, 1}, {250, 50, 2}, {3996, 96, 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes frame = Frame(Pattern(c.length, 1), kSerialControlFrame);
    ASSERT_EQ(frame.size(), size_t(c.length + 7));
    EXPECT_EQ(frame[1], kSerialControlFrame);
    EXPECT_EQ(frame[2], c.low);
    EXPECT_EQ(frame[3], c.high);
    EXPECT_EQ(frame.back(), 0);
  }
  // The 0xAA filling shows that a refused frame leaves the output untouched, down to the head
  // bytes.
  Bytes data(3997), out(3997 + 7, 0xAA);
  EXPECT_EQ(BuildSerialFrame(data.data(), 3997, kSerialDataFrame, out.data()), -1);
  EXPECT_EQ(out, Bytes(3997 + 7, 0xAA));
  EXPECT_EQ(BuildSerialFrame(data.data(), -1, kSerialDataFrame, out.data()), -1);
}

TEST(SerialFrame, TimeOutsFollowTheBaudRate) {
  // The expected values fit ten bits to a byte in whole milliseconds: 10000 / 9600 gives 1 and
  // 10000 / 1200 gives 8.
  EXPECT_EQ(SerialByteTimeMs(9600), 1);
  EXPECT_EQ(SerialByteTimeMs(1200), 8);
  EXPECT_EQ(SerialByteTimeMs(115200), 10);  // rounds to 0: 10
  EXPECT_EQ(SerialByteTimeMs(0), 10);
  // 100 bytes at 8 ms each plus 2000 ms.
  EXPECT_EQ(SerialBodyTimeoutMs(1200, 100), 2800);
  // 4003 is the longest frame, 3996 + 7 bytes: at 1 ms each plus 20000 ms that makes 24003.
  EXPECT_EQ(SerialWriteTimeoutMs(9600, 4003), 24003);
}

// ---- the frame reader --------------------------------------------------

struct ReadCase {
  const char* name;
  Bytes input;
  // True when the caller has already taken the delimiter, so that the input begins with the type
  // byte.
  bool started;
  int capacity;
  int length;  // the result
  // How far the source is read. It fixes where the next call would begin, which the result alone
  // does not show.
  size_t consumed;
};

TEST(SerialFrameReader, Cases) {
  const Bytes abc = Frame(Text("abc"));  // 10 bytes
  Bytes badCrc = abc;
  // Four head bytes and three data bytes come first, so index 7 is the low byte of the CRC.
  badCrc[7] ^= 0x01;
  const Bytes hundred = Frame(Pattern(100, 2));
  // Length bytes 99 and 99 announce 99 + 99 * 100 = 9999 data bytes. BuildSerialFrame refuses more
  // than 3996, so this frame is put together by hand.
  Bytes longest = Bytes{0x7E, 1, 99, 99} + Pattern(9999, 3);
  const uint16_t crc = SerialCrc16(longest.data() + 4, 9999);
  longest = longest + Bytes{uint8_t(crc), uint8_t(crc >> 8), 0};

  // Two cases with bad length bytes differ. A 0x7E in the place of the low byte opens a new frame:
  // 2 bytes passed over and 9 read make 11. A 0x7E in the place of the high byte is used up
  // without being taken for a delimiter, so the 1 behind it meets a reader that waits for a frame
  // start and ends the call after 5 bytes.
  const ReadCase cases[] = {
      {"a data frame, its end byte left", abc, false, 100, 3, 9},
      {"an empty frame", Frame({}), false, 100, 0, 6},
      {"after the delimiter", Slice(abc, 1, abc.size()), true, 100, 3, 8},
      {"silence", {}, false, 100, -1, 0},
      {"noise ends the call", Bytes{0x55} + abc, false, 100, -1, 1},
      {"type 3 is no frame", Bytes{0x7E, 3} + abc, false, 100, -1, 2},
      {"a second delimiter opens the frame", Bytes{0x7E} + abc, false, 100, 3, 10},
      {"a low length byte of 100 or more resynchronises", Bytes{0x7E, 1} + abc, false, 100, 3, 11},
      {"a low length byte of 100 that is no delimiter", Bytes{0x7E, 1, 100} + abc, false, 100, -1, 3},
      {"a bad high length byte is not looked at again", Bytes{0x7E, 1, 5, 0x7E} + Slice(abc, 1, 9), false, 100, -1, 5},
      {"a bad high length byte, then a frame", Bytes{0x7E, 1, 5, 100} + abc, false, 100, 3, 13},
      {"a corrupted CRC", badCrc, false, 100, -1, 9},
      {"a short frame", Slice(abc, 0, 6), false, 100, -1, 6},
      {"exactly the buffer", hundred, false, 100, 100, 106},
      {"too long for the buffer: read whole", hundred, false, 99, -1, 106},
      {"the longest length a head can announce", longest, false, 4000, -1, 4 + 9999 + 2},
      {"and read when it fits", longest, false, 9999, 9999, 4 + 9999 + 2},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryByteSource source(c.input);
    // Exactly the capacity, so that a write past it is seen.
    std::vector<uint8_t> buffer(size_t(c.capacity));
    uint8_t type = 0;
    EXPECT_EQ(ReadSerialFrame(source, c.started, 9600, buffer.data(), c.capacity, &type), c.length);
    // A frame too long for the buffer still counts 4 + 100 + 2 = 106 bytes: it is read to the end
    // of its CRC, so that its data is not searched for frames afterwards.
    EXPECT_EQ(source.Position(), c.consumed);
    if (c.length > 0) {
      EXPECT_EQ(type, kSerialDataFrame);
    }
  }
}

TEST(SerialFrameReader, GivesTheDataAndTheType) {
  const Bytes data = Pattern(250, 4);
  MemoryByteSource source(Frame(data, kSerialControlFrame));
  Bytes buffer(250);
  uint8_t type = 0;
  ASSERT_EQ(ReadSerialFrame(source, false, 9600, buffer.data(), 250, &type), 250);
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(type, kSerialControlFrame);
}

// Each head byte waits 2 s, not the frame time-out's 2,000,000 read as
// milliseconds; the body waits its bytes' time plus 2 s.
TEST(SerialFrameReader, WaitsSecondsForEachByte) {
  for (const int baud : {9600, 115200}) {
    SCOPED_TRACE(baud);
    MemoryByteSource source(Frame(Pattern(250, 5)));
    Bytes buffer(250);
    ASSERT_EQ(ReadSerialFrame(source, false, baud, buffer.data(), 250, nullptr), 250);
    EXPECT_EQ(source.byteTimeouts, std::vector<int>(4, 2000));
    // One block read covers the 250 data bytes and the 2 CRC bytes: 1 * 252 + 2000 = 2252 ms at
    // 9600 baud, 10 * 252 + 2000 = 4520 ms at 115200. No wait is spent on the end byte.
    EXPECT_EQ(source.blockTimeouts, std::vector<int>{SerialByteTimeMs(baud) * 252 + 2000});
  }
}

// ---- a port over a pseudo-terminal ---------------------------------------

class SerialPortOnPty : public ::testing::Test {
 protected:
  // The port is only given its device and rate and stays closed, so a test can change the settings
  // first or try the closed port.
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    port.SetDevice(line.SlavePath().c_str());
    port.SetBaudRate(115200);
  }
  // What the port's device is set to, read from the line's own descriptor.
  termios Settings() {
    termios t{};
    tcgetattr(line.Slave(), &t);
    return t;
  }

  PtyLine line;
  CSerialPort port;
};

TEST(SerialPort, NamesTheLinuxDeviceOfItsComNumber) {
  CSerialPort port;
  EXPECT_EQ(port.GetBaudRate(), 9600);
  // COM numbers count from 1 and the Linux devices from 0. Number 0 has no device: the name
  // becomes empty and Open refuses it.
  port.SetPort(1);
  EXPECT_STREQ(port.GetName(), "/dev/ttyS0");
  port.SetPort(2);
  EXPECT_STREQ(port.GetName(), "/dev/ttyS1");
  port.SetPort(0);
  EXPECT_STREQ(port.GetName(), "");
  EXPECT_EQ(port.Open(), -1);
  port.SetDevice("/dev/no-such-port");
  EXPECT_EQ(port.Open(), -1);
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, LineSettings) {
  // A parity value that is not known, 7 here, counts as none. INPCK goes with the parity bit, so
  // input is checked only where there is something to check.
  const struct {
    int parity;
    tcflag_t cflag;  // of PARENB | PARODD
    bool inpck;
  } cases[] = {
      {CSerialPort::kParityNone, 0, false},
      {CSerialPort::kParityOdd, PARENB | PARODD, true},
      {CSerialPort::kParityEven, PARENB, true},
      {7, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parity);
    termios t{};
    // Every flag that has to go is set beforehand; a function that only added its own flags would
    // fail here.
    t.c_cflag = CSTOPB | CRTSCTS | CS5 | PARENB | PARODD;
    t.c_iflag = IXON | IXOFF | ICRNL | INPCK;
    t.c_lflag = ICANON | ECHO;
    t.c_oflag = OPOST;
    ASSERT_TRUE(MakeLineSettings(&t, 19200, c.parity));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.cflag);
    EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t(0));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
    EXPECT_EQ(t.c_oflag & OPOST, tcflag_t(0));
    // With VMIN and VTIME both 0, read() returns at once with whatever is there, so a wait has to
    // happen outside of it.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
  // CS7 marks the struct: a refused rate must leave it as it was, not half changed.
  termios untouched{};
  untouched.c_cflag = CS7;
  for (const int baud : {14400, 56000, 128000, 0, -9600}) {
    SCOPED_TRACE(baud);
    termios t = untouched;
    EXPECT_FALSE(MakeLineSettings(&t, baud, CSerialPort::kParityNone));
    EXPECT_EQ(t.c_cflag, tcflag_t(CS7));
  }
}

// A pseudo-terminal keeps every setting but the parity, which it always
// clears.
TEST_F(SerialPortOnPty, OpenSetsTheLine) {
  // Open applies what is set when it runs, so this replaces the 115200 from SetUp.
  port.SetBaudRate(19200);
  port.SetParity(CSerialPort::kParityEven);
  ASSERT_EQ(port.Open(), 0);
  const termios t = Settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_NE(t.c_iflag & INPCK, tcflag_t(0));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  // No modem lines either: reported, and the port works.
  EXPECT_FALSE(port.HasModemLines());
  EXPECT_EQ(port.SetRts(0), -1);
  EXPECT_EQ(port.SetDtr(1), -1);
  EXPECT_EQ(port.IsCtsOff(), -1);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortOnPty, ARateTermiosDoesNotKnowFailsOpen) {
  for (const int baud : {14400, 56000, 128000, 0, -9600}) {
    SCOPED_TRACE(baud);
    port.SetBaudRate(baud);
    // The device itself exists, so the rate is what fails Open, and no open port may be left
    // behind.
    EXPECT_EQ(port.Open(), -1);
    EXPECT_FALSE(port.IsOpen());
  }
}

TEST_F(SerialPortOnPty, IsHeldExclusively) {
  // Asks the kernel for the exclusive flag through the test's own descriptor, which was there
  // before the port took the device; -1 means that the question itself failed.
  const auto exclusive = [&] {
    int flag = -1;
    return ioctl(line.Slave(), TIOCGEXCL, &flag) == 0 ? flag : -1;
  };
  ASSERT_EQ(port.Open(), 0);
  EXPECT_EQ(exclusive(), 1);
  CSerialPort second;
  second.SetDevice(line.SlavePath().c_str());
  if (geteuid() != 0) {
    EXPECT_EQ(second.Open(), -1);  // the superuser opens it all the same
  }
  // For the superuser the second port may be open by now. It is closed so that its own hold does
  // not show in the flag checked next.
  second.Close();
  port.Close();
  EXPECT_EQ(exclusive(), 0);
  EXPECT_EQ(second.Open(), 0);
}

TEST_F(SerialPortOnPty, ClosedPortRefusesEverything) {
  uint8_t byte = 0;
  EXPECT_EQ(port.ReadByte(&byte, 0), -1);
  EXPECT_EQ(port.WaitFrameStart(0), -1);
  EXPECT_EQ(port.SendFrame(&byte, 1, kSerialDataFrame), -1);
  // ReceiveFrame answers 0 for an empty frame as well as for none. GetLastFrameLength tells them
  // apart: 0 for the empty frame, -1 here.
  EXPECT_EQ(port.ReceiveFrame(&byte, 1, nullptr), 0);
  EXPECT_EQ(port.GetLastFrameLength(), -1);
  EXPECT_EQ(port.Purge(), -1);
}

TEST_F(SerialPortOnPty, SendFrameWritesTheFrame) {
  ASSERT_EQ(port.Open(), 0);
  for (const int n : {0, 250, 3996}) {
    const Bytes data = Pattern(n, 6);
    // The result counts data bytes only: 250, though 257 go over the line.
    EXPECT_EQ(port.SendFrame(data.data(), n, kSerialDataFrame), n);
    EXPECT_EQ(line.Read(n + 7, 2000), Frame(data));
  }
  const Bytes big(3997);
  EXPECT_EQ(port.SendFrame(big.data(), 3997, kSerialDataFrame), -1);
  // The refusal comes before anything is written, so the peer does not see the beginning of a
  // frame.
  EXPECT_EQ(line.Read(1, 50), Bytes{});
}

TEST_F(SerialPortOnPty, WaitFrameStartPassesOverNoise) {
  ASSERT_EQ(port.Open(), 0);
  EXPECT_EQ(port.WaitFrameStart(100), 0);
  // Four bytes of noise, then the delimiter and one byte more. The wait takes everything up to and
  // including 0x7E, which leaves 0x01 for ReadByte.
  ASSERT_TRUE(line.Write({0x11, 0x00, 0xFF, 0x7D, 0x7E, 0x01}));
  EXPECT_EQ(port.WaitFrameStart(1000), 1);
  EXPECT_TRUE(port.HasFrameStart());
  EXPECT_EQ(port.WaitFrameStart(0), 1);  // already there: nothing read
  uint8_t byte = 0;
  EXPECT_EQ(port.ReadByte(&byte, 1000), 1);
  EXPECT_EQ(byte, 0x01);
  // The port remembers the delimiter until something clears it; without this call the next wait
  // would answer 1 again without reading.
  port.ClearFrameStart();
  EXPECT_EQ(port.WaitFrameStart(0), 0);
}

TEST_F(SerialPortOnPty, ReceivesFramesOfEverySize) {
  ASSERT_EQ(port.Open(), 0);
  // 99 and 100 lie on the two sides of the carry into the high length byte, and 3996 is the
  // longest data a frame takes.
  for (const int n : {0, 1, 99, 100, 250, 3996}) {
    SCOPED_TRACE(n);
    const Bytes data = Pattern(n, uint32_t(n));
    ASSERT_TRUE(line.Write(Frame(data)));
    ASSERT_EQ(port.WaitFrameStart(1000), 1);
    // The delimiter is already taken by the wait, and ReceiveFrame goes on from the remembered
    // frame start.
    Bytes buffer(3996);
    uint8_t type = 0;
    EXPECT_EQ(port.ReceiveFrame(buffer.data(), 3996, &type), n);
    EXPECT_EQ(port.GetLastFrameLength(), n);
    EXPECT_FALSE(port.HasFrameStart());
    buffer.resize(size_t(n));
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(type, kSerialDataFrame);
  }
}

TEST_F(SerialPortOnPty, DropsBrokenFramesAndKeepsStep) {
  ASSERT_EQ(port.Open(), 0);
  Bytes badCrc = Frame(Text("broken"));
  // The last byte is the end byte, so the one before it is the high byte of the CRC.
  badCrc[badCrc.size() - 2] ^= 0x40;
  const Bytes good = Text("next");
  // All three frames are on the line before the first is read. Each dropped one must therefore be
  // consumed as a whole, or the next wait would find a delimiter in the wrong place.
  ASSERT_TRUE(line.Write(badCrc + Frame(Pattern(200, 7)) + Frame(good)));
  Bytes buffer(100);
  for (const char* dropped : {"bad CRC", "too long for the buffer"}) {
    SCOPED_TRACE(dropped);
    ASSERT_EQ(port.WaitFrameStart(1000), 1);
    EXPECT_EQ(port.ReceiveFrame(buffer.data(), 100, nullptr), 0);
    EXPECT_EQ(port.GetLastFrameLength(), -1);
  }
  ASSERT_EQ(port.WaitFrameStart(1000), 1);
  ASSERT_EQ(port.ReceiveFrame(buffer.data(), 100, nullptr), 4);
  EXPECT_EQ(Slice(buffer, 0, 4), good);
}

TEST_F(SerialPortOnPty, ByteAndBlockOperations) {
  ASSERT_EQ(port.Open(), 0);
  uint8_t buffer[16] = {};
  EXPECT_EQ(port.ReadWaiting(buffer, 16), 0);
  ASSERT_TRUE(line.Write({9, 8, 7}));
  EXPECT_EQ(port.ReadBlock(buffer, 3, 1000), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{9, 8, 7}));

  // What is waiting, without a wait: the first byte proves the rest came.
  ASSERT_TRUE(line.Write({1, 2, 3}));
  ASSERT_EQ(port.ReadByte(buffer, 1000), 1);
  int got = 0;
  // ReadWaiting may give the rest in pieces or nothing yet, so it is asked again until two bytes
  // are there, for 2 s at most.
  for (const auto start = Clock::now(); got < 2 && SecondsSince(start) < 2;) got += port.ReadWaiting(buffer + 1 + got, 15);
  EXPECT_EQ(Bytes(buffer, buffer + 1 + got), (Bytes{1, 2, 3}));

  // A byte equal to the flag goes out twice and another one once, and the result counts the bytes
  // written.
  EXPECT_EQ(port.WriteFlagged(0x7D, 0x7D), 2);
  EXPECT_EQ(port.WriteFlagged(0x41, 0x7D), 1);
  EXPECT_EQ(port.WriteBlock(buffer, 3, 1000), 3);
  EXPECT_EQ(line.Read(6, 1000), (Bytes{0x7D, 0x7D, 0x41, 1, 2, 3}));

  // Purge drops what waits.
  ASSERT_TRUE(line.Write({0x7E, 5, 6}));
  ASSERT_EQ(port.WaitFrameStart(1000), 1);
  EXPECT_EQ(port.Purge(), 0);
  // The remembered delimiter goes too. If it stayed, ReceiveFrame would take the next bytes for
  // the rest of a frame that was thrown away.
  EXPECT_FALSE(port.HasFrameStart());
  EXPECT_EQ(port.ReadByte(buffer, 100), 0);

  EXPECT_EQ(port.Reopen(), 0);
  EXPECT_TRUE(port.IsOpen());
}

// ---- the transport -----------------------------------------------------

TEST(SerialCommSupply, ReadsThePortFile) {
  TempFolder folder;
  CSerialCommSupply supply;
  // A line gives port id, COM number, baud rate and parity, parted by semicolons or commas, with
  // the parity letter in either case. Ten lines make seven slots in the order of the file: id 6
  // has no parity, x is no number, and id 13 comes when the seven slots are taken. An unknown
  // parity letter, as for id 9, means none.
  const std::string file = folder.Write("serial.cfg",
                                    "[PORT_CFG]\n"
                                    "5 = 2;19200;E\n"
                                    "6 = 3;9600\n"
                                    "7 = 4,4800,o\n"
                                    "8 = 5;9600;N\n"
                                    "x = 5;9600;N\n"
                                    "9 = 6 ; 9600 ; x\n"
                                    "10 = 7;9600;e\n"
                                    "11 = 8;9600;O\n"
                                    "12 = 9;1200;E\n"
                                    "13 = 10;9600;E\n"
                                    "[PORT_DEVICE]\n"
                                    "9 = /dev/ttyUSB0\n");
  ASSERT_EQ(supply.Startup(file.c_str()), 0);
  // The key in [PORT_DEVICE] is a COM number and not a port id. "9 = /dev/ttyUSB0" therefore
  // changes port id 12, which is COM 9, while port id 9 is COM 6 and keeps /dev/ttyS5.
  const struct {
    int id;
    const char* device;
    int baud;
    int parity;
  } expected[] = {
      {5, "/dev/ttyS1", 19200, CSerialPort::kParityEven}, {7, "/dev/ttyS3", 4800, CSerialPort::kParityOdd},
      {8, "/dev/ttyS4", 9600, CSerialPort::kParityNone},  {9, "/dev/ttyS5", 9600, CSerialPort::kParityNone},
      {10, "/dev/ttyS6", 9600, CSerialPort::kParityEven}, {11, "/dev/ttyS7", 9600, CSerialPort::kParityOdd},
      {12, "/dev/ttyUSB0", 1200, CSerialPort::kParityEven},
  };
  for (int slot = 1; slot <= 7; ++slot) {
    SCOPED_TRACE(slot);
    const auto& e = expected[slot - 1];
    const CSerialPort* port = supply.GetPort(slot);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(supply.GetPortId(slot), e.id);
    EXPECT_STREQ(port->GetName(), e.device);
    EXPECT_EQ(port->GetBaudRate(), e.baud);
    EXPECT_EQ(port->GetParity(), e.parity);
    EXPECT_EQ(supply.GetSlotState(slot), CSerialCommSupply::kSlotFree);
    EXPECT_FALSE(port->IsOpen());
  }
  // Slot 0 is reserved; there is no eighth.
  EXPECT_NE(supply.GetPort(0), nullptr);
  EXPECT_EQ(supply.GetPortId(0), 0xFFFF);
  EXPECT_EQ(supply.GetSlotState(0), CSerialCommSupply::kSlotConnected);
  EXPECT_EQ(supply.GetPort(8), nullptr);
  EXPECT_EQ(supply.GetPort(-1), nullptr);

  EXPECT_EQ(supply.Startup(folder.Write("empty.cfg", "[OTHER]\n1 = 1;9600;N\n").c_str()), -2);
  EXPECT_EQ(supply.Startup((folder / "missing.cfg").c_str()), -1);
  // The slots of the first, good start do not outlive the failed ones.
  EXPECT_EQ(supply.GetPort(1), nullptr);
  EXPECT_EQ(supply.Cleanup(), 0);
  // After Cleanup even the reserved slot has no port.
  EXPECT_EQ(supply.GetPort(0), nullptr);
}

TEST(SerialCommSupply, AnswersWithoutAPort) {
  TempFolder folder;
  CSerialCommSupply supply;
  // Startup succeeds although the device does not exist: it reads the file, and the device is
  // opened only by CreateSocket.
  ASSERT_EQ(supply.Startup(SerialPortFile(folder, "serial.cfg", 5, "/dev/no-such-port").c_str()), 0);
  // A value that is neither valid here nor kInvalidSocket, so that the check below shows the
  // failed call wrote to it.
  SocketHandle handle = 3;
  // With this transport the second argument is a port id and not a socket type.
  EXPECT_EQ(supply.CreateSocket(&handle, 6), -1);  // no such port id
  EXPECT_EQ(handle, kInvalidSocket);
  EXPECT_EQ(supply.CreateSocket(&handle, 5), -1);  // the device does not open
  EXPECT_EQ(supply.GetSlotState(1), CSerialCommSupply::kSlotFree);

  char address[kAddressTextSize] = "x";
  int port = 0;
  uint8_t byte = 0;
  int length = 1;
  EXPECT_EQ(supply.Connect(9, nullptr, "", 0, 0), SOCKET_ERR_PROG_FATAL);
  EXPECT_EQ(supply.Connect(1, nullptr, "", 0, 0), SOCKET_ERR_CFG_FAIL);  // not open
  EXPECT_EQ(supply.GetPeerName(9, nullptr, address, &port), SOCKET_ERR_PROG_FATAL);
  // A serial peer has no address, so the text is emptied, and the port given is the port id from
  // the file.
  EXPECT_EQ(supply.GetPeerName(1, nullptr, address, &port), 0);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(port, 5);
  EXPECT_EQ(supply.Listen(1), 0);
  EXPECT_EQ(supply.Listen(2), -1);
  EXPECT_EQ(supply.SelectRead(2, 0), -1);
  EXPECT_EQ(supply.Accept(1, &handle, address, &port, 0), -1);
  EXPECT_EQ(supply.Recv(1, &byte, 1), -1);  // free
  EXPECT_EQ(supply.Send(1, &byte, 1), -1);
  EXPECT_EQ(supply.RecvAll(8, &byte, &length, 0), -1);
  EXPECT_EQ(length, 0);
  // The failed call has set the length to 0, so it is filled in again before each of the next
  // calls; otherwise their own 0 would prove nothing.
  length = 1;
  // There are no datagrams on a serial line: SendTo and RecvFrom succeed and report that nothing
  // was carried, so a caller must look at the length.
  EXPECT_EQ(supply.SendTo(1, &byte, &length, 0, nullptr, 0), 0);
  EXPECT_EQ(length, 0);
  length = 1;
  EXPECT_EQ(supply.RecvFrom(1, &byte, &length, 0, address, &port), 0);
  EXPECT_EQ(length, 0);
  // Closing the reserved slot is accepted but changes nothing.
  EXPECT_EQ(supply.CloseSocket(0), 0);
  EXPECT_EQ(supply.GetSlotState(0), CSerialCommSupply::kSlotConnected);
  EXPECT_EQ(supply.GetMaxPacketSize(1), 0);
}

// One frame through RecvAll: its data (none when no frame came), the
// result into *result.
Bytes ReceiveFrom(CSerialCommSupply& supply, SocketHandle handle, int* result = nullptr) {
  // 4000 bytes have room for the 3996 data bytes of the longest frame. RecvAll replaces the
  // capacity in length by the count received, and the vector is cut to it. A time-out and an empty
  // frame both give a result of 0 and no bytes.
  Bytes buffer(4000);
  int length = int(buffer.size());
  const int r = supply.RecvAll(handle, buffer.data(), &length, 2000);
  if (result != nullptr) *result = r;
  buffer.resize(size_t(length));
  return buffer;
}

// The two transports of a serial line, their port 5 opened.
class SerialSuppliesOnCable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Open());
    ASSERT_EQ(a.CreateSocket(&ha, 5), 0);
    ASSERT_EQ(b.CreateSocket(&hb, 5), 0);
  }
  // a connects and sends first; b accepts on that frame.
  void Join() {
    ASSERT_EQ(a.Connect(ha, nullptr, "", 5, 0), 0);
    ASSERT_EQ(a.Send(ha, "hi", 2), 2);
    SocketHandle accepted = kInvalidSocket;
    // Accept waits for the frame but does not take its data: "hi" is still there for ReceiveFrom
    // afterwards.
    ASSERT_EQ(b.Accept(hb, &accepted, nullptr, nullptr, 2000), 0);
    // A serial line has only one peer, so the accepted handle is the listening one and not a new
    // one.
    ASSERT_EQ(accepted, hb);
    ASSERT_EQ(ReceiveFrom(b, hb), Text("hi"));
  }

  SerialLine line;
  CSerialCommSupply& a = line.serialA;
  CSerialCommSupply& b = line.serialB;
  SocketHandle ha = kInvalidSocket;
  SocketHandle hb = kInvalidSocket;
};

TEST_F(SerialSuppliesOnCable, CreateSocketOpensTheFirstFreeSlot) {
  // Slot 0 is reserved, so the first free one is 1.
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(a.GetSlotState(1), CSerialCommSupply::kSlotOpened);
  EXPECT_TRUE(a.GetPort(1)->IsOpen());
  SocketHandle again = kInvalidSocket;
  EXPECT_EQ(a.CreateSocket(&again, 5), -1);  // in use
  EXPECT_EQ(a.Send(ha, "x", 1), -1);         // opened, not connected
  EXPECT_EQ(a.CloseSocket(ha), 0);
  EXPECT_EQ(a.GetSlotState(1), CSerialCommSupply::kSlotFree);
  EXPECT_TRUE(a.GetPort(1)->IsOpen());  // ports stay open
  EXPECT_EQ(a.CreateSocket(&again, 5), 0);
  EXPECT_EQ(again, 1);
}

TEST_F(SerialSuppliesOnCable, ConnectAcceptAndFramesBothWays) {
  Join();
  EXPECT_EQ(a.GetSlotState(ha), CSerialCommSupply::kSlotConnected);
  EXPECT_EQ(b.GetSlotState(hb), CSerialCommSupply::kSlotConnected);
  for (const int n : {1, 99, 100, 250, 3996}) {
    SCOPED_TRACE(n);
    const Bytes there = Pattern(n, uint32_t(n)), back = Pattern(n, uint32_t(n + 1));
    int length = n;
    // Both frames are under way before either is read, so the two directions must not disturb each
    // other. The seeds n and n + 1 keep a frame from passing for its answer.
    ASSERT_EQ(a.SendAll(ha, there.data(), &length, 0), 0);
    EXPECT_EQ(length, n);
    length = n;
    ASSERT_EQ(b.SendAll(hb, back.data(), &length, 0), 0);
    EXPECT_EQ(ReceiveFrom(b, hb), there);
    EXPECT_EQ(ReceiveFrom(a, ha), back);
  }
  // An empty frame goes, and reads as nothing.
  int length = 0;
  EXPECT_EQ(a.SendAll(ha, "", &length, 0), 0);
  int result = -1;
  EXPECT_EQ(ReceiveFrom(b, hb, &result), Bytes{});
  EXPECT_EQ(result, 0);

  const Bytes big(3997);
  length = 3997;
  EXPECT_EQ(a.SendAll(ha, big.data(), &length, 0), -1);
  // A refused send sets the length to 0, so the caller does not count the bytes as sent.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(a.Send(ha, big.data(), 3997), -1);
  EXPECT_EQ(b.SelectRead(hb, 100), 0);  // nothing went
}

TEST_F(SerialSuppliesOnCable, CloseSocketTellsThePeer) {
  Join();
  EXPECT_EQ(a.CloseSocket(ha), 0);
  ASSERT_EQ(b.SelectRead(hb, 2000), 1);
  uint8_t buffer[64];
  EXPECT_EQ(b.Recv(hb, buffer, sizeof buffer), CSerialCommSupply::kPeerClosed);
  // The notice takes the slot from connected back to opened: b still holds the port, but data
  // needs a new Connect or Accept first.
  EXPECT_EQ(b.GetSlotState(hb), CSerialCommSupply::kSlotOpened);

  // a comes back and talks to a connection b has closed: b answers with
  // the close notice, and a's RecvAll reports it as a failure.
  ASSERT_EQ(a.CreateSocket(&ha, 5), 0);
  ASSERT_EQ(a.Connect(ha, nullptr, "", 5, 0), 0);
  ASSERT_EQ(a.Send(ha, "late", 4), 4);
  ASSERT_EQ(b.SelectRead(hb, 2000), 1);
  // The data is dropped: b sees 0 bytes, not "late" and not kPeerClosed.
  EXPECT_EQ(b.Recv(hb, buffer, sizeof buffer), 0);
  int result = 0;
  EXPECT_EQ(ReceiveFrom(a, ha, &result), Bytes{});
  // The same notice that Recv reported as kPeerClosed comes out of RecvAll as -1.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(a.GetSlotState(ha), CSerialCommSupply::kSlotOpened);
  // Closing a slot that is no longer connected sends nothing.
  EXPECT_EQ(b.CloseSocket(hb), 0);
  EXPECT_EQ(a.SelectRead(ha, 100), 0);
}

TEST_F(SerialSuppliesOnCable, WaitsThatFindNothing) {
  EXPECT_EQ(b.SelectRead(hb, 100), 0);
  int length = 10;
  uint8_t buffer[10];
  EXPECT_EQ(b.RecvAll(hb, buffer, &length, 100), 0);
  EXPECT_EQ(length, 0);
  SocketHandle accepted = 7;
  // A time-out is not a failure here: the result is 0 and only the invalid handle tells that
  // nobody came.
  EXPECT_EQ(b.Accept(hb, &accepted, nullptr, nullptr, 100), 0);
  EXPECT_EQ(accepted, kInvalidSocket);
  // After these waits the slot counts as connected although no peer has sent anything.
  EXPECT_EQ(b.GetSlotState(hb), CSerialCommSupply::kSlotConnected);
}

// One transport whose port 5 is a pseudo-terminal the test drives.
class SerialSupplyOnLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    ASSERT_EQ(supply.Startup(SerialPortFile(folder, "serial.cfg", 5, line.SlavePath()).c_str()), 0);
    // The slot is left opened but not connected; a test that wants its data delivered has to call
    // Connect first.
    ASSERT_EQ(supply.CreateSocket(&handle, 5), 0);
  }
  Bytes Receive(int* result = nullptr) { return ReceiveFrom(supply, handle, result); }

  PtyLine line;
  TempFolder folder;
  CSerialCommSupply supply;
  SocketHandle handle = kInvalidSocket;
};

TEST_F(SerialSupplyOnLine, DataToAClosedConnectionIsAnsweredWithTheCloseNotice) {
  ASSERT_TRUE(line.Write(Frame(Text("anyone?"))));
  ASSERT_EQ(supply.SelectRead(handle, 2000), 1);
  uint8_t buffer[16];
  // On a slot that is only opened, Recv throws the data away, reports 0 bytes and puts the close
  // notice on the line, where it is read back next.
  EXPECT_EQ(supply.Recv(handle, buffer, sizeof buffer), 0);
  EXPECT_EQ(line.Read(int(CloseNotice().size()), 2000), CloseNotice());
  // Other control frames are nothing.
  ASSERT_EQ(supply.Connect(handle, nullptr, "", 5, 0), 0);
  ASSERT_TRUE(line.Write(Frame({7}, kSerialControlFrame) + Frame(Text("ok"))));
  // An unknown control frame uses up one RecvAll call and yields nothing; the data behind it comes
  // with the next.
  EXPECT_EQ(Receive(), Bytes{});
  EXPECT_EQ(Receive(), Text("ok"));
}

// A peer that stops after a delimiter, or in a frame's body, holds the
// receiver for the frame time-out (2 s), not for half an hour.
TEST_F(SerialSupplyOnLine, APeerThatStopsInAFrameReleasesTheReceiver) {
  ASSERT_EQ(supply.Connect(handle, nullptr, "", 5, 0), 0);
  // The first peer stops while the reader waits for a single head byte. The second announces 10
  // data bytes and sends 3, which moves the wait into the block read of the body.
  const Bytes cutShort[] = {{0x7E}, {0x7E, 1, 10, 0, 1, 2, 3}};
  for (const Bytes& stop : cutShort) {
    SCOPED_TRACE(stop.size());
    ASSERT_TRUE(line.Write(stop));
    const auto start = Clock::now();
    int result = -1;
    EXPECT_EQ(Receive(&result), Bytes{});
    EXPECT_EQ(result, 0);
    const double waited = SecondsSince(start);
    // At 115200 baud the body waits 10 * (10 + 2) + 2000 = 2120 ms and a head byte 2000 ms. The
    // bounds leave room around both for a slow machine.
    EXPECT_GE(waited, 1.5);
    EXPECT_LT(waited, 10.0);
    // The line goes on.
    ASSERT_TRUE(line.Write(Frame(Text("after"))));
    EXPECT_EQ(Receive(), Text("after"));
  }
}

}  // namespace
}  // namespace COMM_IMPL

// ---- data channels over a serial line ----------------------------------

namespace COMM_IMPL {
namespace {

// One side of an exchange. It owns nothing: the caller releases the channel and keeps the comm
// system alive.
struct ChannelEnd {
  IDataInterface* channel;
  CCommSystem* system;
  int32_t entity;
};

// Packets of 10, 993, 994 (one byte more than the first frame holds) and
// 2048 data bytes from one end to the other, sent back to back, each with
// and without asking for an acknowledgement: they come intact and in
// order, and each acknowledgement comes back and finishes its delivery.
void ExchangePackets(const ChannelEnd& from, const ChannelEnd& to) {
  const int sizes[] = {10, 993, 994, 2048};
  for (const bool ack : {false, true}) {
    SCOPED_TRACE(ack ? "acknowledged" : "not acknowledged");
    // Ids run from 100 to 103 with acknowledgement and from 200 to 203 without. The id is also
    // part of the seed, so a packet of one round cannot pass for one of the other.
    uint32_t id = ack ? 100 : 200;
    for (const int size : sizes) {
      const Bytes data = Pattern(size, uint32_t(size) + id);
      PACKET_HEAD_STRUCT head = ClearedHead();
      head.flags = ack ? HEAD_FLAG_ACK_REQUIRED : 0;
      head.dest_entity = to.entity;
      head.msg_id = id++;
      head.data_len = uint16_t(size);
      ASSERT_EQ(from.channel->SendData(data.data(), &head), 0);
    }
    // The count starts again, so the receiving loop demands the ids in the order in which they
    // were sent.
    id = ack ? 100 : 200;
    for (const int size : sizes) {
      SCOPED_TRACE(size);
      Bytes data;
      PACKET_HEAD_STRUCT head;
      ASSERT_EQ(ReceiveWhole(to.channel, &data, &head, 3000), 0);
      EXPECT_EQ(head.msg_id, id);
      EXPECT_EQ(head.source_entity, from.entity);
      EXPECT_EQ(data, Pattern(size, uint32_t(size) + id));
      ++id;
    }
    if (!ack) continue;
    // id has reached 104 here, so this waits for the acknowledgements of 100 to 103. They arrive
    // on the sender's own channel, marked by a flag in the head.
    for (uint32_t acked = 100; acked < id; ++acked) {
      Bytes body;
      PACKET_HEAD_STRUCT head;
      ASSERT_EQ(ReceiveWhole(from.channel, &body, &head, 3000), 0);
      EXPECT_TRUE(head.flags & HEAD_FLAG_ACK_DELIVERED);
      EXPECT_EQ(head.msg_id, acked);
      EXPECT_EQ(from.system->GetDeliveryStatus(to.entity, int32_t(acked), 0), 0);
    }
  }
}

// A server and a client on the two ends, with a service that asks for the
// login: the client's login request is the first frame the server sees.
TEST(SerialDataChannels, ServerAndClientLogInOverTheLine) {
  SerialLine line;
  ASSERT_TRUE(line.Open());
  CServerSocket server(&line.systemB->system, &line.serialB, kModeSerial);
  server.SetSerialPort(SerialLine::kPort);
  SERVER_CFG_STRUCT service;
  service.service = {SerialLine::kPort, 1024, 3};
  server.SetService(service);
  ASSERT_EQ(server.Open(), 0);
  // A short wait for the call that is meant to find nobody; the longer one set afterwards is for
  // the rounds below, where a login does come.
  server.SetAcceptTimeout(100);
  IDataInterface* serverChannel = nullptr;
  EXPECT_EQ(server.Accept(&serverChannel, nullptr, nullptr, nullptr), SOCKET_ERR_NO_DATA);  // nobody yet
  server.SetAcceptTimeout(2000);

  CClientSocket client(&line.systemA->system, &line.serialA, kModeSerial);
  client.SetSerialPort(SerialLine::kPort);
  CLIENT_CFG_STRUCT block;
  block.addr[0].port = SerialLine::kPort;
  block.addr[0].timeout_ms = 3000;
  block.count = 1;
  block.frame_type = 3;
  block.bind_mode = -1;
  client.SetAddressBlock(block);
  client.SetLoginSource(SerialLine::kEntityA);

  // Twice: a released channel gives the server's port back for the next.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Client and server share one thread, so neither may block on the other. The client is moved
    // on in steps until it awaits a reply, the server's Accept then reads the login and answers,
    // and only after that can the client finish.
    client.BeginConnect();
    IDataInterface* clientChannel = nullptr;
    // The bound of 100 steps ends the loop for a client that does not reach the state; Accept
    // would then fail the test.
    for (int i = 0; i < 100 && client.GetState() != CClientSocket::kAwaitReply; ++i)
      ASSERT_EQ(client.ContinueConnect(&clientChannel), SOCKET_ERR_NO_DATA);
    // The "x" shows that Accept really empties both texts, since a serial peer has neither a name
    // nor an address.
    char host[kPeerNameSize] = "x", address[kAddressTextSize] = "x";
    int port = 0;
    ASSERT_EQ(server.Accept(&serverChannel, host, address, &port), 0);
    EXPECT_STREQ(host, "");
    EXPECT_STREQ(address, "");
    EXPECT_EQ(port, SerialLine::kPort);
    int connected = SOCKET_ERR_NO_DATA;
    // The reply may need a moment on the line. 1000 tries with 2 ms between them wait about 2 s
    // before the connect counts as failed.
    for (int i = 0; i < 1000 && connected == SOCKET_ERR_NO_DATA; ++i) {
      connected = client.ContinueConnect(&clientChannel);
      line.tcp.Sleep(2);
    }
    ASSERT_EQ(connected, 0);

    ExchangePackets({clientChannel, &line.systemA->system, SerialLine::kEntityA},
                    {serverChannel, &line.systemB->system, SerialLine::kEntityB});
    // The client goes: the server's channel reads its close notice.
    clientChannel->Release();
    PACKET_HEAD_STRUCT head;
    EXPECT_EQ(serverChannel->ReceivePacket(&head, 2000), -1);
    // The server's end has to go as well, or its port would still be taken in the next round.
    serverChannel->Release();
  }
}

}  // namespace
}  // namespace COMM_IMPL

// ---- serial links from the main file -------------------------------------

namespace COMM_IMPL {
namespace {

// Two comm systems whose serial-port files put their port 5 on the two
// ends of a cable: the one's [SRLCLIENT] link reaches the other's
// [SRLSERVER] link, and the channels they yield carry packets both ways.
TEST(SerialLinks, MadeFromTheMainFileTheyCarryPackets) {
  PtyCable cable;
  ASSERT_TRUE(cable.Ok());
  // Both systems get the same files but for the device. The service srl names port id 5,
  // [PORT_CFG] maps 5 to COM 1, and [PORT_DEVICE] maps COM 1 to one end of the cable.
  const auto files = [](const std::string& device) {
    return FileList{{"commsvc.cfg", "[SERVICE]\nsrl = 5 1024 0\n"},
                    {"ports/serial.cfg", "[PORT_CFG]\n5 = 1;115200;N\n[PORT_DEVICE]\n1 = " + device + "\n"}};
  };
  const std::string config = "SERIAL = ports/serial.cfg\nCHECK_GW = 0\n";
  CTCPCommSupply tcp;
  CSerialCommSupply serialA, serialB;
  CommSystemUnderTest a(tcp, SerialLine::kEntityA, config + "[SRLCLIENT]\nlink = srl peer 3000\n",
                        files(cable.PathA()), 4, &serialA);
  CommSystemUnderTest b(tcp, SerialLine::kEntityB, config + "[SRLSERVER]\nlink = srl none.cfg\n",
                        files(cable.PathB()), 4, &serialB);
  ASSERT_EQ(a.startup, 0);
  ASSERT_EQ(b.startup, 0);
  // Each transport was started with the file its main file names.
  EXPECT_EQ(serialA.GetPortId(1), 5);
  ASSERT_NE(serialB.GetPort(1), nullptr);
  EXPECT_EQ(serialB.GetPort(1)->GetName(), cable.PathB());
  for (CCommSystem* system : {&a.system, &b.system}) system->SetDeliveryTracking(true);

  ICommInterface* clientLink = nullptr;
  ICommInterface* serverLink = nullptr;
  ASSERT_EQ(a.system.CreateInterface("link", &clientLink), 0);
  ASSERT_EQ(b.system.CreateInterface("link", &serverLink), 0);
  // An ASSERT_ that fails returns from the test, so a destructor releases the links on every way
  // out from here on. It is declared after the comm systems and so runs before they are destroyed.
  struct Releaser {
    ICommInterface* objects[2];
    ~Releaser() {
      for (ICommInterface* object : objects) object->Release();
    }
  } releaser{{clientLink, serverLink}};
  // CreateInterface yields the common base type; the section that names the link decides what is
  // behind it, and the cast checks that.
  auto* client = dynamic_cast<IClientInterface*>(clientLink);
  auto* server = dynamic_cast<IServerInterface*>(serverLink);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);

  ASSERT_EQ(server->Open(), 0);
  server->SetAcceptTimeout(2000);
  IDataInterface* clientChannel = nullptr;
  // The server has not called Accept yet, and both run on this thread, so Connect cannot depend on
  // an answer from it.
  ASSERT_EQ(client->Connect(&clientChannel), 0);
  // The server's Accept waits for the client's first packet.
  const Bytes hello = Text("hello");
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.dest_entity = SerialLine::kEntityB;
  head.data_len = uint16_t(hello.size());
  ASSERT_EQ(clientChannel->SendData(hello.data(), &head), 0);
  IDataInterface* serverChannel = nullptr;
  ASSERT_EQ(server->Accept(&serverChannel, nullptr, nullptr, nullptr), 0);
  Bytes data;
  // Accept was released by this packet but did not use it up: the new channel still delivers it as
  // its first.
  ASSERT_EQ(ReceiveWhole(serverChannel, &data, &head, 2000), 0);
  EXPECT_EQ(data, hello);

  const ChannelEnd clientEnd{clientChannel, &a.system, SerialLine::kEntityA};
  const ChannelEnd serverEnd{serverChannel, &b.system, SerialLine::kEntityB};
  ExchangePackets(clientEnd, serverEnd);
  // The same ids serve again, but delivery is now tracked by the other comm system and under the
  // other entity.
  ExchangePackets(serverEnd, clientEnd);
  clientChannel->Release();
  serverChannel->Release();
}

}  // namespace
}  // namespace COMM_IMPL

// ---- two threads, two slots of one transport -----------------------------

namespace COMM_IMPL {
namespace {

// Each thread takes a slot of its own in each of two transports (their
// slots chosen at once) and sends frames both ways over a cable of its
// own; the transports are shared by the threads.
TEST(SerialCommSupplyConcurrency, ThreadsWithSlotsOfTheirOwn) {
  PtyCable cables[2];
  TempFolder folder;
  for (const PtyCable& cable : cables) ASSERT_TRUE(cable.Ok());
  // Both files put port 5 on the first cable and port 6 on the second, so equal port ids of the
  // two transports face each other.
  const auto file = [&](const std::string& name, const std::string& com1, const std::string& com2) {
    return folder.Write(name, "[PORT_CFG]\n5 = 1;115200;N\n6 = 2;115200;N\n[PORT_DEVICE]\n1 = " + com1 +
                                  "\n2 = " + com2 + "\n");
  };
  CSerialCommSupply a, b;
  ASSERT_EQ(a.Startup(file("a.cfg", cables[0].PathA(), cables[1].PathA()).c_str()), 0);
  ASSERT_EQ(b.Startup(file("b.cfg", cables[0].PathB(), cables[1].PathB()).c_str()), 0);

  constexpr int kFrames = 200;
  // Each thread writes only its own text, and they are read after the joins, so no lock is needed.
  // An ASSERT_ inside a thread would end only that thread's function and not the test.
  std::string failures[2];
  const auto run = [&](int which) {
    const int port = 5 + which;
    std::string& failure = failures[which];
    SocketHandle ha = kInvalidSocket, hb = kInvalidSocket;
    // Both ends connect and neither accepts, so no first frame is needed to bring the slots into
    // the connected state.
    if (a.CreateSocket(&ha, port) != 0 || b.CreateSocket(&hb, port) != 0 ||
        a.Connect(ha, nullptr, "", port, 0) != 0 || b.Connect(hb, nullptr, "", port, 0) != 0) {
      failure = "no slot";
      return;
    }
    Bytes buffer(1000);
    for (int i = 0; i < kFrames && failure.empty(); ++i) {
      // The seeds are 5000 to 5199 for one thread and 6000 to 6199 for the other, so a frame that
      // strayed into the wrong slot would be built from another seed.
      const Bytes data = Pattern(1 + i % 900, uint32_t(port * 1000 + i));
      // First from a to b, then back. Each frame is received before the next is sent, so at most
      // one is under way on a cable.
      for (auto [from, to, hf, ht] : {std::tuple{&a, &b, ha, hb}, std::tuple{&b, &a, hb, ha}}) {
        int length = int(data.size());
        if (from->SendAll(hf, data.data(), &length, 0) != 0) failure = "send " + std::to_string(i);
        length = int(buffer.size());
        // The length is checked before the bytes are compared, because std::equal takes the second
        // range to be as long as the first.
        if (to->RecvAll(ht, buffer.data(), &length, 2000) != 0 || length != int(data.size()) ||
            !std::equal(data.begin(), data.end(), buffer.begin()))
          failure = "frame " + std::to_string(i);
      }
    }
    a.CloseSocket(ha);
    b.CloseSocket(hb);
  };
  std::thread one(run, 0), two(run, 1);
  one.join();
  two.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
}

}  // namespace
}  // namespace COMM_IMPL
