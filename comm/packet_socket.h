// A plain datagram endpoint (mode 3): datagrams in and out as they are,
// no frames, no packets.
#pragma once

#include "comm/comm_interface.h"
#include "comm/gen_socket.h"

namespace COMM_IMPL {

class CPacketSocket : public IPacketDataInterface, public CGenSocket {
 public:
  CPacketSocket(CCommSystem* system, ICommSupport* transport);
  ~CPacketSocket() override;

  int GetType() override { return kPacketInterface; }
  // Closes the socket and deletes the object.
  void Release() override;

  // 0 readable, SOCKET_ERR_NO_DATA nothing within the time-out.
  int WaitReadable(int timeoutMs) override;
  int GetWaitHandle(const ICommSupport* transport, SocketHandle* handle) override;
  // 0 with one datagram and its sender (address: addressSize bytes, or
  // kAddressTextSize when that is 0), SOCKET_ERR_NO_DATA when none came.
  // A datagram longer than *length: WSAEMSGSIZE with its first *length
  // bytes and its sender.
  int RecvFrom(void* buffer, int* length, char* address, int addressSize, int* port, int timeoutMs) override;
  // Without waiting for room.
  int SendTo(const void* bytes, int length, const char* address, int port) override;
  int Bind(const char* address, int port) override { return CGenSocket::Bind(address, port); }
};

}  // namespace COMM_IMPL
