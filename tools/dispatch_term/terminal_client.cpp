/*
 * Keeps one terminal's link to the communication server and runs request and answer exchanges over
 * it. Open starts the comm task, waits for the link and logs in; without a task, sends fail.
 * Arriving packets reach OnTaskEvent, which finds the client by its slot, and OnArrived splits
 * them into messages queued in m_arrived. Next pumps the task until the queue has a message and
 * hands them out in order; the load, name and transfer readers are loops around it. The free
 * functions build requests and convert text and times.
 */
#include "tools/dispatch_term/terminal_client.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/ini_file.h"
#include "comm/socket_errors.h"
#include "comm/tcp_comm_supply.h"
#include "comm/tessel_task_impl.h"
#include "framework/task/new_msg.h"
#include "framework/task/time_utils.h"
#include "message/basemsg.h"
#include "message/msg_login.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"

namespace {

using namespace COMM_IMPL;

// The comm task's callbacks name their client by a slot number.
constexpr int kSlots = 64;
// An entry is null while its slot is free. It holds the client's address, so a client must stay at
// that address for its whole life.
std::atomic<cTerminalClient*> g_clients[kSlots];

// context is the slot number that Open gave the task. It is checked against the table before use,
// and an event for a slot without a client is dropped.
int OnTaskEvent(uint32_t context, int event, const MSG_PARA_STRUCT* desc, const void* data) {
  if (event != EVT_MSG_ARRIVED || context >= uint32_t(kSlots) || desc == nullptr || data == nullptr) return 0;
  if (cTerminalClient* client = g_clients[context].load()) {
    client->OnArrived(desc->source_entity, static_cast<const uint8_t*>(data), desc->data_len);
  }
  return 0;
}

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(int timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }
// Parts of a millisecond are cut off, so 0.9 ms left gives 0, and a deadline that has passed gives
// 0 or less. Callers take both as expired.
int RemainingMs(Clock::time_point deadline) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// A failed encoding gives an empty vector, which SendBytes refuses, so it reaches the caller as a
// failed send.
std::vector<uint8_t> Encoded(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  if (msg.serializeWithHead(ar).isFailed()) return {};
  return std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
}

bool DecodeControl(const cTerminalMessage& message, MsgHugeDataCtrl* control) {
  Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
  return !control->serializeWithHead(ar).isFailed();
}

// Files the message into the transfer of its data id: true when it was one
// of the transfer's, and then moved there.
bool FileInto(cLoadAnswer::Transfer& transfer, uint16_t dataId, cTerminalMessage& message) {
  // Data counts only between a begin and an end. On false the message has not been moved, so the
  // caller can still offer it to another transfer or keep it.
  if (message.id == dataId && transfer.started && !transfer.ended) {
    transfer.items.push_back(std::move(message));
    return true;
  }
  if (message.id != MsgHugeDataCtrl::getTypeID()) return false;
  MsgHugeDataCtrl control;
  if (!DecodeControl(message, &control) || control.data_id != dataId) return false;
  if (control.phase == MsgHugeDataCtrl::kBegin) {
    // A second begin starts the transfer over and drops the items collected so far.
    transfer = cLoadAnswer::Transfer();
    transfer.started = true;
    transfer.start = control;
  } else {
    // Any phase other than kBegin is taken as the end.
    transfer.ended = true;
    transfer.end = control;
  }
  return true;
}

}  // namespace

cTerminalClient::cTerminalClient() {
  for (int i = 0; i < kSlots && m_nSlot < 0; ++i) {
    // Set anew for each slot, because a failed exchange overwrites it with the client that holds
    // the slot.
    cTerminalClient* none = nullptr;
    if (g_clients[i].compare_exchange_strong(none, this)) m_nSlot = i;
  }
}

cTerminalClient::~cTerminalClient() {
  // The task goes before the slot is given up; otherwise its events could reach a client that has
  // since claimed the same slot.
  Close();
  if (m_nSlot >= 0) g_clients[m_nSlot] = nullptr;
}

// A single deadline covers both the wait for the link and the login: if the link takes 3 of 10
// seconds, 7 are left for the reply. A failure at any step closes everything again, so the client
// is either logged in or closed.
bool cTerminalClient::Open(const std::string& mainFile, int32_t entity, std::string* error, int timeoutMs) {
  Close();
  // The text of why is complete before Close runs. That order matters, because Where() asks the
  // task for the address.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Close();
    return false;
  };
  if (m_nSlot < 0) return fail("too many terminal clients in one process");
  m_strMainFile = mainFile;
  m_transport = std::make_unique<CTCPCommSupply>();
  m_system = std::make_unique<CCommSystem>();
  m_system->SetSupply(m_transport.get());
  if (m_system->Startup(mainFile.c_str(), 1) != 0) return fail("the comm system does not start from " + mainFile);
  // Entity 0 keeps the local entity the system already has after Startup.
  if (entity != 0) m_system->SetLocalEntity(entity);
  m_nEntity = m_system->GetLocalEntity();
  CIniFile file;
  char link[CIniFile::kKeySize] = {};
  if (file.Open(mainFile.c_str()) == 0 && file.GetString("COMMTASK", "CLIENT_SOCKET", link, sizeof link) != nullptr)
    m_strLink = link;
  m_task = std::make_unique<CTesselTask>(m_system.get());
  // Has to be the slot, since OnTaskEvent uses this value as its index into g_clients.
  m_task->SetCallbackContext(uint32_t(m_nSlot));
  m_task->SetEventCallback(OnTaskEvent);
  if (const int rs = m_task->Start(mainFile.c_str(), nullptr, nullptr); rs != 0)
    return fail("the comm task does not start: " + std::to_string(rs));

  const auto deadline = DeadlineAfter(timeoutMs);
  while (!Connected()) {
    if (Clock::now() > deadline || Stopped())
      return fail("no link to the communication server at " + Where() + " within " + std::to_string(timeoutMs) +
                  " ms" + Configured());
    PumpOnce();
    CLIENT_ADDR_STRUCT address;
    int failure = 0;
    // Nothing listens there: waiting would not change that.
    if (m_task->GetConnectAttempt(0, &address, &failure) && failure == WSAECONNREFUSED)
      return fail("no communication server at " + Where() + ": the connection was refused" + Configured());
  }
  auto login = NewMsg<MsgLogin>(nullptr);
  if (!login) return fail("no memory for the login");
  login->entity_count = 1;
  login->entities[0] = m_nEntity;
  const std::vector<uint8_t> bytes = Encoded(*login);
  if (!SendBytes(0, bytes.data(), int32_t(bytes.size()))) return fail("the login cannot be posted");
  for (;;) {
    const int remaining = RemainingMs(deadline);
    cTerminalMessage reply;
    if (remaining <= 0 || !Next(&reply, remaining))
      return fail("the communication server at " + Where() + " gave no login reply within " +
                  std::to_string(timeoutMs) + " ms");
    // Whatever arrives ahead of the login reply is dropped, not kept for a later Next.
    if (reply.id != MsgLoginReply::getTypeID()) continue;
    MsgLoginReply answer;
    Archive ar(Archive::load, uint32_t(reply.bytes.size()), reply.bytes.data());
    if (answer.serializeWithHead(ar).isFailed()) return fail("an undecodable login reply");
    if (answer.result != MsgLoginReply::kAccepted)
      return fail("the communication server refused the login of e" + std::to_string(m_nEntity) + " (result " +
                  std::to_string(answer.result) + "): another link holds the entity, or its entity file lacks it");
    // The sender of the reply is the server's entity. Follow asks it for states, and
    // TakeFollowedStatus accepts them from no other source.
    m_nServer = reply.source;
    return true;
  }
}

void cTerminalClient::Close() {
  // Reverse order of creation: the task was given a pointer to the system, and the system one to
  // the transport.
  m_task.reset();
  m_system.reset();
  m_transport.reset();
  m_arrived.clear();
  m_nRead = 0;
  m_nServer = 0;
  m_nFollowed = 0;
  m_followed = cPeer::kUnknown;
  m_bFollowAnswered = false;
  m_bFollowedGone = false;
}

bool cTerminalClient::Stopped() {
  // Once m_stop has said yes it is not asked again, and Close does not reset the answer, so later
  // waits on this client give up as well.
  if (!m_bStopped && m_stop && m_stop()) m_bStopped = true;
  return m_bStopped;
}

bool cTerminalClient::Connected() const { return m_task && m_task->GetLinkState(0) == 2; }

// Needs a finished Open, which sets m_nServer. The result is kUnknown when the question cannot be
// sent, or when the time or a stop ends the wait.
cTerminalClient::cPeer cTerminalClient::Follow(int32_t entity, int timeoutMs) {
  m_nFollowed = entity;
  m_followed = cPeer::kUnknown;
  m_bFollowAnswered = false;
  m_bFollowedGone = false;
  auto order = NewMsg<MsgEntityConnStatusOrder>(nullptr);
  if (!order) return cPeer::kUnknown;
  order->count = 2;
  order->entities[0] = entity;
  // The server's own entity is asked last, as an end mark: its status sets m_bFollowAnswered. If
  // nothing has told the state of the followed entity by then, it counts as not connected.
  order->entities[1] = m_nServer;
  if (!Send(m_nServer, *order)) return cPeer::kUnknown;
  const auto deadline = DeadlineAfter(timeoutMs);
  while (!m_bFollowAnswered) {
    if (!m_task || Clock::now() > deadline || Stopped()) return cPeer::kUnknown;
    PumpOnce();
  }
  if (m_followed == cPeer::kUnknown) {
    m_followed = cPeer::kNotConnected;
    m_bFollowedGone = true;
  }
  return m_followed;
}

bool cTerminalClient::TakeFollowedStatus(int32_t source, const uint8_t* data, uint16_t size) {
  // Before Follow is called, m_nFollowed is 0 and status messages go into the queue like other
  // messages.
  if (m_nFollowed == 0 || source != m_nServer) return false;
  MsgEntityConnStatus status;
  Archive ar(Archive::load, size, const_cast<uint8_t*>(data));
  if (status.serializeWithHead(ar).isFailed()) return false;
  // What the server tells of others (of the client itself, to whoever
  // asked before) is no message of a command's either.
  if (status.entity == m_nFollowed) {
    // Data lost on the way says nothing of whether the peer is there.
    if (status.status == MsgEntityConnStatus::kConnected) m_followed = cPeer::kConnected;
    if (status.status == MsgEntityConnStatus::kClosed) {
      m_followed = cPeer::kNotConnected;
      // Makes Next give up at once when its queue is empty, so that no command waits out its
      // timeout for a peer that has gone.
      m_bFollowedGone = true;
    }
  }
  if (status.entity == m_nServer) m_bFollowAnswered = true;
  return true;
}

std::string cTerminalClient::Where() const {
  CLIENT_ADDR_STRUCT address;
  if (!m_task || !m_task->GetConnectAttempt(0, &address, nullptr)) return "(no [CLIENT] link)";
  return std::string(address.address) + ":" + std::to_string(address.port);
}

std::string cTerminalClient::Configured() const {
  return " (link " + (m_strLink.empty() ? std::string("?") : m_strLink) + " of " + m_strMainFile + ")";
}

// One turn of the comm task. A Pump that returns 1 comes back without a wait, so a calling loop
// works through a backlog at full speed; only an idle turn pauses.
bool cTerminalClient::PumpOnce() {
  if (!m_task) return false;
  const int rs = m_task->Pump(0);
  if (rs == 1) return true;
  // Connected, the wait ends as soon as the server's bytes come; before,
  // there is no socket to wait on.
  if (Connected()) m_task->Wait(0, kIdleWaitMs);
  else std::this_thread::sleep_for(std::chrono::microseconds(200));
  return false;
}

bool cTerminalClient::SendBytes(int32_t destination, const uint8_t* bytes, int32_t length) {
  if (!m_task || length <= 0) return false;
  return m_task->PostData(0, destination, bytes, length) == 1;
}

bool cTerminalClient::Flush(int timeoutMs) {
  const auto deadline = DeadlineAfter(timeoutMs);
  // Pumps until a call no longer returns 1. The time is checked only after a Pump that did, so an
  // idle task gives true even with a timeout of 0.
  while (m_task && m_task->Pump(0) == 1)
    if (Clock::now() > deadline || Stopped()) return false;
  return m_task != nullptr;
}

bool cTerminalClient::Send(int32_t destination, BaseMsg& msg) {
  const std::vector<uint8_t> bytes = Encoded(msg);
  return SendBytes(destination, bytes.data(), int32_t(bytes.size()));
}

void cTerminalClient::OnArrived(int32_t source, const uint8_t* data, int32_t length) {
  // A packet holds messages back to back, each behind its head.
  int32_t at = 0;
  while (length - at >= 4) {
    // The size is little-endian and includes the 4 bytes of the head: 0C 00 means 12 bytes, 8 of
    // them after the head.
    const uint16_t size = uint16_t(data[at] | data[at + 1] << 8);
    // A size below 4 could keep the loop on the same spot, and one above the rest would read past
    // the packet. Either way the rest of the packet is dropped, while messages already queued
    // stay.
    if (size < 4 || size > length - at) break;
    const uint16_t id = uint16_t(data[at + 2] | data[at + 3] << 8);
    if (id == MsgEntityConnStatus::kTypeId && TakeFollowedStatus(source, data + at, size)) {
      at += size;
      continue;
    }
    cTerminalMessage message;
    message.source = source;
    message.id = uint16_t(data[at + 2] | data[at + 3] << 8);
    message.bytes.assign(data + at, data + at + size);
    m_arrived.push_back(std::move(message));
    at += size;
  }
}

bool cTerminalClient::Next(cTerminalMessage* out, int timeoutMs) {
  const auto deadline = DeadlineAfter(timeoutMs);
  // Time, stop and a gone peer are looked at only while the queue is empty, so messages that have
  // already arrived are still handed out after any of them.
  while (m_nRead >= m_arrived.size()) {
    if (!m_task || Clock::now() > deadline || Stopped() || m_bFollowedGone) return false;
    PumpOnce();
  }
  *out = std::move(m_arrived[m_nRead++]);
  // Reading moves an index instead of erasing at the front; the storage is emptied once everything
  // has been read.
  if (m_nRead == m_arrived.size()) {
    m_arrived.clear();
    m_nRead = 0;
  }
  return true;
}

bool cTerminalClient::Load(int32_t server, const cLoadRequest& request, cLoadAnswer* answer, int timeoutMs) {
  return LoadWith(server, EncodeLoadRequest(request), request.trains, request.blocks, answer, timeoutMs);
}

// Sends request bytes that are already encoded; trains and blocks only tell which ends to wait
// for, and with neither set it returns true right after the send. On false, answer keeps what had
// arrived.
bool cTerminalClient::LoadWith(int32_t server, const std::vector<uint8_t>& request, bool trains, bool blocks,
                               cLoadAnswer* answer, int timeoutMs) {
  *answer = cLoadAnswer();
  if (request.empty() || !SendBytes(server, request.data(), int32_t(request.size()))) return false;
  const auto deadline = DeadlineAfter(timeoutMs);
  auto done = [&] { return (!trains || answer->trains.ended) && (!blocks || answer->blocks.ended); };
  while (!done()) {
    const int remaining = RemainingMs(deadline);
    cTerminalMessage message;
    // The time is checked here as well, because Next hands out queued messages without looking at
    // the clock and a steady stream could otherwise outlast the deadline.
    if (remaining <= 0 || !Next(&message, remaining)) return false;
    // The two transfers may be interleaved: each takes only its own data id and the controls that
    // name it, and the remaining messages go to others.
    if (FileInto(answer->trains, MsgTrainData::getTypeID(), message)) continue;
    if (FileInto(answer->blocks, MsgSchdBlockData::getTypeID(), message)) continue;
    answer->others.push_back(std::move(message));
  }
  return true;
}

bool cTerminalClient::Names(int32_t server, uint8_t conid, cLoadAnswer::Transfer* answer, int timeoutMs) {
  auto request = NewMsg<MsgDataStyleReq2>(nullptr);
  if (!request) return false;
  request->count = 1;
  request->id[0] = conid;
  request->data_style[0] = DATA_STYLE_SCHEDULE_NAME;
  request->begin_time = request->end_time = -1;
  *answer = cLoadAnswer::Transfer();
  if (!Send(server, *request)) return false;
  const auto deadline = DeadlineAfter(timeoutMs);
  while (!answer->ended) {
    const int remaining = RemainingMs(deadline);
    cTerminalMessage message;
    if (remaining <= 0 || !Next(&message, remaining)) return false;
    // The result is ignored, so messages that do not belong to this transfer are dropped.
    FileInto(*answer, MsgBasicScheduleSet::getTypeID(), message);
  }
  return true;
}

// Collects transfers of any data id, one after the other, until ends of them have ended. Items go
// to the newest open transfer, and messages outside one are dropped.
bool cTerminalClient::ReadTransfers(int ends, std::vector<cLoadAnswer::Transfer>* out, int timeoutMs) {
  out->clear();
  const auto deadline = DeadlineAfter(timeoutMs);
  int ended = 0;
  while (ended < ends) {
    const int remaining = RemainingMs(deadline);
    cTerminalMessage message;
    if (remaining <= 0 || !Next(&message, remaining)) return false;
    MsgHugeDataCtrl control;
    if (message.id == MsgHugeDataCtrl::getTypeID() && DecodeControl(message, &control)) {
      if (control.phase == MsgHugeDataCtrl::kBegin) {
        // A begin while another transfer is open adds a new entry; the earlier one stays in out
        // with ended false and is not counted.
        out->emplace_back();
        out->back().started = true;
        out->back().start = control;
      } else if (!out->empty() && !out->back().ended) {
        out->back().ended = true;
        out->back().end = control;
        ++ended;
      }
    } else if (!out->empty() && !out->back().ended) {
      out->back().items.push_back(std::move(message));
    }
  }
  return true;
}

bool cTerminalClient::Request(int32_t server, BaseMsg& request, int ends, std::vector<cLoadAnswer::Transfer>* out,
                              int timeoutMs) {
  out->clear();
  return Send(server, request) && ReadTransfers(ends, out, timeoutMs);
}

bool cTerminalClient::NextOf(uint16_t id, cTerminalMessage* out, int timeoutMs) {
  const auto deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    const int remaining = RemainingMs(deadline);
    // Messages with another id are lost to later calls. On false, out may hold the last of them,
    // so its content means nothing then.
    if (remaining <= 0 || !Next(out, remaining)) return false;
    if (out->id == id) return true;
  }
}

// Gives null when the message cannot be allocated; the caller owns the result and has to check it
// before sending.
std::unique_ptr<MsgDataStyleReq4> MakeArchiveRequest(uint8_t conid, uint8_t schdType, int32_t begin, int32_t end) {
  auto msg = NewMsg<MsgDataStyleReq4>(nullptr);
  if (!msg) return nullptr;
  msg->count = 1;
  msg->id[0] = conid;
  msg->data_style[0] = DATA_STYLE_ARCHIVE_TRAIN;
  msg->schd_types[0] = schdType;
  msg->begin_time = begin;
  msg->end_time = end;
  return msg;
}

std::unique_ptr<MsgDataStyleReq3> MakeStationRequest(uint8_t conid, uint16_t station, uint8_t schdType, int32_t begin,
                                                     int32_t end) {
  auto msg = NewMsg<MsgDataStyleReq3>(nullptr);
  if (!msg) return nullptr;
  msg->count = 1;
  // Here id carries the station and conids the console, while the archive request puts the console
  // into id.
  msg->id[0] = station;
  msg->conids[0] = conid;
  // Type 1 asks for the basic trains, and any other value for the previous ones.
  msg->data_style[0] = schdType == 1 ? DATA_STYLE_BASIC_TRAIN : DATA_STYLE_PREV_TRAIN;
  msg->begin_time = begin;
  msg->end_time = end;
  return msg;
}

// Runs Load on one thread per terminal. A client's queue is used without a lock, so no terminal
// may be listed twice or be used elsewhere meanwhile.
std::vector<bool> LoadAtOnce(const std::vector<cTerminalClient*>& terminals, int32_t server,
                             const cLoadRequest& request, std::vector<cLoadAnswer>* answers, int timeoutMs) {
  // Sized before the first thread starts, as each thread keeps a pointer to its own element.
  answers->assign(terminals.size(), cLoadAnswer());
  // char and not bool: vector<bool> packs its elements into shared words, which threads writing
  // neighbouring results would race on.
  std::vector<char> ended(terminals.size(), 0);
  std::vector<std::thread> loads;
  for (size_t i = 0; i < terminals.size(); ++i)
    loads.emplace_back([&, i] { ended[i] = terminals[i]->Load(server, request, &(*answers)[i], timeoutMs); });
  // The threads refer to locals and to the caller's arguments, so all must have ended before the
  // return.
  for (std::thread& load : loads) load.join();
  return std::vector<bool>(ended.begin(), ended.end());
}

std::vector<uint8_t> EncodeLoadRequest(const cLoadRequest& request) {
  auto msg = NewMsg<MsgDataStyleReq2>(nullptr);
  if (!msg) return {};
  msg->count = 1;
  msg->id[0] = request.conid;
  const bool basic = request.schdType == 1;
  // Trains and blocks are flags of the same field, so one request can ask for both. LoadWith then
  // waits for two ends.
  if (request.trains) msg->data_style[0] |= basic ? DATA_STYLE_BASIC_TRAIN : DATA_STYLE_PREV_TRAIN;
  if (request.blocks) msg->data_style[0] |= basic ? DATA_STYLE_BASIC_BLOCK : DATA_STYLE_PREV_BLOCK;
  msg->begin_time = request.begin;
  msg->end_time = request.end;
  return Encoded(*msg);
}

std::string PrintableText(const char* text) {
  std::string out;
  // Read as unsigned, so that a byte from 0x80 up is escaped as two digits and not as a
  // sign-extended number. A tab becomes \x09; a backslash in the text stays as it is.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (*c >= 0x20 && *c < 0x7F) {
      out += char(*c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", *c);
      out += escaped;
    }
  }
  return out;
}

bool ReadClockText(const char* text, int32_t* seconds) {
  auto digit = [&](int at) { return std::isdigit(static_cast<unsigned char>(text[at])) != 0; };
  // The length comes first, which keeps the fixed positions used below inside the text.
  if (std::strlen(text) != 8 || text[2] != ':' || text[5] != ':') return false;
  for (int at : {0, 1, 3, 4, 6, 7})
    if (!digit(at)) return false;
  const int hours = (text[0] - '0') * 10 + text[1] - '0';
  const int minutes = (text[3] - '0') * 10 + text[4] - '0';
  const int rest = (text[6] - '0') * 10 + text[7] - '0';
  // "01:02:03" gives 3600 + 120 + 3 = 3723. The largest time is 23:59:59, or 86399; "24:00:00" is
  // refused, and seconds is then left untouched.
  if (hours > 23 || minutes > 59 || rest > 59) return false;
  *seconds = hours * 3600 + minutes * 60 + rest;
  return true;
}

bool ReadTimeText(const char* text, int32_t* seconds) {
  if (ReadClockText(text, seconds)) return true;
  // strtoll would read an empty text as 0 and leave end at its terminator, so it has to be refused
  // beforehand.
  if (*text == '\0') return false;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // "08:30" stops at the colon and is refused, while -1 passes. A number too long for long long
  // comes back as its limit and fails the range check.
  if (*end != '\0' || value < -1 || value > INT32_MAX) return false;
  *seconds = int32_t(value);
  return true;
}

std::string ClockText(int32_t seconds) {
  constexpr int32_t kDay = 86400;
  if (seconds < 0) return std::to_string(seconds);
  // A day or more is a time since 1970: its date and time as a log line
  // begins.
  if (seconds >= kDay) return std::string(GetDateText(seconds, 0)) + " " + GetTimeText(seconds);
  char text[24];
  // 3723 becomes "01:02:03": 3723 / 3600 is 1, 62 % 60 is 2 and 3723 % 60 is 3. Negative values
  // have already been returned as plain numbers.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}
