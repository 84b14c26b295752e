// The UDP monitoring agent: lets the maintenance system's manager read a
// process's health attributes over UDP.
//
// The host creates one agent (CreateMSAgentObject), gives it a callback, an
// entity id and a port (Init), starts it, fills its attribute table and
// calls Poll periodically; it starts no thread and allocates nothing after
// its creation. Each Poll reads at most one datagram and answers it from the
// table or through the callback, pushes at most one changed attribute to
// every registered manager, answers the requests that waited for a value
// (NotifyStatus) and sends the queued alarms.
//
// A datagram is "#BIN_DATA#" and one monitoring message with its head
// (message/msg_monitor.h), at most 1024 bytes in all; "#XML_DATA#" ones are
// taken and ignored. Replies go to the request's source address and its
// replyPort; pushes and alarms to the address a manager registered from and
// its pushPort. A manager keeps its registration by registering again
// within 180 s; nobody else can take a live registration's manager id.
//
// Attribute types: 1 master or standby state and 5 the agent's clock (one
// attribute each, any id), 2 bits 0 to 8191, 3 values with their capacity,
// 4 queues, 6 link states (by id), 7 named values (by name, any case).
//
// Locking: SetAttribute, SetAttributeFromStatus, UpdateAttributeValue,
// AddAlarm and the alarm step of Poll run between the host's lock and
// unlock functions, when it sets them; nothing else locks, so a host that
// calls from several threads serialises the other calls itself.
#pragma once

#include <cstdint>

#include "comm/comm_support.h"
#include "comm/host_list.h"
#include "comm/tcp_comm_supply.h"

class BaseMsg;
class CmsMsgAttrRequest;
class CmsMsgSvrRegister;

namespace COMM_IMPL {

enum MsAttrType : uint16_t {
  kMsMasterState = 1,
  kMsBits = 2,
  kMsCapacity = 3,
  kMsQueue = 4,
  kMsClock = 5,
  kMsLinkState = 6,
  kMsNamed = 7,
};

// One attribute with its value: a table entry, a waiting request, or what
// the host's callback is asked to fill.
struct MS_GEN_STATUS {
  static constexpr int kNameSize = 24;
  static constexpr int kValueSize = 800;
  static constexpr int kExtraSize = 100;

  uint16_t type = 0;
  int32_t handle = 0;
  int16_t id = -1;  // -1: none
  char name[kNameSize];
  int32_t value = 0;
  int16_t valueLength = 0;
  char valueBytes[kValueSize];  // a text, not terminated when full
  int32_t total = 0;            // a capacity where value is an amount used
  int32_t spare = 0;            // only ever cleared
  uint8_t extra[kExtraSize];    // extraInt, then extraByte

  // Everything else zero; the arrays are cleared in one go each, which
  // matters to the many records a group request makes.
  MS_GEN_STATUS() { ClearArrays(); }
  explicit MS_GEN_STATUS(uint16_t type) : type(type) { ClearArrays(); }
  MS_GEN_STATUS(const MS_GEN_STATUS&) = default;
  MS_GEN_STATUS& operator=(const MS_GEN_STATUS&) = default;
  virtual ~MS_GEN_STATUS() = default;

  // The value part: value, total, spare, valueLength, the value bytes and
  // the extra bytes.
  virtual void CopyValue(const MS_GEN_STATUS& other);
  // type, handle, id and name, then the value part.
  void CopyFrom(const MS_GEN_STATUS& other);
  // Whether this record answers for (type, id, name): types 1 and 5 by type
  // alone; 2, 3, 4 and 6 when the record's id equals id (so a stored
  // negative id never matches); 7 when name is not empty and equals the
  // record's name without regard to case; no other type.
  bool Matches(uint16_t type, uint16_t id, const char* name) const;
  // value and the value text: none for no bytes or a length of 0 or below.
  // A length above 800 leaves the text empty and returns false.
  bool SetValue(int32_t value, const void* bytes, int length);
  void SetName(const char* text);

  int32_t ExtraInt() const;
  void SetExtraInt(int32_t value);
  uint8_t ExtraByte() const { return extra[4]; }
  void SetExtraByte(uint8_t value) { extra[4] = value; }

 private:
  void ClearArrays();
};

// The host's lock and unlock; the result is not looked at.
using MS_LOCK_CALLBACK = int (*)();
// Asked for an attribute the table does not hold, with type, handle, id,
// name, extraInt and extraByte of the request: above 0 when it has filled
// value, total, valueLength and valueBytes; 0 when it cannot answer now (a
// single request then waits for NotifyStatus); below 0 when there is no
// such attribute.
using MS_ATTR_CALLBACK = int (*)(MS_GEN_STATUS* status);

class IMSAgent {
 public:
  // Empties the tables and opens the socket on the port given to Init: 1,
  // or 0 when the socket cannot be made or bound.
  virtual int Start() = 0;
  // Closes the socket: nothing is received or sent after it. 1.
  virtual int Stop() = 0;
  // One pass of work; true when a datagram was read or anything sent.
  virtual bool Poll() = 0;
  virtual void SetLockFunction(MS_LOCK_CALLBACK lock) = 0;
  virtual void SetUnlockFunction(MS_LOCK_CALLBACK unlock) = 0;
  // Queues an alarm for every registered manager (the low bytes of the
  // codes travel; the text is cut to 254 characters). Of 128 slots at most
  // 127 wait: a newer alarm drops the oldest. 1.
  virtual int AddAlarm(uint16_t code1, uint16_t code2, const char* text) = 0;
  virtual int ReservedOperation(int value) = 0;
  virtual void SetAttributeCallback(MS_ATTR_CALLBACK callback) = 0;
  // Call before Start.
  virtual void Init(int32_t entityId, uint16_t agentKind, uint16_t port) = 0;
  // Closes the socket and frees the agent, which must not be touched again.
  virtual void Release() = 0;
  // Adds delta to an attribute's value and sets its text: false when there
  // is no such attribute (no record is made).
  virtual bool UpdateAttributeValue(uint16_t type, uint16_t id, const char* name, int32_t delta,
                                    const void* bytes, int length, uint16_t changed) = 0;
  virtual bool SetAttributeFromStatus(const MS_GEN_STATUS& status, uint16_t changed) = 0;
  // Adds or sets an attribute; changed marks it for a push. Type 2 sets bit
  // id (value not 0) for ids below 8192. False when the table is full, the
  // id is out of range or the text is longer than 800 bytes.
  virtual bool SetAttribute(uint16_t type, uint16_t id, const char* name, int32_t value, const void* bytes,
                            int length, uint16_t changed) = 0;
  // Gives the value to every waiting request that it matches, answered at
  // the next Poll: true when one matched.
  virtual bool NotifyStatus(const MS_GEN_STATUS& status) = 0;
  virtual bool NotifyValue(uint16_t type, uint16_t id, const char* name, int32_t value, const void* bytes,
                           int length) = 0;
  // The ids that a request for every id of the type walks: 1, or 0 when the
  // type table (24 types) is full or the type is 0.
  virtual int SetAttrTypeRange(uint16_t type, int32_t firstId, int32_t lastId) = 0;
  // With a list, registrations are taken only from the addresses of its
  // hosts (the agent keeps a copy); null takes them from anywhere.
  virtual void SetManagerList(const CHostList* list) = 0;

 protected:
  virtual ~IMSAgent() = default;
};

// A new agent, or null when memory runs out. Its socket goes through
// transport, which must outlive it, or through a transport of its own when
// that is null.
IMSAgent* CreateMSAgentObject(ICommSupport* transport = nullptr);

// ----------------------------------------------------------------------
// The agent itself. Hosts use IMSAgent; the receive path and the tables'
// operations are public for the agent's tests and its fuzz target.

// The datagram socket.
class CUDPHandler {
 public:
  static constexpr int kPrefixSize = 10;
  static constexpr int kDatagramSize = 1024;                          // the most that is sent
  static constexpr int kMaxReceived = kDatagramSize - 1;              // the most that is read
  static constexpr int kMaxPayload = kDatagramSize - kPrefixSize;     // 1014

  explicit CUDPHandler(ICommSupport* transport);
  virtual ~CUDPHandler();
  CUDPHandler(const CUDPHandler&) = delete;
  CUDPHandler& operator=(const CUDPHandler&) = delete;

  // A datagram socket with address reuse bound to every local address and
  // port (a socket still open is closed first): 1, or 0.
  int Open(uint16_t port);
  int Close();
  bool IsOpen() const { return m_open != 0; }
  SocketHandle GetHandle() const { return m_handle; }

  // Reads one datagram, if one is there, and dispatches it: true when one
  // was read. A datagram of 1024 bytes or more is read and dropped.
  bool ReceiveDatagram();
  // Takes a datagram from address: "#BIN_DATA#" hands the payload to
  // OnBinData, "#XML_DATA#" is ignored, anything else dropped, as is a
  // datagram of 1024 bytes or more.
  void DispatchDatagram(const uint8_t* bytes, int length, const char* address, int port);
  // 1 when the payload was taken.
  virtual int OnBinData(const uint8_t* payload, int length, const char* address, int port);
  // "#BIN_DATA#" and the payload to address and port: true when it went
  // out. A payload above 1014 bytes is not sent.
  bool SendBinData(const uint8_t* payload, int length, const char* address, int port);

 private:
  uint16_t m_open = 0;
  uint16_t m_nonBlocking = 1;
  SocketHandle m_handle = kInvalidSocket;
  CTCPCommSupply m_ownTransport;
  ICommSupport* m_transport;
};

class CClientUDPHandler : public CUDPHandler, public IMSAgent {
 public:
  static constexpr int kMaxAttributes = 256;
  static constexpr int kBitCount = 8192;
  static constexpr int kBitBytes = kBitCount / 8;
  static constexpr int kMaxManagers = 32;
  static constexpr int kMaxSubscribers = 32;
  static constexpr int kMaxTypes = 24;
  static constexpr int kAlarmSlots = 128;
  static constexpr int kAddressSize = 32;
  static constexpr int kClientTextSize = 128;
  static constexpr int kAlarmTextSize = 256;
  static constexpr int32_t kRegistrationLife = 180;  // seconds a registration stays live

  explicit CClientUDPHandler(ICommSupport* transport = nullptr);
  ~CClientUDPHandler() override;

  int Start() override;
  int Stop() override;
  bool Poll() override;
  void SetLockFunction(MS_LOCK_CALLBACK lock) override { m_lockFn = lock; }
  void SetUnlockFunction(MS_LOCK_CALLBACK unlock) override { m_unlockFn = unlock; }
  int AddAlarm(uint16_t code1, uint16_t code2, const char* text) override;
  int ReservedOperation(int) override { return 0; }
  void SetAttributeCallback(MS_ATTR_CALLBACK callback) override { m_attrCallback = callback; }
  void Init(int32_t entityId, uint16_t agentKind, uint16_t port) override;
  void Release() override;
  bool UpdateAttributeValue(uint16_t type, uint16_t id, const char* name, int32_t delta, const void* bytes,
                            int length, uint16_t changed) override;
  bool SetAttributeFromStatus(const MS_GEN_STATUS& status, uint16_t changed) override;
  bool SetAttribute(uint16_t type, uint16_t id, const char* name, int32_t value, const void* bytes, int length,
                    uint16_t changed) override;
  bool NotifyStatus(const MS_GEN_STATUS& status) override;
  bool NotifyValue(uint16_t type, uint16_t id, const char* name, int32_t value, const void* bytes,
                   int length) override;
  int SetAttrTypeRange(uint16_t type, int32_t firstId, int32_t lastId) override;
  void SetManagerList(const CHostList* list) override;

  int OnBinData(const uint8_t* payload, int length, const char* address, int port) override;
  // A decoded CmsMsgAttrRequest or CmsMsgSvrRegister from address.
  virtual void HandleRequest(BaseMsg& message, const char* address, int port);

  // The tables.
  void ResetTables();
  // Answers status from the table (types 5 and 2 from the clock and the
  // bits): true when found.
  bool LookupAttribute(MS_GEN_STATUS& status);
  MS_GEN_STATUS* FindAttribute(uint16_t type, uint16_t id, const char* name);
  MS_GEN_STATUS* FindOrAddAttribute(uint16_t type, uint16_t id, const char* name);
  // Takes the first changed attribute (table first, then bits) into out:
  // false when nothing changed.
  bool NextChangedAttribute(MS_GEN_STATUS& out);
  void SetTypeHandle(uint16_t type, int32_t handle);
  // The type's id range; 0 to 128 for a type without a record.
  void GetTypeRange(uint16_t type, int32_t* firstId, int32_t* lastId) const;
  bool GetTypeHandle(uint16_t type, int32_t* handle) const;

  // Encodes message with its head and sends it to address and port, or
  // with a null address to every registered manager: true when it went out.
  bool SendMessage(BaseMsg& message, const char* address, int port);
  bool SendToManagers(const uint8_t* payload, int length);

 private:
  struct Registration {
    uint32_t managerId = 0;  // 0: free
    uint8_t managerKind = 0;
    char address[kAddressSize] = {};
    uint16_t pushPort = 0;
    int32_t regTime = 0;
  };
  struct TypeRecord {
    int32_t handle = 0;
    int16_t type = 0;  // 0: free
    int32_t firstId = 0;
    int32_t lastId = 0;
  };
  struct Subscription {
    uint16_t used = 0;
    uint16_t pending = 0;
    char address[kAddressSize] = {};
    uint16_t replyPort = 0;
    int32_t managerId = 0;
    int32_t requestNo = 0;
    uint8_t managerKind = 0;
    char clientText[kClientTextSize] = {};
    MS_GEN_STATUS status;
  };
  struct Attribute {
    uint16_t used = 0;
    uint16_t changed = 0;
    MS_GEN_STATUS status;
  };
  struct AlarmSlot {
    uint16_t alarmCode2 = 0;
    uint16_t alarmCode1 = 0;
    char alarmText[kAlarmTextSize] = {};
  };
  class Locked;

  void RegisterManager(const CmsMsgSvrRegister& registration, const char* address);
  void HandleAttrRequest(const CmsMsgAttrRequest& request, const char* address);
  void AddSubscriber(const CmsMsgAttrRequest& request, const char* address);
  void HandleGroupRequest(const CmsMsgAttrRequest& request, const char* address);
  void SendBitGroup(const CmsMsgAttrRequest& request, const char* address);
  // The table, else the callback: 1 when status got its value from the
  // table, else the callback's answer (-1 without a callback).
  int Ask(MS_GEN_STATUS& status);
  Attribute* FindEntry(uint16_t type, uint16_t id, const char* name);
  Attribute* FindOrAddEntry(uint16_t type, uint16_t id, const char* name);
  // The type's record index, or -1; FindOrAddType takes a free record for
  // a new type (range 0 to 0, handle 0), -1 when the table is full.
  int FindType(uint16_t type) const;
  int FindOrAddType(uint16_t type);
  bool PushChange();
  bool AnswerSubscribers();
  bool SendAlarms();

  uint16_t m_agentKind = 0;
  int32_t m_entityId = 0;
  uint16_t m_port = 0;
  MS_ATTR_CALLBACK m_attrCallback = nullptr;
  Registration m_managers[kMaxManagers];
  TypeRecord m_types[kMaxTypes];
  Subscription m_subscribers[kMaxSubscribers];
  Attribute m_attributes[kMaxAttributes];
  uint8_t m_changedBits[kBitBytes] = {};
  uint8_t m_valueBits[kBitBytes] = {};
  AlarmSlot m_alarms[kAlarmSlots];
  int32_t m_alarmWrite = 0;
  int32_t m_alarmRead = 0;
  MS_LOCK_CALLBACK m_lockFn = nullptr;
  MS_LOCK_CALLBACK m_unlockFn = nullptr;
  bool m_hasManagerList = false;
  CHostList m_managerList;
};

}  // namespace COMM_IMPL
