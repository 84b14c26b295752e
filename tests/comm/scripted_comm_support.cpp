/*
 * Plays back scripted socket behaviour: the waits and the single reads and writes look at the
 * front step of a socket's queue, turn it into a result and decide whether it is used up. Find
 * refuses a handle that is unknown or closed and sets the last error. A wait takes time-out and
 * failure steps itself and leaves data steps for the read or write that follows. The whole-buffer
 * calls hand this object to the shared transfer algorithms, which come back to the same steps.
 * Outgoing data and call arguments are recorded for a test to compare.
 */
#include "tests/comm/scripted_comm_support.h"

#include <algorithm>
#include <cstring>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "comm/stream_transfer.h"

namespace COMM_IMPL {

SocketHandle CScriptedCommSupport::AddSocket(int type) {
  // Numbers are not given out twice, so a closed handle does not come to mean a newer socket.
  const SocketHandle handle = m_next++;
  m_sockets[handle].type = type;
  return handle;
}

CScriptedCommSupport::Socket* CScriptedCommSupport::Find(SocketHandle handle) {
  auto it = m_sockets.find(handle);
  if (it == m_sockets.end() || !it->second.open) {
    m_lastError = WSAENOTSOCK;
    return nullptr;
  }
  return &it->second;
}

// Anything but kStreamSocket makes a datagram socket.
int CScriptedCommSupport::CreateSocket(SocketHandle* handle, int type) {
  *handle = AddSocket(type == kStreamSocket ? kStreamSocket : kDatagramSocket);
  return 0;
}

// Calls of this kind return the error code itself, while the waits and the single reads and writes
// return -1 and leave the code in m_lastError.
int CScriptedCommSupport::CloseSocket(SocketHandle handle) {
  Socket* s = Find(handle);
  if (s == nullptr) return m_lastError;
  // The entry stays in the map, so a test can still look at what the socket sent before it was
  // closed.
  s->open = false;
  return 0;
}

int CScriptedCommSupport::RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) {
  return RecvAllOver(*this, handle, buffer, length, timeoutMs);
}

int CScriptedCommSupport::SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) {
  return SendAllOver(*this, handle, bytes, length, timeoutMs);
}

int CScriptedCommSupport::SelectRead(SocketHandle handle, int) {
  Socket* s = Find(handle);
  if (s == nullptr) return -1;
  if (s->reads.empty()) return 0;
  Step& step = s->reads.front();
  switch (step.kind) {
    case Step::kWait: s->reads.pop_front(); return 0;
    case Step::kFail: m_lastError = step.value; s->reads.pop_front(); return -1;
    // The step stays at the front, because Recv or RecvFrom still has to take it.
    default: return 1;
  }
}

int CScriptedCommSupport::Recv(SocketHandle handle, void* buffer, int size) {
  Socket* s = Find(handle);
  if (s == nullptr) return -1;
  // Recv does not wait: a Wait or Fail step is left for SelectRead and only reads as "would block"
  // here.
  if (s->reads.empty() || (s->reads.front().kind != Step::kBytes && s->reads.front().kind != Step::kClose)) {
    m_lastError = WSAEWOULDBLOCK;
    return -1;
  }
  Step& step = s->reads.front();
  if (step.kind == Step::kClose) return 0;  // stays closed
  const int n = std::min<int>(size, int(step.bytes.size()));
  if (n > 0) std::memcpy(buffer, step.bytes.data(), size_t(n));
  // A step larger than the buffer is split: of 10 bytes with a size of 4, the first 4 go out and 6
  // stay at the front. A step without bytes returns 0 like a close, but only once.
  step.bytes.erase(step.bytes.begin(), step.bytes.begin() + n);
  if (step.bytes.empty()) s->reads.pop_front();
  return n;
}

int CScriptedCommSupport::RecvFrom(SocketHandle handle, void* buffer, int* length, int timeoutMs, char* address,
                                   int* port) {
  // The capacity has to be read before the length is zeroed; from then on an early return reports
  // no data.
  const int capacity = *length;
  *length = 0;
  const int ready = SelectRead(handle, timeoutMs);
  if (ready < 0) return m_lastError;
  if (ready == 0) return 0;
  // Copied, because pop_front destroys the original while its bytes and sender are still needed
  // below.
  Step step = socket(handle).reads.front();
  socket(handle).reads.pop_front();
  if (step.kind != Step::kBytes) return 0;
  if (address != nullptr) {
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // The caller's buffer must hold kAddressTextSize bytes.
    std::strncpy(address, step.address.c_str(), kAddressTextSize - 1);
    address[kAddressTextSize - 1] = '\0';
  }
  if (port != nullptr) *port = step.port;
  const int n = std::min<int>(capacity, int(step.bytes.size()));
  if (n > 0) std::memcpy(buffer, step.bytes.data(), size_t(n));
  *length = n;
  // The step is already gone, so the part of the datagram that did not fit is lost.
  if (n < int(step.bytes.size())) return m_lastError = WSAEMSGSIZE;
  return 0;
}

int CScriptedCommSupport::SelectWrite(SocketHandle handle, int) {
  Socket* s = Find(handle);
  if (s == nullptr) return -1;
  if (s->writes.empty()) return 1;
  Step& step = s->writes.front();
  switch (step.kind) {
    case Step::kWait: s->writes.pop_front(); return 0;
    case Step::kFail: m_lastError = step.value; s->writes.pop_front(); return -1;
    default: return 1;
  }
}

int CScriptedCommSupport::Send(SocketHandle handle, const void* bytes, int length) {
  Socket* s = Find(handle);
  if (s == nullptr) return -1;
  int n = length;
  if (!s->writes.empty()) {
    // One step is used up per call, whatever its kind. Writable(3) turns a length of 10 into 3.
    Step step = s->writes.front();
    s->writes.pop_front();
    if (step.kind == Step::kBlock) {
      m_lastError = WSAEWOULDBLOCK;
      return -1;
    }
    if (step.kind == Step::kAccept) n = std::min(length, step.value);
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  s->sent.insert(s->sent.end(), p, p + n);
  return n;
}

int CScriptedCommSupport::SendTo(SocketHandle handle, const void* bytes, int* length, int timeoutMs,
                                 const char* address, int port) {
  const int ready = SelectWrite(handle, timeoutMs);
  if (ready != 1) {
    *length = 0;
    // A time-out becomes WSAEWOULDBLOCK; for a failure SelectWrite has already set the code.
    return ready < 0 ? m_lastError : (m_lastError = WSAEWOULDBLOCK);
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  // A Writable or Block step passes the wait and stays at the front: the datagram is recorded
  // whole.
  socket(handle).datagrams.push_back({address != nullptr ? address : "", port, {p, p + *length}});
  return 0;
}

int CScriptedCommSupport::WaitConnect(SocketHandle handle, int) {
  if (Find(handle) == nullptr) return -1;
  if (waitConnectResults.empty()) return 1;
  const int result = waitConnectResults.front();
  waitConnectResults.pop_front();
  if (result < 0) m_lastError = WSAECONNREFUSED;
  return result;
}

int CScriptedCommSupport::Bind(SocketHandle handle, const char* address, int port) {
  Socket* s = Find(handle);
  if (s == nullptr) return m_lastError;
  s->boundAddress = address != nullptr ? address : "";
  s->boundPort = port;
  return 0;
}

int CScriptedCommSupport::Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port, int) {
  *newHandle = kInvalidSocket;
  Socket* s = Find(handle);
  if (s == nullptr) return m_lastError;
  if (!s->listening) return m_lastError = WSAEINVAL;
  // Nothing pending looks like a time-out, 0 with an invalid handle, so the caller must check the
  // handle too.
  if (pendingAccepts.empty()) return 0;
  *newHandle = pendingAccepts.front();
  pendingAccepts.pop_front();
  // The result is not looked at: for a handle that AddSocket did not make, address and port keep
  // their old values.
  GetPeerName(*newHandle, nullptr, address, port);
  return 0;
}

int CScriptedCommSupport::Listen(SocketHandle handle) {
  Socket* s = Find(handle);
  if (s == nullptr) return m_lastError;
  s->listening = true;
  return 0;
}

int CScriptedCommSupport::Connect(SocketHandle handle, const char*, const char* address, int port, int) {
  Socket* s = Find(handle);
  if (s == nullptr) return m_lastError;
  // The peer is noted before the scripted answer, so a refused attempt is recorded as well.
  s->peerAddress = address != nullptr ? address : "";
  s->peerPort = port;
  if (connectResults.empty()) return 0;
  const int result = connectResults.front();
  connectResults.pop_front();
  // A positive answer is itself the error code; a negative one stands for a refused connection.
  if (result != 0) m_lastError = result > 0 ? result : WSAECONNREFUSED;
  return result;
}

int CScriptedCommSupport::GetPeerName(SocketHandle handle, char*, char* address, int* port) {
  Socket* s = Find(handle);
  if (s == nullptr) return m_lastError;
  if (address != nullptr) {
    std::strncpy(address, s->peerAddress.c_str(), kAddressTextSize - 1);
    address[kAddressTextSize - 1] = '\0';
  }
  if (port != nullptr) *port = s->peerPort;
  return 0;
}

int CScriptedCommSupport::Ping(const char* address, int timeoutMs, const char* localAddress) {
  // Each call adds one entry to all three lists, so equal indexes belong to the same ping.
  pinged.push_back(address != nullptr ? address : "");
  pingedFrom.push_back(localAddress != nullptr ? localAddress : "");
  pingTimeouts.push_back(timeoutMs);
  if (pingResults.empty()) return SOCKET_ERR_NO_DATA;
  const int result = pingResults.front();
  pingResults.pop_front();
  return result;
}

int CScriptedCommSupport::SetOptions(int sendBuffer, int recvBuffer, int noBlock) {
  sendBufferSize = sendBuffer;
  recvBufferSize = recvBuffer;
  nonBlocking = noBlock;
  return 0;
}

}  // namespace COMM_IMPL
