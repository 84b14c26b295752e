/*
 * Takes a socket from creation through binding and waiting to its close or hand-over, the work
 * being done by the transport. A handle must come from Open or SetHandle first, since Bind and
 * WaitReady refuse to run without one. Close and Detach leave the last result alone, so an error
 * can still be read once the handle is gone.
 */
#include "comm/gen_socket.h"

#include "comm/comm_result.h"

namespace COMM_IMPL {

int CGenSocket::Open() {
  if (m_transport == nullptr) return Done(SOCKET_ERR_PROG_FATAL);
  Close();
  const int type = m_mode == kModeSerial ? m_serialPort : m_mode;
  const int result = m_transport->CreateSocket(&m_handle, type);
  if (result != 0) {
    // A handle that the failed call may have written must not reach a later Close.
    m_handle = kInvalidSocket;
    return DoneMapped(result);
  }
  if (IsDatagram()) {
    m_packetSize = m_transport->GetMaxPacketSize(m_handle);
    if (m_packetSize < 1) m_packetSize = kDefaultPacketSize;
  }
  return Done(SOCKET_SUCCESS);
}

int CGenSocket::Bind(const char* address, int port) {
  if (!HasSocket()) return Done(SOCKET_ERR_PROG_FATAL);
  return DoneMapped(m_transport->Bind(m_handle, address, port));
}

int CGenSocket::Close() {
  // Descriptor 0 is a socket like any other.
  if (m_handle >= 0 && m_transport != nullptr) m_transport->CloseSocket(m_handle);
  m_handle = kInvalidSocket;
  return m_lastResult;
}

int CGenSocket::WaitReady(bool write, int timeoutMs) {
  if (!HasSocket()) return Done(SOCKET_ERR_PROG_FATAL);
  const int ready = write ? m_transport->SelectWrite(m_handle, timeoutMs) : m_transport->SelectRead(m_handle, timeoutMs);
  if (ready > 0) return Done(SOCKET_SUCCESS);
  if (ready == 0) return Done(SOCKET_ERR_NO_DATA);
  const int code = m_transport->GetLastError();
  // An error code of 0 must not go out, since 0 means ready.
  return Done(code != 0 ? MapTransportResult(code) : SOCKET_ERR_NO_DATA);
}

SocketHandle CGenSocket::Detach() {
  const SocketHandle handle = m_handle;
  m_handle = kInvalidSocket;
  return handle;
}

}  // namespace COMM_IMPL
