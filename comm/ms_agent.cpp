/*
 * Answers managers' attribute requests over UDP and pushes changes, late answers and alarms to
 * them. CUDPHandler keeps the socket and the datagram prefix; CClientUDPHandler decodes messages
 * and keeps the tables. The host fills these through the setters, and Poll does the network side:
 * it takes one datagram, then sends what the tables have ready. A request is answered from the
 * tables or by the host's callback, or waits for NotifyStatus or NotifyValue when the callback
 * returns 0. Init must come before Start, which opens the port and empties all tables but that of
 * the managers.
 */
#include "comm/ms_agent.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "comm/comm_clock.h"
#include "comm/text_copy.h"
#include "message/msg_monitor.h"

namespace COMM_IMPL {
namespace {

constexpr char kBinPrefix[] = "#BIN_DATA#";
constexpr int kSendWaitMs = 10;  // room in the socket's send buffer; UDP seldom waits
constexpr int32_t kDefaultLastId = 128;
constexpr int kMaxQueueEntries = int(CmsMsgQueueAttrReply::kMaxEntries);  // 60
constexpr int kMaxGroupValues = 100;
// Each word carries 32 bits, so one full reply covers 3072 bit ids.
constexpr int kMaxBitWords = 96;
constexpr int kAlarmTextLength = 254;
constexpr char kClockFormat[] = "%Y-%m-%d %H:%M:%S";

int32_t Now() { return GetCommClock().GetTime(nullptr); }

// The value text as far as a reply carries it: 0 to 800 bytes. A push or a
// late answer leaves out a text that fills the whole 800.
int ReplyTextLength(const MS_GEN_STATUS& status, bool whole) {
  // Clamped because a host can fill in the record itself, with a length below 0 or above the
  // field.
  const int n = std::clamp<int>(status.valueLength, 0, MS_GEN_STATUS::kValueSize);
  return whole || n < MS_GEN_STATUS::kValueSize ? n : 0;
}

// Sets the handle from the status; a caller that wants another one must set it afterwards, as
// PushChange does.
void FillSingleReply(CmsMsgSingleAttrReply& reply, const MS_GEN_STATUS& status, bool wholeText) {
  reply.attrType = uint8_t(status.type);
  reply.handle = status.handle;
  reply.attrId = status.id;
  reply.value = status.value;
  reply.total = status.total;
  reply.valueLength = int16_t(ReplyTextLength(status, wholeText));
  std::memcpy(reply.valueBytes, status.valueBytes, size_t(reply.valueLength));
}

// Who asked: replies repeat it.
template <class Reply>
void CopyHead(Reply& reply, const CmsMsgAttrRequest& request) {
  reply.requestNo = request.requestNo;
  reply.managerId = request.managerId;
  reply.agentId = request.agentId;
  reply.managerKind = request.managerKind;
}

void SetBit(uint8_t* bits, int n, bool on) {
  // Bit 10, for example, is mask 4 in byte 1.
  const uint8_t mask = uint8_t(1u << (n % 8));
  if (on) bits[n / 8] |= mask;
  else bits[n / 8] &= uint8_t(~mask);
}

bool GetBit(const uint8_t* bits, int n) { return (bits[n / 8] >> (n % 8) & 1) != 0; }

// Names compare as the records hold them: cut to 23 characters, any case.
bool SameName(const char* stored, const char* asked) {
  // The limit lets a longer asked name match its cut record; two names that agree in their first
  // 23 characters therefore count as one.
  return strncasecmp(stored, asked, MS_GEN_STATUS::kNameSize - 1) == 0;
}

}  // namespace

// ---------------------------------------------------------------- MS_GEN_STATUS

void MS_GEN_STATUS::ClearArrays() {
  std::memset(name, 0, sizeof name);
  std::memset(valueBytes, 0, sizeof valueBytes);
  std::memset(extra, 0, sizeof extra);
}

// Takes over the value side only. Type, handle, id and name stay, so a record keeps its identity
// and a request keeps what it asked for.
void MS_GEN_STATUS::CopyValue(const MS_GEN_STATUS& other) {
  value = other.value;
  total = other.total;
  spare = other.spare;
  valueLength = other.valueLength;
  std::memcpy(valueBytes, other.valueBytes, sizeof valueBytes);
  std::memcpy(extra, other.extra, sizeof extra);
}

void MS_GEN_STATUS::CopyFrom(const MS_GEN_STATUS& other) {
  type = other.type;
  handle = other.handle;
  id = other.id;
  // Goes through SetName so that the copy ends in a terminator even when the source fills its
  // field. The source must be another object, since SetName clears the field before copying.
  SetName(other.name);
  CopyValue(other);
}

// Decides which record answers a request. The master state and the clock exist once, so their type
// is enough; a named value needs a name that is not empty.
bool MS_GEN_STATUS::Matches(uint16_t askedType, uint16_t askedId, const char* askedName) const {
  if (type != askedType) return false;
  switch (type) {
    case kMsMasterState:
    case kMsClock:
      return true;
    case kMsBits:
    case kMsCapacity:
    case kMsQueue:
    case kMsLinkState:
      // The stored id is signed and the asked one is not, so a negative stored id matches nothing:
      // -1 is compared with 65535.
      return int(id) == int(askedId);
    case kMsNamed:
      return askedName != nullptr && askedName[0] != '\0' && SameName(name, askedName);
    default:
      return false;
  }
}

// The number is stored in any case. With more than kValueSize bytes the text is left empty and the
// result is false. The bytes must not lie in this record's own valueBytes, which is cleared before
// the copy.
bool MS_GEN_STATUS::SetValue(int32_t newValue, const void* bytes, int length) {
  value = newValue;
  std::memset(valueBytes, 0, sizeof valueBytes);
  valueLength = 0;
  if (bytes == nullptr || length <= 0) return true;
  if (length > kValueSize) return false;
  std::memcpy(valueBytes, bytes, size_t(length));
  valueLength = int16_t(length);
  return true;
}

void MS_GEN_STATUS::SetName(const char* text) {
  // A host's record may fill the whole field without a terminator.
  const size_t n = text != nullptr ? strnlen(text, kNameSize - 1) : 0;
  std::memset(name, 0, sizeof name);
  if (n > 0) std::memcpy(name, text, n);
}

int32_t MS_GEN_STATUS::ExtraInt() const {
  // Copied byte by byte, as the extra field is raw storage that need not be aligned for an int.
  // The value is in the host's byte order.
  int32_t v;
  std::memcpy(&v, extra, sizeof v);
  return v;
}

void MS_GEN_STATUS::SetExtraInt(int32_t v) { std::memcpy(extra, &v, sizeof v); }

// ---------------------------------------------------------------- CUDPHandler

CUDPHandler::CUDPHandler(ICommSupport* transport)
    : m_transport(transport != nullptr ? transport : &m_ownTransport) {}

// Closes the socket through the transport, so a transport handed in must outlive the handler.
CUDPHandler::~CUDPHandler() { Close(); }

// Returns 1 when the socket is bound, else 0. A second call replaces the socket of the first; when
// Startup fails the old one is still there, while after any later failure the handler is closed.
int CUDPHandler::Open(uint16_t port) {
  if (m_transport->Startup(0) != 0) return 0;
  Close();
  // A transport handed in keeps the options its owner gave it.
  if (m_transport == &m_ownTransport) m_ownTransport.SetOptions(0, 0, m_nonBlocking);
  SocketHandle handle = kInvalidSocket;
  if (m_transport->CreateSocket(&handle, kDatagramSocket) != 0 || handle == kInvalidSocket) return 0;
  if (m_transport->Bind(handle, nullptr, port) != 0) {
    // The handle is not yet in m_handle, so Close would not find it.
    m_transport->CloseSocket(handle);
    return 0;
  }
  m_handle = handle;
  m_open = 1;
  return 1;
}

int CUDPHandler::Close() {
  if (m_handle != kInvalidSocket) m_transport->CloseSocket(m_handle);
  m_handle = kInvalidSocket;
  m_open = 0;
  return 1;
}

// Takes one datagram at most. True means that one was read, even if DispatchDatagram then drops
// it, so a caller can go on until false.
bool CUDPHandler::ReceiveDatagram() {
  if (!IsOpen()) return false;
  // One byte more than is taken: a read that fills the buffer was a longer
  // datagram, which the socket layer would otherwise hand over cut.
  uint8_t buffer[kDatagramSize];
  char address[kAddressTextSize] = {};
  int port = 0;
  int length = kDatagramSize;
  m_transport->RecvFrom(m_handle, buffer, &length, 0, address, &port);
  if (length <= 0) return false;
  DispatchDatagram(buffer, length, address, port);  // drops one that filled the buffer
  return true;
}

void CUDPHandler::DispatchDatagram(const uint8_t* bytes, int length, const char* address, int port) {
  // Checked before the compare, which reads kPrefixSize bytes. A datagram of the prefix alone
  // passes and gives OnBinData a length of 0.
  if (bytes == nullptr || length < kPrefixSize || length > kMaxReceived) return;
  // "#XML_DATA#" is the manager's other form: taken, and not read.
  if (std::memcmp(bytes, kBinPrefix, kPrefixSize) != 0) return;
  OnBinData(bytes + kPrefixSize, length - kPrefixSize, address, port);
}

// Ignores the payload; a derived handler overrides it to read messages.
int CUDPHandler::OnBinData(const uint8_t*, int, const char*, int) { return 0; }

// Puts the prefix before the payload and sends both as one datagram. The limit on length also
// keeps the copy inside the buffer.
bool CUDPHandler::SendBinData(const uint8_t* payload, int length, const char* address, int port) {
  // Never the broadcast address a null address would mean to the transport.
  if (!IsOpen() || payload == nullptr || length < 0 || length > kMaxPayload || address == nullptr ||
      address[0] == '\0' || port <= 0 || port > 65535)
    return false;
  uint8_t datagram[kDatagramSize];
  std::memcpy(datagram, kBinPrefix, kPrefixSize);
  std::memcpy(datagram + kPrefixSize, payload, size_t(length));
  int sent = kPrefixSize + length;
  return m_transport->SendTo(m_handle, datagram, &sent, kSendWaitMs, address, port) == 0 && sent > 0;
}

// ---------------------------------------------------------------- CClientUDPHandler

// The host's lock around a section; a missing function counts as taken.
class CClientUDPHandler::Locked {
 public:
  // Locks for the life of the object, so early returns unlock too. A method that holds one must
  // not call another that takes it, unless the host's lock may be taken twice by the same thread.
  explicit Locked(const CClientUDPHandler& agent) : m_agent(agent) {
    if (m_agent.m_lockFn != nullptr) m_agent.m_lockFn();
  }
  ~Locked() {
    if (m_agent.m_unlockFn != nullptr) m_agent.m_unlockFn();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  const CClientUDPHandler& m_agent;
};

// Gives null when memory runs out. The object is given back with Release, which deletes it.
IMSAgent* CreateMSAgentObject(ICommSupport* transport) { return new (std::nothrow) CClientUDPHandler(transport); }

CClientUDPHandler::CClientUDPHandler(ICommSupport* transport) : CUDPHandler(transport) { ResetTables(); }

CClientUDPHandler::~CClientUDPHandler() = default;

int CClientUDPHandler::Start() {
  // Clears values, type ranges, waiting requests and alarms set since construction, so the host
  // sets them after Start. Registered managers are kept.
  ResetTables();
  return Open(m_port);
}

int CClientUDPHandler::Stop() { return Close(); }

void CClientUDPHandler::Init(int32_t entityId, uint16_t agentKind, uint16_t port) {
  m_entityId = entityId;
  m_agentKind = agentKind;
  m_port = port;
}

// Deletes the object, so it must have come from new and must not be touched afterwards.
void CClientUDPHandler::Release() { delete this; }

// The list is copied. Null lets any address register; managers already registered stay, whatever
// the new list says.
void CClientUDPHandler::SetManagerList(const CHostList* list) {
  m_hasManagerList = list != nullptr;
  if (list != nullptr) m_managerList = *list;
  else m_managerList.Clear();
}

// ------------------------------------------------------------ requests

int CClientUDPHandler::OnBinData(const uint8_t* payload, int length, const char* address, int port) {
  // Four bytes are the least from which a message head is read here; the upper limit protects the
  // copy below.
  if (payload == nullptr || length < 4 || length > kDatagramSize) return 0;
  uint8_t buffer[kDatagramSize];
  // The archive works on a buffer it may write to, while the payload is const.
  std::memcpy(buffer, payload, size_t(length));
  Archive ar(Archive::load, uint32_t(length), buffer);
  // Only the first message of a payload is read.
  const uint16_t id = BaseMsg::getMsgHead(ar).id;
  if (id == CmsMsgAttrRequest::kTypeId) {
    CmsMsgAttrRequest request;
    if (request.serializeWithHead(ar).isFailed()) return 0;
    HandleRequest(request, address, port);
    return 1;
  }
  if (id == CmsMsgSvrRegister::kTypeId) {
    CmsMsgSvrRegister registration;
    if (registration.serializeWithHead(ar).isFailed()) return 0;
    HandleRequest(registration, address, port);
    return 1;
  }
  return 0;
}

void CClientUDPHandler::HandleRequest(BaseMsg& message, const char* address, int) {
  // The sender's port is not used: the manager names its reply and push
  // ports in its messages.
  if (address == nullptr) return;
  // The type id is what makes the static casts below valid, so a new case must cast to the class
  // that owns its id.
  switch (message.getTypeIDVirtual()) {
    case CmsMsgSvrRegister::kTypeId:
      if (IsOpen()) RegisterManager(static_cast<CmsMsgSvrRegister&>(message), address);
      break;
    case CmsMsgAttrRequest::kTypeId:
      HandleAttrRequest(static_cast<CmsMsgAttrRequest&>(message), address);
      break;
    default:
      break;
  }
}

// Enters or renews a manager. Its own record is used if there is one, else the first free or
// expired record; when all others are live, the registration is dropped. Managers have to repeat
// it within kRegistrationLife to keep their record from being taken.
void CClientUDPHandler::RegisterManager(const CmsMsgSvrRegister& registration, const char* address) {
  const uint32_t managerId = uint32_t(registration.managerId);
  // Id 0 marks a free record: a registration under it could never be
  // pushed to, and would only hold a record.
  if (managerId == 0 || address[0] == '\0') return;
  if (m_hasManagerList && !m_managerList.HoldsAddress(address)) return;
  const int32_t now = Now();
  auto live = [now](const Registration& r) {
    return r.managerId != 0 && int64_t(now) - r.regTime <= kRegistrationLife;
  };
  Registration* record = nullptr;
  Registration* stale = nullptr;
  // The search goes on past the first stale record, because the manager's own may stand further
  // on; stopping early would give one manager two records.
  for (Registration& r : m_managers) {
    if (r.managerId == managerId) {
      record = &r;
      break;
    }
    if (stale == nullptr && !live(r)) stale = &r;
  }
  if (record != nullptr) {
    // A live manager's pushes and alarms are not redirected by somebody
    // else who names its id.
    if (strcasecmp(record->address, address) != 0 && live(*record)) return;
  } else {
    record = stale;
  }
  if (record == nullptr) return;
  record->managerId = managerId;
  record->regTime = now;
  record->pushPort = registration.pushPort;
  record->managerKind = registration.managerKind;
  CopyText(record->address, kAddressSize, address);
}

// Above 0 the status is filled in, 0 means that the answer comes later, below 0 that there is
// none. The tables go first, so the callback sees only what they do not hold.
int CClientUDPHandler::Ask(MS_GEN_STATUS& status) {
  if (LookupAttribute(status)) return 1;
  return m_attrCallback != nullptr ? m_attrCallback(&status) : -1;
}

void CClientUDPHandler::HandleAttrRequest(const CmsMsgAttrRequest& request, const char* address) {
  const uint16_t type = request.attrType;
  // A negative id asks for all ids of these types. A queue request is told apart by extraInt
  // instead, where 0 means all queues.
  const bool everyId = ((type == kMsBits || type == kMsCapacity || type == kMsLinkState) && request.attrId < 0) ||
                       (type == kMsQueue && request.extraInt == 0);
  if (everyId) {
    HandleGroupRequest(request, address);
    return;
  }
  MS_GEN_STATUS status(type);
  status.handle = request.handle;
  status.id = request.attrId;
  status.SetName(request.attrName);
  status.SetExtraInt(request.extraInt);
  status.SetExtraByte(request.extraByte);
  const int answer = Ask(status);
  // The request is kept until NotifyStatus or NotifyValue brings the value and AnswerSubscribers
  // sends it.
  if (answer == 0) AddSubscriber(request, address);
  if (answer <= 0) return;

  // Queues have a reply form of their own, which carries the extra fields; a single one is sent as
  // a list of one entry.
  if (type == kMsQueue) {
    CmsMsgQueueAttrReply reply;
    CopyHead(reply, request);
    reply.handle = status.handle;
    reply.count = 1;
    CmsMsgQueueAttrReply::Entry& entry = reply.entries[0];
    entry.extraInt = status.ExtraInt();
    entry.extraByte = status.ExtraByte();
    entry.attrId = request.attrId;
    entry.value = status.value;
    entry.total = status.total;
    SendMessage(reply, address, request.replyPort);
    return;
  }
  CmsMsgSingleAttrReply reply;
  CopyHead(reply, request);
  FillSingleReply(reply, status, true);
  SendMessage(reply, address, request.replyPort);
}

// Each request takes a record of its own, so the same question asked twice is answered twice. With
// no record free the request is dropped without a reply.
void CClientUDPHandler::AddSubscriber(const CmsMsgAttrRequest& request, const char* address) {
  for (Subscription& s : m_subscribers) {
    if (s.used) continue;
    s.used = 1;
    s.pending = 0;
    CopyText(s.address, kAddressSize, address);
    s.replyPort = request.replyPort;
    s.managerId = request.managerId;
    s.requestNo = request.requestNo;
    s.managerKind = request.managerKind;
    CopyText(s.clientText, kClientTextSize, request.clientText);
    // The status starts with an empty value and gets just the type, handle, id and name, by which
    // Matches later finds it.
    s.status = MS_GEN_STATUS(request.attrType);
    s.status.handle = request.handle;
    s.status.id = request.attrId;
    s.status.SetName(request.attrName);
    return;
  }
}

void CClientUDPHandler::HandleGroupRequest(const CmsMsgAttrRequest& request, const char* address) {
  const uint16_t type = request.attrType;
  // Keeps the handle for the type, since PushChange puts it on the changes it sends later.
  SetTypeHandle(type, request.handle);
  if (type == kMsBits) {
    SendBitGroup(request, address);
    return;
  }
  // Each reply shape of the type collects what is found, in id order; the
  // value lists hold consecutive ids only.
  CmsMsgQueueAttrReply queue;
  CmsMsgCapaAttrReply capa;
  CmsMsgGroupAttrReply group;
  CopyHead(queue, request);
  CopyHead(capa, request);
  CopyHead(group, request);
  queue.handle = capa.handle = group.handle = request.handle;
  group.attrType = uint8_t(type);
  const auto send = [&](BaseMsg& reply) { SendMessage(reply, address, request.replyPort); };
  // A value list starts again where an id does not follow the last one,
  // and is sent when it is full.
  const auto appendInOrder = [&](auto& reply, int32_t id, auto store) {
    // With the ids 3, 4, 5 and 9 found, 9 is not 3 + 3, so the list 3 to 5 goes out and a new one
    // begins at 9. Without this the manager would take the value of 9 for that of 6.
    if (reply.count > 0 && id != reply.firstId + reply.count) {
      send(reply);
      reply.count = 0;
    }
    if (reply.count == 0) reply.firstId = int16_t(id);
    store(reply.count);
    // The count is raised only after the store, so it is the index of the new value there. Sending
    // at the limit keeps the next store inside the arrays.
    if (++reply.count == kMaxGroupValues) {
      send(reply);
      reply.count = 0;
    }
  };

  int32_t firstId, lastId;
  GetTypeRange(type, &firstId, &lastId);
  // Ids travel in 16 bits.
  firstId = std::max<int32_t>(firstId, INT16_MIN);
  lastId = std::min<int32_t>(lastId, INT16_MAX);
  // The counter has 32 bits so that the loop can end after 32767, where a 16-bit one would wrap.
  for (int32_t id = firstId; id <= lastId; ++id) {
    MS_GEN_STATUS status(type);
    status.handle = request.handle;
    status.id = int16_t(id);
    status.SetName(request.attrName);
    // An id that the callback would answer later is left out too; a group request leaves no
    // waiting record.
    if (Ask(status) <= 0) continue;
    if (type == kMsQueue) {
      CmsMsgQueueAttrReply::Entry& entry = queue.entries[queue.count++];
      entry.extraInt = status.ExtraInt();
      entry.extraByte = status.ExtraByte();
      entry.attrId = int16_t(id);
      entry.value = status.value;
      entry.total = status.total;
      if (queue.count == kMaxQueueEntries) {
        send(queue);
        queue.count = 0;
      }
    } else if (type == kMsCapacity) {
      appendInOrder(capa, id, [&](int i) {
        capa.values[i] = status.value;
        capa.totals[i] = status.total;
      });
    } else if (type == kMsLinkState) {
      appendInOrder(group, id, [&](int i) { group.values[i] = status.value; });
    }
  }
  // Sends what did not fill a whole reply. When nothing was found, no reply goes out at all.
  if (queue.count > 0) send(queue);
  if (capa.count > 0) send(capa);
  if (group.count > 0) send(group);
}

void CClientUDPHandler::SendBitGroup(const CmsMsgAttrRequest& request, const char* address) {
  int32_t firstId, lastId;
  GetTypeRange(kMsBits, &firstId, &lastId);
  // Whole 32-bit words from the one that holds firstId's byte.
  const int32_t end = std::min<int32_t>(lastId / 8 + 1, kBitBytes);
  CmsMsgGroupAttrReply reply;
  CopyHead(reply, request);
  reply.attrType = kMsBits;
  reply.handle = request.handle;
  // For the ids 40 to 100 the first byte is 5, rounded down to 4, and end is 13, so the words at
  // bytes 4, 8 and 12 are sent: bits 32 to 127, more than was asked. Each pass reads four bytes,
  // so kBitBytes must stay a multiple of 4.
  for (int32_t byte = std::max<int32_t>(firstId, 0) / 8 / 4 * 4; byte < end; byte += 4) {
    // Here firstId is the number of a word, not of a bit: byte 4 gives 1. It is set anew after
    // each full reply.
    if (reply.count == 0) reply.firstId = int16_t(byte / 4);
    const uint8_t* b = m_valueBits + byte;
    // Put together byte by byte, so bit n of the table is bit n % 32 of its word on any host.
    reply.values[reply.count++] = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                          uint32_t(b[3]) << 24);
    if (reply.count == kMaxBitWords) {
      SendMessage(reply, address, request.replyPort);
      reply.count = 0;
    }
  }
  if (reply.count > 0) SendMessage(reply, address, request.replyPort);
}

// ------------------------------------------------------------ tables

void CClientUDPHandler::ResetTables() {
  // Clearing the marks is enough, as FindOrAddEntry sets up a record afresh when it takes it.
  for (Attribute& a : m_attributes) a.used = a.changed = 0;
  std::memset(m_changedBits, 0, sizeof m_changedBits);
  std::memset(m_valueBits, 0, sizeof m_valueBits);
  for (Subscription& s : m_subscribers) s.used = 0;
  for (TypeRecord& t : m_types) t = TypeRecord{};
  static constexpr struct {
    int16_t type;
    int32_t lastId;
  } kDefaults[] = {{kMsMasterState, 1}, {kMsCapacity, 16}, {kMsQueue, 32}, {kMsClock, 1}, {kMsLinkState, 32}};
  int i = 0;
  // Puts the defaults in the first records, so kMaxTypes must not fall below their number. Other
  // types get a record when a range or a handle is set for them.
  for (const auto& d : kDefaults) m_types[i++] = TypeRecord{0, d.type, 0, d.lastId};
  // Equal indexes mean that no alarm waits.
  m_alarmWrite = m_alarmRead = 0;
}

// Fills in the value and leaves the rest of the status as the caller asked. The clock is computed
// at each call and bits come from their own table, so neither needs an attribute record.
bool CClientUDPHandler::LookupAttribute(MS_GEN_STATUS& status) {
  if (status.type == kMsClock) {
    const int32_t now = Now();
    char text[32];
    const int n = FormatLocalTime(now, kClockFormat, text, sizeof text);
    status.SetValue(now, text, n);
    return true;
  }
  if (status.type == kMsBits) {
    // The bounds keep GetBit inside the table; an id outside them goes on to the host's callback.
    if (status.id < 0 || status.id >= kBitCount) return false;
    status.value = GetBit(m_valueBits, status.id) ? 1 : 0;
    return true;
  }
  MS_GEN_STATUS* record = FindAttribute(status.type, uint16_t(status.id), status.name);
  if (record == nullptr) return false;
  // The record remembers the handle of the last request that found it.
  record->handle = status.handle;
  status.CopyValue(*record);
  return true;
}

CClientUDPHandler::Attribute* CClientUDPHandler::FindEntry(uint16_t type, uint16_t id, const char* name) {
  for (Attribute& a : m_attributes)
    if (a.used && a.status.Matches(type, id, name)) return &a;
  return nullptr;
}

CClientUDPHandler::Attribute* CClientUDPHandler::FindOrAddEntry(uint16_t type, uint16_t id, const char* name) {
  // A key that no request can match (a type outside 1 to 7, a negative id,
  // a named value without a name) is still one record, not a new one at
  // every call.
  const char* key = name != nullptr ? name : "";
  // A record that Matches wins at once; one with merely the same key is used only after the whole
  // table was searched. Id 40000, for example, is stored as -25536, which Matches never finds but
  // the key compare does.
  Attribute* sameKey = nullptr;
  Attribute* free = nullptr;
  for (Attribute& a : m_attributes) {
    if (!a.used) {
      if (free == nullptr) free = &a;
    } else if (a.status.Matches(type, id, name)) {
      return &a;
    } else if (sameKey == nullptr && a.status.type == type && a.status.id == int16_t(id) &&
               SameName(a.status.name, key)) {
      sameKey = &a;
    }
  }
  if (sameKey != nullptr) return sameKey;
  // Records are not freed one by one, only by ResetTables, so a full table takes no new keys until
  // then.
  if (free == nullptr) return nullptr;
  free->used = 1;
  free->changed = 0;
  free->status = MS_GEN_STATUS(type);
  free->status.id = int16_t(id);
  free->status.SetName(name);
  return free;
}

MS_GEN_STATUS* CClientUDPHandler::FindAttribute(uint16_t type, uint16_t id, const char* name) {
  Attribute* a = FindEntry(type, id, name);
  return a != nullptr ? &a->status : nullptr;
}

MS_GEN_STATUS* CClientUDPHandler::FindOrAddAttribute(uint16_t type, uint16_t id, const char* name) {
  Attribute* a = FindOrAddEntry(type, id, name);
  return a != nullptr ? &a->status : nullptr;
}

// Hands out one change per call and clears its mark, so a caller that does not send it has lost
// it. Attributes come before bits, and a bit waits while any attribute is marked.
bool CClientUDPHandler::NextChangedAttribute(MS_GEN_STATUS& out) {
  for (Attribute& a : m_attributes) {
    if (!a.used || !a.changed) continue;
    a.changed = 0;
    out.CopyFrom(a.status);
    return true;
  }
  for (int byte = 0; byte < kBitBytes; ++byte) {
    // Passes over eight unchanged bits at a time.
    if (m_changedBits[byte] == 0) continue;
    for (int n = byte * 8; n < byte * 8 + 8; ++n) {
      if (!GetBit(m_changedBits, n)) continue;
      SetBit(m_changedBits, n, false);
      // The copy of a fresh status removes whatever out held before; only the id and the value are
      // then filled in.
      out.CopyFrom(MS_GEN_STATUS(kMsBits));
      out.id = int16_t(n);
      out.value = GetBit(m_valueBits, n) ? 1 : 0;
      return true;
    }
  }
  return false;
}

int CClientUDPHandler::FindType(uint16_t type) const {
  if (type == 0) return -1;  // the mark of a free record
  for (int i = 0; i < kMaxTypes; ++i)
    if (m_types[i].type == int16_t(type)) return i;
  return -1;
}

int CClientUDPHandler::FindOrAddType(uint16_t type) {
  int i = FindType(type);
  if (i >= 0 || type == 0) return i;
  for (i = 0; i < kMaxTypes; ++i) {
    if (m_types[i].type != 0) continue;
    // A new record has handle 0 and the range 0 to 0 until SetAttrTypeRange widens it.
    m_types[i] = TypeRecord{0, int16_t(type), 0, 0};
    return i;
  }
  return -1;
}

void CClientUDPHandler::SetTypeHandle(uint16_t type, int32_t handle) {
  const int i = FindOrAddType(type);
  if (i >= 0) m_types[i].handle = handle;
}

// Gives 0 for type 0 or when the type table is full. Both ends of the range belong to it.
int CClientUDPHandler::SetAttrTypeRange(uint16_t type, int32_t firstId, int32_t lastId) {
  const int i = FindOrAddType(type);
  if (i < 0) return 0;
  m_types[i].firstId = firstId;
  m_types[i].lastId = lastId;
  return 1;
}

void CClientUDPHandler::GetTypeRange(uint16_t type, int32_t* firstId, int32_t* lastId) const {
  const int i = FindType(type);
  *firstId = i >= 0 ? m_types[i].firstId : 0;
  *lastId = i >= 0 ? m_types[i].lastId : kDefaultLastId;
}

bool CClientUDPHandler::GetTypeHandle(uint16_t type, int32_t* handle) const {
  const int i = FindType(type);
  // The handle is left untouched for a type without a record; PushChange takes false as a reason
  // not to send.
  if (i < 0) return false;
  *handle = m_types[i].handle;
  return true;
}

// ------------------------------------------------------------ setters

bool CClientUDPHandler::SetAttribute(uint16_t type, uint16_t id, const char* name, int32_t value,
                                     const void* bytes, int length, uint16_t changed) {
  Locked lock(*this);
  if (type == kMsBits) {
    if (id >= kBitCount) return false;
    SetBit(m_valueBits, id, value != 0);
    // A call with changed 0 also takes back a change that was marked but not yet pushed.
    SetBit(m_changedBits, id, changed != 0);
    return true;
  }
  Attribute* a = FindOrAddEntry(type, id, name);
  if (a == nullptr) return false;
  // Marked before SetValue judges the text: with one that is too long the number is still stored
  // and pushed, though the result is false.
  a->changed = changed;
  return a->status.SetValue(value, bytes, length);
}

bool CClientUDPHandler::SetAttributeFromStatus(const MS_GEN_STATUS& status, uint16_t changed) {
  // Handed on before the lock below is made, since SetAttribute takes it itself.
  if (status.type == kMsBits)
    return SetAttribute(kMsBits, uint16_t(status.id), nullptr, status.value, status.valueBytes,
                        status.valueLength, changed);
  Locked lock(*this);
  Attribute* a = FindOrAddEntry(status.type, uint16_t(status.id), status.name);
  if (a == nullptr) return false;
  // Unlike SetAttribute, this brings the total and the extra fields along as well. The record
  // keeps its own handle and name.
  a->status.CopyValue(status);
  a->changed = changed;
  return true;
}

bool CClientUDPHandler::UpdateAttributeValue(uint16_t type, uint16_t id, const char* name, int32_t delta,
                                             const void* bytes, int length, uint16_t changed) {
  Locked lock(*this);
  // Only looks, so a value has to be set once before it can be counted up or down.
  Attribute* a = FindEntry(type, id, name);
  if (a == nullptr) return false;
  a->changed = changed;
  // Added as unsigned because signed overflow is undefined; 2147483647 plus 1 wraps to
  // -2147483648. The text is replaced too, and null bytes leave it empty.
  return a->status.SetValue(int32_t(uint32_t(a->status.value) + uint32_t(delta)), bytes, length);
}

// Gives the value to each waiting request that asked for it and marks it ready; AnswerSubscribers
// sends it at the next Poll. The attribute table is not changed. A second call before that Poll
// replaces the value. False means that nobody waited.
bool CClientUDPHandler::NotifyStatus(const MS_GEN_STATUS& status) {
  bool matched = false;
  for (Subscription& s : m_subscribers) {
    if (!s.used || !s.status.Matches(status.type, uint16_t(status.id), status.name)) continue;
    s.status.CopyValue(status);
    s.pending = 1;
    matched = true;
  }
  return matched;
}

bool CClientUDPHandler::NotifyValue(uint16_t type, uint16_t id, const char* name, int32_t value,
                                    const void* bytes, int length) {
  bool matched = false;
  for (Subscription& s : m_subscribers) {
    if (!s.used || !s.status.Matches(type, id, name)) continue;
    // Sets the number and the text only; total and extra fields stay as they were in the waiting
    // request.
    s.status.SetValue(value, bytes, length);
    s.pending = 1;
    matched = true;
  }
  return matched;
}

// Puts the alarm in a ring that SendAlarms empties. One slot always stays unused, because equal
// indexes mean empty: with 8 slots, 7 alarms can wait and the next one pushes out the oldest.
int CClientUDPHandler::AddAlarm(uint16_t code1, uint16_t code2, const char* text) {
  Locked lock(*this);
  AlarmSlot& slot = m_alarms[m_alarmWrite];
  slot.alarmCode1 = code1;
  slot.alarmCode2 = code2;
  std::memset(slot.alarmText, 0, sizeof slot.alarmText);
  CopyText(slot.alarmText, kAlarmTextLength + 1, text);
  m_alarmWrite = (m_alarmWrite + 1) % kAlarmSlots;
  if (m_alarmWrite == m_alarmRead) m_alarmRead = (m_alarmRead + 1) % kAlarmSlots;  // the oldest goes
  return 1;
}

// ------------------------------------------------------------ polling and sending

bool CClientUDPHandler::Poll() {
  bool work = ReceiveDatagram();
  // Joined with |= rather than ||, which would skip the later steps once one had found work. A
  // call pushes one change at most, but sends every ready answer and alarm.
  work |= PushChange();
  work |= AnswerSubscribers();
  work |= SendAlarms();
  return work;
}

bool CClientUDPHandler::PushChange() {
  MS_GEN_STATUS change;
  int32_t handle = 0;
  // A change of a type that nobody asked for as a whole is consumed unsent.
  if (!NextChangedAttribute(change) || !GetTypeHandle(change.type, &handle)) return false;
  CmsMsgSingleAttrReply reply;
  // No request stands behind a push, so it goes out with number 0.
  reply.requestNo = 0;
  reply.agentId = m_entityId;
  FillSingleReply(reply, change, false);
  // Must follow FillSingleReply, which put in the handle of the change; the manager knows the type
  // by the handle of its group request.
  reply.handle = handle;
  bool sent = false;
  for (const Registration& m : m_managers) {
    if (m.managerId == 0) continue;
    reply.managerId = int32_t(m.managerId);
    reply.managerKind = m.managerKind;
    sent |= SendMessage(reply, m.address, m.pushPort);
  }
  return sent;
}

bool CClientUDPHandler::AnswerSubscribers() {
  bool sent = false;
  for (Subscription& s : m_subscribers) {
    if (!s.used || !s.pending) continue;
    CmsMsgSingleAttrReply reply;
    reply.requestNo = s.requestNo;
    reply.managerId = s.managerId;
    reply.managerKind = s.managerKind;
    reply.agentId = m_entityId;
    FillSingleReply(reply, s.status, false);
    sent |= SendMessage(reply, s.address, s.replyPort);
    // Freed whether or not the send succeeded, so a request gets one answer at most.
    s.used = 0;
  }
  return sent;
}

bool CClientUDPHandler::SendAlarms() {
  // Held until the ring is empty, so the host's AddAlarm waits while alarms are sent.
  Locked lock(*this);
  bool sent = false;
  while (m_alarmRead != m_alarmWrite) {
    const AlarmSlot& slot = m_alarms[m_alarmRead];
    CmsMsgAlarm alarm;
    alarm.agentId = m_entityId;
    alarm.agentKind = uint8_t(m_agentKind);
    alarm.time = Now();
    alarm.alarmCode1 = uint8_t(slot.alarmCode1);
    alarm.alarmCode2 = uint8_t(slot.alarmCode2);
    CopyText(alarm.alarmText, kAlarmTextLength + 1, slot.alarmText);
    // The null address stands for all managers.
    sent |= SendMessage(alarm, nullptr, 0);
    // Moves on even when no manager could be reached, so an alarm is tried once and the loop
    // always ends.
    m_alarmRead = (m_alarmRead + 1) % kAlarmSlots;
  }
  return sent;
}

// Writes the message with its head into a buffer and sends as many bytes as the archive has used.
// False when it does not fit or nothing was sent.
bool CClientUDPHandler::SendMessage(BaseMsg& message, const char* address, int port) {
  uint8_t buffer[kDatagramSize];
  Archive ar(Archive::store, sizeof buffer, buffer);
  if (message.serializeWithHead(ar).isFailed()) return false;
  const int length = int(ar.getPosition());
  return address != nullptr ? SendBinData(buffer, length, address, port) : SendToManagers(buffer, length);
}

// Tries each registered manager that has an address and a push port. One success is enough for
// true, and a failure does not keep the others from being tried.
bool CClientUDPHandler::SendToManagers(const uint8_t* payload, int length) {
  bool sent = false;
  for (const Registration& m : m_managers)
    if (m.managerId != 0 && m.address[0] != '\0' && m.pushPort > 0) sent |= SendBinData(payload, length, m.address, m.pushPort);
  return sent;
}

}  // namespace COMM_IMPL
