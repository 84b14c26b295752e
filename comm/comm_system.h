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
// Start-up: SetBuffer (optional), Startup (which runs Init), SetLocalEntity,
// SetName. Times come from the comm clock (comm_clock.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comm/comm_hotel.h"
#include "comm/comm_interface.h"
#include "comm/comm_shared_block.h"
#include "comm/comm_support.h"
#include "comm/delivery_table.h"
#include "comm/link_config.h"
#include "comm/txt_file.h"

namespace COMM_IMPL {

class CDataSocket;

class CCommSystem : public ICommSystem {
 public:
  static constexpr int kDefaultConnections = 64;
  static constexpr int kDefaultHotelSize = 1000;
  static constexpr int32_t kDefaultMaxDelayMs = 10000;
  static constexpr int kMinBuffer = 65536;
  static constexpr int kMaxEntities = 256;
  static constexpr int kMaxLocalNets = 8;
  static constexpr int kNameSize = 32;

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
  void Stop() override;
  int ProcessSnmp() override { return 1; }
  void Sleep(int ms) override;
  void SetLocalEntity(int32_t entity) override { m_localEntity = entity; }
  void SetName(const char* name) override;
  int32_t GetLocalEntity() override { return m_localEntity; }
  int SetBuffer(void* block, int length) override;
  void SetLockFunction(COMM_LOCK_CALLBACK lock) override { m_lockCallback = lock; }
  void SetUnlockFunction(COMM_LOCK_CALLBACK unlock) override { m_unlockCallback = unlock; }
  bool IsStopped() override { return m_stopped; }
  int32_t GetTime(int32_t* ms) override;
  int SetSnmpString(const char*, const char*, int) override { return 0; }
  int SetSnmpStatus(const char*, int, int, int) override { return 0; }
  // SOCKET_ERR_CFG_FAIL with tracking off, SOCKET_ERR_PROG_FATAL without a
  // table, SOCKET_ERR_PARA when no entry has the pair; else as
  // WaitDeliveryStatus.
  int GetDeliveryStatus(int32_t dest, int32_t msgId, int waitMs) override;
  void SetEntityList(const int32_t* ids, int count) override;
  int GetHotelTimeRange(uint32_t* oldest, uint32_t* newest) override;
  bool GetConnectionStats(int32_t* maxDelay, int* slotsInUse, int* connectionCount) override;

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
  int SetConnectionInfo(CDataSocket* socket, const CONN_INFO_STRUCT& info);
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
  void SetSerialSupply(ICommSupport* transport) { m_serialSupply = transport; }
  ICommSupport* GetSupply() const { return m_tcpSupply; }

  void CountBytesReceived(uint32_t n) { Count(kBytesReceived, n); }
  void CountBytesSent(uint32_t n) { Count(kBytesSent, n); }
  void CountPacketsReceived() { Count(kPacketsReceived, 1); }
  void CountPacketsSent() { Count(kPacketsSent, 1); }
  uint32_t GetCounter(CommCounter which) const;

  // The name of the first host of the host file whose address words hold
  // address, into name (size bytes): 1; else the address itself: 0.
  int GetHostName(const char* address, char* name, int size);

  // The local network table, by index or by network index.
  int GetLocalNetCount() const { return m_localNetCount; }
  int GetLocalNet(int index, LOCAL_NET_STRUCT* out) const;
  int FindLocalNet(int netIndex, LOCAL_NET_STRUCT* out) const;
  void NextLocalNet(int* index) const;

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

  bool m_stopped = false;
  bool m_started = false;
  bool m_checkGateway = true;
  bool m_tracking = false;
  std::atomic_flag m_busy = ATOMIC_FLAG_INIT;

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
  ICommSupport* m_serialSupply = nullptr;

  int32_t m_localEntity = 0;

  CCommHotel m_hotel;
  CDeliveryTable m_deliveries;

  // The shared block: the application's (SetBuffer) or our own.
  void* m_block = nullptr;
  int m_blockSize = 0;
  bool m_ownBlock = false;
  uint32_t* m_counters = nullptr;
  CONN_SLOT_STRUCT* m_slots = nullptr;

  int m_hotelSize = kDefaultHotelSize;

  char m_localHostName[kNameSize] = {};
  LOCAL_NET_STRUCT m_localNets[kMaxLocalNets] = {};
  int m_localNetCount = 0;

  int32_t m_entities[kMaxEntities] = {};
  int m_entityCount = 0;

  int m_sendBufferSize = 0;
  int m_recvBufferSize = 0;
  bool m_noBlockMode = true;

  char m_name[kNameSize] = {};
};

// The process-wide comm system with the process-wide TCP transport
// attached; every call gives the same object.
ICommSystem* GetCommSystem(int unused);
CCommSystem& GetCommSystemObject();

}  // namespace COMM_IMPL
