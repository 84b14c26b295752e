// A client link: connects to the addresses of its address block one after
// another until one answers, and yields a pooled data channel for it. When
// the service asks for a login (frame type % 100 == 3) the client sends
// its login request and waits for the reply that echoes its entity id.
//
// ContinueConnect never waits: the caller polls it (SOCKET_ERR_NO_DATA
// while under way). Connect waits on the socket for the connect and the
// login reply, at most kConnectLookMs at a time before it looks at the
// time-outs again. An address gets 5 x its time-out to connect and 3 x
// to answer the login; one failure moves on to the next address. When the
// last has failed the link reports SOCKET_ERR_NO_CONN and starts again
// from the first at its next BeginConnect. Times come from the comm clock.
// A serial client opens its serial port (SetSerialPort) for each address
// and is connected at once; its addresses only carry the time-outs.
#pragma once

#include <cstdint>

#include "comm/comm_interface.h"
#include "comm/gen_socket.h"
#include "comm/link_config.h"

namespace COMM_IMPL {

class CDataSocket;

class CClientSocket : public IClientInterface, public CGenSocket {
 public:
  // The connect states.
  enum State : int {
    kIdle = 0,           // after success: ContinueConnect answers 8
    kFinish = 1,         // finish the channel
    kConnecting = 3,     // stream connect under way
    kMakeChannel = 4,
    kOpenSocket = 5,     // open a socket for the current address
    kConnected = 6,      // reported once, then idle
    kAddressFailed = 7,  // go to the next address
    kAwaitReply = 8,     // wait for the login reply
    kSendLogin = 9,
    kAllFailed = 10,
  };

  // mode: kModeStream, kModeDatagramClient or kModeSerial.
  CClientSocket(CCommSystem* system, ICommSupport* transport, int mode);
  ~CClientSocket() override;

  int GetType() override { return kClientInterface; }
  // Closes the socket (a channel half made goes back to the pool) and
  // deletes the object.
  void Release() override;

  int BeginConnect() override;
  int Connect(IDataInterface** channel) override;
  int ContinueConnect(IDataInterface** channel) override;
  void SetLoginSource(int32_t source) override { m_loginSource = source; }

  void SetAddressBlock(const CLIENT_CFG_STRUCT& block) { m_block = block; }
  const CLIENT_CFG_STRUCT& GetAddressBlock() const { return m_block; }
  int GetState() const { return m_state; }
  int GetAddressIndex() const { return m_addressIndex; }
  // The result of the address that failed last and its place in the block:
  // 0 and -1 while none has. The result of the whole attempt is
  // SOCKET_ERR_NO_CONN once every address failed; this tells why the last
  // one did (WSAECONNREFUSED, say).
  int GetAddressFailure(int* index) const {
    if (index != nullptr) *index = m_failedIndex;
    return m_failedResult;
  }
  int GetLocalNetIndex() const { return m_localNetIndex; }

 private:
  // The longest a blocking Connect waits on its socket between two looks
  // at its time-outs.
  static constexpr int kConnectLookMs = 10;

  // ContinueConnect's steps, whose waits for the socket (the connect, the
  // login reply) last at most waitMs.
  int Advance(IDataInterface** channel, int waitMs);
  void Step();
  void OpenSocket();
  void AwaitConnect();
  void MakeChannel();
  void SendLogin();
  void AwaitReply();
  void Finish();
  // The address in hand failed, for result: the next one comes.
  void FailAddress(int result);
  void NextAddress();
  void AllFailed(int result);
  // Gives up the attempt in hand: a channel goes back to the pool (which
  // closes the socket), else the socket is closed.
  void DropAttempt();
  // The attempt has run for longer than times x the address's time-out,
  // counted in milliseconds.
  bool Overdue(int times) const;
  const CLIENT_ADDR_STRUCT& Current() const { return m_block.addr[m_addressIndex]; }

  CLIENT_CFG_STRUCT m_block;
  int32_t m_localEntity = 0;
  CDataSocket* m_channel = nullptr;
  int64_t m_startMs = 0;  // of the connect or the login request, comm clock
  int m_addressIndex = 0;
  int m_localNetIndex = 0;
  int m_failedResult = 0;
  int m_failedIndex = -1;
  int32_t m_loginSource = 0;
  int m_waitMs = 0;  // of the steps under way (Advance)
};

}  // namespace COMM_IMPL
