/*
 * Joins two comm systems by a serial cable: one function writes a port file, and Open starts both
 * transports from such files before it makes the systems.
 */
#include "tests/comm/serial_test_env.h"

namespace COMM_IMPL {

std::string SerialPortFile(const TempFolder& folder, const std::string& name, int port, const std::string& device,
                           int baud) {
  // The port id maps to COM 1, and [PORT_DEVICE] then puts the given device in the place of COM 1.
  return folder.Write(name, "[PORT_CFG]\n" + std::to_string(port) + " = 1;" + std::to_string(baud) +
                                ";N\n[PORT_DEVICE]\n1 = " + device + "\n");
}

bool SerialLine::Open() {
  if (!cable.Ok()) return false;
  if (serialA.Startup(SerialPortFile(folder, "a.cfg", kPort, cable.PathA()).c_str()) != 0 ||
      serialB.Startup(SerialPortFile(folder, "b.cfg", kPort, cable.PathB()).c_str()) != 0)
    return false;
  systemA = std::make_unique<CommSystemUnderTest>(tcp, kEntityA);
  systemB = std::make_unique<CommSystemUnderTest>(tcp, kEntityB);
  if (systemA->startup != 0 || systemB->startup != 0) return false;
  for (CCommSystem* system : {&systemA->system, &systemB->system}) system->SetDeliveryTracking(true);
  return true;
}

}  // namespace COMM_IMPL
