// One open data channel to a peer: a connected stream, a datagram socket
// with a list of destinations, or a serial line (serial_comm_supply.h),
// which carries each frame in a serial frame of its own.
//
// Sending cuts a packet into frames (packet_framer.h); receiving reads one
// frame at a time into the channel's own frame buffer and puts the packet
// together (packet_assembler.h). A received packet is checked before the
// caller sees it: its data sum; a login request on a datagram server; then,
// for data addressed to an entity this process answers for, the delay
// against MAX_DELAY, the duplicate filter (frame types above 100) and the
// acknowledgement it asks for. Late and repeated packets are answered and
// taken out (SOCKET_ERR_NO_DATA); an acknowledgement that comes back marks
// its head and finishes the entry of the comm system's delivery table.
//
// The line is kept alive: a channel that has sent nothing for the idle
// interval (receive time-out x 15 / 1000 s, 30 s by default) sends a
// keep-alive at its next ReceivePacket; a stream that has received nothing
// for the no-response limit (x 60 / 1000 s, 120 s) reports
// SOCKET_ERR_REMOTE_NO_RESPONSE. Times come from the comm clock.
//
// The comm system keeps a pool of channels and hands one out per peer;
// Release gives it back. A channel is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "comm/comm_interface.h"
#include "comm/gen_socket.h"
#include "comm/packet_assembler.h"
#include "comm/packet_framer.h"
#include "comm/wire_codec.h"

namespace COMM_IMPL {

class CDataSocket : public IDataInterface, public CGenSocket {
 public:
  static constexpr int kDefaultTimeoutMs = 2000;
  static constexpr int kMaxDestinations = 8;
  static constexpr int kDestinationTextSize = 24;
  static constexpr int kSenderTextSize = 32;
  static constexpr int kMaxDatagramData = 1024;
  // A stream channel writes up to this many frames of a packet at once,
  // and reads ahead up to kReadAheadSize bytes: a few calls into the
  // transport a packet rather than four a frame, and on a busy line a
  // single read for many packets.
  static constexpr int kSendAreaFrames = 16;
  // The most bytes a channel that holds its sends keeps before it sends.
  static constexpr int kHeldSendBytes = 65536;
  static constexpr int kReadAheadSize = 65536;
  // The range in which a login's time-out is taken (see TakeLoginTimeout).
  static constexpr int32_t kMinLoginTimeoutMs = 100;
  static constexpr int32_t kMaxLoginTimeoutMs = 600000;

  CDataSocket() = default;
  ~CDataSocket() override = default;

  // ICommInterface
  int GetType() override { return kDataInterface; }
  void Release() override;

  // IDataInterface
  int WaitFrame(int* bodyLength, int timeoutMs) override;
  int ReceivePacket(PACKET_HEAD_STRUCT* head, int timeoutMs) override;
  int SendBytes(const void* bytes, int* length) override;
  int RecvBytes(void* buffer, int* length) override;
  int SendFrame(const uint8_t* body, int length) override;
  int ReadFrameBody(uint8_t* buffer, int* length) override;
  int SendData(const uint8_t* data, PACKET_HEAD_STRUCT* head) override;
  int RecvData(uint8_t* buffer, int length, PACKET_HEAD_STRUCT* head) override;
  int GetPeerAddress(char* name, char* address, int* port) override;
  int AddAddress(const char* address, int port) override;
  int RemoveAddress(const char* address, int port) override;
  void ClearAddresses() override { m_destinationCount = 0; }
  int WaitReadable(int timeoutMs) override;
  int WaitWritable(int timeoutMs) override;
  int GetWaitHandle(const ICommSupport* transport, SocketHandle* handle) override;
  void NoteQuiet() override {
    m_quietNoted = true;
    m_readableNoted = false;
  }
  void NoteReadable() override {
    m_readableNoted = true;
    m_quietNoted = false;
  }
  int RecvFrom(void* buffer, int* length, char* address, int addressSize, int* port, int timeoutMs) override;
  int SendTo(const void* bytes, int length, const char* address, int port) override;
  void ClearHead(PACKET_HEAD_STRUCT* head) override { *head = ClearedHead(); }
  void FillHead(PACKET_HEAD_STRUCT* head, const uint8_t* data) override;
  void AddRef() override;
  int GetRefCount() override;
  int GetDeliveryStatus() override;
  int GetUnsentBytes() override;
  int GetEntityList(int32_t* ids, int capacity) override;
  int SetEntityList(const int32_t* ids, int count) override;
  void GetStatistics(uint32_t* delayed, uint32_t* duplicates, uint32_t* received, uint32_t* sent) override;

  // The state of a channel just handed out: nothing read, default
  // time-outs, no destinations, nothing pending, key 0, no entity list.
  // Statistics run on.
  void Reset();
  // A stream channel that holds its sends keeps the bytes of its packets
  // and frames (acknowledgements and keep-alives among them) until
  // FlushSends, or until more than kHeldSendBytes would wait, and then
  // sends them in one go, in their order: a relay that passes several
  // packets to one peer in a pass sends them together. A send that is
  // held reports success; the send's own result is FlushSends'. SendBytes
  // sends what is held first. Other channels send at once.
  void HoldSends(bool hold) override;
  // Sends what is held: 0, or what the send found.
  int FlushSends() override;
  void SetPoolIndex(int index) { m_poolIndex = index; }
  int GetPoolIndex() const { return m_poolIndex; }
  // A negative value keeps that time-out. The idle interval and the
  // no-response limit follow the receive time-out in force.
  void SetTimeouts(int receiveMs, int sendMs);
  // A login's time-out t gives the time-outs (t, 5 t), but only when t
  // lies within [kMinLoginTimeoutMs, kMaxLoginTimeoutMs]: a peer cannot
  // make the channel wait forever or give up at once. True when taken.
  bool TakeLoginTimeout(int32_t t);
  int GetReceiveTimeout() const { return m_receiveTimeout; }
  int GetSendTimeout() const { return m_sendTimeout; }
  void SetFrameType(int frameType);
  int GetFrameType() const { return m_frameType; }
  void SetKey(int32_t key) { m_key = key; }
  int32_t GetKey() const { return m_key; }
  // Both line times become now; nothing read.
  void MarkConnected();
  // The datagram peer that logged in on a datagram server channel (empty
  // when none did).
  const char* GetLoggedInPeer(int* port) const;

 private:
  struct Destination {
    char address[kDestinationTextSize];
    uint16_t port;
  };

  void ClearReadState();
  int32_t Now() const;
  bool HasChannel() const { return HasSocket() && m_commSystem != nullptr; }
  bool Superseded() const;
  int Wait(bool write, int timeoutMs);
  // RecvBytes with the room the buffer has: a stream reads exactly
  // *length bytes, a datagram channel one datagram of up to capacity. A
  // stream's bytes are unscrambled with key (0: none) as they are copied
  // in, buffer[0] taken as the first byte of a frame body.
  int Receive(uint8_t* buffer, int* length, int capacity, int32_t key);
  // A stream's exact read, through the read-ahead bytes.
  int ReceiveStream(uint8_t* buffer, int* length, int32_t key);
  // Up to wanted read-ahead bytes into buffer, unscrambled as body bytes
  // at, at + 1, ...
  int TakeAhead(uint8_t* buffer, int wanted, int32_t key, int at);
  // SendBytes without what is held.
  int SendNow(const void* bytes, int* length);
  int SendDatagrams(const void* bytes, int length);
  // Reads one frame into the frame buffer, body unscrambled: 0, or why not.
  int ReadFrame();
  // ReceivePacket's wait: WaitReadable, but on a stream whose read-ahead is
  // empty the wait is the read that fills it, so bytes that are already
  // there cost no poll. A closed or failed line answers as the frame's read
  // would.
  int WaitPacketBytes(int timeoutMs);
  // Reads a frame and the packet head it opens; a keep-alive is taken out
  // here (SOCKET_ERR_NO_DATA).
  int ReadPacketHead();
  // After a packet was refused half read: the rest of its frames are read
  // and dropped, so that the stream stays in step.
  int SkipRestOfPacket();
  // The checks a complete packet goes through; may change head.
  int CheckPacket(PACKET_HEAD_STRUCT& head, const uint8_t* data);
  // SendData with the first entityCount ids of the entity list.
  int SendPacket(const uint8_t* data, PACKET_HEAD_STRUCT* head, int entityCount);
  int AnswerDatagramLogin(const PACKET_HEAD_STRUCT& head, const uint8_t* data);
  int SendAck(const PACKET_HEAD_STRUCT& head, int32_t status);
  void TakeAck(PACKET_HEAD_STRUCT& head, const uint8_t* data);
  int SendFrameBytes(const uint8_t* frame, int size);
  int SendKeepAliveIfIdle(int result);

  int m_frameType = 0;
  bool m_duplicateFilter = false;
  int32_t m_key = 0;

  Destination m_destinations[kMaxDestinations] = {};
  int m_destinationCount = 0;
  char m_lastSender[kSenderTextSize] = {};
  int m_lastSenderPort = 0;
  char m_loggedInPeer[kSenderTextSize] = {};
  int m_loggedInPeerPort = 0;

  // Read state.
  bool m_frameRead = false;
  bool m_headRead = false;
  int m_bodyLength = 0;
  CPacketAssembler m_packet;
  uint8_t m_frame[kMaxFrameSize] = {};
  int m_readPosition = -1;

  int m_receiveTimeout = kDefaultTimeoutMs;
  int m_sendTimeout = kDefaultTimeoutMs;
  int32_t m_lastSendTime = 0;
  int32_t m_lastReceiveTime = 0;
  int32_t m_idleSendInterval = 30;
  int32_t m_noResponseLimit = 120;

  int m_poolIndex = -1;
  int32_t m_entities[kMaxEntityList] = {};
  int m_entityCount = 0;

  PACKET_HEAD_STRUCT m_ackedSend;
  int m_ackedSendIndex = -1;
  uint8_t m_idCounter = 0;

  uint32_t m_delayedCount = 0;
  uint32_t m_duplicateCount = 0;
  uint32_t m_receivedCount = 0;
  uint32_t m_sentCount = 0;

  // Stream bytes read but not yet taken.
  uint8_t m_ahead[kReadAheadSize];  // [m_aheadBegin, m_aheadEnd) written before read
  int m_aheadBegin = 0;
  int m_aheadEnd = 0;
  bool m_aheadDrained = false;  // the last fill took all the socket held
  bool m_quietNoted = false;    // see NoteQuiet
  bool m_readableNoted = false; // see NoteReadable
  // The last look for bytes found the socket writable, and nothing was
  // sent since: a socket that only this channel writes stays so, and the
  // next wait for writing is answered without a look of its own.
  bool m_writableNoted = false;
  bool m_holdSends = false;
  std::vector<uint8_t> m_heldSends;

  // The work area of a send: the frames of a packet, as many as fit.
  CPacketFramer m_framer;
  uint8_t m_sendArea[kSendAreaFrames * kMaxFrameSize];  // written before sent
};

}  // namespace COMM_IMPL
