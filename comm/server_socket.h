// A listening endpoint. A stream server accepts one peer per Accept and
// yields a pooled data channel for it; a datagram server hands out its own
// socket as the one channel, once. A serial server's Accept waits for the
// first frame of the peer on its port and yields a channel on that port;
// the port stays the server's, so that once the channel is released the
// next Accept waits for a peer again (while the channel lives, an Accept
// would read the channel's frames).
//
// Peers are admitted by address: the access file that the service entry
// names lists them in [ENABLE] (COUNT, then one "address = ..." entry
// each, compared without regard to case); without a list, or with a COUNT
// of 0 or less, every peer is admitted.
//
// When the service asks for a login (frame type % 100 == 3) a stream or
// serial server reads the client's login request and judges all of it (a login
// request, of the right length, sent within MAX_DELAY of now) before it
// answers and registers the connection: a malformed or stale login leaves
// every live connection as it was. The wait for the request ends 6 s after
// it began, whatever the peer sends meanwhile, and the next peer is served. A registered login supersedes an older
// connection from the same host with the same login source. The login
// names an entity and carries no credential.
#pragma once

#include <string>
#include <vector>

#include "comm/comm_interface.h"
#include "comm/gen_socket.h"
#include "comm/link_config.h"

namespace COMM_IMPL {

class CDataSocket;

class CServerSocket : public IServerInterface, public CGenSocket {
 public:
  enum State : int { kClosed = 0, kBinding = 1, kReady = 2 };
  static constexpr int kLoginWaitMs = 6000;
  static constexpr int kMaxAccessAddress = 31;

  // mode: kModeStream, kModeDatagramServer or kModeSerial.
  CServerSocket(CCommSystem* system, ICommSupport* transport, int mode);
  ~CServerSocket() override;

  int GetType() override { return kServerInterface; }
  void Release() override;

  // Makes the socket, binds it to the service's port on every local
  // address and, for a stream, listens.
  int Open() override;
  int Accept(IDataInterface** channel, char* hostName, char* address, int* port) override;
  int Close() override;
  void SetAcceptTimeout(int timeoutMs) override { m_acceptTimeout = timeoutMs; }

  // Keeps the service entry and loads its access list; the access file is
  // taken relative to the comm system's main file.
  void SetService(const SERVER_CFG_STRUCT& service);
  const SERVER_CFG_STRUCT& GetService() const { return m_service; }
  // The port the next Open binds in place of the service's (0: any free
  // one).
  void SetPort(uint16_t port) { m_service.service.port = port; }
  // A login of the same peer entity from the same host as a connection
  // that has one takes that connection over: the older channel answers
  // SOCKET_ERR_SHUTDOWN_BY_USER from then on, so that a peer that logs in
  // again replaces its lost link. An owner that judges such logins itself
  // turns it off.
  void SetTakeOver(bool takeOver) { m_takeOver = takeOver; }
  bool IsPeerAllowed(const char* address) const;
  int GetAccessCount() const { return int(m_access.size()); }
  int GetState() const { return m_state; }

 private:
  int Login(CDataSocket* channel, const char* hostName);
  // The head of the first packet within kLoginWaitMs of the call, by the
  // comm clock; SOCKET_ERR_NO_DATA when none came by then.
  int AwaitLoginPacket(CDataSocket* channel, PACKET_HEAD_STRUCT* head);

  SERVER_CFG_STRUCT m_service;
  int m_acceptTimeout = 0;
  bool m_takeOver = true;
  std::vector<std::string> m_access;
};

}  // namespace COMM_IMPL
