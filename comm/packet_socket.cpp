/*
 * Passes single datagrams between the caller and the transport, on a handle kept by the base
 * class. Sending and receiving first check that a socket exists, and report their outcome through
 * Done or DoneMapped.
 */
#include "comm/packet_socket.h"

#include <algorithm>
#include <cstring>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {

CPacketSocket::CPacketSocket(CCommSystem* system, ICommSupport* transport) {
  SetCommSystem(system);
  SetTransport(transport);
  SetMode(kModeDatagram);
}

CPacketSocket::~CPacketSocket() { Close(); }

void CPacketSocket::Release() { delete this; }

int CPacketSocket::WaitReadable(int timeoutMs) { return WaitReady(false, timeoutMs); }

int CPacketSocket::RecvFrom(void* buffer, int* length, char* address, int addressSize, int* port, int timeoutMs) {
  if (!HasSocket()) return Done(SOCKET_ERR_PROG_FATAL);
  char sender[kAddressTextSize] = {};
  int senderPort = 0;
  const int result = m_transport->RecvFrom(m_handle, buffer, length, timeoutMs, sender, &senderPort);
  // A datagram cut to the buffer keeps its sender: the caller may take the
  // part that came.
  const bool cut = result == WSAEMSGSIZE && *length > 0;
  if (result != 0 && !cut) return DoneMapped(result);
  // An empty datagram is reported like none at all, and address and port stay untouched.
  if (*length <= 0) return Done(SOCKET_ERR_NO_DATA);
  CopyText(address, addressSize > 0 ? addressSize : kAddressTextSize, sender);
  if (port != nullptr) *port = senderPort;
  // The cut result goes out unmapped, so that the caller can tell a shortened datagram from a
  // whole one.
  return Done(cut ? result : SOCKET_SUCCESS);
}

// The result is 0 even without a handle, so callers must test *handle; it is given only to the
// transport this socket uses.
int CPacketSocket::GetWaitHandle(const ICommSupport* transport, SocketHandle* handle) {
  *handle = HasSocket() && transport != nullptr && transport == m_transport ? m_handle : kInvalidSocket;
  return 0;
}

int CPacketSocket::SendTo(const void* bytes, int length, const char* address, int port) {
  if (!HasSocket()) return Done(SOCKET_ERR_PROG_FATAL);
  return DoneMapped(m_transport->SendTo(m_handle, bytes, &length, 0, address, port));
}

}  // namespace COMM_IMPL
