// The transport over BSD sockets: TCP and UDP over IPv4, and the ICMP echo
// of the gateway check.
//
// Sockets get SO_REUSEADDR and close on exec; stream sockets send at once
// (TCP_NODELAY, which accepted sockets inherit); datagram sockets may
// broadcast. Waits use poll, so any descriptor number works; writes never
// raise SIGPIPE. errno becomes a Winsock number through one table
// (socket_errors.h), kept per thread for GetLastError. The object holds
// only the options; its operations may run on several threads at once.
#pragma once

#include "comm/comm_support.h"

namespace COMM_IMPL {

class CTCPCommSupply : public ICommSupport {
 public:
  int Startup(int ignored) override;
  int Cleanup() override;
  int GetMaxPacketSize(SocketHandle handle) override;
  int CreateSocket(SocketHandle* handle, int type) override;
  int CloseSocket(SocketHandle handle) override;
  // Stream reads and writes try the socket before they wait: a wait comes
  // only when the first read or write would block.
  int RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) override;
  int RecvAtLeast(SocketHandle handle, void* buffer, int capacity, int* length, int timeoutMs) override;
  int SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) override;
  // SIOCOUTQ: what the kernel holds of the stream that the peer has not
  // acknowledged.
  int GetUnsentBytes(SocketHandle handle) override;
  int SendTo(SocketHandle handle, const void* bytes, int* length, int timeoutMs, const char* address,
             int port) override;
  int RecvFrom(SocketHandle handle, void* buffer, int* length, int timeoutMs, char* address,
               int* port) override;
  int WaitConnect(SocketHandle handle, int timeoutMs) override;
  int SelectExcept(SocketHandle handle, int timeoutMs) override;
  int SelectWrite(SocketHandle handle, int timeoutMs) override;
  int SelectRead(SocketHandle handle, int timeoutMs) override;
  int Bind(SocketHandle handle, const char* address, int port) override;
  int Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port,
             int timeoutMs) override;
  int Listen(SocketHandle handle) override;
  int Connect(SocketHandle handle, const char* name, const char* address, int port,
              int timeoutMs) override;
  int GetPeerName(SocketHandle handle, char* name, char* address, int* port) override;
  int Recv(SocketHandle handle, void* buffer, int size) override;
  int Send(SocketHandle handle, const void* bytes, int length) override;
  // A raw ICMP socket where the process may open one, else the kernel's
  // unprivileged echo socket (which puts its own identifier in the request
  // and gives replies without the IP header).
  int Ping(const char* address, int timeoutMs, const char* localAddress) override;
  int GetLastError() override;
  void Sleep(int ms) override;
  int SetOptions(int sendBufferSize, int recvBufferSize, int nonBlocking) override;
  // The wake handle is an eventfd; the wait is one poll.
  int CreateWakeHandle(SocketHandle* handle) override;
  void SignalWakeHandle(SocketHandle handle) override;
  void CloseWakeHandle(SocketHandle handle) override;
  int SelectWriteOrStop(SocketHandle handle, SocketHandle stop, int timeoutMs) override;
  int WaitReadAny(const SocketHandle* handles, int count, SocketHandle wake, int timeoutMs,
                  bool* readable = nullptr) override;
  // One poll for both.
  int SelectReadNow(SocketHandle handle, bool* writable) override;

  // The port an IPv4 socket is bound to (the one the system chose for a
  // bind to port 0), or -1.
  int GetLocalPort(SocketHandle handle);

 private:
  int m_sendBufferSize = 0;
  int m_recvBufferSize = 0;
  int m_nonBlocking = 0;
};

}  // namespace COMM_IMPL
