// Serial lines without serial ports, for the tests of the serial transport.
//
// A PtyLine is a pseudo-terminal pair: a port under test opens its device
// (SlavePath) and the test drives the other end (the master) with raw
// bytes. A PtyCable is a null-modem cable between two such lines: a thread
// passes every byte written on one device to the other, so that two ports
// open two devices and talk to each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace COMM_IMPL {

class PtyLine {
 public:
  // Opens the pair in raw mode; Ok() tells whether it could.
  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  bool Ok() const { return m_master >= 0; }
  const std::string& SlavePath() const { return m_slavePath; }
  int Master() const { return m_master; }
  // The line's own descriptor of the device, held open for the life of the
  // line, so that the master end never sees the line hang up.
  int Slave() const { return m_slave; }

  // Writes all of bytes to the master end: true when they went.
  bool Write(const std::vector<uint8_t>& bytes);
  // What arrives at the master end within timeoutMs, until count bytes
  // came.
  std::vector<uint8_t> Read(int count, int timeoutMs);

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
};

class PtyCable {
 public:
  PtyCable();
  ~PtyCable();

  bool Ok() const { return m_a.Ok() && m_b.Ok() && m_thread.joinable(); }
  const std::string& PathA() const { return m_a.SlavePath(); }
  const std::string& PathB() const { return m_b.SlavePath(); }

 private:
  void Run();

  PtyLine m_a;
  PtyLine m_b;
  int m_stop[2] = {-1, -1};
  std::thread m_thread;
};

}  // namespace COMM_IMPL
