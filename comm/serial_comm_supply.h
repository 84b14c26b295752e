// The serial transport: the transport interface over up to seven serial
// ports, moving data in checksummed frames (serial_frame.h).
//
// A socket handle is a port slot, 1 to 7; slot 0 is reserved and never
// handed out, and handles outside 0 to 7 find no port. Each slot holds a
// port, the port id that names it (the key of its [PORT_CFG] entry: the
// port number of the serial link's service) and a state: free (0),
// connected (1), or opened but not connected (2).
//
//   free --CreateSocket--> opened --Connect/Accept--> connected
//   connected --the peer's close notice--> opened;  any --CloseSocket--> free
//
// Ports are opened by CreateSocket and stay open until Cleanup.
//
// The serial-port file: [PORT_CFG] "port id = COM;baud;parity", the
// fields separated by ';' or ',' (parity E or e even, O or o odd, anything
// else none); an entry with fewer than three fields is skipped, entries
// beyond the seven free slots are ignored. COM n is /dev/ttyS<n-1> unless
// [PORT_DEVICE] "n = path" names another device.
//
// A data frame carries what Send is given; Recv gives one frame's data.
// Closing a connected slot sends the close notice (a control frame holding
// the byte 1); a peer's notice makes Recv answer kPeerClosed once.
//
// Startup and Cleanup run alone. The other operations may run on several
// threads at once, each thread with slots of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/comm_support.h"
#include "comm/serial_port.h"

namespace COMM_IMPL {

class CSerialCommSupply : public ICommSupport {
 public:
  static constexpr int kPortSlots = 8;
  static constexpr uint16_t kReservedPortId = 0xFFFF;
  static constexpr int kPeerClosed = -301;
  static constexpr int kDefaultAcceptWaitMs = 2000;
  static constexpr char kDefaultPortFile[] = "serial.cfg";
  enum SlotState : uint8_t { kSlotFree = 0, kSlotConnected = 1, kSlotOpened = 2 };

  CSerialCommSupply() = default;
  ~CSerialCommSupply() override { Cleanup(); }
  CSerialCommSupply(const CSerialCommSupply&) = delete;
  CSerialCommSupply& operator=(const CSerialCommSupply&) = delete;

  // Empties the slots, reserves slot 0 and gives each [PORT_CFG] entry of
  // portFile a slot: 0, -1 when the file does not open, -2 when it has no
  // [PORT_CFG].
  int Startup(const char* portFile);
  // Startup with kDefaultPortFile in the current folder.
  int Startup(int ignored) override;
  // Closes every port and forgets the slots.
  int Cleanup() override;
  int GetMaxPacketSize(SocketHandle handle) override { return 0; }
  // The first free slot of port id portId, its port opened: the slot as
  // the handle; -1 (and kInvalidSocket) when there is none or its port
  // does not open.
  int CreateSocket(SocketHandle* handle, int portId) override;
  // A connected slot sends the close notice first; the slot is free, its
  // port stays open. 0.
  int CloseSocket(SocketHandle handle) override;
  // Waits up to timeoutMs for a frame start, then Recv into buffer
  // (capacity *length): 0 with the data length (0 when no frame came), -1
  // when Recv failed or the peer closed.
  int RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) override;
  // Send: 0 when all of *length went, else -1 (*length then 0).
  int SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) override;
  int GetUnsentBytes(SocketHandle handle) override;
  // A serial line has no datagrams: length 0, result 0.
  int SendTo(SocketHandle handle, const void* bytes, int* length, int timeoutMs, const char* address,
             int port) override;
  int RecvFrom(SocketHandle handle, void* buffer, int* length, int timeoutMs, char* address,
               int* port) override;
  int WaitConnect(SocketHandle handle, int timeoutMs) override { return 1; }
  int SelectExcept(SocketHandle handle, int timeoutMs) override { return 0; }
  int SelectWrite(SocketHandle handle, int timeoutMs) override { return 1; }
  // 1 when a frame start came within timeoutMs, 0 when none did, -1 for a
  // slot without a port or a port that fails.
  int SelectRead(SocketHandle handle, int timeoutMs) override;
  int Bind(SocketHandle handle, const char* address, int port) override { return 0; }
  // The slot connected, then a wait of up to timeoutMs (2000 when 0) for
  // the peer's first frame: *newHandle the same handle when it came,
  // kInvalidSocket when not; 0. -1 when the slot's port is missing or not
  // open. address (empty) and port (the port id) may be null.
  int Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port, int timeoutMs) override;
  // 0 for a slot with a port, -1 otherwise.
  int Listen(SocketHandle handle) override;
  // The slot connected: 0; SOCKET_ERR_PROG_FATAL without a port,
  // SOCKET_ERR_CFG_FAIL when the port is not open.
  int Connect(SocketHandle handle, const char* name, const char* address, int port, int timeoutMs) override;
  // An empty address and the port id: 0; SOCKET_ERR_PROG_FATAL without a
  // port.
  int GetPeerName(SocketHandle handle, char* name, char* address, int* port) override;
  // One frame into buffer (size bytes): a data frame's length on a
  // connected slot; kPeerClosed for the peer's close notice on a connected
  // slot, which is then opened only; 0 for no frame, any other control
  // frame, or data on a slot that is not connected (answered with the
  // close notice); -1 for a free slot or one without a port.
  int Recv(SocketHandle handle, void* buffer, int size) override;
  // One data frame on a connected slot: length, or -1 (too long, not
  // connected, not written).
  int Send(SocketHandle handle, const void* bytes, int length) override;
  int Ping(const char* address, int timeoutMs, const char* localAddress) override { return 0; }
  int GetLastError() override { return 0; }
  // Sleeps, as the TCP transport does: a caller that waits by it does not
  // spin.
  void Sleep(int ms) override;
  int SetOptions(int sendBufferSize, int recvBufferSize, int nonBlocking) override { return 0; }

  // For tests and tools: what a slot holds (null, 0xFFFF and kSlotFree for
  // a handle outside the slots).
  CSerialPort* GetPort(SocketHandle handle) const;
  uint16_t GetPortId(SocketHandle handle) const;
  int GetSlotState(SocketHandle handle) const;

 private:
  struct Slot {
    std::unique_ptr<CSerialPort> port;
    uint16_t id = 0;
    std::atomic<uint8_t> state{kSlotFree};
  };

  Slot* Find(SocketHandle handle) const;
  Slot* FindWithPort(SocketHandle handle) const;
  int SendCloseNotice(Slot& slot);
  void ClearSlots();

  Slot m_slots[kPortSlots];
  // Guards the choice of a free slot against a second chooser.
  std::mutex m_choose;
};

}  // namespace COMM_IMPL
