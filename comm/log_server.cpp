/*
 * Receives encoded log records from a link or a data channel, writes them to files and relays them
 * to subscribed clients. The three run loops share one path: ReceiveAndPass takes a packet, OnData
 * decodes it, WriteRecord stores it, and ForwardToTransClients relays it unless it is a command,
 * which OnCommand handles. Commands take and free the entries of m_trans, and an entry can be
 * taken only once ResetTransClients has given it a channel, which RunServer sees to itself. The
 * loops run on the caller's thread and ask IsStopped before each pass.
 */
#include "comm/log_server.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/comm_clock.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

// No data and a time-out are the usual results of a quiet link polled every 20 ms; counted as
// failures, they would drop the peer at each pause.
bool ReceiveFailed(int result) {
  return result != SOCKET_SUCCESS && result != SOCKET_ERR_NO_DATA && result != SOCKET_ERR_TIME_OUT;
}

int32_t Now() { return GetCommClock().GetTime(nullptr); }

// True when a word of filter (words joined by "&", blanks around them not
// counted) equals address without regard to case.
bool FilterHolds(const char* filter, const char* address) {
  for (const std::string& word : SplitWholeWords(filter, '&')) {
    // Blanks are cut at both ends, so "A & B" compares as "A" and "B"; a word of blanks alone has
    // no begin and matches nothing.
    const size_t begin = word.find_first_not_of(' ');
    const size_t end = word.find_last_not_of(' ');
    if (begin != std::string::npos && strcasecmp(word.substr(begin, end - begin + 1).c_str(), address) == 0)
      return true;
  }
  return false;
}

}  // namespace

CLogServer::~CLogServer() { ReleaseTransClients(); }

// A root that does not fit is refused rather than cut, since a cut path would name another folder.
void CLogServer::SetRootPath(const char* root) {
  m_writeFiles = root != nullptr && std::strlen(root) < sizeof m_root;
  CopyText(m_root, sizeof m_root, m_writeFiles ? root : "");
}

void CLogServer::SetServiceName(const char* link) {
  // Cut short, the name could be another link's.
  CopyText(m_link, sizeof m_link, link != nullptr && std::strlen(link) <= size_t(kMaxLinkName) ? link : "");
}

// Runs as a state machine with one step per pass. The interface, once made, belongs to this call
// and is released on each way out, as is a peer still connected at the stop.
int CLogServer::RunServer() {
  if (m_system == nullptr || m_link[0] == '\0') return -1;
  ICommInterface* made = nullptr;
  if (m_system->CreateInterface(m_link, &made) != SOCKET_SUCCESS) return -1;
  // A link can also make interfaces that accept no peers, so both the type and the cast must agree
  // before the object is used as a server.
  auto* server = made->GetType() == kServerInterface ? dynamic_cast<IServerInterface*>(made) : nullptr;
  if (server == nullptr) {
    made->Release();
    return -1;
  }
  server->SetAcceptTimeout(kPollMs);
  // Gives each entry its channel before the first TRNON can arrive, and drops clients left from an
  // earlier run.
  ResetTransClients();
  m_running = true;
  IDataInterface* peer = nullptr;
  int result = SOCKET_SUCCESS;
  int state = kOpening;
  while (!IsStopped()) {
    // Done in every state, so that clients run out even while no peer is connected.
    ExpireTransClients();
    if (state == kOpening) {
      // A failed open is tried again after kPollMs, a timed look rather
      // than a wait for a ring: nothing in the process rings when the
      // link's port comes free, and the loop ends on IsStopped, which the
      // derived server answers when asked. The accept and the receive wait
      // on their sockets as long.
      result = server->Open();
      if (result == SOCKET_SUCCESS) state = kAccepting;
      else m_system->Sleep(kPollMs);
    } else if (state == kAccepting) {
      char host[kPeerNameSize];
      char address[kAddressTextSize];
      int port = 0;
      result = server->Accept(&peer, host, address, &port);
      if (result == SOCKET_SUCCESS) {
        std::fprintf(stderr, "Wait for log messages\n");
        state = kReceiving;
      } else if (result != SOCKET_ERR_NO_DATA) {
        // No data only means that nobody has connected yet; any other result opens the link anew.
        state = kOpening;
      }
    } else {
      result = ReceiveAndPass(peer);
      if (ReceiveFailed(result)) {
        // The peer is gone: the next one may come.
        peer->Release();
        // Cleared so that a stop before the next accept does not release the same peer a second
        // time after the loop.
        peer = nullptr;
        state = kAccepting;
      }
    }
    m_state = state;
  }
  m_running = false;
  if (peer != nullptr) peer->Release();
  server->Release();
  ReleaseTransClients();
  return result;
}

// The channel stays the caller's and is not released here. A pass takes at most one packet and
// then sends at most one record. When a send ends the loop, the result is still that of the last
// receive.
int CLogServer::RunOnInterface(IDataInterface* channel) {
  if (channel == nullptr) return -1;
  m_running = true;
  int result = SOCKET_SUCCESS;
  while (!IsStopped()) {
    result = ReceiveAndPass(channel);
    if (ReceiveFailed(result)) break;
    if (SendNextRecord(channel) < 0) break;
  }
  m_running = false;
  return result;
}

int CLogServer::RunOnLogClients() {
  if (m_system == nullptr) return -1;
  m_running = true;
  int result = SOCKET_SUCCESS;
  while (!IsStopped()) {
    // Asked for anew in each pass, because the channel may have been dropped in the pass before.
    IDataInterface* channel = m_system->GetLogClientChannel();
    if (channel == nullptr) {
      m_system->ServeLogClients(nullptr, nullptr, 0);
    } else {
      result = ReceiveAndPass(channel);
      // A failed receive costs only this client and the loop goes on, while a failed send or an
      // encoder's negative length ends it.
      if (ReceiveFailed(result)) m_system->DropLogClientChannel(channel);
      else if (SendNextRecord(channel) < 0) break;
    }
    m_system->Sleep(0);
  }
  m_running = false;
  return result;
}

// The head is received first, since RecvData needs it to take the body. Success means that a
// packet was taken, even when OnData dropped its record.
int CLogServer::ReceiveAndPass(IDataInterface* channel) {
  PACKET_HEAD_STRUCT head;
  int result = channel->ReceivePacket(&head, kPollMs);
  if (result != SOCKET_SUCCESS) return result;
  uint8_t data[kMaxPacket];
  result = channel->RecvData(data, sizeof data, &head);
  if (result != SOCKET_SUCCESS) return result;
  char name[kPeerNameSize] = {};
  char address[kAddressTextSize] = {};
  int port = 0;
  channel->GetPeerAddress(name, address, &port);
  OnData(data, head.data_len, head, address, port);
  return SOCKET_SUCCESS;
}

int CLogServer::SendNextRecord(IDataInterface* channel) {
  uint8_t record[kMaxPacket];
  const int length = EncodeNextRecord(record, sizeof record);
  if (length <= 0) return length;
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.flags = HEAD_FLAG_NO_DELAY_CHECK;
  head.dest_entity = kLogServerEntity;
  // Bounded by the buffer, in case a derived encoder reports more than the size it was given.
  head.data_len = uint16_t(std::min(length, int(sizeof record)));
  return channel->SendData(record, &head) == SOCKET_SUCCESS ? 0 : -1;
}

int CLogServer::EncodeNextRecord(uint8_t* out, int size) {
  LOG_RECORD_STRUCT record;
  const int next = GetNextRecord(&record);
  if (next <= 0) return next;
  return EncodeLogRecord(record, out, size);
}

int CLogServer::OnData(const uint8_t* data, int length, const PACKET_HEAD_STRUCT& head, const char* address,
                       int port) {
  if (address == nullptr) address = "";
  LOG_RECORD_STRUCT record;
  // The smaller length bounds the decoding: 100 bytes under a head that says 80 are read as 80,
  // and a head that says more than arrived cannot lead past the data.
  const int used = DecodeLogRecord(data, std::min(length, int(head.data_len)), &record);
  if (used < 0) return 0;
  // Sender and peer address are set from the packet, whatever the decoded record held there.
  record.source_entity = head.source_entity;
  CopyText(record.peer_address, sizeof record.peer_address, address);
  if (record.kind == kLogCommand) OnCommand(record.text, address, port);
  WriteRecord(record);
  // Only the bytes the decoder used are relayed. A command is written like other records but goes
  // to no client.
  if (record.kind != kLogCommand) ForwardToTransClients(data, used, head, address);
  return 1;
}

int CLogServer::WriteRecord(const LOG_RECORD_STRUCT& record) {
  if (!m_writeFiles || record.level < m_level) return -1;
  return WriteLogLine(m_root, record);
}

int CLogServer::OnCommand(const char* text, const char* address, int port) {
  if (text == nullptr || address == nullptr) return 0;
  std::fprintf(stderr, "COMMAND:%s from  %s  (%d) \n", text, address, port);
  // "TRNOFF" differs from "TRNON" in the fifth letter, so this prefix test does not catch it.
  // Whatever follows the five letters, less leading blanks, is the filter.
  if (strncasecmp(text, "TRNON", 5) == 0) {
    if (IsTransHost(address)) {
      const char* filter = text + 5;
      while (*filter == ' ') ++filter;
      AddTransClient(address, port, filter);
    }
  } else if (strncasecmp(text, "TRNOFF", 5) == 0) {
    RemoveTransClient(address, port);
  }
  return 1;
}

bool CLogServer::IsTransHost(const char* address) const {
  return std::any_of(m_transHosts.begin(), m_transHosts.end(),
                     [&](const std::string& host) { return strcasecmp(host.c_str(), address) == 0; });
}

// A client is an address and port together. A repeated TRNON finds its entry again and only renews
// the time and replaces the filter; a new client is ignored when no entry with a channel is free.
void CLogServer::AddTransClient(const char* address, int port, const char* filter) {
  auto same = [&](const TRANS_CLIENT_STRUCT& t) {
    return t.in_use && t.port == uint16_t(port) && std::strcmp(t.address, address) == 0;
  };
  TRANS_CLIENT_STRUCT* entry = std::find_if(std::begin(m_trans), std::end(m_trans), same);
  if (entry == std::end(m_trans)) {
    entry = std::find_if(std::begin(m_trans), std::end(m_trans),
                         [](const TRANS_CLIENT_STRUCT& t) { return !t.in_use && t.channel != nullptr; });
    if (entry == std::end(m_trans)) return;
    entry->in_use = 1;
    CopyText(entry->address, sizeof entry->address, address);
    entry->port = uint16_t(port);
    // The channel outlives the client that held the entry before, so the old address must go
    // before the new one is added.
    entry->channel->ClearAddresses();
    entry->channel->AddAddress(address, port);
    std::fprintf(stderr, "Add TRANS clients  %s  (%d)  at %d para=%s\n", address, port, int(entry - m_trans),
                 filter != nullptr ? filter : "");
  }
  entry->last_trnon = Now();
  CopyText(entry->filter, sizeof entry->filter, filter);
}

void CLogServer::RemoveTransClient(const char* address, int port) {
  for (int i = 0; i < kMaxTransClients; ++i) {
    TRANS_CLIENT_STRUCT& t = m_trans[i];
    if (!t.in_use || t.port != uint16_t(port) || std::strcmp(t.address, address) != 0) continue;
    std::fprintf(stderr, "Remove TRANS clients  %s  (%d)  at %d\n", t.address, int(t.port), i);
    // Only the mark is cleared; the channel stays with the entry for its next client.
    t.in_use = 0;
  }
}

void CLogServer::ExpireTransClients() {
  const int32_t now = Now();
  for (int i = 0; i < kMaxTransClients; ++i) {
    TRANS_CLIENT_STRUCT& t = m_trans[i];
    // Widened to 64 bits so that the difference cannot overflow. A client stays at an age of 120 s
    // and goes at 121.
    if (!t.in_use || int64_t(now) - t.last_trnon <= kTransClientLifetime) continue;
    std::fprintf(stderr, "Remove TRANS clients  %s  (%d)  at %d\n", t.address, int(t.port), i);
    t.in_use = 0;
  }
}

void CLogServer::ForwardToTransClients(const uint8_t* data, int length, const PACKET_HEAD_STRUCT& head,
                                       const char* source) {
  for (TRANS_CLIENT_STRUCT& t : m_trans) {
    if (!t.in_use || t.channel == nullptr) continue;
    if (t.filter[0] != '\0' && !FilterHolds(t.filter, source)) continue;
    // Each client gets its own copy of the head, as the length is replaced and SendData is handed
    // a pointer to it.
    PACKET_HEAD_STRUCT sent = head;
    sent.data_len = uint16_t(length);
    t.channel->SendData(data, &sent);
  }
}

void CLogServer::ResetTransClients() {
  // Comes before the creation, which would otherwise overwrite channels that are still held.
  ReleaseTransClients();
  if (m_system == nullptr) return;
  for (TRANS_CLIENT_STRUCT& t : m_trans)
    if (m_system->CreateDataInterface(0, &t.channel) != SOCKET_SUCCESS) t.channel = nullptr;
}

void CLogServer::ReleaseTransClients() {
  for (TRANS_CLIENT_STRUCT& t : m_trans) {
    if (t.channel != nullptr) t.channel->Release();
    // The fresh entry has a null channel, so a second call, such as the destructor's after
    // RunServer, releases nothing twice.
    t = TRANS_CLIENT_STRUCT{};
  }
}

}  // namespace COMM_IMPL
