/*
 * Runs one link to the communication server: login, peer status and the passing on of received
 * data. The comm task's static callbacks look up the link's processor in g_links, and that
 * processor checks the event, updates the link status, the counters and the peer table, and writes
 * a frame to the link's input queue. CheckLogin drives the other direction, moving the status from
 * connected to login sent, while the reply handler moves it to logged in. Until then received data
 * other than the login reply do not reach the queue. The network record is a side path with its
 * own lock, open to several threads.
 */
#include "framework/link/back_proc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "comm/comm_result.h"
#include "comm/link_config.h"
#include "comm/socket_errors.h"
#include "framework/link/back_task.h"
#include "framework/link/comm_task_port.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/watch_item.h"
#include "framework/os/clock.h"
#include "framework/task/config.h"
#include "framework/task/local_file.h"
#include "framework/task/queue.h"
#include "framework/task/time_utils.h"
#include "message/msg_frame.h"
#include "message/msg_login.h"
#include "message/msg_server_link.h"

namespace {

constexpr int kLinks = 2;

// The per-link table: the processor of each link (through which its back
// task, counters, status and network record are reached) and the link's
// input queue port; beside it the process's watch-item table.
struct LinkRow {
  // Null while the link has no processor; events for it are then dropped.
  std::atomic<cBackProc*> proc{nullptr};
  // Null until a port is published and again after it is withdrawn; WriteCommData then answers -1.
  std::atomic<cQueueHandle*> input{nullptr};
};
LinkRow g_links[kLinks];
std::atomic<cWatchItem*> g_watchItem{nullptr};

cBackProc* ProcOfLink(int link) { return link >= 0 && link < kLinks ? g_links[link].proc.load() : nullptr; }

cConfig* Config() { return g_pConfig.load(); }
// Without a configuration both entities read as 0, which NotFromCommSvr treats as no server at
// all.
int32_t LocalEntity() { return Config() ? Config()->GetLocalEntity() : 0; }
int32_t CommSvrEntity() { return Config() ? Config()->GetCommSvrEntity() : 0; }

const char* ConnectStatusName(int32_t status) {
  switch (status) {
    case 0: return "BROKEN";
    case 1: return "CONNECTING";
    case 2: return "CONNECTED";
    default: return "ERROR";
  }
}

const char* EntityStatusName(int32_t status) {
  switch (status) {
    case 0: return "NOUSED";
    case 1: return "INACTIVE";
    case 2: return "ACTIVE";
    default: return "ERROR";
  }
}

const char* LoginResultName(uint8_t result) {
  switch (result) {
    case MsgLoginReply::kRelog: return "LOGIN_RELOG";
    case MsgLoginReply::kInvalid: return "LOGIN_INVALID";
    default: return "unknown";
  }
}

// The descriptor as the network record holds it: its 544 bytes in memory
// order, every number little-endian and the padding zero.
void PutDescriptorBytes(std::vector<uint8_t>& out, const MSG_PARA_STRUCT& d) {
  uint8_t raw[sizeof(MSG_PARA_STRUCT)] = {};
  uint8_t* p = raw;
  cursorPutNumber(&p, d.link, 1);
  // The link takes one byte; the jump to the member's offset leaves the padding after it zero.
  p = raw + offsetof(MSG_PARA_STRUCT, source_entity);
  // These six words are written back to back, so the members must stay adjacent and in this order
  // in MSG_PARA_STRUCT.
  for (uint32_t v : {uint32_t(d.source_entity), uint32_t(d.dest_entity), d.msg_id, uint32_t(d.data_len),
                     uint32_t(d.kind), uint32_t(d.time)})
    cursorPutNumber(&p, v, 4);
  cursorPutNumber(&p, d.entity_count, 2);
  p = raw + offsetof(MSG_PARA_STRUCT, entity_list);
  for (int32_t entity : d.entity_list) cursorPutNumber(&p, uint32_t(entity), 4);
  out.insert(out.end(), raw, raw + sizeof raw);
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

void PutText(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + strlen(text)); }

}  // namespace

// ---------------------------------------------------------------- the processor

cBackProc::cBackProc(cBackTask* backTask, cWatchItem* watchItem)
    : m_pBackTask(backTask),
      m_nLink(backTask ? backTask->GetLink() : 0),
      m_broken(cString("CommBroken").AddIndex(m_nLink).GetStr()),
      m_skip(cString("CommSkip").AddIndex(m_nLink).GetStr()),
      m_linkStatus(cString("Comm_Status").AddIndex(m_nLink).GetStr()),
      m_netLock(backTask, cString("NetRecord").AddIndex(m_nLink).GetStr()) {
  // A processor made without a table leaves the one already published in place.
  if (watchItem) g_watchItem.store(watchItem);
  // From here on the comm callbacks can reach this object, so the row is filled only after all
  // members are built.
  if (m_nLink >= 0 && m_nLink < kLinks) g_links[m_nLink].proc.store(this);
}

cBackProc::~cBackProc() {
  if (m_nLink >= 0 && m_nLink < kLinks) {
    cBackProc* self = this;
    // Clears the row only if it still names this processor; one registered later for the same link
    // is kept.
    g_links[m_nLink].proc.compare_exchange_strong(self, nullptr);
  }
  m_pNetFile.reset();
}

void cBackProc::SetInputPort(cQueueHandle* port) {
  if (m_nLink >= 0 && m_nLink < kLinks) g_links[m_nLink].input.store(port);
}

cEventCounter* cBackProc::GetEventCounter(int32_t index) {
  if (index == 0) return &m_broken;
  if (index == 1) return &m_skip;
  return nullptr;
}

int16_t cBackProc::IsLinkUp() const {
  const int32_t status = m_linkStatus.GetStatus();
  return status == cLinkStatus::kConnected || status == cLinkStatus::kLoggedIn ? 0 : -1;
}

int32_t cBackProc::FillLogin(MsgLogin& login) {
  const int32_t own = LocalEntity();
  login.word_count = 0;
  login.entity_count = 1;
  login.entities[0] = own;
  login.value_a = 0;
  login.link_flag = 0;
  // The getter answers 0 for yes. Only then does the login tell the two links apart; otherwise the
  // flag stays 0.
  if (Config() && Config()->GetDCommSupport() == 0)
    login.link_flag = m_nLink == 0 ? MsgLogin::kFirstLink : MsgLogin::kSecondLink;
  return own;
}

// The login is filled through the virtual FillLogin, so a derived processor can change what is
// sent. -1 when there is no back task or the encoding fails, otherwise the result of SendTo.
int16_t cBackProc::SendLogin(int32_t commSvrEntity) {
  std::unique_ptr<MsgLogin> login(new MsgLogin);
  if (!login || !m_pBackTask) return -1;
  FillLogin(*login);
  Archive ar(Archive::store, 256, 32, 10);
  if (login->serializeWithHead(ar).isFailed()) return -1;
  return m_pBackTask->SendTo(commSvrEntity, ar.getBuffer(), int32_t(ar.getPosition()), 0);
}

int16_t cBackProc::CheckLogin() {
  switch (m_linkStatus.GetStatus()) {
    case cLinkStatus::kConnected:
      // The result is not looked at: the status moves to kLoginSent either way, and a login that
      // never went out ends in the same reset as one without a reply.
      SendLogin(CommSvrEntity());
      m_pBackTask->LogInfo("send login msg %d", m_nLink);
      m_nLoginTime.store(GetCurTime());
      m_linkStatus.SetStatus(cLinkStatus::kLoginSent);
      break;
    case cLinkStatus::kLoginSent: {
      const int32_t sent = m_nLoginTime.load();
      // More than 4 whole seconds must pass: a login sent at 100 is still waited for at 104 and
      // given up at 105. The 64-bit difference cannot overflow.
      if (sent != -1 && int64_t(GetCurTime()) - sent > kLoginReplySeconds) {
        // The status stays kLoginSent until a link event changes it; -1 keeps the following calls
        // from resetting the links again.
        m_nLoginTime.store(-1);
        m_pBackTask->ResetLinks();
        m_pBackTask->LogInfo("cannot recv login reply, reset connect %d", m_nLink);
      }
      break;
    }
    case cLinkStatus::kLoggedIn:
      // The peer table is shared by both links, so one link does the asking for both.
      if (m_nLink == 0) RequestEntityStatus(CommSvrEntity());
      break;
    default:
      break;
  }
  return -1;
}

// Packs the due entities into as many orders as needed, all in one archive and sent with one call.
// GetDueEntity stamps each entity as it is gathered, so a send that fails is not repeated before
// the probe interval is over. Without a table, a back task or a due entity nothing is sent.
int16_t cBackProc::RequestEntityStatus(int32_t commSvrEntity) {
  cDetectEntityList* table = g_pDetectEntityList.load();
  if (!table || !m_pBackTask) return 0;
  const int32_t count = table->GetCount();
  if (count == 0) return 0;
  const int32_t now = GetCurTime();
  // The order and its archive are made for the first entity that is due:
  // an idle pump asks here each time, and mostly none is.
  std::unique_ptr<MsgEntityConnStatusOrder> order;
  std::unique_ptr<Archive> ar;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entity = table->GetDueEntity(i, now);
    if (entity == 0) continue;
    if (!order) {
      order = std::make_unique<MsgEntityConnStatusOrder>();
      ar = std::make_unique<Archive>(Archive::store, 256, 32, 10);
    }
    // A full order is written out and the same object filled again. With 2048 per order, 5000 due
    // entities become orders of 2048, 2048 and 904.
    if (order->count >= kEntitiesPerOrder) {
      *ar << *order;
      order->count = 0;
    }
    order->entities[order->count++] = entity;
    m_pBackTask->LogInfo("gather e%d connect status to query commsvr", entity);
  }
  if (!order) return 0;
  // Writes the last order, which the loop leaves unwritten even when it is exactly full.
  if (order->count != 0) *ar << *order;
  if (ar->getPosition() == 0) return 0;
  m_pBackTask->SendTo(commSvrEntity, ar->getBuffer(), int32_t(ar->getPosition()), 0);
  m_pBackTask->LogInfo("send entity request count %d to commsvr e%d", order->count, commSvrEntity);
  return 0;
}

// ---------------------------------------------------------------- events

int cBackProc::OnCommEvent(uint32_t context, int event, const MSG_PARA_STRUCT* desc, const void* data) {
  if (!desc) return 0;
  // Such an event belongs to no link, so the error is logged through link 0's back task, if there
  // is one.
  if (desc->link >= kLinks) {
    cBackProc* first = ProcOfLink(0);
    LogThrough(first ? first->m_pBackTask : nullptr, LOG_LEVEL_ERROR,
               "fatal err invalid taskindex %d data len %d from e%d", desc->link, desc->data_len,
               desc->source_entity);
    return 0;
  }
  cBackProc* proc = ProcOfLink(desc->link);
  if (!proc || !proc->m_pBackTask) return 0;
  cBackTask* task = proc->m_pBackTask;
  switch (event) {
    case COMM_IMPL::EVT_MSG_ARRIVED:
      return proc->OnReceived(context, event, *desc, static_cast<const uint8_t*>(data));
    case COMM_IMPL::EVT_CONNECT_STATUS:
      return proc->OnLinkStatus(context, event, *desc);
    case COMM_IMPL::EVT_ENTITY_STATUS:
      return proc->OnEntityStatus(context, event, *desc);
    case COMM_IMPL::EVT_MSG_LOST:
      return proc->OnMessagesLost(context, event, *desc);
    case COMM_IMPL::EVT_ERROR_INFO:
      task->LogError("get comm event EVT_ERROR_INFO");
      return 0;
    case COMM_IMPL::EVT_CONNECT_FAILED:
      return proc->OnConnectFailed(*desc, data);
    // Known events that need no action; they are listed so that they do not fall into the error
    // below.
    case COMM_IMPL::EVT_PACKET_RECEIVED:
    case COMM_IMPL::EVT_PACKET_SENT:
    case COMM_IMPL::EVT_MSG_DELIVERED:
    case COMM_IMPL::EVT_MSG_DUPLICATE:
    case COMM_IMPL::EVT_MSG_DELAYED:
      return 0;
    default:
      task->LogError("get invalid comm event handle %d", event);
      return 0;
  }
}

bool cBackProc::NotFromCommSvr(const MSG_PARA_STRUCT& desc, uint16_t msgId) {
  const int32_t commSvr = CommSvrEntity();
  // The test for 0 matters when no server is configured: a source entity of 0 would otherwise pass
  // as the server.
  if (commSvr != 0 && desc.source_entity == commSvr) return false;
  m_pBackTask->LogError("recv msgid %d from e%d not commsvr e%d", msgId, desc.source_entity, commSvr);
  return true;
}

// Sorts one received block by the head of its first message. The order of the tests counts: the
// login reply has to come before the logged-in test, and the length test before anything is
// queued. The block is passed on whole, since it may carry more than one message.
int16_t cBackProc::OnReceived(uint32_t context, int event, const MSG_PARA_STRUCT& desc, const uint8_t* data) {
  const int32_t length = desc.data_len;
  if (length <= 0 || !data) {
    m_pBackTask->LogError("recv invalid data taskindex %d len %d from e%d", m_nLink, length, desc.source_entity);
    return 0;
  }
  // Recorded before the checks, so malformed and dropped blocks show up in the record too.
  RecordNetLog(desc, data, false);
  // A head is read only from bytes that are there.
  const MsgHead head = length >= 4 ? BaseMsg::getMsgHead(data, size_t(length)) : MsgHead{};
  // Taken before the logged-in test below, because this reply is what sets that status; behind it
  // no login could complete.
  if (head.id == MsgLoginReply::kTypeId && length >= 4) return OnLoginReply(desc, data);
  // A detect message that is no more than a head carries nothing for the application and is
  // dropped without a log line.
  if (head.id == MsgPeerDetect::kTypeId && length <= 4) return 0;
  // Fewer bytes than the head announces means a cut message. More bytes are accepted, as further
  // messages may follow the first.
  if (length < 4 || length < head.len) {
    m_pBackTask->LogError("recv invalid taskindex %d msgid %d msglen %d data len %d from e%d", m_nLink, head.id,
                          head.len, length, desc.source_entity);
    m_pBackTask->LogData(length, data, "recv invalid data");
    return 0;
  }
  if (m_linkStatus.GetStatus() != cLinkStatus::kLoggedIn) return 0;
  // Nonzero drops the whole block, not just the status message at its start.
  if (head.id == MsgEntityConnStatus::kTypeId && OnStatusMessage(desc, data, head.len) != 0) return 0;
  return WriteCommData(context, event, desc, data);
}

int16_t cBackProc::OnLoginReply(const MSG_PARA_STRUCT& desc, const uint8_t* data) {
  if (NotFromCommSvr(desc, MsgLoginReply::kTypeId)) return 0;
  MsgLoginReply reply;
  Archive ar(Archive::load, uint32_t(desc.data_len), const_cast<uint8_t*>(data));
  if (reply.serializeWithHead(ar).isFailed()) {
    m_pBackTask->LogError("serialize loginreply err taskindex %d from e%d", m_nLink, desc.source_entity);
    return 0;
  }
  // A refused login leaves the status at kLoginSent, so CheckLogin resets the links once the reply
  // time has run out.
  if (reply.result == MsgLoginReply::kAccepted) {
    m_pBackTask->LogInfo("login success");
    m_linkStatus.SetStatus(cLinkStatus::kLoggedIn);
  } else {
    m_pBackTask->LogError("login failed taskindex %d %s from e%d", m_nLink, LoginResultName(reply.result),
                          desc.source_entity);
  }
  return 0;
}

int16_t cBackProc::OnStatusMessage(const MSG_PARA_STRUCT& desc, const uint8_t* data, uint16_t msgLength) {
  if (NotFromCommSvr(desc, MsgEntityConnStatus::kTypeId)) return -1;
  MsgEntityConnStatus status;
  Archive ar(Archive::load, uint32_t(desc.data_len), const_cast<uint8_t*>(data));
  if (status.serializeWithHead(ar).isFailed()) {
    m_pBackTask->LogError("serialize MsgEntityConnStatus err from e%d", desc.source_entity);
    return -1;
  }
  cDetectEntityList* table = g_pDetectEntityList.load();
  // With no peer table there is nothing to compare with, and the status is passed on.
  if (!table) return 0;
  // A status that changes nothing is dropped when it travels alone.
  const bool alone = msgLength >= desc.data_len;
  if (status.status == MsgEntityConnStatus::kConnected) {
    // Dropping is allowed only for a message that fills its block. With a message length of 16, a
    // block of 16 may be dropped, but one of 48 is passed on because the other 32 bytes would be
    // lost with it.
    if (table->IsActive(status.entity) == 0 && alone) return -1;
    table->SetActive(status.entity);
  } else if (status.status == MsgEntityConnStatus::kClosed) {
    // For an entity that is not in the table both tests answer -1, so its status is passed on each
    // time.
    if (table->IsNotActive(status.entity) == 0 && alone) return -1;
    table->SetInactive(status.entity);
  }
  return 0;
}

namespace {

// Why a connect failed, in the system's words where it has some.
const char* ConnectFailureText(int32_t result) {
  // The socket layer's text comes first, then the system's time-out text, and the comm error name
  // as the last resort.
  if (const char* text = COMM_IMPL::SocketErrorText(result)) return text;
  if (result == COMM_IMPL::SOCKET_ERR_TIME_OUT) return strerror(ETIMEDOUT);  // the link's own time-out
  return COMM_IMPL::GetCommErrorName(result);
}

}  // namespace

int16_t cBackProc::OnConnectFailed(const MSG_PARA_STRUCT& desc, const void* data) {
  // The data are read as a struct below, so their length must match it exactly.
  if (!data || desc.data_len != int32_t(sizeof(COMM_IMPL::CLIENT_ADDR_STRUCT))) return 0;
  const auto& failed = *static_cast<const COMM_IMPL::CLIENT_ADDR_STRUCT*>(data);
  // The address may fill its field without a terminator, so its length is bounded by the field.
  const std::string address(failed.address, strnlen(failed.address, sizeof failed.address));
  // For this event the descriptor's kind carries the error code.
  const int32_t result = desc.kind;
  const int64_t now = GetClock().NowSeconds();
  ConnectFailures& f = m_connectFailures;
  const char* reason = ConnectFailureText(result);
  const bool same = f.failing && f.address == address && f.port == failed.port && f.result == result;
  // Counted before the decision, so the try at hand is included. After a line at 100 and a try
  // every 10 s, the sixth try comes at 160 and the line says 6 tries in 60 s.
  ++f.triesSinceTold;
  if (!same) {
    m_pBackTask->LogError("link %d cannot connect to %s port %d: %s", m_nLink, address.c_str(), failed.port, reason);
  } else if (now - f.toldAt >= ConnectFailures::kQuietSeconds) {
    m_pBackTask->LogError("link %d still cannot connect to %s port %d: %s, %d tries in %lld s", m_nLink,
                          address.c_str(), failed.port, reason, f.triesSinceTold,
                          static_cast<long long>(now - f.toldAt));
  } else {
    // A silent try leaves toldAt alone; moving it would push the next line back with every try.
    return 0;
  }
  // Reached only after a line was logged: this failure becomes the one that later tries are
  // compared with.
  f.failing = true;
  f.address = address;
  f.port = failed.port;
  f.result = result;
  f.toldAt = now;
  f.triesSinceTold = 0;
  return 0;
}

int16_t cBackProc::OnLinkStatus(uint32_t context, int event, const MSG_PARA_STRUCT& desc) {
  m_pBackTask->LogInfo("recv comm EVT_CONNECT_STATUS %s", ConnectStatusName(desc.kind));
  if (desc.kind == 2) {
    m_connectFailures = ConnectFailures{};  // the next failure is a first one
    // Opens the login: the next CheckLogin finds kConnected and sends it.
    m_linkStatus.SetStatus(cLinkStatus::kConnected);
    return 0;
  }
  // Connecting, or a value the comm task does not give: nothing changes.
  if (desc.kind != 0) return 0;
  m_linkStatus.SetStatus(cLinkStatus::kBroken);
  m_broken.Count(GetCurTime());
  // Entity 0 resets every peer to kUnknown, because what was known of them came over the broken
  // link.
  if (cDetectEntityList* table = g_pDetectEntityList.load()) table->SetInactive(0);
  // Entity 0 in the message means the link itself, not a single peer.
  return WriteStatus(context, event, desc, 0, MsgEntityConnStatus::kClosed);
}

int16_t cBackProc::OnEntityStatus(uint32_t context, int event, const MSG_PARA_STRUCT& desc) {
  const int32_t entity = desc.source_entity;
  if (cDetectEntityList* table = g_pDetectEntityList.load()) {
    if (desc.kind == 2) {
      // The peer is already known as active, so the application is not told again. The same holds
      // for the inactive case below, where kUnknown also counts as not active.
      if (table->IsActive(entity) == 0) return 0;
      table->SetActive(entity);
    } else if (desc.kind == 1) {
      if (table->IsNotActive(entity) == 0) return 0;
      table->SetInactive(entity);
    }
  }
  m_pBackTask->LogInfo("recv comm EVT_ENTITY_STATUS e%d %s", entity, EntityStatusName(desc.kind));
  // Any kind other than 2 reaches the application as closed.
  return WriteStatus(context, event, desc, entity,
                     desc.kind == 2 ? MsgEntityConnStatus::kConnected : MsgEntityConnStatus::kClosed);
}

int16_t cBackProc::OnMessagesLost(uint32_t context, int event, const MSG_PARA_STRUCT& desc) {
  m_skip.Count(GetCurTime());
  m_pBackTask->LogError("get comm event EVT_MSG_LOST from e%d", desc.source_entity);
  return WriteStatus(context, event, desc, desc.source_entity, MsgEntityConnStatus::kLost);
}

int16_t cBackProc::WriteStatus(uint32_t context, int event, const MSG_PARA_STRUCT& desc, int32_t entity,
                               int32_t status) {
  MsgEntityConnStatus msg;
  msg.value_a = 0;
  msg.entity = entity;
  msg.status = status;
  MSG_PARA_STRUCT copy = desc;
  copy.data_len = int32_t(msg.getObjectLength());
  // The status is made here, so this process is both its source and its destination; the peer
  // concerned is named only inside the message.
  copy.source_entity = copy.dest_entity = LocalEntity();
  WriteCommMsg(context, event, copy, msg);
  return 0;
}

int cBackProc::OnCommAgentRequest(uint32_t context, int reserved, const char* address, int port,
                                  const char* text) {
  cWatchItem* table = g_watchItem.load();
  if (!table) return 0;
  cBackProc* first = ProcOfLink(0);
  // The request is recorded even when link 0 has no processor; the back task passed along is then
  // null.
  table->AddRequest(first ? first->m_pBackTask : nullptr, context, reserved, address, port, text);
  return 0;
}

// ---------------------------------------------------------------- into the input queue

int16_t cBackProc::WriteCommData(uint32_t context, int32_t event, const MSG_PARA_STRUCT& desc, const void* data) {
  cQueueHandle* input = desc.link < kLinks ? g_links[desc.link].input.load() : nullptr;
  // A negative length must stop here: the cast to unsigned below would turn it into a huge one.
  if (!input || desc.data_len < 0) return -1;
  Archive frame(Archive::store, 256, 32, 10);
  if (encodeFrameBytes(frame, desc, data, uint32_t(desc.data_len), context, event).isFailed()) return -1;
  return input->Write(int32_t(frame.getPosition()), frame.getBuffer());
}

int16_t cBackProc::WriteCommMsg(uint32_t context, int32_t event, const MSG_PARA_STRUCT& desc, BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  if (msg.serializeWithHead(ar).isFailed()) return -1;
  MSG_PARA_STRUCT copy = desc;
  // The length comes from the encoded bytes, whatever the caller's descriptor says, so that
  // descriptor and data agree in the frame.
  copy.data_len = int32_t(ar.getPosition());
  return WriteCommData(context, event, copy, ar.getBuffer());
}

// ---------------------------------------------------------------- network record

void cBackProc::RecordNetLog(const MSG_PARA_STRUCT& desc, const void* data, bool sent) {
  // WriteNetRecord reads the log path from the configuration without a test of its own, so it must
  // be called only after this one. The getter answers 0 for ON.
  if (!Config() || Config()->GetCommRecord() != 0) return;
  if (cBackProc* proc = ProcOfLink(desc.link)) proc->WriteNetRecord(desc, data, sent);
}

// Builds the whole record in memory first, so the lock covers just the opening of the file and a
// single write.
void cBackProc::WriteNetRecord(const MSG_PARA_STRUCT& desc, const void* data, bool sent) {
  std::vector<uint8_t> record;
  PutText(record, sent ? "\nsend packhead:" : "\nrecv packhead:");
  PutDescriptorBytes(record, desc);
  PutText(record, sent ? "\nsend " : "\nrecv ");
  // Five numbers of up to 11 characters and 22 of fixed text make at most 77, which fits with the
  // terminator.
  char line[96];
  const int32_t now = GetCurTime();
  const int32_t ms = int32_t(GetClock().NowMilliseconds() % 1000);
  snprintf(line, sizeof line, "len=%d time=%d mtime=%d %d->%d:\n", desc.data_len, now, ms, desc.source_entity,
           desc.dest_entity);
  PutText(record, line);
  if (data && desc.data_len > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    record.insert(record.end(), bytes, bytes + desc.data_len);
  }
  record.push_back('\n');

  // When the lock is not had in time the record is given up, so logging cannot hold up the link
  // for longer than kLockWaitMs.
  if (!m_netLock.LockNoTask(kLockWaitMs)) return;
  if (!m_pNetFile && !m_bNetFileTried) {
    // Set before the attempt: if the file cannot be opened, it is not tried again for each packet.
    m_bNetFileTried = true;
    std::string name = std::string(m_pBackTask ? m_pBackTask->GetName().GetStr() : "comm") + "_net.log";
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(tolower(c)); });
    std::unique_ptr<cLocalFile> file(new (std::nothrow)
                                         cLocalFile(m_pBackTask, TextOrEmpty(Config()->GetLogPath()), 0, -1));
    // The file is kept only once it has its name; otherwise it is released here and later records
    // are skipped.
    if (file && file->SetName("wb", name.c_str(), 1) == 0) {
      static const char kBegin[] = "\nBEGIN TO RECORD\n";
      // The size leaves out the string's terminating zero.
      file->Write(int32_t(sizeof kBegin - 1), kBegin);
      m_pNetFile = std::move(file);
    }
  }
  if (m_pNetFile) m_pNetFile->Write(int32_t(record.size()), record.data());
  m_netLock.UnlockNoTask();
}

const char* cBackProc::GetCommErrorName(int code) { return COMM_IMPL::GetCommErrorName(code); }

// ---------------------------------------------------------------- the server process's

cTransBackProc::cTransBackProc(cBackTask* backTask, cWatchItem* watchItem, cQueue* inputQueue)
    : cBackProc(backTask, watchItem) {
  // Without a queue, or when the allocation fails, the port stays null and writes for this link
  // answer -1.
  if (inputQueue) m_pInput.reset(new (std::nothrow) cQueueHandle(backTask, inputQueue));
  SetInputPort(m_pInput.get());
}

// The port is withdrawn before m_pInput is destroyed, which happens after this body; otherwise the
// link's row would go on pointing to a deleted port.
cTransBackProc::~cTransBackProc() { SetInputPort(nullptr); }
