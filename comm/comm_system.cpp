/*
 * Turns the main configuration file into a running comm system and hands out what its socket
 * objects share. Startup reads the file and sizes, Init lays counters, delivery table, connection
 * slots and hotel out in one block and makes the socket pool, and only then are local addresses
 * and log clients loaded. Pool entry i and slot i belong together: the slot's use count says
 * whether the socket is taken. Slots, hotel and delivery table change between Lock and Unlock,
 * while counters are atomic. Cleanup and the destructor take this down in reverse, log clients
 * before the pool.
 */
#include "comm/comm_system.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

#include "comm/command_starter.h"
#include "comm/comm_clock.h"
#include "comm/comm_poll.h"
#include "comm/comm_result.h"
#include "comm/data_socket.h"
#include "comm/ini_file.h"
#include "comm/serial_comm_supply.h"
#include "comm/tcp_comm_supply.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

constexpr char kSection[] = "COMMCFG";

// A slot's use count and superseded flag are read by every channel on
// every wait, from whichever thread pumps it; they change under the lock.
uint8_t LoadByte(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire); }
void StoreByte(uint8_t& byte, uint8_t value) {
  std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_release);
}

}  // namespace

CCommSystem::CCommSystem() = default;

CCommSystem::~CCommSystem() {
  // The log clients' channels are pooled: they go back before the pool.
  ReleaseLogClients();
  // Called here and not left to the members: they are destroyed in reverse order of declaration,
  // so m_ownSupply would go before m_pool, and the pooled sockets hold pointers to that transport.
  ReleaseOwnBlock();
}

int CCommSystem::Startup(const char* mainFile, int) {
  // Init gives back a block it allocated when it fails; a failure before
  // it leaves a comm system that runs already with its pool and block.
  if (ReadMainFile(mainFile) != 0) return SOCKET_ERR_CFG_FAIL;
  // The log clients bind to the local addresses: those come first.
  LoadLocalAddresses();
  // The result is dropped on purpose of the flow: a missing or switched-off log leaves the comm
  // system started and Startup successful.
  LoadLogConfig();
  return SOCKET_SUCCESS;
}

// Values are stored in the members as they are read, so a failure halfway leaves the earlier ones
// changed. Init runs last because it needs the sizes from here.
int CCommSystem::ReadMainFile(const char* mainFile) {
  CIniFile file;
  // The length is tested before the copy, so m_mainFile holds the whole path; the paths of the
  // other files are resolved against it.
  if (mainFile == nullptr || std::strlen(mainFile) >= size_t(kMaxConfigPath) || file.Open(mainFile) != 0)
    return -1;
  CopyText(m_mainFile, kMaxConfigPath, mainFile);

  // The files the main file names, relative to it.
  const struct {
    const char* key;
    char* path;
    bool required;
  } files[] = {
      {"SERVICE", m_serviceFile, true},
      {"HOST", m_hostFile, true},
      {"ENTITY", m_entityFile, true},
      {"SERIAL", m_serialFile, false},
  };
  for (const auto& f : files) {
    char value[kLineSize];
    if (file.GetString(kSection, f.key, value, sizeof value) == nullptr) {
      if (f.required) return -1;
      // Without a SERIAL key the member keeps the path it had, "serial.cfg" at first. A SERIAL
      // path that is given but does not fit still fails below.
      continue;
    }
    if (JoinRelativePath(f.path, kMaxConfigPath, value, m_mainFile) != 0) return -1;
  }

  const int entity = file.GetInt(kSection, "ENTITY_ID");
  m_localEntity = entity > 0 ? entity : 0;
  char host[kLineSize];
  if (file.GetString(kSection, "LOCAL_HOST_NAME", host, sizeof host) != nullptr)
    CopyText(m_localHostName, kNameSize, host);
  else
    m_localHostName[0] = '\0';

  // GetInt reads a missing key as -1.
  const int connections = file.GetInt(kSection, "CONN_CNT");
  if (connections <= 0) return -1;
  const int maxDelay = file.GetInt(kSection, "MAX_DELAY");
  // 0 is a valid delay and is kept; a missing key (-1) or another negative value gives 10000 ms.
  m_maxDelay = maxDelay >= 0 ? maxDelay : kDefaultMaxDelayMs;
  const int hotel = file.GetInt(kSection, "HOTEL_SIZE");
  m_hotelSize = hotel > 0 ? hotel : kDefaultHotelSize;
  // A missing size (-1) becomes 0, which tells the transport to keep the system's buffer size.
  m_sendBufferSize = std::max(file.GetInt(kSection, "SEND_BUFSIZE"), 0);
  m_recvBufferSize = std::max(file.GetInt(kSection, "RECV_BUFSIZE"), 0);
  // Only an explicit 0 switches this off: a missing key reads as -1 and so counts as on. CHECK_GW
  // works the same way.
  m_noBlockMode = file.GetInt(kSection, "NOBLOCK_MODE") != 0;
  m_checkGateway = file.GetInt(kSection, "CHECK_GW") != 0;

  // The options hold for sockets created afterwards, so they are set before LoadLogConfig connects
  // its clients. A null transport is passed over here and reported by Init.
  if (m_tcpSupply != nullptr) m_tcpSupply->SetOptions(m_sendBufferSize, m_recvBufferSize, m_noBlockMode ? 1 : 0);
  const int init = Init(connections);
  file.Close();
  return init == SOCKET_SUCCESS ? 0 : -1;
}

int CCommSystem::Init(int connectionCount) {
  // A second Startup therefore rereads the file but keeps the pool, block and connection count of
  // the first until Cleanup.
  if (m_started) return SOCKET_SUCCESS;
  if (m_tcpSupply == nullptr) return SOCKET_ERR_PROG_FATAL;
  // The default serves direct callers of Init; ReadMainFile has already refused a count of 0 or
  // less.
  const int count = connectionCount < 1 ? kDefaultConnections : connectionCount;

  // Sizes from the configuration: a block they cannot describe is a
  // configuration error, never a smaller block.
  const int64_t need = SharedBlockSize(count, m_hotelSize);
  // The size is computed in 64 bits and compared before the cast, because m_blockSize is an int.
  if (need > INT_MAX) return SOCKET_ERR_CFG_FAIL;
  if (m_block == nullptr) {
    m_block = std::calloc(size_t(need), 1);
    if (m_block == nullptr) return SOCKET_ERR_PROG_FATAL;
    m_blockSize = int(need);
    m_ownBlock = true;
  } else if (m_blockSize < need) {
    return SOCKET_ERR_CFG_FAIL;
  }

  // The order of the parts is counters, deliveries, slots, hotel, and SharedBlockSize has to cover
  // the same layout. Constructing each part in place also clears whatever a block given by
  // SetBuffer held before.
  auto* bytes = static_cast<uint8_t*>(m_block);
  m_counters = reinterpret_cast<uint32_t*>(bytes);
  std::uninitialized_value_construct_n(m_counters, int(kCounterCount));
  bytes += kCounterCount * sizeof(uint32_t);
  auto* deliveries = reinterpret_cast<DELIVERY_STATUS_STRUCT*>(bytes);
  std::uninitialized_value_construct_n(deliveries, kDeliveryTableSize);
  bytes += kDeliveryTableSize * sizeof(DELIVERY_STATUS_STRUCT);
  m_slots = reinterpret_cast<CONN_SLOT_STRUCT*>(bytes);
  std::uninitialized_value_construct_n(m_slots, count);
  bytes += size_t(count) * sizeof(CONN_SLOT_STRUCT);
  // The hotel gets all that remains before the spare tail, so a given block larger than needed
  // makes a larger hotel.
  const int hotelBytes = int(static_cast<uint8_t*>(m_block) + m_blockSize - bytes) - kSpareTail;
  m_hotel.Attach(bytes, hotelBytes);

  m_pool.reset(new (std::nothrow) CDataSocket[size_t(count)]);
  if (m_pool == nullptr) {
    ReleaseOwnBlock();
    return SOCKET_ERR_PROG_FATAL;
  }
  m_connCount = count;
  // MAX_DELAY is in milliseconds and the hotel counts seconds: 10000 gives 20. The division comes
  // first, so 1500 gives 2 and anything below 1000 gives 0.
  m_hotel.SetExpiry(uint32_t(2 * (m_maxDelay / 1000)));
  m_deliveries.Attach(deliveries);
  LoadPingTargets();
  // A serial port file that does not read leaves the transport without
  // ports: its links then fail when they open.
  if (m_serialSupply != nullptr) m_serialSupply->Startup(m_serialFile);

  if (m_tcpSupply->Startup(0) != 0) {
    // A block of its own is freed here, but one from SetBuffer stays set, so Init can be tried
    // again with it.
    ReleaseOwnBlock();
    return SOCKET_ERR_PROG_FATAL;
  }
  m_started = true;
  return SOCKET_SUCCESS;
}

// Detaches every table and drops the pool whoever owns the block, but frees only a block from
// calloc. The null pointers are what SlotInRange, Count and IsAttached test, so later calls find
// nothing instead of reading freed memory.
void CCommSystem::ReleaseOwnBlock() {
  m_pool.reset();
  m_connCount = 0;
  m_counters = nullptr;
  m_slots = nullptr;
  m_hotel.Attach(nullptr, 0);
  m_deliveries.Attach(nullptr);
  if (m_ownBlock) {
    std::free(m_block);
    m_block = nullptr;
    m_blockSize = 0;
    m_ownBlock = false;
  }
}

// Log clients go first, under the log mutex, since their channels live in the pool. Clearing
// m_block afterwards also forgets a given block, which ReleaseOwnBlock leaves in place.
void CCommSystem::Cleanup() {
  {
    std::lock_guard hold(m_logMutex);
    ReleaseLogClients();
    m_remoteLog = false;
  }
  ReleaseOwnBlock();
  m_block = nullptr;
  m_blockSize = 0;
  m_started = false;
}

// Sets the flag that IsStopped reports and shuts the transports, but keeps pool, block and
// m_started; Cleanup or the destructor releases those.
void CCommSystem::Stop() {
  m_stopped = true;
  if (m_tcpSupply != nullptr) m_tcpSupply->Cleanup();
  if (m_serialSupply != nullptr) m_serialSupply->Cleanup();
  GetCommandStarter().ReapFinished();
}

void CCommSystem::AdoptSupply(std::unique_ptr<ICommSupport> transport) {
  m_ownSupply = std::move(transport);
  m_tcpSupply = m_ownSupply.get();
}

void CCommSystem::Sleep(int ms) {
  if (m_tcpSupply != nullptr) m_tcpSupply->Sleep(ms);
  else SleepFor(ms);
}

void CCommSystem::SetName(const char* name) { CopyText(m_name, kNameSize, name); }

int CCommSystem::SetBuffer(void* block, int length) {
  // The answer for a short block is the least length itself, 65536, not an error code. Whether a
  // longer one suffices for the configured sizes is decided in Init.
  if (length < kMinBuffer) return kMinBuffer;
  if (m_started) return SOCKET_ERR_INVALID_CALL;  // the block in use stays
  ReleaseOwnBlock();
  m_block = block;
  m_blockSize = length;
  return SOCKET_SUCCESS;
}

int32_t CCommSystem::GetTime(int32_t* ms) { return GetCommClock().GetTime(ms); }

// Both callbacks must be set; with just one, Lock and Unlock both use the flag. The flag is not
// recursive: a thread that calls Lock twice waits for itself, so no method here calls another
// locking one while holding it.
void CCommSystem::Lock() {
  if (m_lockCallback != nullptr && m_unlockCallback != nullptr) {
    m_lockCallback();
    return;
  }
  // A test-and-set; a taker that finds the flag set sleeps on it until
  // Unlock, the waker, clears it and rings.
  while (m_busy.exchange(1, std::memory_order_acquire) != 0) m_busy.wait(1, std::memory_order_relaxed);
}

void CCommSystem::Unlock() {
  if (m_lockCallback != nullptr && m_unlockCallback != nullptr) {
    m_unlockCallback();
    return;
  }
  // The flag is cleared before the notify; a taker woken earlier would find it still 1 and sleep
  // again.
  m_busy.store(0, std::memory_order_release);
  m_busy.notify_one();
}

CDataSocket* CCommSystem::AllocDataSocket(SocketHandle handle, ICommSupport* transport) {
  if (m_pool == nullptr) return nullptr;
  CDataSocket* socket = nullptr;
  Lock();
  for (int i = 0; i < m_connCount; ++i) {
    CONN_SLOT_STRUCT& slot = m_slots[i];
    if (LoadByte(slot.use_count) != 0) continue;
    // Taken under the lock, so two callers cannot choose the same slot. The superseded mark and
    // peer info of the previous connection are cleared with it, or the new one would inherit them.
    StoreByte(slot.use_count, 1);
    StoreByte(slot.superseded, 0);
    slot.info = CONN_INFO_STRUCT{};
    socket = &m_pool[size_t(i)];
    socket->Reset();
    socket->SetHandle(handle);
    socket->SetTransport(transport);
    socket->SetCommSystem(this);
    socket->SetPoolIndex(i);
    break;
  }
  Unlock();
  return socket;
}

void CCommSystem::ReleaseDataSocket(CDataSocket* socket) {
  if (socket == nullptr) return;
  // The handle is closed while the slot still counts as used; once the count is 0, another thread
  // may take and reset this socket. The close happens on each release, also when other uses
  // remain.
  socket->Close();
  const int index = socket->GetPoolIndex();
  if (!SlotInRange(index)) return;
  Lock();
  uint8_t& uses = m_slots[index].use_count;
  if (LoadByte(uses) > 0) StoreByte(uses, uint8_t(LoadByte(uses) - 1));
  Unlock();
}

void CCommSystem::AddRefDataSocket(int index) {
  if (!SlotInRange(index)) return;
  Lock();
  uint8_t& uses = m_slots[index].use_count;
  // The count stops at 255, as wrapping to 0 would make a used slot look free. The release
  // likewise stops at 0.
  if (LoadByte(uses) < UINT8_MAX) StoreByte(uses, uint8_t(LoadByte(uses) + 1));
  Unlock();
}

int CCommSystem::GetDataSocketRefCount(int index) {
  return SlotInRange(index) ? LoadByte(m_slots[index].use_count) : -1;
}

bool CCommSystem::IsDataSocketSuperseded(int index) {
  return !SlotInRange(index) || LoadByte(m_slots[index].superseded) != 0;
}

// Marking closes nothing: the older channel learns of it through IsDataSocketSuperseded. Scan and
// store share one lock, so when two connections of a peer register together, the second finds the
// first one's info and marks it.
int CCommSystem::SetConnectionInfo(CDataSocket* socket, const CONN_INFO_STRUCT& info, bool supersedeOlder) {
  const int index = socket != nullptr ? socket->GetPoolIndex() : -1;
  if (!SlotInRange(index)) return -1;
  Lock();
  for (int i = 0; supersedeOlder && i < m_connCount; ++i) {
    CONN_SLOT_STRUCT& slot = m_slots[i];
    if (i == index || LoadByte(slot.use_count) == 0) continue;
    if (slot.info.peer_entity == info.peer_entity &&
        std::strncmp(slot.info.peer_name, info.peer_name, kPeerNameSize) == 0)
      StoreByte(slot.superseded, 1);
  }
  m_slots[index].info = info;
  Unlock();
  return 0;
}

// Points into the live slot, not to a copy: the content changes when the slot is allocated again.
const CONN_INFO_STRUCT* CCommSystem::GetConnectionInfo(int index) const {
  return SlotInRange(index) ? &m_slots[index].info : nullptr;
}

int CCommSystem::CheckDuplicate(const PACKET_HEAD_STRUCT& head) {
  Lock();
  // Looking and storing happen under one lock, so two channels that receive the same packet
  // together cannot both find it new.
  const int result = m_hotel.CheckAndAdd(head, uint32_t(GetTime(nullptr)));
  Unlock();
  return result;
}

// The caller holds the lock. The limit is in whole seconds, so a delay of 9999 ms counts as 9.
void CCommSystem::ExpireDeliveries() { m_deliveries.Expire(GetTime(nullptr), m_maxDelay / 1000); }

int CCommSystem::RecordDelivery(int32_t dest, int32_t msgId, uint16_t dataSum) {
  if (!m_tracking) return 0;
  if (!m_deliveries.IsAttached()) return -1;
  Lock();
  ExpireDeliveries();
  const int index = m_deliveries.Record(dest, msgId, dataSum, GetTime(nullptr));
  Unlock();
  return index;
}

// Example: 5 is kept as 5, while 256 would be cut to 0 and -1 to 0xFF, so both are stored as 254.
int CCommSystem::SetDeliveryResult(int32_t dest, int32_t msgId, int32_t result) {
  if (!m_tracking || !m_deliveries.IsAttached()) return 0;
  // The entry keeps a byte: a status it cannot hold must not read as
  // "delivered" (0) or "none yet" (0xFF).
  const uint8_t status = result >= 0 && result < kNoAckYet ? uint8_t(result) : uint8_t(kNoAckYet - 1);
  Lock();
  ExpireDeliveries();
  const int found = m_deliveries.SetResult(dest, msgId, status);
  Unlock();
  return found;
}

// With waitMs 250 and no acknowledgement it looks four times, sleeping 100 ms between looks, and
// so takes about 300 ms.
int CCommSystem::WaitDeliveryStatus(int index, int waitMs) {
  if (!m_tracking) return SOCKET_ERR_CFG_FAIL;
  if (!m_deliveries.IsAttached()) return SOCKET_ERR_PROG_FATAL;
  if (index < 0 || index >= kDeliveryTableSize) return SOCKET_ERR_PARA;
  for (bool waited = false;; waited = true) {
    Lock();
    ExpireDeliveries();
    const int result = m_deliveries.Look(index);
    // Only a wait that ran out frees the entry. With waitMs 0 the first look returns with waited
    // still false, so a caller may poll without losing the entry.
    if (result == SOCKET_ERR_NO_DATA && waited && waitMs <= 0) m_deliveries.Free(index);
    Unlock();
    if (result != SOCKET_ERR_NO_DATA || waitMs <= 0) return result;
    // Sleeps without the lock, so that another thread can store the result through
    // SetDeliveryResult.
    Sleep(100);
    waitMs -= 100;
  }
}

int CCommSystem::GetDeliveryStatus(int32_t dest, int32_t msgId, int waitMs) {
  if (!m_tracking) return SOCKET_ERR_CFG_FAIL;
  if (!m_deliveries.IsAttached()) return SOCKET_ERR_PROG_FATAL;
  Lock();
  ExpireDeliveries();
  const int index = m_deliveries.Find(dest, msgId);
  // Released before the wait, because WaitDeliveryStatus takes the lock itself.
  Unlock();
  if (index < 0) return SOCKET_ERR_PARA;
  return WaitDeliveryStatus(index, waitMs);
}

bool CCommSystem::IsKnownEntity(int32_t entity) {
  return entity == m_localEntity || std::find(m_entities, m_entities + m_entityCount, entity) != m_entities + m_entityCount;
}

void CCommSystem::SetEntityList(const int32_t* ids, int count) {
  // A null list or negative count empties the list, and entries beyond kMaxEntities are dropped:
  // 300 ids keep the first 256.
  m_entityCount = ids != nullptr ? std::clamp(count, 0, kMaxEntities) : 0;
  std::copy(ids, ids + m_entityCount, m_entities);
}

int CCommSystem::GetHotelTimeRange(uint32_t* oldest, uint32_t* newest) {
  Lock();
  const int used = m_hotel.GetTimeRange(oldest, newest);
  Unlock();
  return used;
}

bool CCommSystem::GetConnectionStats(int32_t* maxDelay, int* slotsInUse, int* connectionCount) {
  int used = 0;
  // Counted without the lock, so the number is a snapshot that may be outdated on return.
  for (int i = 0; i < m_connCount; ++i) used += LoadByte(m_slots[i].use_count) != 0;
  if (maxDelay != nullptr) *maxDelay = m_maxDelay;
  if (slotsInUse != nullptr) *slotsInUse = used;
  if (connectionCount != nullptr) *connectionCount = m_connCount;
  return m_started;
}

void CCommSystem::Count(CommCounter which, uint32_t n) {
  // Relaxed order is enough because the totals guard no other data. Before Init there are no
  // counters and nothing is counted.
  if (m_counters != nullptr) std::atomic_ref<uint32_t>(m_counters[which]).fetch_add(n, std::memory_order_relaxed);
}

uint32_t CCommSystem::GetCounter(CommCounter which) const {
  return m_counters != nullptr ? std::atomic_ref<uint32_t>(m_counters[which]).load(std::memory_order_relaxed) : 0;
}

ICommSystem* GetCommSystem(int) {
  // The transport lives as long as the process: socket objects may still
  // hold it while static objects go away.
  static CTCPCommSupply* const supply = new CTCPCommSupply;
  CCommSystem& system = GetCommSystemObject();
  // Runs on every call, so a transport set by SetSupply on this object lasts only until the next
  // one. GetCommSystemObject alone attaches none, and Init fails without it.
  system.SetSupply(supply);
  return &system;
}

CCommSystem& GetCommSystemObject() {
  static CCommSystem system;
  return system;
}

namespace {

std::mutex g_tableMutex;
CCommSystem* g_table[kCommSystemTableSize] = {};

}  // namespace

ICommSystem* GetCommSystemByIndex(int index) {
  // Index 0 never enters the table, so clearing or releasing the table leaves the process-wide
  // comm system alone.
  if (index == 0) return GetCommSystem(0);
  if (index < 0 || index >= kCommSystemTableSize) return nullptr;
  std::lock_guard<std::mutex> hold(g_tableMutex);
  if (g_table[index] == nullptr) {
    auto* system = new (std::nothrow) CCommSystem;
    if (system == nullptr) return nullptr;
    system->AdoptSupply(std::make_unique<CTCPCommSupply>());
    // The new system has its transport but is not started; the caller still runs Startup.
    g_table[index] = system;
  }
  return g_table[index];
}

// For use when the objects must live on: pointers already given out stay valid, and the next
// request for an index makes a new comm system.
void ClearCommSystemTable() {
  std::lock_guard<std::mutex> hold(g_tableMutex);
  std::fill(std::begin(g_table), std::end(g_table), nullptr);
}

void ReleaseCommSystemTable() {
  std::lock_guard<std::mutex> hold(g_tableMutex);
  for (CCommSystem*& system : g_table) {
    if (system == nullptr) continue;
    // Stop shuts the transport before the destructor returns the pool and deletes it. Pointers
    // from GetCommSystemByIndex for these indexes are invalid afterwards.
    system->Stop();
    delete system;
    system = nullptr;
  }
}

}  // namespace COMM_IMPL
