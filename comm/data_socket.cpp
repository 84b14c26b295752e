/*
 * Carries raw bytes, frames and packets over a channel that is a stream, a serial line or a
 * datagram socket. A send goes from SendPacket through the framer and SendFrameBytes to SendNow; a
 * receive goes from ReceivePacket, which waits and reads the head, to RecvData, which gathers the
 * fragments and has CheckPacket judge the whole. Between those two calls the first frame and its
 * head stay in the object, so another frame read in between would lose them. Receiving also keeps
 * the line alive, since ReceivePacket sends the keep-alives.
 */
#include "comm/data_socket.h"

#include <algorithm>
#include <cstring>

#include "comm/comm_clock.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/link_config.h"
#include "comm/login_handshake.h"
#include "comm/socket_errors.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

const uint8_t* KeepAliveBytes() { return reinterpret_cast<const uint8_t*>(kKeepAliveText); }

// The flags a refusal leaves on a head: late or repeated.
void MarkRefused(PACKET_HEAD_STRUCT& head, uint16_t reason) {
  // On a refused head the two flags name the reason, NO_DELAY_CHECK for late and NO_DUPLICATE for
  // repeated. The other one is cleared because the sender may have set it with its ordinary
  // meaning.
  const uint16_t other = reason == HEAD_FLAG_NO_DELAY_CHECK ? HEAD_FLAG_NO_DUPLICATE : HEAD_FLAG_NO_DELAY_CHECK;
  head.flags = uint16_t((head.flags | HEAD_FLAG_REFUSED | reason) & ~other);
}

}  // namespace

void CDataSocket::Release() {
  if (m_commSystem != nullptr) m_commSystem->ReleaseDataSocket(this);
  else Close();
}

// Puts the channel back to its unused state. The handle is only forgotten here, not closed, so an
// open socket must be closed before. The statistics counters and the message id counter keep their
// values.
void CDataSocket::Reset() {
  ClearReadState();
  m_holdSends = false;
  m_heldSends.clear();
  m_quietNoted = false;
  m_readableNoted = false;
  m_writableNoted = false;
  m_receiveTimeout = m_sendTimeout = kDefaultTimeoutMs;
  SetTimeouts(kDefaultTimeoutMs, kDefaultTimeoutMs);
  // Zero means no traffic yet: the keep-alive and the no-response test both leave a channel alone
  // until MarkConnected or real traffic sets these times.
  m_lastSendTime = m_lastReceiveTime = 0;
  m_destinationCount = 0;
  m_lastSender[0] = '\0';
  m_lastSenderPort = 0;
  m_loggedInPeer[0] = '\0';
  m_loggedInPeerPort = 0;
  m_ackedSendIndex = -1;
  m_key = 0;
  m_entityCount = 0;
  SetFrameType(0);
  m_aheadBegin = m_aheadEnd = 0;
  m_aheadDrained = false;
  m_handle = kInvalidSocket;
  m_mode = kModeStream;
  m_lastResult = 0;
}

// Forgets the frame being read but not the bytes read ahead: those belong to the frames that
// follow, and dropping them would put a stream out of step.
void CDataSocket::ClearReadState() {
  m_frameRead = false;
  m_headRead = false;
  m_bodyLength = 0;
  m_readPosition = -1;
}

int32_t CDataSocket::Now() const { return GetCommClock().GetTime(nullptr); }

bool CDataSocket::Superseded() const { return m_commSystem->IsDataSocketSuperseded(m_poolIndex); }

// A negative value leaves that timeout as it is. The two limits are in seconds, 15 and 60 times
// the receive timeout: 2000 ms gives a keep-alive after 30 s and no response after 120 s. The
// 64-bit product keeps a long timeout from overflowing.
void CDataSocket::SetTimeouts(int receiveMs, int sendMs) {
  if (receiveMs >= 0) m_receiveTimeout = receiveMs;
  if (sendMs >= 0) m_sendTimeout = sendMs;
  m_idleSendInterval = int32_t(int64_t(m_receiveTimeout) * 15 / 1000);
  m_noResponseLimit = int32_t(int64_t(m_receiveTimeout) * 60 / 1000);
}

// A value out of range changes nothing and gives false. One within it becomes the receive timeout,
// with five times as long for sends.
bool CDataSocket::TakeLoginTimeout(int32_t t) {
  if (t < kMinLoginTimeoutMs || t > kMaxLoginTimeoutMs) return false;
  SetTimeouts(t, 5 * t);
  return true;
}

// The duplicate filter follows from the frame type, so the type must be changed through here for
// CheckPacket to filter rightly.
void CDataSocket::SetFrameType(int frameType) {
  m_frameType = frameType;
  m_duplicateFilter = frameType > kDuplicateFilterAbove;
}

// Starts both idle times at the connection, so that a peer that never says anything is noticed
// too.
void CDataSocket::MarkConnected() {
  m_lastSendTime = m_lastReceiveTime = Now();
  ClearReadState();
}

const char* CDataSocket::GetLoggedInPeer(int* port) const {
  if (port != nullptr) *port = m_loggedInPeerPort;
  return m_loggedInPeer;
}

// ---- raw bytes -------------------------------------------------------------

int CDataSocket::WaitReadable(int timeoutMs) { return Wait(false, timeoutMs); }
int CDataSocket::WaitWritable(int timeoutMs) { return Wait(true, timeoutMs); }

int CDataSocket::GetWaitHandle(const ICommSupport* transport, SocketHandle* handle) {
  *handle = kInvalidSocket;
  if (!HasChannel()) return 0;
  // 1 tells the caller not to wait on a handle: these bytes have left the socket already, and a
  // poll of it might never report them.
  if (m_aheadEnd > m_aheadBegin) return 1;
  // A handle means something only to the transport that made it, so a caller polling through
  // another one gets kInvalidSocket.
  if (transport != nullptr && transport == m_transport) *handle = m_handle;
  return 0;
}

int CDataSocket::Wait(bool write, int timeoutMs) {
  if (!HasChannel()) return Done(SOCKET_ERR_PROG_FATAL);
  if (Superseded()) return Done(SOCKET_ERR_SHUTDOWN_BY_USER);
  if (!write && m_aheadEnd > m_aheadBegin) return Done(SOCKET_SUCCESS);  // read already
  // The note comes from the look WaitPacketBytes takes without a wait. It answers one wait only,
  // and a send clears it, since that may have filled the room it told of.
  if (write && m_writableNoted) {
    m_writableNoted = false;
    return Done(SOCKET_SUCCESS);
  }
  return WaitReady(write, timeoutMs);
}

int CDataSocket::SendBytes(const void* bytes, int* length) {
  // Held frames go out first, or these bytes would overtake them. If that flush fails, the new
  // bytes are not sent.
  if (!m_heldSends.empty()) {
    const int held = FlushSends();
    if (held != 0) return held;
  }
  return SendNow(bytes, length);
}

void CDataSocket::HoldSends(bool hold) {
  m_holdSends = hold;
  if (!hold) FlushSends();
}

int CDataSocket::FlushSends() {
  if (m_heldSends.empty()) return Done(SOCKET_SUCCESS);
  int length = int(m_heldSends.size());
  const int result = SendNow(m_heldSends.data(), &length);
  // Cleared after a failure too: part of the bytes may have gone out, and sending them again would
  // repeat that part in the stream.
  m_heldSends.clear();
  return result;
}

int CDataSocket::SendNow(const void* bytes, int* length) {
  if (!HasChannel()) return Done(SOCKET_ERR_PROG_FATAL);
  if (Superseded()) return Done(SOCKET_ERR_SHUTDOWN_BY_USER);
  if (IsDatagram()) return SendDatagrams(bytes, *length);
  // SendAll overwrites length with what it sent, so the wish is kept to tell a short send from a
  // full one.
  const int wanted = *length;
  m_writableNoted = false;
  const int result = m_transport->SendAll(m_handle, bytes, length, m_sendTimeout);
  m_commSystem->CountBytesSent(uint32_t(std::max(*length, 0)));
  if (result != 0) return DoneMapped(result);
  return Done(*length < wanted ? SOCKET_ERR_INCOMPLETE : SOCKET_SUCCESS);
}

int CDataSocket::SendDatagrams(const void* bytes, int length) {
  // A datagram goes to the listed destinations only: with none there is
  // nobody to send to, which is no success.
  if (m_destinationCount == 0) return Done(SOCKET_ERR_NO_CONN);
  int result = SOCKET_SUCCESS;
  for (int i = 0; i < m_destinationCount; ++i) {
    int n = length;
    result = m_transport->SendTo(m_handle, bytes, &n, m_sendTimeout, m_destinations[i].address,
                                 m_destinations[i].port);
  }
  m_commSystem->CountBytesSent(uint32_t(length));
  return DoneMapped(result);
}

int CDataSocket::RecvBytes(void* buffer, int* length) {
  return Receive(static_cast<uint8_t*>(buffer), length, *length, 0);
}

int CDataSocket::Receive(uint8_t* buffer, int* length, int capacity, int32_t key) {
  if (!HasChannel()) return Done(SOCKET_ERR_PROG_FATAL);
  if (Superseded()) return Done(SOCKET_ERR_SHUTDOWN_BY_USER);
  // On entry length is what is asked for, on return what came. Only a stream keeps to it and uses
  // the key; the other two kinds take up to capacity bytes, as one message comes in one piece.
  const int wanted = *length;
  int result;
  if (IsStream()) {
    result = ReceiveStream(buffer, length, key);
  } else if (IsSerial()) {
    // One serial frame, whatever was asked, as far as the buffer has room.
    *length = capacity;
    result = m_transport->RecvAll(m_handle, buffer, length, m_receiveTimeout);
  } else {
    // One datagram, whatever was asked, as far as the buffer has room.
    *length = std::min(capacity, kMaxFrameSize);
    char sender[kAddressTextSize] = {};
    int port = 0;
    result = m_transport->RecvFrom(m_handle, buffer, length, m_receiveTimeout, sender, &port);
    // SendAck and AnswerDatagramLogin answer the address noted here, so a receive that brought
    // nothing must not change it.
    if (result == 0 && *length > 0) {
      CopyText(m_lastSender, kSenderTextSize, sender);
      m_lastSenderPort = port;
    }
  }
  m_commSystem->CountBytesReceived(uint32_t(std::max(*length, 0)));
  if (result != 0) return DoneMapped(result);
  if (*length <= 0) return Done(SOCKET_ERR_NO_DATA);
  // A datagram is as long as its sender made it, so only the other kinds can fall short of what
  // was asked.
  return Done(!IsDatagram() && *length < wanted ? SOCKET_ERR_INCOMPLETE : SOCKET_SUCCESS);
}

// Moves up to wanted bytes out of the read-ahead area and returns how many. The argument at is the
// offset within the keyed run, so a body fetched in several pieces is unscrambled as if it came in
// one.
int CDataSocket::TakeAhead(uint8_t* buffer, int wanted, int32_t key, int at) {
  const int n = std::min(wanted, m_aheadEnd - m_aheadBegin);
  if (n <= 0) return 0;
  ScrambleCopy(buffer, m_ahead + m_aheadBegin, n, key, at);
  m_aheadBegin += n;
  if (m_aheadBegin == m_aheadEnd) m_aheadBegin = m_aheadEnd = 0;
  return n;
}

// Serves the read-ahead area first, then the socket. With 10 bytes wanted and 4 ahead, 6 are
// needed: a fill that brings 50 gives those 6 and leaves 44 for the next reads.
int CDataSocket::ReceiveStream(uint8_t* buffer, int* length, int32_t key) {
  const int wanted = *length;
  int got = TakeAhead(buffer, wanted, key, 0);
  int result = SOCKET_SUCCESS;
  if (got < wanted) {
    // This receive may take what the caller's wait had found, so the note of it no longer holds.
    m_readableNoted = false;
    int need = wanted - got;
    // A need as large as the read-ahead area goes straight into the caller's buffer, without a
    // second copy, and is unscrambled in place.
    if (need >= kReadAheadSize) {
      result = m_transport->RecvAll(m_handle, buffer + got, &need, m_receiveTimeout);
      ScrambleCopy(buffer + got, buffer + got, need, key, got);
      got += need;
    } else {
      int in = need;
      // The count goes in as the least to wait for and comes back as what arrived, which may reach
      // into later frames.
      result = m_transport->RecvAtLeast(m_handle, m_ahead, kReadAheadSize, &in, m_receiveTimeout);
      m_aheadBegin = 0;
      m_aheadEnd = in;
      // A fill that left room took all the socket had at that moment; WaitPacketBytes uses this to
      // choose between waiting and receiving.
      m_aheadDrained = in < kReadAheadSize;
      got += TakeAhead(buffer + got, need, key, got);
    }
  }
  *length = got;
  return result;
}

// ---- frames ----------------------------------------------------------------

int CDataSocket::SendFrameBytes(const uint8_t* frame, int size) {
  int n = size;
  // Only a stream can join frames in one send; on the other channels each frame has to stay a
  // message of its own.
  if (m_holdSends && IsStream()) {
    // What is held goes out before it would pass the limit, and this frame then starts the next
    // batch, so the order stays. Success for a held frame means queued: an error in sending it
    // shows at a later flush.
    if (m_heldSends.size() + size_t(size) > size_t(kHeldSendBytes)) {
      const int held = FlushSends();
      if (held != 0) return held;
    }
    m_heldSends.insert(m_heldSends.end(), frame, frame + size);
    return Done(SOCKET_SUCCESS);
  }
  if (!IsDatagram()) return SendNow(frame, &n);
  // On a datagram channel the mark and the body are two datagrams.
  n = kStreamMarkSize;
  const int result = SendNow(frame, &n);
  // Without its mark the body must not go: the receiver would read it as the next mark.
  if (result != 0) return result;
  n = size - kStreamMarkSize;
  return SendNow(frame + kStreamMarkSize, &n);
}

int CDataSocket::SendFrame(const uint8_t* body, int length) {
  if (length < 0 || length > kMaxFrameBody || (length > 0 && body == nullptr))
    return Done(SOCKET_ERR_BUFFER_OVERFLOW);
  WriteStreamMark(uint16_t(length), m_sendArea);
  // The mark stays unscrambled, because the receiver reads the length from it with key 0 before it
  // takes the body with the channel's key.
  ScrambleCopy(m_sendArea + kStreamMarkSize, body, length, IsStream() ? m_key : 0, 0);
  return SendFrameBytes(m_sendArea, kStreamMarkSize + length);
}

int CDataSocket::ReadFrame() {
  ClearReadState();
  int length = kStreamMarkSize;
  // A stream gives just the mark here. A serial frame or a datagram may bring the body along, in
  // which case the second receive is left out.
  int result = Receive(m_frame, &length, kMaxFrameSize, 0);
  if (result != 0) return result;
  uint16_t n = 0;
  // The limit on n also keeps the second receive within m_frame, as the length comes from the
  // peer.
  if (ReadStreamMark(m_frame, length, &n) <= 0 || n > kMaxFrameBody) return Done(SOCKET_ERR_FRAME_INVALID);
  const int whole = kStreamMarkSize + n;
  if (length < whole) {
    // The body: always on a stream; on a datagram channel the second
    // datagram, which must be exactly the rest of the frame.
    const int wanted = whole - length;
    int more = wanted;
    result = Receive(m_frame + length, &more, kMaxFrameSize - length, m_key);
    // Silence after a mark is a broken frame. Passed on as "no data" it would make the caller try
    // again and take the late body for a mark.
    if (result == SOCKET_ERR_NO_DATA) return Done(SOCKET_ERR_FRAME_INVALID);
    if (result != 0) return result;
    if (more != wanted) return Done(SOCKET_ERR_FRAME_INVALID);
  }
  m_bodyLength = n;
  m_readPosition = kStreamMarkSize;
  m_frameRead = true;
  return Done(SOCKET_SUCCESS);
}

int CDataSocket::WaitFrame(int* bodyLength, int timeoutMs) {
  int result = WaitReadable(timeoutMs);
  if (result == 0) result = ReadFrame();
  if (result == 0 && bodyLength != nullptr) *bodyLength = m_bodyLength;
  return result;
}

int CDataSocket::ReadFrameBody(uint8_t* buffer, int* length) {
  if (buffer == nullptr || length == nullptr) return Done(SOCKET_ERR_PARA);
  if (!m_frameRead) {
    const int result = ReadFrame();
    if (result != 0) return result;
  }
  // The frame stays held when the buffer is too small, so the caller can ask again with a larger
  // one.
  if (*length < m_bodyLength) return Done(SOCKET_ERR_BUFFER_OVERFLOW);
  std::memcpy(buffer, m_frame + kStreamMarkSize, size_t(m_bodyLength));
  *length = m_bodyLength;
  ClearReadState();
  return Done(SOCKET_SUCCESS);
}

// ---- packets ---------------------------------------------------------------

void CDataSocket::FillHead(PACKET_HEAD_STRUCT* head, const uint8_t* data) {
  // Only fields that are zero get a value, so a head sent a second time keeps its time and msg_id.
  // The data sum is computed anew each time, and before the id, which is built from it.
  if (head->source_entity == 0 && m_commSystem != nullptr) head->source_entity = m_commSystem->GetLocalEntity();
  if (head->send_time == 0) {
    int32_t ms = 0;
    head->send_time = uint32_t(GetCommClock().GetTime(&ms));
    head->send_time_ms = uint32_t(ms);
  }
  head->data_sum = ComputeDataSum(data, head->data_len);
  if (head->msg_id == 0) {
    // Unique enough among the packets of one channel: the 20 ms slot of a
    // 20-minute round, the data sum and a 4-bit counter.
    const uint32_t low = ((head->send_time % 1200) * 50 + head->send_time_ms / 20) & 0xFFFF;
    const uint32_t high = (uint32_t(head->data_sum) * 16 + m_idCounter) & 0xFFFF;
    // For 100 s into the round and 460 ms, low is 100 * 50 + 23 = 5023; its largest value, 59999,
    // fits 16 bits. A data sum of 3 with counter 5 gives high 53. A result of 0 would read as "no
    // id yet" in a later send.
    head->msg_id = high << 16 | low;
    m_idCounter = uint8_t((m_idCounter + 1) % 16);
  }
}

int CDataSocket::SendData(const uint8_t* data, PACKET_HEAD_STRUCT* head) {
  return SendPacket(data, head, m_entityCount);
}

int CDataSocket::SendPacket(const uint8_t* data, PACKET_HEAD_STRUCT* head, int entityCount) {
  if (head == nullptr || (head->data_len > 0 && data == nullptr)) return Done(SOCKET_ERR_PARA);
  if (m_commSystem == nullptr) return Done(SOCKET_ERR_PROG_FATAL);
  if (IsDatagramChannel() && head->data_len > kMaxDatagramData) return Done(SOCKET_ERR_BUFFER_OVERFLOW);

  ++m_sentCount;
  FillHead(head, data);
  // The flag is set or cleared here whatever the caller left in it, so a reused head cannot
  // announce a list that is not sent. A raw packet carries none.
  if (!(head->flags & HEAD_FLAG_RAW) && entityCount > 0) head->flags |= HEAD_FLAG_ENTITY_LIST;
  else head->flags &= uint16_t(~HEAD_FLAG_ENTITY_LIST);

  // A stream sends as many frames at once as the work area holds; a
  // datagram or serial channel frame by frame, each in a datagram or a
  // serial frame of its own.
  m_framer.Start(*head, m_entities, entityCount, data);
  const int room = IsStream() ? int(sizeof m_sendArea) : kMaxFrameSize;
  int result = SOCKET_SUCCESS;
  int used = 0;
  while (const int size = m_framer.NextFrame(m_sendArea + used, IsStream() ? m_key : 0)) {
    used += size;
    // Another frame is added only while one of the largest size would still fit. Off a stream,
    // room is exactly one such frame, so each goes out at once.
    if (used + kMaxFrameSize <= room) continue;
    result = SendFrameBytes(m_sendArea, used);
    used = 0;
    if (result != 0) break;
  }
  if (result == 0 && used > 0) result = SendFrameBytes(m_sendArea, used);
  // Set after a failed send as well, so the next keep-alive is a full idle interval away.
  m_lastSendTime = Now();
  if (result != 0) return Done(result);

  m_commSystem->CountPacketsSent();
  // An acknowledgement is tracked only for a source entity the comm system knows. The entry found
  // here is the one GetDeliveryStatus asks about, so only the latest such packet of the channel
  // can be followed.
  if ((head->flags & HEAD_FLAG_ACK_REQUIRED) && m_commSystem->IsKnownEntity(head->source_entity)) {
    const int index = m_commSystem->RecordDelivery(head->dest_entity, int32_t(head->msg_id), head->data_sum);
    if (index < 0) return Done(SOCKET_ERR_NO_MEM);
    m_ackedSend = *head;
    m_ackedSendIndex = index;
  }
  return Done(SOCKET_SUCCESS);
}

int CDataSocket::ReadPacketHead() {
  int result = ReadFrame();
  if (result != 0) return result;
  if (m_packet.Begin(m_frame + kStreamMarkSize, m_bodyLength) != 0) {
    ClearReadState();
    return Done(SOCKET_ERR_FRAME_INVALID);
  }
  // The list received becomes the channel's own: the next SendData goes out with it, in place of
  // one given through SetEntityList. A packet that is not raw and has no list empties it.
  if (!m_packet.IsRaw()) {
    m_entityCount = m_packet.EntityCount();
    std::copy(m_packet.Entities(), m_packet.Entities() + m_entityCount, m_entities);
  }
  // Taken before the keep-alive test, because a keep-alive proves the peer is there although the
  // caller is told "no data".
  m_lastReceiveTime = Now();
  if (m_packet.IsKeepAlive()) {
    ClearReadState();
    return Done(SOCKET_ERR_NO_DATA);
  }
  m_headRead = true;
  return Done(SOCKET_SUCCESS);
}

// Gives back the result it was passed, unless a keep-alive was due and could not be sent: then the
// send's error takes its place.
int CDataSocket::SendKeepAliveIfIdle(int result) {
  if (m_lastSendTime <= 0) return result;
  const int32_t now = Now();
  // A clock that went back counts as idle too.
  if (!(int64_t(now) - m_lastSendTime > m_idleSendInterval || m_lastSendTime > now)) return result;
  if (IsDatagramChannel() && m_destinationCount == 0) return result;  // nobody to keep alive
  // A raw packet carries no entity list. SendData renews the last send time, so the next one waits
  // for a new interval.
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.flags = HEAD_FLAG_RAW;
  head.data_len = kKeepAliveSize;
  const int sent = SendData(KeepAliveBytes(), &head);
  return sent == 0 ? result : sent;
}

int CDataSocket::WaitPacketBytes(int timeoutMs) {
  if (!IsStream() || m_aheadEnd > m_aheadBegin) return WaitReadable(timeoutMs);
  if (!HasChannel()) return Done(SOCKET_ERR_PROG_FATAL);
  if (Superseded()) return Done(SOCKET_ERR_SHUTDOWN_BY_USER);
  const bool quiet = m_quietNoted, readable = m_readableNoted;
  // Both notes are good for one call: they are taken and cleared before anything can return.
  m_quietNoted = m_readableNoted = false;
  if (m_aheadDrained && !readable) {
    // The fill before this one emptied the socket on the strength of the caller's wait, so a call
    // that does not wait answers without asking the system again.
    if (quiet && timeoutMs <= 0) return Done(SOCKET_ERR_NO_DATA);
    // The last fill emptied the socket, so the next bytes are most likely
    // still on their way: wait for them, rather than first try a receive
    // that would find nothing.
    // Without a wait the same look tells whether a send would find room.
    const int ready = timeoutMs <= 0 ? m_transport->SelectReadNow(m_handle, &m_writableNoted)
                                     : m_transport->SelectRead(m_handle, timeoutMs);
    if (ready == 0) return Done(SOCKET_ERR_NO_DATA);
    if (ready < 0) {
      const int code = m_transport->GetLastError();
      ClearReadState();
      // A failed select with no error code still needs one, or the failure would be mapped from 0.
      return DoneMapped(code != 0 ? code : WSASYSCALLFAILURE);
    }
  }
  int in = 1;
  // Fills from the start of the read-ahead area, which is allowed only because a stream with bytes
  // still in it has left at the top. One byte is enough; the frame's read waits for the rest.
  const int result = m_transport->RecvAtLeast(m_handle, m_ahead, kReadAheadSize, &in, timeoutMs);
  m_aheadBegin = 0;
  m_aheadEnd = in;
  m_aheadDrained = in < kReadAheadSize;
  // The caller's wait found the socket readable and this fill took all it
  // held: until that caller waits again, its wait stands for the next look,
  // which would only find the bytes that came since. So what it read goes
  // on (to its sends, say) before it looks for more.
  m_quietNoted = readable && m_aheadDrained;
  if (result != 0) {
    // What the frame's read would have found after the wait.
    ClearReadState();
    return DoneMapped(result);
  }
  return Done(in > 0 ? SOCKET_SUCCESS : SOCKET_ERR_NO_DATA);
}

int CDataSocket::ReceivePacket(PACKET_HEAD_STRUCT* head, int timeoutMs) {
  int result;
  for (;;) {
    result = WaitPacketBytes(timeoutMs);
    if (result != 0) break;
    result = ReadPacketHead();
    // A keep-alive makes a waiting call wait again with the full timeout, so the call can last
    // longer than timeoutMs. Without a timeout it returns at once.
    if (!(result == SOCKET_ERR_NO_DATA && timeoutMs > 0)) break;
  }
  if (result == 0 && head != nullptr) *head = m_packet.Head();
  // Silence becomes an error only after the no-response limit: with a receive timeout of 2000 ms,
  // from the 121st second on. Other results pass unchanged.
  if (result == SOCKET_ERR_NO_DATA && IsStream() && m_lastReceiveTime > 0 &&
      int64_t(Now()) - m_lastReceiveTime > m_noResponseLimit)
    result = SOCKET_ERR_REMOTE_NO_RESPONSE;
  // The keep-alive depends on this call, so a channel that only sends now and then must still be
  // asked for packets regularly.
  return Done(SendKeepAliveIfIdle(result));
}

// Reads on to the last fragment of the packet, so that the next ReadFrame begins at a packet's
// first frame. It overwrites m_frame and gives -1 when the fragments do not follow on.
int CDataSocket::SkipRestOfPacket() {
  FRAGMENT_HEAD_STRUCT fragment;
  if (ReadFragmentHead(m_frame + kStreamMarkSize, m_bodyLength, &fragment) < 0) return -1;
  while (fragment.more != 0) {
    if (ReadFrame() != 0 || ReadFragmentHead(m_frame + kStreamMarkSize, m_bodyLength, &fragment) < 0) return -1;
    if (fragment.kind == kFragmentFirst) return -1;  // another packet: the stream is out of step
  }
  return 0;
}

int CDataSocket::RecvData(uint8_t* buffer, int length, PACKET_HEAD_STRUCT* head) {
  if (buffer == nullptr || head == nullptr) return Done(SOCKET_ERR_PARA);
  // Uses the head that ReceivePacket left, or reads one itself, so it can be called alone.
  if (!m_headRead) {
    const int read = ReadPacketHead();
    if (read != 0) {
      ClearReadState();
      return read;
    }
  }
  int result;
  // Checked before anything is copied. For a raw packet the length is left to Gather to judge.
  if (!m_packet.IsRaw() && length < m_packet.Head().data_len) {
    result = SOCKET_ERR_BUFFER_OVERFLOW;
  } else {
    // Gather starts with the frame already held; "no data" from it means more fragments are to
    // come, and the loop reads them.
    result = m_packet.Gather(buffer, length);
    while (result == SOCKET_ERR_NO_DATA) {
      // A packet that stops short of its end is broken, not "nothing yet".
      const int read = ReadFrame();
      if (read == 0) result = m_packet.Continue(m_frame + kStreamMarkSize, m_bodyLength);
      else result = read == SOCKET_ERR_NO_DATA ? SOCKET_ERR_FRAME_INVALID : read;
    }
  }
  // A packet too long for the buffer is lost, not the line with it.
  if (result == SOCKET_ERR_BUFFER_OVERFLOW) SkipRestOfPacket();

  // A copy, because CheckPacket changes it: the caller gets the refusal flags or the acknowledged
  // id in head, also when the result is an error.
  PACKET_HEAD_STRUCT h = m_packet.Head();
  if (result == 0) {
    m_commSystem->CountPacketsReceived();
    result = CheckPacket(h, buffer);
  }
  *head = h;
  ClearReadState();
  return Done(result);
}

int CDataSocket::CheckPacket(PACKET_HEAD_STRUCT& head, const uint8_t* data) {
  // Comes first, so that a damaged packet is neither counted as received nor acknowledged.
  if (!m_packet.DataSumMatches()) return SOCKET_ERR_FRAME_INVALID_CHECK_ERR;
  ++m_receivedCount;
  const int type = ControlBodyType(head, data);
  if (m_mode == kModeDatagramServer && type == CONTROL_LOGIN_REQUEST) return AnswerDatagramLogin(head, data);
  // A packet for an entity not known here goes to the caller as it is, with no delay or duplicate
  // check and no acknowledgement.
  if (!m_commSystem->IsKnownEntity(head.dest_entity)) return SOCKET_SUCCESS;

  if (head.flags & HEAD_FLAG_CONTROL) {
    if (type == CONTROL_ACK) TakeAck(head, data);
    return SOCKET_SUCCESS;
  }
  const bool wantsAck = head.flags & HEAD_FLAG_ACK_REQUIRED;
  // Milliseconds to whole seconds: 30000 gives 30, so a packet 31 s off is refused, whether its
  // clock is behind or ahead. A limit under 1000 ms becomes 0 and switches the check off.
  const int64_t maxDelay = m_commSystem->GetMaxDelay() / 1000;
  const int64_t delay = std::abs(int64_t(Now()) - int64_t(head.send_time));
  if (!(head.flags & HEAD_FLAG_NO_DELAY_CHECK) && maxDelay > 0 && delay > maxDelay) {
    if (wantsAck) SendAck(head, ACK_DELAYED);
    MarkRefused(head, HEAD_FLAG_NO_DELAY_CHECK);
    ++m_delayedCount;
    // A refused packet looks like "no data" to the caller; its sender learns the reason from the
    // acknowledgement, if it asked for one.
    return SOCKET_ERR_NO_DATA;
  }
  if (m_duplicateFilter && (head.flags & HEAD_FLAG_NO_DUPLICATE) && m_commSystem->CheckDuplicate(head) == 0) {
    if (wantsAck) SendAck(head, ACK_DUPLICATE);
    MarkRefused(head, HEAD_FLAG_NO_DUPLICATE);
    ++m_duplicateCount;
    return SOCKET_ERR_NO_DATA;
  }
  if (!wantsAck || m_mode == kModeDatagramClient) return SOCKET_SUCCESS;
  // The acknowledgement's result is the receive's result, so a failed answer is reported although
  // the data is in the buffer.
  return SendAck(head, ACK_DELIVERED);
}

int CDataSocket::SendAck(const PACKET_HEAD_STRUCT& head, int32_t status) {
  PACKET_HEAD_STRUCT ack = ClearedHead();
  ack.flags = HEAD_FLAG_CONTROL;
  // Source and destination change places. The id of the packet answered travels in the body, after
  // the type byte, as the acknowledgement has an id of its own.
  ack.dest_entity = head.source_entity;
  ack.source_entity = head.dest_entity;
  ack.sequence = kNoSequence;
  ack.data_len = kAckSize;
  uint8_t body[kAckSize];
  body[0] = CONTROL_ACK;
  WriteAckBody(head.msg_id, status, body + 1);
  // To the packet's source alone: the entity list it came with is not the
  // acknowledgement's.
  if (m_mode != kModeDatagramServer) return SendPacket(body, &ack, 0);

  // A datagram server answers the sender alone: only a login makes a
  // sender the channel's destination.
  Destination kept[kMaxDestinations];
  // With A logged in and a packet from B, the list goes from A to B for this one send and back to
  // A, whether the send worked or not.
  const int keptCount = m_destinationCount;
  std::copy(m_destinations, m_destinations + keptCount, kept);
  ClearAddresses();
  AddAddress(m_lastSender, m_lastSenderPort);
  const int result = SendPacket(body, &ack, 0);
  std::copy(kept, kept + keptCount, m_destinations);
  m_destinationCount = keptCount;
  return result;
}

void CDataSocket::TakeAck(PACKET_HEAD_STRUCT& head, const uint8_t* data) {
  uint32_t msgId = 0;
  int32_t status = 0;
  if (ReadAckBody(data + 1, head.data_len - 1, &msgId, &status) < 0) return;
  // From here on the head names the packet that was acknowledged, so the caller can match it with
  // the one it sent.
  head.msg_id = msgId;
  if (status == ACK_DELIVERED) head.flags |= HEAD_FLAG_ACK_DELIVERED;
  else if (status == ACK_DELAYED) MarkRefused(head, HEAD_FLAG_NO_DELAY_CHECK);
  else if (status == ACK_DUPLICATE) MarkRefused(head, HEAD_FLAG_NO_DUPLICATE);
  // The acknowledging entity is the destination SendPacket recorded the delivery under, so its
  // source entity finds the entry.
  m_commSystem->SetDeliveryResult(head.source_entity, int32_t(msgId), status);
}

int CDataSocket::AnswerDatagramLogin(const PACKET_HEAD_STRUCT& head, const uint8_t* data) {
  LoginRequest request;
  if (CheckLoginRequest(head, data, Now(), m_commSystem->GetMaxDelay() / 1000, &request) != 0)
    return SOCKET_ERR_NO_DATA;  // judged whole: nothing of it is taken
  // The new login takes the place of all destinations, so the server's sends go to the latest
  // client alone.
  ClearAddresses();
  AddAddress(m_lastSender, m_lastSenderPort);
  CopyText(m_loggedInPeer, kSenderTextSize, m_lastSender);
  m_loggedInPeerPort = m_lastSenderPort;
  PACKET_HEAD_STRUCT reply;
  uint8_t body[kLoginReplySize];
  BuildLoginReply(head.source_entity, request.entity, 0, &reply, body);
  SendData(body, &reply);
  // A login is dealt with here and is no packet for the caller, so it too ends as "no data".
  return SOCKET_ERR_NO_DATA;
}

// ---- addresses and the rest ------------------------------------------------

int CDataSocket::GetPeerAddress(char* name, char* address, int* port) {
  if (!HasSocket()) return Done(SOCKET_ERR_PROG_FATAL);
  // A datagram socket has no fixed peer, so the last sender stands in, with its address also given
  // as the name.
  if (IsDatagram()) {
    CopyText(name, kAddressTextSize, m_lastSender);
    CopyText(address, kAddressTextSize, m_lastSender);
    if (port != nullptr) *port = m_lastSenderPort;
    return Done(SOCKET_SUCCESS);
  }
  return DoneMapped(m_transport->GetPeerName(m_handle, name, address, port));
}

// Does not look for duplicates: an address added twice gets each datagram twice, and RemoveAddress
// takes out both.
int CDataSocket::AddAddress(const char* address, int port) {
  if (address == nullptr) return Done(SOCKET_ERR_PARA);
  if (m_destinationCount >= kMaxDestinations) return Done(SOCKET_ERR_NO_MEM);
  Destination& d = m_destinations[m_destinationCount++];
  CopyText(d.address, kDestinationTextSize, address);
  d.port = uint16_t(port);
  return Done(SOCKET_SUCCESS);
}

int CDataSocket::RemoveAddress(const char* address, int port) {
  if (address == nullptr) return Done(SOCKET_ERR_PARA);
  Destination* end = std::remove_if(m_destinations, m_destinations + m_destinationCount, [&](const Destination& d) {
    // Compares no more characters than a terminated d.address can hold, and the port in the 16
    // bits it was stored in.
    return d.port == uint16_t(port) && std::strncmp(d.address, address, kDestinationTextSize - 1) == 0;
  });
  const int left = int(end - m_destinations);
  const bool removed = left < m_destinationCount;
  m_destinationCount = left;
  return Done(removed ? SOCKET_SUCCESS : SOCKET_ERR_PARA);
}

int CDataSocket::RecvFrom(void* buffer, int* length, char* address, int addressSize, int* port, int timeoutMs) {
  if (IsStream()) return Done(SOCKET_ERR_INVALID_CALL);
  // Without a timeout of its own the call goes straight to Receive, which waits by the channel's
  // receive timeout.
  if (timeoutMs > 0) {
    const int result = WaitReadable(timeoutMs);
    if (result != 0) return result;
  }
  const int result = Receive(static_cast<uint8_t*>(buffer), length, *length, 0);
  if (result == 0) {
    CopyText(address, addressSize > 0 ? addressSize : kAddressTextSize, m_lastSender);
    if (port != nullptr) *port = m_lastSenderPort;
  }
  return result;
}

int CDataSocket::SendTo(const void* bytes, int length, const char* address, int port) {
  if (IsStream()) return Done(SOCKET_ERR_INVALID_CALL);
  // The address replaces the whole destination list and stays in it, so later sends go there too.
  ClearAddresses();
  const int added = AddAddress(address, port);
  if (added != 0) return added;
  return SendBytes(bytes, &length);
}

void CDataSocket::AddRef() {
  if (m_commSystem != nullptr) m_commSystem->AddRefDataSocket(m_poolIndex);
}

int CDataSocket::GetRefCount() { return m_commSystem != nullptr ? m_commSystem->GetDataSocketRefCount(m_poolIndex) : -1; }

int CDataSocket::GetUnsentBytes() {
  // Held frames count as unsent, since the transport does not know of them yet.
  const int held = int(m_heldSends.size());
  return HasSocket() && !IsDatagram() ? held + m_transport->GetUnsentBytes(m_handle) : held;
}

int CDataSocket::GetDeliveryStatus() {
  // With no acknowledgement outstanding the answer is success. A final status is told once: it
  // clears the index, and the next call ends here.
  if (m_ackedSendIndex < 0) return Done(SOCKET_SUCCESS);
  if (m_commSystem == nullptr) return Done(SOCKET_ERR_PROG_FATAL);
  const int result = m_commSystem->WaitDeliveryStatus(m_ackedSendIndex, 0);
  // Still waiting, or out of time: the entry is worth asking about again.
  if (result != SOCKET_ERR_TIME_OUT && result != SOCKET_ERR_NO_DATA) m_ackedSendIndex = -1;
  return Done(result);
}

int CDataSocket::GetEntityList(int32_t* ids, int capacity) {
  // A null array or a negative capacity gives 0; a list longer than the array is cut to it.
  const int n = ids != nullptr ? std::clamp(m_entityCount, 0, std::max(capacity, 0)) : 0;
  std::copy(m_entities, m_entities + n, ids);
  return n;
}

int CDataSocket::SetEntityList(const int32_t* ids, int count) {
  // A null list or a negative count empties the list, and a longer one is cut to kMaxEntityList,
  // so the return value tells how many were taken.
  m_entityCount = ids != nullptr ? std::clamp(count, 0, kMaxEntityList) : 0;
  std::copy(ids, ids + m_entityCount, m_entities);
  return m_entityCount;
}

void CDataSocket::GetStatistics(uint32_t* delayed, uint32_t* duplicates, uint32_t* received, uint32_t* sent) {
  if (delayed != nullptr) *delayed = m_delayedCount;
  if (duplicates != nullptr) *duplicates = m_duplicateCount;
  if (received != nullptr) *received = m_receivedCount;
  if (sent != nullptr) *sent = m_sentCount;
}

}  // namespace COMM_IMPL
