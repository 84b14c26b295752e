/*
 * Keeps the table of who asked for copies of which messages, and sends matching messages on to
 * them. A subscription reaches the table as a decoded request, through AddCollector, or from a
 * data-style mask that is split into families and then into single ids, and it ends up in
 * AddReceiver or RemoveReceiver. A message to be forwarded is turned into a key, compared with the
 * entries in use, and sent in batches to the receivers found. The processor creates the table in
 * Start and drops it in Stop, so its entry points test for the table before they use it.
 */
#include "framework/collection/collect_proc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "framework/collection/data_style_key.h"
#include "framework/collection/tg_register.h"
#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/config.h"
#include "framework/task/msg_task.h"
#include "message/desk/msg_desk_collection.h"
#include "message/msg_login.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/schedule_msg_ids.h"
#include "message/station/msg_station_display.h"

namespace {

// The ids of each family, in the order they are registered.
constexpr uint16_t kStationIds[] = {MsgDSSDisplay::kTypeId, MsgStationDown::kTypeId, MsgStationUp::kTypeId,
                                    MsgDssInitComplete::kTypeId, MsgDSSDisplayPackage::kTypeId};
using TrainEditIds = ScheduleMsgIdList::TrainEdits;
using BlockEditIds = ScheduleMsgIdList::BlockEdits;
// A family of one id is an array too, so that RegisterFamily can take it like the longer ones.
constexpr uint16_t kReportTimeIds[] = {MsgReportTime::kTypeId};
constexpr uint16_t kScheduleSetIds[] = {MsgBasicScheduleSet::kTypeId};
constexpr uint16_t kStringIds[] = {MsgStringMessageWithKey::kTypeId};

// The bytes are put together by hand, lowest first, so the logged words do not depend on the byte
// order of the machine: bytes 01 02 00 00 read as 0x201. Each byte is widened before the shift, as
// a high p[3] moved by 24 would not fit a signed int.
uint32_t KeyWord(const uint8_t* key, int word) {
  const uint8_t* p = key + 4 * word;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---------------------------------------------------------------- registry

cCollectRegistry::cCollectRegistry(int32_t ownEntity, int32_t capacity, int32_t receiversPerEntry)
    : m_nOwnEntity(ownEntity),
      m_nCapacity(std::max(capacity, 0)),
      m_nReceivers(std::max(receiversPerEntry, 0)),
      m_entries(size_t(m_nCapacity)) {
  // The places are sized here and later filled by index, with receiverCount telling how many are
  // in use. An allocation that fails here or in m_entries throws out of the constructor, and Start
  // catches it.
  for (Entry& entry : m_entries) {
    entry.receivers.resize(size_t(m_nReceivers));
    entry.flags.resize(size_t(m_nReceivers));
  }
}

// The index is not checked; entries in use are those below GetCount(). The pointers lead into the
// table itself, so a view must not be kept across an add or a removal.
cCollectRegistry::EntryView cCollectRegistry::GetEntry(int32_t index) const {
  const Entry& e = m_entries[size_t(index)];
  return {e.msgId, e.source, e.key, e.receiverCount, e.receivers.data(), e.flags.data()};
}

// A receiver of 0 leaves the collector open and is accepted by any of them.
bool cCollectRegistry::NamesOtherCollector(const MsgCollector& request) const {
  return request.receiver != 0 && request.receiver != m_nOwnEntity;
}

// The comparison is exact: a source of 0 or a key that stands for every station is here a plain
// value, not a wildcard. One requester can therefore stand in several entries that match the same
// message, which ForwardKeyed has to merge.
int32_t cCollectRegistry::Find(const MsgCollector& request) const {
  for (int32_t i = 0; i < m_nCount; ++i) {
    const Entry& e = m_entries[size_t(i)];
    if (e.msgId == request.msg_id && e.source == request.source &&
        std::memcmp(e.key, request.key, MsgCollector::kKeySize) == 0)
      return i;
  }
  return -1;
}

// The checks run before anything is written: the collector named, then a repeat, then the room
// left. Only after them is an entry made or a receiver appended.
int16_t cCollectRegistry::AddReceiver(cTaskInfo* task, uint8_t flag, int32_t requester,
                                      const MsgCollector& request) {
  if (NamesOtherCollector(request)) {
    LogThrough(task, LOG_LEVEL_ERROR, "register msgcollector invalid recver e%d from e%d", request.receiver,
               requester);
    return -1;
  }
  int32_t index = Find(request);
  if (index >= 0) {
    const Entry& e = m_entries[size_t(index)];
    // Looking for a repeat before looking for room lets a peer ask again with success even when
    // the entry or the table is full. The repeat takes no further place.
    for (int32_t r = 0; r < e.receiverCount; ++r)
      if (e.receivers[size_t(r)] == requester && e.flags[size_t(r)] == flag) return 0;
  }
  // A refused add leaves the table as it was: an entry is made only when
  // its first receiver goes in.
  const bool full = index >= 0 ? m_entries[size_t(index)].receiverCount >= m_nReceivers
                               : m_nCount >= m_nCapacity || m_nReceivers == 0;
  // A known entry needs a free receiver place, a new one a free entry. With no receiver places at
  // all a new entry is refused as well, since writing its first receiver would run past the empty
  // vector.
  if (full) {
    LogThrough(task, LOG_LEVEL_ERROR, "msgcollector occupy err msgid %d and e%d", request.msg_id, requester);
    return -1;
  }
  if (index < 0) {
    // The place may still hold what a removed entry left there, so id, source, key and count are
    // all set anew. Old receivers and flags need no clearing, because nothing reads beyond
    // receiverCount.
    index = m_nCount++;
    Entry& e = m_entries[size_t(index)];
    e.msgId = request.msg_id;
    e.source = request.source;
    std::memcpy(e.key, request.key, MsgCollector::kKeySize);
    e.receiverCount = 0;
  }
  Entry& e = m_entries[size_t(index)];
  // New receivers go to the end. The order matters, as the flag at place 0 decides the source of
  // the copies for the whole entry.
  e.receivers[size_t(e.receiverCount)] = requester;
  e.flags[size_t(e.receiverCount)] = flag;
  ++e.receiverCount;
  return 0;
}

// Packs the remaining receivers to the front in their old order, moving each flag along with its
// receiver: taking 5 out of 5, 7, 9 leaves 7, 9 and a count of 2. If the first receiver goes, the
// flag of the next one takes over the choice of source.
bool cCollectRegistry::RemoveFrom(int32_t index, int32_t entity) {
  Entry& e = m_entries[size_t(index)];
  int32_t kept = 0;
  for (int32_t r = 0; r < e.receiverCount; ++r) {
    if (e.receivers[size_t(r)] == entity) continue;
    e.receivers[size_t(kept)] = e.receivers[size_t(r)];
    e.flags[size_t(kept)] = e.flags[size_t(r)];
    ++kept;
  }
  // This has to be worked out before RemoveEntry, after which e refers to a place that may hold a
  // different entry.
  const bool removed = kept != e.receiverCount;
  e.receiverCount = kept;
  if (kept == 0) RemoveEntry(index);
  return removed;
}

// With four entries A B C D and index 1 the rotation gives A C D B, and the count drops to 3. B
// keeps its sized vectors, and the next new entry reuses them.
void cCollectRegistry::RemoveEntry(int32_t index) {
  // The entry's places move to the end, so that no place is given up.
  std::rotate(m_entries.begin() + index, m_entries.begin() + index + 1, m_entries.begin() + m_nCount);
  --m_nCount;
}

// Touches only the entry whose id, source and key equal those of the request, whatever flag the
// receiver was added with. Leaving a key for every station thus keeps the requester's entries for
// single stations. Finding nothing to remove still gives 0.
int16_t cCollectRegistry::RemoveReceiver(cTaskInfo* task, int32_t requester, const MsgCollector& request) {
  if (NamesOtherCollector(request)) {
    LogThrough(task, LOG_LEVEL_ERROR, "remove msgcollector invalid recver e%d from e%d", request.receiver,
               requester);
    return -1;
  }
  const int32_t index = Find(request);
  if (index >= 0 && RemoveFrom(index, requester))
    LogThrough(task, LOG_LEVEL_INFO, "remove msgcollector count %d msgid %d for e%d", 1, request.msg_id, requester);
  return 0;
}

int16_t cCollectRegistry::RemoveRequester(cTaskInfo* task, int32_t entity) {
  int32_t removed = 0;
  // Runs from the end because removing an entry moves the later ones down by one. If entry 2 of 4
  // goes, the old entry 3 lands at 2 and has been looked at already; running upwards would skip
  // it.
  for (int32_t i = m_nCount - 1; i >= 0; --i)
    if (RemoveFrom(i, entity)) ++removed;
  if (removed > 0) LogThrough(task, LOG_LEVEL_INFO, "clear msgcollector count %d for e%d", removed, entity);
  return 0;
}

// A message that does not decode is dropped before the table is searched, even though a key has
// been written to the buffer by then.
int16_t cCollectRegistry::Forward(cTaskInfo* task, int32_t sourceEntity, const MsgHead& head, const uint8_t* msg) {
  uint8_t key[kDataStyleKeySize];
  if (data_style_key_of_msg(key, kDataStyleKeySize, head, msg, sourceEntity) == -1) return -1;
  return ForwardKeyed(task, sourceEntity, head, msg, key);
}

// Collects the receivers first and sends afterwards. A single matching entry is sent straight from
// its own array; the merged list is built only from the second match on.
int16_t cCollectRegistry::ForwardKeyed(cTaskInfo* task, int32_t sourceEntity, const MsgHead& head,
                                       const uint8_t* msg, const uint8_t* key) {
  // The receivers of every matching entry, each once: the first entry that
  // names a receiver decides the source of its copy.
  const Entry* first = nullptr;
  bool several = false;
  for (int32_t i = 0; i < m_nCount; ++i) {
    const Entry& e = m_entries[size_t(i)];
    // A source of 0 in the entry admits every sender. The keys are compared with their wildcards,
    // so a message of station 12 finds the entry for station 12 as well as the one for station 0.
    if (e.msgId != head.id || (e.source != 0 && e.source != sourceEntity) ||
        data_style_key_match(head.id, e.key, key, kDataStyleKeySize) != 0)
      continue;
    if (first == nullptr) {
      first = &e;
      continue;
    }
    // The first match was only remembered until now. It has to be merged ahead of the current
    // entry, so that its choice of source wins for receivers named in both.
    if (!several) {
      several = true;
      m_merged.clear();
      Merge(*first);
    }
    Merge(e);
  }
  // Having no subscriber is a normal result, and leaving here also spares the conversion.
  if (first == nullptr) return 0;
  const uint8_t* bytes = msg;
  int32_t length = head.len;
  // Conversion happens once for all receivers and replaces both bytes and length. If it fails,
  // nobody gets a copy, not even of the unconverted bytes.
  if (m_pConverter) {
    m_converted.clear();
    if (!m_pConverter->Convert(head, msg, m_converted)) {
      LogThrough(task, LOG_LEVEL_ERROR, "collect convert msglen %d id %d from e%d err", head.len, head.id,
                 sourceEntity);
      return -1;
    }
    bytes = m_converted.data();
    length = int32_t(m_converted.size());
  }
  const auto sourceOf = [&](bool keepSource) { return keepSource ? sourceEntity : 0; };
  if (!several) {
    SendTo(task, first->receiverCount, first->receivers.data(), length, bytes, sourceOf(first->flags[0] != 0),
           head.id, sourceEntity);
    return 0;
  }
  // Those of each source apart, in the order they were named.
  for (const bool keepSource : {m_merged.front().keepSource, !m_merged.front().keepSource}) {
    // One send carries one source, hence two rounds, beginning with the choice of the first
    // receiver. If 5 and 9 keep the sender and 7 does not, the first round goes to 5 and 9 with
    // the sender as source, the second to 7 with source 0.
    m_targets.clear();
    for (const cMerged& m : m_merged)
      if (m.keepSource == keepSource) m_targets.push_back(m.receiver);
    if (!m_targets.empty())
      SendTo(task, int32_t(m_targets.size()), m_targets.data(), length, bytes, sourceOf(keepSource), head.id,
             sourceEntity);
  }
  // A refused send does not show in the result: SendTo has logged it, and -1 would make
  // ForwardLogged report it a second time.
  return 0;
}

// Only the receiver is compared, not the source, so a receiver that an earlier entry brought in
// keeps that entry's choice.
void cCollectRegistry::Merge(const Entry& e) {
  const bool keepSource = e.flags[0] != 0;
  for (int32_t r = 0; r < e.receiverCount; ++r) {
    const int32_t receiver = e.receivers[size_t(r)];
    if (std::none_of(m_merged.begin(), m_merged.end(), [&](const cMerged& m) { return m.receiver == receiver; }))
      m_merged.push_back({receiver, keepSource});
  }
}

// With batches of 128, a count of 300 goes out as 128, 128 and 44. When a batch is refused the
// earlier ones have already been sent, and the receivers after it get nothing. The id and the
// sender are passed only for the log.
void cCollectRegistry::SendTo(cTaskInfo* task, int32_t count, const int32_t* receivers, int32_t length,
                              const uint8_t* bytes, int32_t source, uint16_t msgId, int32_t sourceEntity) {
  cConnectInf* inf = g_pConnectInf.load();
  for (int32_t first = 0; first < count; first += kReceiversPerSend) {
    const int32_t n = std::min(kReceiversPerSend, count - first);
    // A missing connection is treated like a refused send, so it is logged too.
    if (!inf || cOrderedSends(*inf).Send(task, n, receivers + first, length, bytes, source) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "send entitylist count %d msglen %d id %d from e%d err", count, length, msgId,
                 sourceEntity);
      return;
    }
  }
}

// ---------------------------------------------------------------- processor

cCollectProc::cCollectProc(cMsgTask* owner, int32_t ownEntity)
    : cMsgProcessor(owner, nullptr), m_nOwnEntity(ownEntity) {}

cCollectProc::~cCollectProc() = default;

// The sizes are read from the configuration here only, so a changed setting takes effect at the
// next Start. Without a configuration both are 0: the table exists, but every add is refused.
int16_t cCollectProc::Start() {
  if (cMsgProcessor::Start() != 0) return -1;
  cConfig* config = g_pConfig.load();
  const int32_t capacity = config ? config->GetCollectMsgIdCount() : 0;
  const int32_t receivers = config ? config->GetCollectCount() : 0;
  // Sizes beyond what a vector can hold throw length_error and a lack of memory throws bad_alloc;
  // both become a failed start instead of leaving this method as exceptions.
  try {
    m_pRegistry = std::make_unique<cCollectRegistry>(m_nOwnEntity, capacity, receivers);
  } catch (const std::bad_alloc&) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "create msgcollector array err");
    return -1;
  } catch (const std::length_error&) {
    LogThrough(GetOwner(), LOG_LEVEL_ERROR, "create msgcollector array err");
    return -1;
  }
  return 0;
}

// The subscriptions go with the table, and a later Start begins with an empty one, so peers have
// to ask again.
int16_t cCollectProc::Stop() {
  m_pRegistry.reset();
  return cMsgProcessor::Stop();
}

// Without a table, before Start or after Stop, messages are ignored with 0. Requests, connection
// statuses and echoes end here and are never forwarded.
int16_t cCollectProc::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  if (!m_pRegistry) return 0;
  cMsgTask* task = GetOwner();
  switch (head.id) {
    case MsgCollector::kTypeId: {
      MsgCollector request;
      if (DecodeCollectionMsg(task, request, "MsgCollector", msg, head, sourceEntity) != 0) return -1;
      LogThrough(task, LOG_LEVEL_INFO, "recv msg collector msgid %d e%d-e%d 0x%x-%x-%x-%x from e%d",
                 request.msg_id, request.source, request.receiver, KeyWord(request.key, 0),
                 KeyWord(request.key, 1), KeyWord(request.key, 2), KeyWord(request.key, 3), sourceEntity);
      // The subscriber is the entity the request came from, not a field of the request. A refusal
      // is logged and returns 0, because the message itself was well formed; the requester simply
      // gets no echo.
      if (m_pRegistry->AddReceiver(task, cCollectRegistry::kKeepSource, sourceEntity, request) != 0) {
        LogThrough(task, LOG_LEVEL_ERROR, "register msg collect err id %d from e%d", request.msg_id, sourceEntity);
        return 0;
      }
      // The echo goes out only once the receiver is in the table, and a repeated request is
      // answered again.
      MsgCollectorEcho echo(request);
      if (cConnectInf* inf = g_pConnectInf.load()) cOrderedSends(*inf).SendMsgTo(task, sourceEntity, echo);
      return 0;
    }
    case MsgEntityConnStatus::kTypeId: {
      MsgEntityConnStatus status;
      if (DecodeCollectionMsg(task, status, "MsgEntityConnStatus", msg, head, sourceEntity) != 0) return -1;
      // Without this test a status from any peer could end the subscriptions of another.
      if (!IsTrustedStatusSource(sourceEntity)) return 0;
      // Any status other than connected ends the subscriptions, so a status value added later
      // would do so too. An entity of 0 is passed over.
      if (status.status != MsgEntityConnStatus::kConnected && status.entity != 0) {
        LogThrough(task, LOG_LEVEL_INFO, "close collect of e%d for recv connect status close from e%d",
                   status.entity, sourceEntity);
        m_pRegistry->RemoveRequester(task, status.entity);
      }
      return 0;
    }
    // Decoded only to report whether it is well formed. Without this case an echo would fall to
    // the default and be offered to subscribers.
    case MsgCollectorEcho::kTypeId: {
      MsgCollectorEcho echo;
      return DecodeCollectionMsg(task, echo, "MsgCollectorEcho", msg, head, sourceEntity);
    }
    default:
      ForwardLogged(msg, head, sourceEntity, nullptr);
      return 0;
  }
}

// Only an object that yields an edit key takes the short way. Anything else, and the case without
// a table, goes through ProcessMsg, which handles both.
int16_t cCollectProc::ProcessOwnMsg(const BaseMsg& object, const uint8_t* msg, const MsgHead& head,
                                    int32_t sourceEntity) {
  uint8_t key[kDataStyleKeySize];
  if (!m_pRegistry || !data_style_key_of_edit(key, kDataStyleKeySize, object))
    return ProcessMsg(msg, head, sourceEntity);
  ForwardLogged(msg, head, sourceEntity, key);
  return 0;
}

// The callers must have made sure that the table exists. The dump is held to 32 bytes and to the
// message's length, so a shorter message is not read past its end.
void cCollectProc::ForwardLogged(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity,
                                 const uint8_t* key) {
  cMsgTask* task = GetOwner();
  const int16_t rs = key != nullptr ? m_pRegistry->ForwardKeyed(task, sourceEntity, head, msg, key)
                                    : m_pRegistry->Forward(task, sourceEntity, head, msg);
  if (rs == 0) return;
  LogThrough(task, LOG_LEVEL_ERROR, "collect msgid %d len %d from e%d err", head.id, head.len, sourceEntity);
  if (task) task->LogData(std::min<int32_t>(head.len, 32), msg, "collect msg");
}

// Here a missing table is an error, unlike in ProcessMsg, since the caller has to learn that
// nothing was registered.
int16_t cCollectProc::AddCollector(cTaskInfo* task, uint8_t flag, int32_t requester, const MsgCollector& request) {
  return m_pRegistry ? m_pRegistry->AddReceiver(task, flag, requester, request) : -1;
}

int16_t cCollectProc::RemoveCollector(cTaskInfo* task, int32_t requester, const MsgCollector& request) {
  return m_pRegistry ? m_pRegistry->RemoveReceiver(task, requester, request) : -1;
}

// The key must have kKeySize bytes, as all of them are copied and later compared. Source and
// receiver are 0, so the entries accept any sender and the request never names another collector.
int16_t cCollectProc::RegisterFamily(int32_t requester, const uint8_t* key, const uint16_t* ids, int count,
                                     uint8_t flag, bool remove) {
  if (!m_pRegistry) return -1;
  MsgCollector request;
  request.source = 0;
  request.receiver = 0;
  std::memcpy(request.key, key, MsgCollector::kKeySize);
  int16_t result = 0;
  // A refused add neither stops the loop nor undoes the earlier ones, so after -1 part of the
  // family may be registered. Removals cannot fail here and leave the result alone.
  for (int i = 0; i < count; ++i) {
    request.msg_id = ids[i];
    if (remove)
      m_pRegistry->RemoveReceiver(GetOwner(), requester, request);
    else if (m_pRegistry->AddReceiver(GetOwner(), flag, requester, request) != 0)
      result = -1;
  }
  return result;
}

// Station 0 makes a key that matches the messages of every station.
int16_t cCollectProc::RegisterStationMsgs(int32_t requester, uint16_t station, bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_station_key(key, kDataStyleKeySize, station);
  return RegisterFamily(requester, key, kStationIds, std::size(kStationIds), 0, remove);
}

// Shares the key layout of the station messages, with the value in the station's place; the
// message id keeps the entries apart.
int16_t cCollectProc::RegisterReportTime(int32_t requester, uint16_t value, bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_station_key(key, kDataStyleKeySize, value);
  return RegisterFamily(requester, key, kReportTimeIds, std::size(kReportTimeIds), cCollectRegistry::kKeepSource,
                        remove);
}

// A conid of 255 stands for every console of the given type; together with type 0 it stands for
// every schedule.
int16_t cCollectProc::RegisterTrainMsgs(int32_t requester, uint8_t conid, uint8_t schd_type, bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_schedule_key(key, kDataStyleKeySize, conid, schd_type);
  return RegisterFamily(requester, key, TrainEditIds::kIds, TrainEditIds::kCount, 0, remove);
}

int16_t cCollectProc::RegisterBlockMsgs(int32_t requester, uint8_t conid, uint8_t schd_type, bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_schedule_key(key, kDataStyleKeySize, conid, schd_type);
  return RegisterFamily(requester, key, BlockEditIds::kIds, BlockEditIds::kCount, 0, remove);
}

int16_t cCollectProc::RegisterScheduleSet(int32_t requester, uint8_t conid, bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_station_key(key, kDataStyleKeySize, conid);
  return RegisterFamily(requester, key, kScheduleSetIds, std::size(kScheduleSetIds), cCollectRegistry::kKeepSource,
                        remove);
}

// The type must equal the message's key kind, while a value of 0 matches any value.
int16_t cCollectProc::RegisterStringMsgs(int32_t requester, uint16_t value, uint8_t type, bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_byte_short_key(key, kDataStyleKeySize, type, value);
  return RegisterFamily(requester, key, kStringIds, std::size(kStringIds), 0, remove);
}

// In the key the type comes first and the schedule after it, unlike the order of the parameters
// here.
int16_t cCollectProc::RegisterStringMsgs2(int32_t requester, uint8_t conid, uint8_t schd_type, uint8_t type,
                                          bool remove) {
  uint8_t key[kDataStyleKeySize];
  make_byte_schedule_key(key, kDataStyleKeySize, type, conid, schd_type);
  return RegisterFamily(requester, key, kStringIds, std::size(kStringIds), 0, remove);
}

int16_t cCollectProc::RegisterDataStyle(int32_t requester, const MsgDataStyleReq2& request) {
  return RegisterEntries(requester, request, nullptr);
}

int16_t cCollectProc::RegisterDataStyle(int32_t requester, const MsgDataStyleReq3& request) {
  return RegisterEntries(requester, request, request.conids);
}

// Each entry brings its own mask and its own close flag, so one request can add some families and
// remove others. A mask of 0x61 is 0x1, 0x20 and 0x40: the station messages plus the train and
// block edits of schedule type 5.
int16_t cCollectProc::RegisterEntries(int32_t requester, const MsgDataStyleReq2& request, const uint8_t* conids) {
  int16_t result = 0;
  // Remembers a refusal without ending the loop, so later families are still tried.
  auto keep = [&result](int16_t rs) {
    if (rs != 0) result = -1;
  };
  // The count comes from the request and is capped, so that the entry arrays are not read past
  // their end.
  const int count = std::min<int>(request.count, MsgDataStyleReq2::kMaxEntries);
  for (int i = 0; i < count; ++i) {
    const uint16_t id = request.id[i];
    // The schedule families take the entry's console; a station-filtered
    // request carries it apart from the station in id.
    const uint8_t conid = conids ? conids[i] : request.conidOf(i);
    const uint32_t mask = uint32_t(request.data_style[i]);
    const bool remove = request.close[i] != 0;
    // In this order (schedule type 1 the basic schedule, 2 the previous
    // one); other bits are not read.
    if (mask & 0x1) keep(RegisterStationMsgs(requester, id, remove));
    if (mask & 0x4) keep(RegisterReportTime(requester, id, remove));
    if (mask & 0x20) keep(RegisterTrainMsgs(requester, conid, 5, remove));
    if (mask & 0x40) keep(RegisterBlockMsgs(requester, conid, 5, remove));
    if (mask & 0x2000) keep(RegisterTrainMsgs(requester, conid, 4, remove));
    if (mask & 0x4000) keep(RegisterBlockMsgs(requester, conid, 4, remove));
    if (mask & 0x800) keep(RegisterTrainMsgs(requester, conid, 1, remove));
    if (mask & 0x1000) keep(RegisterBlockMsgs(requester, conid, 1, remove));
    if (mask & 0x200) keep(RegisterTrainMsgs(requester, conid, 2, remove));
    if (mask & 0x400) keep(RegisterBlockMsgs(requester, conid, 2, remove));
    // These two bits name the same entries as 0x20 and 0x40. Setting both pairs adds nothing
    // twice, but closing by either pair ends the subscription for both.
    if (mask & 0x100000) keep(RegisterTrainMsgs(requester, conid, 5, remove));
    if (mask & 0x200000) keep(RegisterBlockMsgs(requester, conid, 5, remove));
    if (mask & 0x40000) keep(RegisterScheduleSet(requester, conid, remove));
    if (mask & 0x8000) keep(RegisterStringMsgs(requester, id, 2, remove));
    if (mask & 0x10000) keep(RegisterStringMsgs2(requester, conid, 5, 3, remove));
    if (mask & 0x80000) keep(RegisterStringMsgs(requester, id, 4, remove));
  }
  return result;
}

int16_t cCollectProc::RegisterStationList(int32_t requester, uint16_t count, const uint16_t* stations,
                                          int32_t close) {
  const bool remove = close != 0;
  // An empty or null list stands for every station through station 0. Closing with such a list
  // removes only that entry and leaves entries for single stations in place.
  if (count == 0 || !stations) return RegisterStationMsgs(requester, 0, remove);
  int16_t result = 0;
  for (uint16_t i = 0; i < count; ++i)
    if (RegisterStationMsgs(requester, stations[i], remove) != 0) result = -1;
  return result;
}
