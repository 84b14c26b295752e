// The comm system: the one process-wide object of the library. It reads
// [COMMCFG] of the main configuration file, owns the transport, the pool
// of data sockets with their connection slots, the delivery-status table
// and the message hotel (all in its shared block, comm_shared_block.h),
// and lends socket objects what they share.
//
// It starts no thread: every operation runs on the caller's thread. Its
// lock (the application's callbacks, else a busy flag retried after 1 ms
// sleeps) guards the choice of a pooled data socket, the connection slots,
// the hotel's duplicate check and the delivery table; the counters are
// atomic words.
//
// Start-up: SetBuffer (optional), Startup (which runs Init, then loads the
// local network table and reads [LOGCFG]), SetLocalEntity, SetName; Cleanup
// takes it back to before SetBuffer. Times come from the comm clock
// (comm_clock.h).
//
// Besides, it knows the network (comm_names.cpp, comm_networks.cpp): the
// service, host and entity files the main file names, the local host's
// addresses and the gateway check over them (gateway_check.h); it makes
// socket objects from the link sections of the main file
// (comm_factory.cpp); and it keeps the library's own log (comm_log.h,
// comm_system_log.cpp): files under a root folder and up to four remote
// receivers.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/comm_hotel.h"
#include "comm/comm_interface.h"
#include "comm/comm_log.h"
#include "comm/comm_shared_block.h"
#include "comm/comm_support.h"
#include "comm/delivery_table.h"
#include "comm/gateway_check.h"
#include "comm/link_config.h"
#include "comm/txt_file.h"

namespace COMM_IMPL {

class CDataSocket;
class CSerialCommSupply;

class CCommSystem : public ICommSystem {
 public:
  static constexpr int kDefaultConnections = 64;
  static constexpr int kDefaultHotelSize = 1000;
  static constexpr int32_t kDefaultMaxDelayMs = 10000;
  static constexpr int kMinBuffer = 65536;
  static constexpr int kMaxEntities = 256;
  static constexpr int kMaxLocalNets = 8;
  static constexpr int kNameSize = 32;
  static constexpr int kMaxLogClients = 4;
  static constexpr int kMaxHostName = kNameSize - 1;

  CCommSystem();
  ~CCommSystem() override;
  CCommSystem(const CCommSystem&) = delete;
  CCommSystem& operator=(const CCommSystem&) = delete;

  // ICommSystem
  // Fails with SOCKET_ERR_CFG_FAIL when the main file cannot be opened,
  // SERVICE, HOST or ENTITY is missing or a path does not fit, CONN_CNT is
  // missing or not above 0, or Init fails.
  int Startup(const char* mainFile, int unused) override;
  // 0 (also when started already); SOCKET_ERR_PROG_FATAL without a
  // transport or memory; SOCKET_ERR_CFG_FAIL when the given block is too
  // small or the sizes do not fit a block at all. A count below 1 is 64.
  int Init(int connectionCount) override;
  // Undoes Startup for its caller's next one: the remote log clients'
  // channels and the pool go back, a block of its own is freed and a given
  // one forgotten (its owner may free it now), and the comm system is no
  // longer started, so the next Startup reads its sizes and makes its
  // tables anew. Every socket object made from it must be gone.
  void Cleanup();
  void Stop() override;
  int ProcessSnmp() override { return 1; }
  void Sleep(int ms) override;
  int CheckGateway() override;
  // SOCKET_ERR_CFG_FAIL for a service the service file does not know;
  // else as CreatePacketInterface with its port.
  int CreateServiceInterface(const char* service, IPacketDataInterface** out) override;
  // SOCKET_ERR_PROG_FATAL without a transport or memory; else the
  // transport's result (the object is deleted on a failure).
  int CreatePacketInterface(int port, IPacketDataInterface** out, int noBind) override;
  // SOCKET_ERR_PROG_FATAL without a transport or a free pooled channel.
  int CreateDataInterface(int port, IDataInterface** out) override;
  // The link's section decides: [SERVER], [CLIENT], [UDPSERVER],
  // [UDPCLIENT], [SRLSERVER], [SRLCLIENT], searched in this order.
  int CreateInterface(const char* link, ICommInterface** out) override;
  // Keeps the entity; with no local host name yet, the entity file's host
  // of the entity becomes it, and its addresses and gateways are loaded.
  void SetLocalEntity(int32_t entity) override;
  void SetName(const char* name) override;
  int32_t GetLocalEntity() override { return m_localEntity; }
  int SetBuffer(void* block, int length) override;
  void SetLockFunction(COMM_LOCK_CALLBACK lock) override { m_lockCallback = lock; }
  void SetUnlockFunction(COMM_LOCK_CALLBACK unlock) override { m_unlockCallback = unlock; }
  [[gnu::format(printf, 9, 10)]] int LogToInterface(IDataInterface* channel, int kind, int level, int id, int local,
                                                    int remote, int unused, const char* format, ...) override;
  [[gnu::format(printf, 8, 9)]] int LogWithFlags(int kind, int level, int id, int local, int remote, int unused,
                                                 const char* format, ...) override;
  [[gnu::format(printf, 6, 7)]] int Log(int kind, int level, int id, int unused, const char* format, ...) override;
  bool IsStopped() override { return m_stopped; }
  int32_t GetTime(int32_t* ms) override;
  int SetSnmpString(const char*, const char*, int) override { return 0; }
  int SetSnmpStatus(const char*, int, int, int) override { return 0; }
  // SOCKET_ERR_CFG_FAIL with tracking off, SOCKET_ERR_PROG_FATAL without a
  // table, SOCKET_ERR_PARA when no entry has the pair; else as
  // WaitDeliveryStatus.
  int GetDeliveryStatus(int32_t dest, int32_t msgId, int waitMs) override;
  // On a started comm system the local network table and the gateway
  // targets are made anew from the host file and [PING].
  void SetLocalHostName(const char* name) override;
  void SetEntityList(const int32_t* ids, int count) override;
  // The networks of the gateway targets, with the local host's MASK.
  void BuildNetworkTable() override;
  int GetHotelTimeRange(uint32_t* oldest, uint32_t* newest) override;
  bool GetConnectionStats(int32_t* maxDelay, int* slotsInUse, int* connectionCount) override;
  int GetLocalNetCount() override { return m_localNetCount; }
  void GetLocalNetAddress(int index, char* address) override;

  void Lock();
  void Unlock();

  // A free pooled data socket made ready for handle, or null.
  CDataSocket* AllocDataSocket(SocketHandle handle, ICommSupport* transport);
  // Closes its handle and drops one use of its slot.
  void ReleaseDataSocket(CDataSocket* socket);
  void AddRefDataSocket(int index);
  int GetDataSocketRefCount(int index);        // -1 out of range
  bool IsDataSocketSuperseded(int index);      // true out of range
  // Marks every other slot of the same peer name and entity superseded,
  // then keeps info in the socket's own slot. -1 out of range, else 0.
  // supersedeOlder false registers the connection and leaves the older ones
  // of the same peer as they are.
  int SetConnectionInfo(CDataSocket* socket, const CONN_INFO_STRUCT& info, bool supersedeOlder = true);
  const CONN_INFO_STRUCT* GetConnectionInfo(int index) const;

  // The hotel's duplicate check with the current time: 0 seen before, 1
  // stored, -1 no room.
  int CheckDuplicate(const PACKET_HEAD_STRUCT& head);

  // Delivery tracking is off until switched on; while off nothing is
  // recorded and the queries answer SOCKET_ERR_CFG_FAIL.
  void SetDeliveryTracking(bool on) { m_tracking = on; }
  // The delivery entry of a packet sent asking for an acknowledgement; its
  // data sum tells it from an earlier packet of the same id. With tracking
  // off 0 and nothing stored; -1 when the table is full.
  int RecordDelivery(int32_t dest, int32_t msgId, uint16_t dataSum);
  int SetDeliveryResult(int32_t dest, int32_t msgId, int32_t result);
  // What became of entry index, looking again every 100 ms for up to
  // waitMs: 0 delivered, SOCKET_ERR_DUPLICATE_MSG, SOCKET_ERR_DELAYED_MSG,
  // SOCKET_ERR_PROG_FATAL (another status), SOCKET_ERR_TIME_OUT (no
  // acknowledgement within MAX_DELAY), SOCKET_ERR_INVALID_CALL (entry
  // free), SOCKET_ERR_NO_DATA (still waiting; a wait that ran out frees the
  // entry); SOCKET_ERR_PARA for an index out of range.
  int WaitDeliveryStatus(int index, int waitMs);

  // The local entity or one of the entity list.
  bool IsKnownEntity(int32_t entity);
  int32_t GetMaxDelay() const { return m_maxDelay; }

  void SetSupply(ICommSupport* transport) { m_tcpSupply = transport; }
  // The transport becomes this comm system's own, deleted with it.
  void AdoptSupply(std::unique_ptr<ICommSupport> transport);
  // The serial transport of the links [SRLSERVER] and [SRLCLIENT]: Init
  // starts it with the serial-port file (SERIAL of [COMMCFG]). Without one
  // those links are not made.
  void SetSerialSupply(CSerialCommSupply* transport) { m_serialSupply = transport; }
  ICommSupport* GetSupply() const { return m_tcpSupply; }
  ICommSupport* GetWaitTransport() override { return m_tcpSupply; }

  void CountBytesReceived(uint32_t n) { Count(kBytesReceived, n); }
  void CountBytesSent(uint32_t n) { Count(kBytesSent, n); }
  void CountPacketsReceived() { Count(kPacketsReceived, 1); }
  void CountPacketsSent() { Count(kPacketsSent, 1); }
  uint32_t GetCounter(CommCounter which) const;

  // ---- the name files
  // The service's entry: from the service file's [SERVICE] ("port, longest
  // frame, frame type", all three numbers of 16 bits), else the built-in
  // "syslog" (514) or "telnet" (23), both 1024 and frame type 0. 1 found,
  // 0 not.
  int GetService(const char* name, SERVICE_CFG_STRUCT* out);
  // The host's address on network n into address (size bytes): 1, or 0
  // when the host has no n-th address word.
  int GetHostAddress(const char* host, int n, char* address, int size);
  // The name of the first host of the host file whose address words hold
  // address, into name (size bytes): 1; else the address itself: 0.
  int GetHostName(const char* address, char* name, int size);
  // The gateway of network n (GW<n+1>) and the address to ping through it
  // (RM<n+1>, else the gateway), kPingAddressSize bytes each: 1 when found.
  int GetHostGateway(const char* host, int n, char* gateway, char* remote);
  // The first word of the entity's [ENTITY] line into host (kNameSize
  // bytes): 1, or 0 when the file does not list the entity or the word is
  // longer than kMaxHostName.
  int GetEntityHost(int32_t entity, char* host);
  // The host's MASK, or 27 when the file, the host or the word is missing.
  int GetHostMask(const char* host);

  // ---- the local network table and the gateway check
  int GetLocalNet(int index, LOCAL_NET_STRUCT* out) const;
  int FindLocalNet(int netIndex, LOCAL_NET_STRUCT* out) const;
  void NextLocalNet(int* index) const;
  // The local host's addresses, network 0 up to the first it lacks.
  void LoadLocalAddresses();
  // The local host's gateways as targets, while the table has room.
  void AddGatewayTargets();
  // The table anew: the local host's gateways, then [PING] of the main
  // file; targets that stay keep their state.
  void LoadPingTargets();
  const CGatewayCheck& GetGatewayCheck() const { return m_gateway; }

  // ---- the comm log
  // Reads [LOGCFG] of the main file and connects its remote clients: 5 when
  // the file cannot be opened, 1 when neither local nor remote logging is
  // on, else 0.
  int LoadLogConfig();
  // Makes a record and writes it as the flags say; with a channel given,
  // the remote copy goes through it alone. 1, or 0 when a remote copy was
  // wanted and no receiver took it.
  int LogRecord(int local, int remote, int32_t source, int32_t time, int kind, int level, int id, const char* name,
                const char* text, IDataInterface* channel);
  // Kind 0, level 1, id 0, as [LOGCFG] says.
  [[gnu::format(printf, 2, 3)]] int LogText(const char* format, ...);
  // Advances the remote clients' connections one step and, with a record
  // given, sends it to every record receiver: 1 when one took it.
  int ServeLogClients(const PACKET_HEAD_STRUCT* head, const uint8_t* record, int length);
  // The data channel of the first connected remote client, or null.
  IDataInterface* GetLogClientChannel();
  // Releases a remote client's channel; the client connects again later.
  void DropLogClientChannel(IDataInterface* channel);
  const LOG_CLIENT_STRUCT& GetLogClient(int index) const { return m_logClients[index]; }
  int GetLogClientCount() const { return m_logClientCount; }
  bool IsLocalLogging() const { return m_localLog; }
  bool IsRemoteLogging() const { return m_remoteLog; }
  const char* GetLogRoot() const { return m_logRoot; }

  int GetConnectionCount() const { return m_connCount; }
  int GetHotelSize() const { return m_hotelSize; }
  const char* GetMainFile() const { return m_mainFile; }
  const char* GetServiceFile() const { return m_serviceFile; }
  const char* GetHostFile() const { return m_hostFile; }
  const char* GetEntityFile() const { return m_entityFile; }
  const char* GetSerialFile() const { return m_serialFile; }
  const char* GetLocalHostName() const { return m_localHostName; }
  const char* GetName() const { return m_name; }
  bool IsStarted() const { return m_started; }

 private:
  int ReadMainFile(const char* mainFile);
  void ReleaseOwnBlock();
  void Count(CommCounter which, uint32_t n);
  bool SlotInRange(int index) const { return m_slots != nullptr && index >= 0 && index < m_connCount; }
  void ExpireDeliveries();
  // The kinds of link sections.
  int CreateServer(const char* value, int mode, ICommSupport* transport, ICommInterface** out);
  int CreateClient(const char* link, const char* value, int mode, ICommSupport* transport, int16_t bindMode,
                   int16_t netId, ICommInterface** out);
  int FormatLog(int local, int remote, int kind, int level, int id, IDataInterface* channel, const char* format,
                va_list args);
  void ReleaseLogClients();
  int SendSyslog(const LOG_RECORD_STRUCT& record);
  int ServeLogClientsLocked(const PACKET_HEAD_STRUCT* head, const uint8_t* record, int length);

  bool m_stopped = false;
  bool m_started = false;
  bool m_checkGateway = true;
  bool m_tracking = false;
  // The lock without callbacks: 1 while a thread holds it (see Lock).
  std::atomic<int> m_busy{0};

  int32_t m_maxDelay = 0;

  char m_mainFile[kMaxConfigPath] = "commlc.cfg";
  char m_serviceFile[kMaxConfigPath] = "commsvc.cfg";
  char m_hostFile[kMaxConfigPath] = "commhost.cfg";
  char m_entityFile[kMaxConfigPath] = "entity.cfg";
  char m_serialFile[kMaxConfigPath] = "serial.cfg";

  COMM_LOCK_CALLBACK m_lockCallback = nullptr;
  COMM_LOCK_CALLBACK m_unlockCallback = nullptr;

  std::unique_ptr<CDataSocket[]> m_pool;
  int m_connCount = 0;

  ICommSupport* m_tcpSupply = nullptr;
  CSerialCommSupply* m_serialSupply = nullptr;
  std::unique_ptr<ICommSupport> m_ownSupply;

  int32_t m_localEntity = 0;
  int m_lastCreateResult = 0;

  CCommHotel m_hotel;
  CDeliveryTable m_deliveries;

  // The shared block: the application's (SetBuffer) or our own.
  void* m_block = nullptr;
  int m_blockSize = 0;
  bool m_ownBlock = false;
  uint32_t* m_counters = nullptr;
  CONN_SLOT_STRUCT* m_slots = nullptr;

  int m_hotelSize = kDefaultHotelSize;

  CGatewayCheck m_gateway;

  char m_localHostName[kNameSize] = {};
  LOCAL_NET_STRUCT m_localNets[kMaxLocalNets] = {};
  int m_localNetCount = 0;

  int32_t m_entities[kMaxEntities] = {};
  int m_entityCount = 0;

  int m_sendBufferSize = 0;
  int m_recvBufferSize = 0;
  bool m_noBlockMode = true;

  char m_name[kNameSize] = {};

  // The comm log. The mutex guards the remote clients and the sequence;
  // the files are written under the comm system's lock. Making a link may
  // log, also while LoadLogConfig holds the mutex to make its clients' links.
  std::recursive_mutex m_logMutex;
  bool m_localLog = false;
  bool m_remoteLog = false;
  LOG_CLIENT_STRUCT m_logClients[kMaxLogClients];
  int m_logClientCount = 0;
  char m_logRoot[kMaxConfigPath] = {};
  int32_t m_logSequence = 1;
};

// The process-wide comm system with the process-wide TCP transport
// attached; every call gives the same object.
ICommSystem* GetCommSystem(int unused);
CCommSystem& GetCommSystemObject();

// A table of further comm systems, each with a TCP transport of its own:
// index 0 is the process-wide one, 1 to 63 are made on first use (safe
// from several threads), any other index gives null.
constexpr int kCommSystemTableSize = 64;
ICommSystem* GetCommSystemByIndex(int index);
// Empties the table without deleting what it held.
void ClearCommSystemTable();
// Stops and deletes the comm systems of indexes 1 to 63.
void ReleaseCommSystemTable();

}  // namespace COMM_IMPL
