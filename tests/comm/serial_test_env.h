// A serial line between two comm systems, for the tests and the benchmark
// of the serial transport: two comm systems (entities 1001 and 2002,
// delivery tracking on), each with a serial transport whose port 5 is one
// end of a null-modem cable of pseudo-terminals.
#pragma once

#include <memory>
#include <string>

#include "comm/serial_comm_supply.h"
#include "comm/tcp_comm_supply.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/pty_cable.h"

namespace COMM_IMPL {

// A serial-port file whose port id is the given port and whose COM 1 is
// device, at baud and without parity.
std::string SerialPortFile(const TempFolder& folder, const std::string& name, int port, const std::string& device,
                           int baud = 115200);

struct SerialLine {
  static constexpr int kPort = 5;
  static constexpr int32_t kEntityA = 1001;
  static constexpr int32_t kEntityB = 2002;

  // Starts both transports and both comm systems: false when a step failed.
  bool Open();

  PtyCable cable;
  TempFolder folder;
  CTCPCommSupply tcp;
  CSerialCommSupply serialA;
  CSerialCommSupply serialB;
  std::unique_ptr<CommSystemUnderTest> systemA;
  std::unique_ptr<CommSystemUnderTest> systemB;
};

}  // namespace COMM_IMPL
