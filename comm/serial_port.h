// One serial port, through termios: raw bytes, 8 data bits, one stop bit,
// the parity asked for (checked on input), no flow control, the receiver
// on and the modem's carrier ignored. The port is held exclusively while
// open. Reads never block: every wait is a poll with its own time-out, and
// a time-out of 0 looks once. A baud rate termios has no constant for
// fails Open rather than running the line at another speed.
//
// The device: COM n names /dev/ttyS<n-1> (COM1 is the first port);
// SetDevice names any other (a USB adapter, a pseudo-terminal).
//
// The modem lines RTS, DTR and CTS are there only on a device that has
// them: elsewhere (a pseudo-terminal) their calls answer -1 and
// HasModemLines is false; the port works without them.
//
// Input is read ahead into the port's own area, as much as has arrived,
// so that a frame takes a few reads of the device rather than one a byte.
//
// A port is used by one thread at a time.
#pragma once

#include <cstdint>

#include "comm/serial_frame.h"

struct termios;

namespace COMM_IMPL {

// Turns settings (as read from a device) into those of a port at
// baudRate with parity: false, settings unchanged, for a rate termios has
// no constant for.
bool MakeLineSettings(termios* settings, int baudRate, int parity);

class CSerialPort : public ISerialByteSource {
 public:
  enum Parity : int { kParityNone = 0, kParityOdd = 1, kParityEven = 2 };
  static constexpr int kDefaultBaudRate = 9600;
  static constexpr int kNameSize = 128;
  static constexpr int kFrameStartStepMs = 50;
  static constexpr int kInputAreaSize = 4096;

  CSerialPort() = default;
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // COM number n: the device /dev/ttyS<n-1>; below 1, no device.
  void SetPort(int comNumber);
  // A device path of its own (cut to kNameSize - 1 characters).
  void SetDevice(const char* path);
  const char* GetName() const { return m_name; }
  void SetBaudRate(int baudRate) { m_baudRate = baudRate; }
  int GetBaudRate() const { return m_baudRate; }
  void SetParity(int parity) { m_parity = parity; }
  int GetParity() const { return m_parity; }

  // Closes the port when open, then opens and sets it: 0, or -1 (nothing
  // left open) when the device does not open, is not free, or does not
  // take the settings.
  int Open();
  void Close();
  int Reopen();
  bool IsOpen() const { return m_fd >= 0; }
  bool HasModemLines() const { return m_modemLines; }

  // Writes one frame of length data bytes: length, or -1 for a length of
  // kMaxSerialFrameData + 1 or more, a closed port, or a write that did not
  // finish within the write time-out.
  int SendFrame(const uint8_t* data, int length, uint8_t type);
  // Reads one frame into buffer (capacity bytes): its data length, or 0
  // when none came (GetLastFrameLength then -1). Clears the frame start.
  int ReceiveFrame(uint8_t* buffer, int capacity, uint8_t* type);
  // Waits up to timeoutMs, in steps of kFrameStartStepMs (a part of a step
  // counts as one), for a delimiter, passing over any other byte: 1 when
  // one came or had come already (the frame start is then set), 0 when
  // none came, -1 when the port is closed or fails.
  int WaitFrameStart(int timeoutMs);
  bool HasFrameStart() const { return m_frameStart; }
  void ClearFrameStart() { m_frameStart = false; }
  // The data length of the last good frame, -1 after a call that found none.
  int GetLastFrameLength() const { return m_lastFrameLength; }

  // ISerialByteSource
  int ReadByte(uint8_t* byte, int timeoutMs) override;
  int ReadBlock(uint8_t* buffer, int length, int timeoutMs) override;

  // What has arrived, up to size bytes, without waiting: the count, -1 on
  // failure.
  int ReadWaiting(uint8_t* buffer, int size);
  // Writes length bytes within timeoutMs: the count written, -1 on failure.
  int WriteBlock(const uint8_t* bytes, int length, int timeoutMs);
  // Writes byte, twice when it equals flag: the count written.
  int WriteFlagged(uint8_t byte, uint8_t flag);
  // Drops what is waiting in both directions, read ahead or not; the frame
  // start with it.
  int Purge();

  // value 1 clears the line, any other sets it: 0, -1 without the line.
  int SetRts(int value);
  int SetDtr(int value);
  // 1 when CTS is off, 0 when on, -1 without the line.
  int IsCtsOff();
  // TIOCOUTQ: the bytes written that the line has not sent yet; 0 closed.
  int GetUnsentBytes() const;

 private:
  int SetModemLine(int line, int value);
  // One read of what has arrived: the count, 0 when nothing has, -1 on
  // failure.
  int ReadDevice(uint8_t* buffer, int length);
  // ReadDevice into the input area, which must be empty.
  int FillInput();
  // Takes up to length bytes read ahead.
  int TakeInput(uint8_t* buffer, int length);

  char m_name[kNameSize] = {};
  int m_baudRate = kDefaultBaudRate;
  int m_parity = kParityNone;
  int m_fd = -1;
  bool m_modemLines = false;
  bool m_frameStart = false;
  int m_lastFrameLength = -1;
  uint8_t m_input[kInputAreaSize] = {};
  int m_inputBegin = 0;
  int m_inputEnd = 0;
};

}  // namespace COMM_IMPL
