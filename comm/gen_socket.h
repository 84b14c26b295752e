// The socket state that every socket object of the library shares: the
// handle, what kind of socket it is, the transport it goes through, the
// comm system that made it and the result of its last operation.
//
// Every value that comes back from the transport is mapped as
// MapTransportResult says (1 to 9999 become value + 10000), so a result of
// 10000 or more always names a failure of the socket layer.
#pragma once

#include "comm/comm_result.h"
#include "comm/comm_support.h"

namespace COMM_IMPL {

class CCommSystem;

enum SocketMode : int {
  kModeStream = 0,
  kModeDatagramServer = 1,  // the datagram modes of a channel
  kModeDatagramClient = 2,
  kModeDatagram = 3,        // a plain datagram endpoint
  kModeSerial = 4,
};

class CGenSocket {
 public:
  static constexpr int kDefaultPacketSize = 1024;

  CGenSocket() = default;
  CGenSocket(const CGenSocket&) = delete;
  CGenSocket& operator=(const CGenSocket&) = delete;

  // Creates the socket (a handle still held is closed first): a stream for
  // mode 0, a datagram socket for modes 1 to 3, the serial port in mode 4.
  // SOCKET_ERR_PROG_FATAL without a transport.
  int Open();
  // A null address binds to every local address. SOCKET_ERR_PROG_FATAL
  // without a transport or a handle.
  int Bind(const char* address, int port);
  // Closes the handle, if any; the result of the last operation.
  int Close();
  // The handle, which this object then forgets.
  SocketHandle Detach();

  bool IsStream() const { return m_mode == kModeStream; }
  bool IsDatagramChannel() const { return m_mode == kModeDatagramServer || m_mode == kModeDatagramClient; }
  bool IsDatagram() const { return m_mode >= kModeDatagramServer && m_mode <= kModeDatagram; }
  bool IsSerial() const { return m_mode == kModeSerial; }

  SocketHandle GetHandle() const { return m_handle; }
  int GetMode() const { return m_mode; }
  int GetLastResult() const { return m_lastResult; }
  int GetPacketSize() const { return m_packetSize; }
  CCommSystem* GetCommSystem() const { return m_commSystem; }
  ICommSupport* GetTransport() const { return m_transport; }

  void SetHandle(SocketHandle handle) { m_handle = handle; }
  void SetMode(int mode) { m_mode = mode; }
  void SetTransport(ICommSupport* transport) { m_transport = transport; }
  void SetCommSystem(CCommSystem* system) { m_commSystem = system; }
  void SetSerialPort(int port) { m_serialPort = port; }

 protected:
  ~CGenSocket() = default;

  bool HasSocket() const { return m_transport != nullptr && m_handle >= 0; }
  // Waits for the socket to be readable (or writable): 0 ready,
  // SOCKET_ERR_NO_DATA on time-out, else the transport's last error
  // (SOCKET_ERR_NO_DATA when it names none); SOCKET_ERR_PROG_FATAL
  // without a transport or a handle.
  int WaitReady(bool write, int timeoutMs);
  // Keeps result as the last result and returns it.
  int Done(int result) { return m_lastResult = result; }
  // The same for a value the transport returned.
  int DoneMapped(int transportResult) { return Done(MapTransportResult(transportResult)); }

  SocketHandle m_handle = kInvalidSocket;
  int m_mode = kModeStream;
  int m_packetSize = kDefaultPacketSize;
  ICommSupport* m_transport = nullptr;
  int m_lastResult = 0;
  int m_state = 0;  // a client's connect state, a server's listen state
  CCommSystem* m_commSystem = nullptr;
  int m_serialPort = -1;
};

}  // namespace COMM_IMPL
