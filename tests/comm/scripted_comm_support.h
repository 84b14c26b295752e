// A transport whose sockets follow a script, for tests of whatever sits on
// a transport: nothing touches the network and nothing sleeps.
//
// Each socket has a read script and a write script, taken step by step by
// the waits and the single reads and writes:
//   reads:  Bytes(...)  SelectRead answers 1, Recv takes up to its size of
//                       the bytes (the rest stays for the next Recv);
//                       RecvFrom takes them as one datagram from its sender
//           Wait()      SelectRead answers 0 (time-out), once
//           Close()     SelectRead answers 1, Recv 0
//           Fail(code)  SelectRead answers -1 with code as the last error
//   writes: Writable(n) SelectWrite answers 1, Send takes up to n bytes
//           Block()     SelectWrite answers 1, Send would block
//           Wait()      SelectWrite answers 0
//           Fail(code)  SelectWrite answers -1
// An empty read script times out; an empty write script takes everything.
// RecvAll and SendAll are the library's own algorithms over these steps.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "comm/comm_support.h"

namespace COMM_IMPL {

class CScriptedCommSupport : public ICommSupport {
 public:
  struct Step {
    enum Kind { kBytes, kWait, kClose, kFail, kAccept, kBlock } kind;
    std::vector<uint8_t> bytes;  // kBytes
    int value = 0;               // kFail: the code; kAccept (Writable): the count
    std::string address;         // kBytes as a datagram: its sender
    int port = 0;
  };
  static Step Bytes(std::vector<uint8_t> bytes, std::string address = "127.0.0.1", int port = 0) {
    return {Step::kBytes, std::move(bytes), 0, std::move(address), port};
  }
  static Step Wait() { return {Step::kWait, {}, 0, {}, 0}; }
  static Step Close() { return {Step::kClose, {}, 0, {}, 0}; }
  static Step Fail(int code) { return {Step::kFail, {}, code, {}, 0}; }
  static Step Writable(int count) { return {Step::kAccept, {}, count, {}, 0}; }
  static Step Block() { return {Step::kBlock, {}, 0, {}, 0}; }

  struct Datagram {
    std::string address;  // "" for the broadcast address
    int port;
    std::vector<uint8_t> bytes;
  };
  struct Socket {
    int type = kStreamSocket;
    bool open = true;
    std::deque<Step> reads;
    std::deque<Step> writes;
    std::vector<uint8_t> sent;         // every byte Send wrote
    std::vector<Datagram> datagrams;   // every SendTo
    std::string boundAddress;
    int boundPort = -1;
    bool listening = false;
    std::string peerAddress = "127.0.0.1";
    int peerPort = 0;
  };

  // Handles count from 0, as descriptors do.
  Socket& socket(SocketHandle handle) { return m_sockets.at(handle); }
  SocketHandle AddSocket(int type = kStreamSocket);
  // The socket made last.
  SocketHandle LastSocket() const { return m_next - 1; }

  std::deque<SocketHandle> pendingAccepts;  // what Accept hands out, in order
  std::deque<int> connectResults;           // Connect's answers (empty: 0)
  std::deque<int> waitConnectResults;       // WaitConnect's answers (empty: 1)
  std::deque<int> pingResults;              // Ping's answers (empty: SOCKET_ERR_NO_DATA)
  std::vector<std::string> pinged;          // every address Ping was asked for
  std::vector<std::string> pingedFrom;      // and the local address of each
  std::vector<int> pingTimeouts;            // and its time-out
  int sleptMs = 0;
  int sendBufferSize = 0, recvBufferSize = 0, nonBlocking = 0;

  int Startup(int) override { return 0; }
  int Cleanup() override { return 0; }
  int GetMaxPacketSize(SocketHandle) override { return 0; }
  int CreateSocket(SocketHandle* handle, int type) override;
  int CloseSocket(SocketHandle handle) override;
  int RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) override;
  int SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) override;
  int SendTo(SocketHandle handle, const void* bytes, int* length, int timeoutMs, const char* address,
             int port) override;
  int RecvFrom(SocketHandle handle, void* buffer, int* length, int timeoutMs, char* address,
               int* port) override;
  int WaitConnect(SocketHandle handle, int timeoutMs) override;
  int SelectExcept(SocketHandle, int) override { return 0; }
  int SelectWrite(SocketHandle handle, int timeoutMs) override;
  int SelectRead(SocketHandle handle, int timeoutMs) override;
  int Bind(SocketHandle handle, const char* address, int port) override;
  int Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port, int timeoutMs) override;
  int Listen(SocketHandle handle) override;
  int Connect(SocketHandle handle, const char* name, const char* address, int port, int timeoutMs) override;
  int GetPeerName(SocketHandle handle, char* name, char* address, int* port) override;
  int Recv(SocketHandle handle, void* buffer, int size) override;
  int Send(SocketHandle handle, const void* bytes, int length) override;
  int Ping(const char* address, int timeoutMs, const char* localAddress) override;
  int GetLastError() override { return m_lastError; }
  void Sleep(int ms) override { sleptMs += ms; }
  int SetOptions(int sendBuffer, int recvBuffer, int noBlock) override;

 private:
  Socket* Find(SocketHandle handle);
  int m_lastError = 0;
  std::map<SocketHandle, Socket> m_sockets;
  SocketHandle m_next = 0;
};

using Script = CScriptedCommSupport;

}  // namespace COMM_IMPL
