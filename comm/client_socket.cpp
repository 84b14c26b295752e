#include "comm/client_socket.h"

#include "comm/comm_clock.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/login_handshake.h"

namespace COMM_IMPL {

CClientSocket::CClientSocket(CCommSystem* system, ICommSupport* transport, int mode) {
  SetCommSystem(system);
  SetTransport(transport);
  SetMode(mode);
}

CClientSocket::~CClientSocket() { DropAttempt(); }

void CClientSocket::Release() { delete this; }

bool CClientSocket::Overdue(int times) const {
  return GetCommTimeMs() - m_startMs > int64_t(times) * Current().timeout_ms;
}

void CClientSocket::DropAttempt() {
  if (m_channel != nullptr) {
    m_channel->Release();
    m_channel = nullptr;
    m_handle = kInvalidSocket;  // the channel held it
  } else {
    Close();
  }
}

int CClientSocket::BeginConnect() {
  DropAttempt();
  m_state = kOpenSocket;
  m_addressIndex = 0;
  m_localEntity = m_commSystem != nullptr ? m_commSystem->GetLocalEntity() : 0;
  m_startMs = 0;
  return Done(SOCKET_SUCCESS);
}

int CClientSocket::Connect(IDataInterface** channel) {
  BeginConnect();
  for (;;) {
    // The connect and the login reply are waited for on the socket, which
    // ends the wait as soon as it is ready; the look's bound is for the
    // time-outs, which run on the comm clock.
    const int result = Advance(channel, kConnectLookMs);
    if (result != SOCKET_ERR_NO_DATA) return result;
  }
}

int CClientSocket::ContinueConnect(IDataInterface** channel) { return Advance(channel, 0); }

int CClientSocket::Advance(IDataInterface** channel, int waitMs) {
  if (channel != nullptr) *channel = nullptr;
  if (m_commSystem == nullptr || m_transport == nullptr) return Done(SOCKET_ERR_PROG_FATAL);
  if (m_block.count == 0 || m_block.count > kMaxClientAddresses) AllFailed(SOCKET_ERR_NO_CONN);
  if (m_state == kIdle) return SOCKET_ERR_NO_DATA;
  m_waitMs = waitMs;
  // The steps that need no waiting run on at once; so does the move to the
  // next address, whose connect starts at the next call.
  do {
    Step();
  } while (m_state == kMakeChannel || m_state == kFinish || m_state == kSendLogin || m_state == kAddressFailed);
  m_waitMs = 0;

  if (m_state == kConnected) {
    if (channel != nullptr) *channel = m_channel;
    m_channel = nullptr;
    m_state = kIdle;
    return Done(SOCKET_SUCCESS);
  }
  if (m_state == kAllFailed) return m_lastResult;
  return SOCKET_ERR_NO_DATA;  // the last result stays, a wrong login echo among it
}

void CClientSocket::Step() {
  switch (m_state) {
    case kOpenSocket: return OpenSocket();
    case kConnecting: return AwaitConnect();
    case kMakeChannel: return MakeChannel();
    case kSendLogin: return SendLogin();
    case kAwaitReply: return AwaitReply();
    case kFinish: return Finish();
    case kAddressFailed: return NextAddress();
    case kAllFailed: return DropAttempt();
    default: return;
  }
}

void CClientSocket::OpenSocket() {
  DropAttempt();
  if (Open() != 0) return AllFailed(SOCKET_ERR_PROG_FATAL);
  LOCAL_NET_STRUCT local;
  bool found = false;
  if (m_block.bind_mode == kBindSameNetwork) found = m_commSystem->FindLocalNet(Current().net_index, &local) != 0;
  else if (m_block.bind_mode == kBindInTurn) found = m_commSystem->GetLocalNet(m_localNetIndex, &local) != 0;
  // A local address that cannot be had leaves the choice to the system.
  Bind(found ? local.address : nullptr, found ? local.port : 0);
  if (IsDatagram()) {
    m_state = kMakeChannel;
    return;
  }
  const int result = m_transport->Connect(m_handle, nullptr, Current().address, Current().port, 0);
  if (result != 0) return FailAddress(MapTransportResult(result));
  m_startMs = GetCommTimeMs();
  m_state = kConnecting;
}

void CClientSocket::AwaitConnect() {
  if (Overdue(5)) return FailAddress(SOCKET_ERR_TIME_OUT);
  const int connected = m_transport->WaitConnect(m_handle, m_waitMs);
  if (connected > 0) m_state = kMakeChannel;
  else if (connected < 0) FailAddress(MapTransportResult(m_transport->GetLastError()));
}

void CClientSocket::MakeChannel() {
  m_channel = m_commSystem->AllocDataSocket(m_handle, m_transport);
  if (m_channel == nullptr) return AllFailed(SOCKET_ERR_PROG_FATAL);
  m_channel->SetMode(m_mode);
  if (IsDatagram()) m_channel->AddAddress(Current().address, Current().port);
  m_state = FrameTypeWantsLogin(m_block.frame_type) ? kSendLogin : kFinish;
}

void CClientSocket::SendLogin() {
  m_channel->TakeLoginTimeout(Current().timeout_ms);
  PACKET_HEAD_STRUCT head;
  uint8_t body[kLoginRequestSize];
  BuildLoginRequest(m_loginSource, m_localEntity, Current().timeout_ms, &head, body);
  const int result = m_channel->SendData(body, &head);
  if (result != 0) return FailAddress(result);
  m_startMs = GetCommTimeMs();
  m_state = kAwaitReply;
}

void CClientSocket::AwaitReply() {
  if (Overdue(3)) return FailAddress(SOCKET_ERR_TIME_OUT);
  PACKET_HEAD_STRUCT head;
  int result = m_channel->ReceivePacket(&head, m_waitMs);
  if (result == SOCKET_ERR_NO_DATA) return;
  uint8_t data[128];
  if (result == 0) result = m_channel->RecvData(data, sizeof data, &head);
  int32_t echoed = 0;
  if (result == 0 && ReadLoginReply(head, data, &echoed)) {
    // A wrong echo is reported, and the wait goes on until its time is up.
    if (echoed == m_localEntity) m_state = kFinish;
    else Done(SOCKET_ERR_KEY_CHECK_ERR);
    return;
  }
  FailAddress(result != 0 ? result : SOCKET_ERR_FRAME_INVALID);
}

void CClientSocket::FailAddress(int result) {
  m_failedResult = result;
  m_failedIndex = m_addressIndex;
  Done(result);
  m_state = kAddressFailed;
}

void CClientSocket::Finish() {
  m_channel->SetKey(m_localEntity);
  m_channel->SetFrameType(m_block.frame_type);
  m_channel->MarkConnected();
  Detach();  // the handle is the channel's now
  m_state = kConnected;
}

void CClientSocket::NextAddress() {
  DropAttempt();
  m_addressIndex = (m_addressIndex + 1) % m_block.count;
  if (m_addressIndex != 0) {
    m_state = kOpenSocket;
    return;
  }
  if (m_block.bind_mode == kBindInTurn) m_commSystem->NextLocalNet(&m_localNetIndex);
  AllFailed(SOCKET_ERR_NO_CONN);
}

void CClientSocket::AllFailed(int result) {
  DropAttempt();
  Done(result);
  m_state = kAllFailed;
}

}  // namespace COMM_IMPL
