// The communication library as its users see it: the comm system, and the
// endpoints it hands out (a client link, a listening server, a datagram
// endpoint, and the data channel a client or a server yields).
//
// Every operation answers a result code of comm_result.h: 0 for success,
// SOCKET_ERR_NO_DATA (8) for "nothing yet, poll again", and failures of the
// socket layer as codes of 10000 and more. Time-outs are in milliseconds.
// Address texts are dotted IPv4 addresses; a buffer that receives one
// needs kAddressTextSize bytes, a buffer that receives a peer's host name
// kPeerNameSize bytes.
#pragma once

#include <cstdint>

#include "comm/comm_support.h"
#include "comm/wire_codec.h"

namespace COMM_IMPL {

// What an address text of a link or of the local network table holds,
// terminator included.
constexpr int kNetAddressTextSize = 24;

// The application's lock around the comm system's shared tables.
using COMM_LOCK_CALLBACK = int (*)();

enum CommInterfaceType : int {
  kServerInterface = 1,
  kClientInterface = 2,
  kDataInterface = 3,
  kPacketInterface = 4,
};

class ICommInterface {
 public:
  virtual int GetType() = 0;
  // Closes the endpoint and disposes of the object: the caller must not
  // touch it again.
  virtual void Release() = 0;

 protected:
  virtual ~ICommInterface() = default;
};

class IDataInterface;

// A client link: connects to the first of its addresses that answers and
// yields a data channel, logging in when its service asks for it.
class IClientInterface : public ICommInterface {
 public:
  // Starts again from the first address.
  virtual int BeginConnect() = 0;
  // BeginConnect, then ContinueConnect until it settles, 10 ms apart.
  virtual int Connect(IDataInterface** channel) = 0;
  // One step without waiting: 0 with the new channel (the caller's to
  // release), SOCKET_ERR_NO_DATA while under way, or why every address
  // failed.
  virtual int ContinueConnect(IDataInterface** channel) = 0;
  // The source entity of the login request.
  virtual void SetLoginSource(int32_t source) = 0;
};

// A listening endpoint: each Accept yields a data channel for one peer.
class IServerInterface : public ICommInterface {
 public:
  virtual int Open() = 0;
  // 0 with a channel (the caller's to release) and the peer's host name,
  // address and port; SOCKET_ERR_NO_DATA when nobody came.
  virtual int Accept(IDataInterface** channel, char* hostName, char* address, int* port) = 0;
  virtual int Close() = 0;
  // How long Accept waits for a peer; 0 polls.
  virtual void SetAcceptTimeout(int timeoutMs) = 0;
};

// A plain datagram endpoint.
class IPacketDataInterface : public ICommInterface {
 public:
  virtual int WaitReadable(int timeoutMs) = 0;
  // For a wait on several handles through transport (WaitReadAny): the
  // endpoint's handle when it goes through that transport, else
  // kInvalidSocket; 0.
  virtual int GetWaitHandle(const ICommSupport* transport, SocketHandle* handle) = 0;
  // One datagram into buffer (capacity *length) and its sender.
  virtual int RecvFrom(void* buffer, int* length, char* address, int addressSize, int* port,
                       int timeoutMs) = 0;
  virtual int SendTo(const void* bytes, int length, const char* address, int port) = 0;
  // A null address binds to every local address.
  virtual int Bind(const char* address, int port) = 0;
};

// One open data channel: a connected stream, or a datagram socket with a
// list of destinations. It moves raw bytes, frames and whole packets.
class IDataInterface : public ICommInterface {
 public:
  // Waits for readability and reads one frame: its body length.
  virtual int WaitFrame(int* bodyLength, int timeoutMs) = 0;
  // Waits for and reads the head of the next packet; RecvData then takes
  // its data. Keep-alives are taken out here, and sent from here when the
  // line has been idle.
  virtual int ReceivePacket(PACKET_HEAD_STRUCT* head, int timeoutMs) = 0;
  virtual int SendBytes(const void* bytes, int* length) = 0;
  virtual int RecvBytes(void* buffer, int* length) = 0;
  // One frame of body bytes (a fragment head and what follows it).
  virtual int SendFrame(const uint8_t* body, int length) = 0;
  virtual int ReadFrameBody(uint8_t* buffer, int* length) = 0;
  // Sends head->data_len bytes of data as one packet; completes the head
  // (source, send time, data sum, message id) on the way.
  virtual int SendData(const uint8_t* data, PACKET_HEAD_STRUCT* head) = 0;
  // The whole packet whose head ReceivePacket read (or the next one) into
  // buffer, checked: late and repeated packets are answered and taken out
  // (SOCKET_ERR_NO_DATA), acknowledgements mark the head.
  virtual int RecvData(uint8_t* buffer, int length, PACKET_HEAD_STRUCT* head) = 0;
  virtual int GetPeerAddress(char* name, char* address, int* port) = 0;
  // The destinations of a datagram channel (at most 8).
  virtual int AddAddress(const char* address, int port) = 0;
  virtual int RemoveAddress(const char* address, int port) = 0;
  virtual void ClearAddresses() = 0;
  virtual int WaitReadable(int timeoutMs) = 0;
  virtual int WaitWritable(int timeoutMs) = 0;
  // For a wait on several handles through transport (WaitReadAny): 1 when
  // bytes are read ahead already, so that there is nothing to wait for;
  // else 0 and the channel's handle when it goes through that transport,
  // kInvalidSocket when not.
  virtual int GetWaitHandle(const ICommSupport* transport, SocketHandle* handle) = 0;
  // The caller's wait on the handle found it unreadable a moment ago: the
  // next ReceivePacket without time-out takes that for its own look at the
  // socket (and still keeps the line alive), so an idle line costs one look
  // a wait. Bytes that came meanwhile end the caller's next wait at once.
  virtual void NoteQuiet() = 0;
  // The caller's wait found the handle readable a moment ago: the next
  // ReceivePacket reads without a look of its own (the bytes stay until
  // read), and when that read takes all the socket holds, the one after it
  // takes the wait for its look, as after NoteQuiet.
  virtual void NoteReadable() = 0;
  // While held, a stream channel keeps what it sends and sends it in one
  // go at FlushSends (or when much waits): see CDataSocket::HoldSends.
  virtual void HoldSends(bool hold) = 0;
  virtual int FlushSends() = 0;
  virtual int RecvFrom(void* buffer, int* length, char* address, int addressSize, int* port,
                       int timeoutMs) = 0;
  virtual int SendTo(const void* bytes, int length, const char* address, int port) = 0;
  virtual void ClearHead(PACKET_HEAD_STRUCT* head) = 0;
  virtual void FillHead(PACKET_HEAD_STRUCT* head, const uint8_t* data) = 0;
  virtual void AddRef() = 0;
  virtual int GetRefCount() = 0;
  // What became of the last packet sent asking for an acknowledgement.
  virtual int GetDeliveryStatus() = 0;
  // The bytes sent on the channel that may not have reached the peer: those
  // it holds (see HoldSends) and those its transport has not had
  // acknowledged. 0 where it cannot tell.
  virtual int GetUnsentBytes() { return 0; }
  virtual int GetEntityList(int32_t* ids, int capacity) = 0;
  virtual int SetEntityList(const int32_t* ids, int count) = 0;
  // Packets dropped as late, dropped as repeated, received intact, sent;
  // any pointer may be null.
  virtual void GetStatistics(uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                             uint32_t* sent) = 0;
};

// The one process-wide object of the library (GetCommSystem).
//
// The log calls format their text as printf does, at most 255 characters,
// and answer 1, or 0 when a remote copy was wanted and no receiver took it.
// kind: 0 debug, 1 sys, 2 train, 3 backup (comm_log.h); id is also the
// record's source entity (0: the local entity).
class ICommSystem {
 public:
  // Reads [COMMCFG] of the main file and starts: 0 or SOCKET_ERR_CFG_FAIL.
  virtual int Startup(const char* mainFile, int unused) = 0;
  virtual int Init(int connectionCount) = 0;
  virtual void Stop() = 0;
  virtual int ProcessSnmp() = 0;
  virtual void Sleep(int ms) = 0;
  // Pings the next gateway target: the network state, 0 or
  // SOCKET_ERR_NO_CONN; SOCKET_ERR_PROG_FATAL without a transport.
  virtual int CheckGateway() = 0;
  // A datagram endpoint bound to the service's port; SOCKET_ERR_CFG_FAIL
  // for a service the service file does not know.
  virtual int CreateServiceInterface(const char* service, IPacketDataInterface** out) = 0;
  // A datagram endpoint, bound to port on every local address unless
  // noBind is set.
  virtual int CreatePacketInterface(int port, IPacketDataInterface** out, int noBind) = 0;
  // A pooled datagram channel bound to port; SOCKET_ERR_PROG_FATAL when
  // every pooled channel is in use.
  virtual int CreateDataInterface(int port, IDataInterface** out) = 0;
  // The socket object of a link of the main file, neither opened nor
  // connected: 0, or SOCKET_ERR_CFG_FAIL and no object.
  virtual int CreateInterface(const char* link, ICommInterface** out) = 0;
  virtual void SetLocalEntity(int32_t entity) = 0;
  virtual void SetName(const char* name) = 0;
  virtual int32_t GetLocalEntity() = 0;
  // The shared block, kept by the caller: 0, or 65536 (the least length)
  // when length is smaller.
  virtual int SetBuffer(void* block, int length) = 0;
  virtual void SetLockFunction(COMM_LOCK_CALLBACK lock) = 0;
  virtual void SetUnlockFunction(COMM_LOCK_CALLBACK unlock) = 0;
  // As LogWithFlags, the remote copy through channel alone.
  [[gnu::format(printf, 9, 10)]] virtual int LogToInterface(IDataInterface* channel, int kind, int level, int id,
                                                            int local, int remote, int unused, const char* format,
                                                            ...) = 0;
  // Written locally and sent to the remote receivers as the flags say.
  [[gnu::format(printf, 8, 9)]] virtual int LogWithFlags(int kind, int level, int id, int local, int remote,
                                                         int unused, const char* format, ...) = 0;
  // Written and sent as [LOGCFG] says.
  [[gnu::format(printf, 6, 7)]] virtual int Log(int kind, int level, int id, int unused, const char* format,
                                                ...) = 0;
  virtual bool IsStopped() = 0;
  // Seconds since 1970; the milliseconds through ms when it is not null.
  virtual int32_t GetTime(int32_t* ms) = 0;
  virtual int SetSnmpString(const char* object, const char* text, int length) = 0;
  virtual int SetSnmpStatus(const char* object, int status, int a, int b) = 0;
  virtual int GetDeliveryStatus(int32_t dest, int32_t msgId, int waitMs) = 0;
  // The local host's name in the host file (at most 31 characters kept).
  virtual void SetLocalHostName(const char* name) = 0;
  // Entities besides the local one that this process answers for.
  virtual void SetEntityList(const int32_t* ids, int count) = 0;
  virtual void BuildNetworkTable() = 0;
  virtual int GetHotelTimeRange(uint32_t* oldest, uint32_t* newest) = 0;
  virtual bool GetConnectionStats(int32_t* maxDelay, int* slotsInUse, int* connectionCount) = 0;
  // The local host's addresses, one per network.
  virtual int GetLocalNetCount() = 0;
  // The transport that a wait on several of the system's sockets goes
  // through (the TCP one); null before there is one.
  virtual ICommSupport* GetWaitTransport() = 0;
  // The address text of entry index into address (kNetAddressTextSize
  // bytes); nothing for an index out of range or a null buffer.
  virtual void GetLocalNetAddress(int index, char* address) = 0;

 protected:
  virtual ~ICommSystem() = default;
};

}  // namespace COMM_IMPL
