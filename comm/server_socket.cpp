/*
 * Accepts peers for one service and turns each into a CDataSocket from the comm system. SetService
 * supplies the port, frame type and access list; Open binds, listens for a stream, and sets
 * kReady, without which Accept refuses to run. Accept takes a connection, checks a stream peer's
 * address and, where the service wants a login, runs Login before the channel reaches the caller.
 * A failed login releases the channel, so the caller gets either a finished channel or null.
 */
#include "comm/server_socket.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "comm/comm_clock.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/ini_file.h"
#include "comm/login_handshake.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
CServerSocket::CServerSocket(CCommSystem* system, ICommSupport* transport, int mode) {
  SetCommSystem(system);
  SetTransport(transport);
  SetMode(mode);
}

CServerSocket::~CServerSocket() { CGenSocket::Close(); }

void CServerSocket::Release() { delete this; }

int CServerSocket::Open() {
  m_state = kClosed;
  int result = CGenSocket::Open();
  if (result != 0) return result;
  m_state = kBinding;
  result = CGenSocket::Bind(nullptr, m_service.service.port);
  // Listen is tried only for a stream that was bound; either failure closes the socket again, so a
  // failed Open leaves nothing held.
  if (result == 0 && IsStream()) result = DoneMapped(m_transport->Listen(m_handle));
  if (result != 0) {
    CGenSocket::Close();
    m_state = kClosed;
    return Done(result);
  }
  m_state = kReady;
  return Done(SOCKET_SUCCESS);
}

int CServerSocket::Close() {
  CGenSocket::Close();
  m_state = kClosed;
  return SOCKET_SUCCESS;
}

void CServerSocket::SetService(const SERVER_CFG_STRUCT& service) {
  m_service = service;
  m_service.access_file[sizeof m_service.access_file - 1] = '\0';
  // Cleared first, so that entries of an earlier service do not stay on.
  m_access.clear();
  if (m_service.access_file[0] == '\0') return;
  char path[kMaxConfigPath];
  const char* base = m_commSystem != nullptr ? m_commSystem->GetMainFile() : "";
  if (JoinRelativePath(path, sizeof path, m_service.access_file, base) != 0) return;
  CIniFile file;
  if (file.Open(path) != 0) return;
  const int count = file.GetInt("ENABLE", "COUNT");
  if (count <= 0 || !file.FindSection("ENABLE")) return;
  char key[CIniFile::kKeySize];
  char value[kLineSize];
  // Stops at COUNT addresses even if the section goes on: with COUNT 2 and three addresses, the
  // first two are kept. The COUNT entry itself does not use up a place.
  while (int(m_access.size()) < count && file.GetNextEntry(key, value, sizeof value)) {
    if (strcasecmp(key, "COUNT") == 0) continue;  // the count is no address
    m_access.emplace_back(key, std::min(std::strlen(key), size_t(kMaxAccessAddress)));
  }
}

bool CServerSocket::IsPeerAllowed(const char* address) const {
  if (m_access.empty()) return true;
  if (address == nullptr) return false;
  // The whole text must match; there are no prefixes or wildcards.
  return std::any_of(m_access.begin(), m_access.end(),
                     [&](const std::string& allowed) { return strcasecmp(allowed.c_str(), address) == 0; });
}

int CServerSocket::Accept(IDataInterface** channel, char* hostName, char* address, int* port) {
  if (channel != nullptr) *channel = nullptr;
  if (m_state != kReady || m_commSystem == nullptr) return Done(SOCKET_ERR_INVALID_CALL);
  char peerName[kPeerNameSize] = {};
  SocketHandle handle = kInvalidSocket;
  if (IsStream() || IsSerial()) {
    char peerAddress[kAddressTextSize] = {};
    int peerPort = 0;
    const int result = m_transport->Accept(m_handle, &handle, peerAddress, &peerPort, m_acceptTimeout);
    if (result != 0) return DoneMapped(result);
    if (handle == kInvalidSocket) return Done(SOCKET_ERR_NO_DATA);  // nobody came
    // A serial line has no peer address: no host name, no access list.
    if (IsStream()) m_commSystem->GetHostName(peerAddress, peerName, kPeerNameSize);
    // Filled in before the access check, so a refused peer is still named to the caller.
    CopyText(hostName, kPeerNameSize, peerName);
    CopyText(address, kAddressTextSize, peerAddress);
    if (port != nullptr) *port = peerPort;
    if (IsStream() && !IsPeerAllowed(peerAddress)) {
      m_transport->CloseSocket(handle);
      return Done(SOCKET_ERR_NA_CLIENT);
    }
  } else {
    // The datagram server's own socket is its one channel.
    if (m_handle == kInvalidSocket) return Done(SOCKET_ERR_INVALID_CALL);
    handle = m_handle;
  }

  CDataSocket* made = m_commSystem->AllocDataSocket(handle, m_transport);
  if (made == nullptr) {
    if (IsStream()) m_transport->CloseSocket(handle);  // a serial port stays the server's
    return Done(SOCKET_ERR_PROG_FATAL);
  }
  // The socket now belongs to the channel, and the server must not close it as well.
  if (IsDatagram()) Detach();
  made->SetMode(m_mode);
  // Runs ahead of SetFrameType, so the login packets are exchanged under the frame type the
  // channel started with.
  if (!IsDatagram() && FrameTypeWantsLogin(m_service.service.frame_type)) {
    const int result = Login(made, peerName);
    if (result != 0) {
      made->Release();
      return Done(result);
    }
  }
  made->SetFrameType(m_service.service.frame_type);
  made->MarkConnected();
  // Without a place to put it, the channel is released rather than leaked.
  if (channel != nullptr) *channel = made;
  else made->Release();
  return Done(SOCKET_SUCCESS);
}

int CServerSocket::AwaitLoginPacket(CDataSocket* channel, PACKET_HEAD_STRUCT* head) {
  // One deadline for the whole wait: keep-alives, and packets the channel
  // drops on the way, do not make it any longer.
  const int64_t deadline = GetCommTimeMs() + kLoginWaitMs;
  for (;;) {
    // A packet dropped after 2000 ms leaves 4000 ms for the next wait.
    const int64_t left = deadline - GetCommTimeMs();
    if (left <= 0) return SOCKET_ERR_NO_DATA;
    int result = channel->WaitReadable(int(left));
    if (result != 0) return result;  // nothing within the time left, or a failure
    result = channel->ReceivePacket(head, 0);
    if (result != SOCKET_ERR_NO_DATA) return result;
  }
}

int CServerSocket::Login(CDataSocket* channel, const char* hostName) {
  PACKET_HEAD_STRUCT head;
  uint8_t data[128];
  int result = AwaitLoginPacket(channel, &head);
  if (result == 0) result = channel->RecvData(data, sizeof data, &head);
  if (result != 0) return result;

  // All of the request is judged before the connection is registered.
  LoginRequest request;
  // The whole-number division drops the rest: a maximum delay of 1500 becomes 1.
  result = CheckLoginRequest(head, data, GetCommClock().GetTime(nullptr), m_commSystem->GetMaxDelay() / 1000,
                             &request);
  if (result != 0) return result;

  PACKET_HEAD_STRUCT reply;
  uint8_t body[kLoginReplySize];
  BuildLoginReply(request.source, request.entity, m_service.service.max_frame_len, &reply, body);
  // The reply goes out before SetConnectionInfo, so a login whose answer cannot be sent does not
  // displace an older connection.
  result = channel->SendData(body, &reply);
  if (result != 0) return result;

  CONN_INFO_STRUCT info{};
  CopyText(info.peer_name, kPeerNameSize, hostName);
  info.peer_entity = request.source;
  m_commSystem->SetConnectionInfo(channel, info, m_takeOver);
  // A time-out outside the sane range leaves the channel's own.
  channel->TakeLoginTimeout(request.timeoutMs);
  channel->SetKey(request.entity);
  return SOCKET_SUCCESS;
}

}  // namespace COMM_IMPL
