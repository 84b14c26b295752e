/*
 * Relays packets between the clients of one listening stream link and answers those addressed to
 * its own entity, such as logins and status queries. The loop alternates a wait over all sockets
 * with a pass that accepts, reads and routes, flushes the held sends and then closes. A channel
 * that fails is only marked as closing during the work; CloseMarked erases it later, so references
 * into the channel list stay good while packets are handled. m_guard covers server, channels and
 * throttle, m_eventGuard the events, and where both are held m_guard is taken first.
 */
#include "tools/commsvr/stand_in_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "comm/comm_result.h"
#include "comm/data_socket.h"
#include "comm/link_config.h"
#include "comm/server_socket.h"
#include "comm/socket_errors.h"
#include "message/basemsg.h"
#include "message/msg_login.h"

namespace COMM_IMPL {
namespace {

// Without a default case a compiler that checks enum switches can point out a kind that has no
// name here; the question mark is left for values outside the enum.
const char* KindName(StandInEventKind kind) {
  switch (kind) {
    case StandInEventKind::kAccept: return "accept";
    case StandInEventKind::kLinkLogin: return "link login";
    case StandInEventKind::kMsgLogin: return "msglogin";
    case StandInEventKind::kStatusQuery: return "status query";
    case StandInEventKind::kStatusOut: return "status out";
    case StandInEventKind::kRoute: return "route";
    case StandInEventKind::kRouteDrop: return "route drop";
    case StandInEventKind::kClose: return "close";
    case StandInEventKind::kNote: return "note";
    case StandInEventKind::kOwn: return "own";
    case StandInEventKind::kLoginRefused: return "login refused";
  }
  return "?";
}

// A message encoded with its head, ready to travel as a packet's data.
template <typename Message>
std::vector<uint8_t> Encode(Message& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  // An empty result stands for a failed encoding. SendOwnOn turns a length of 0 down, so no empty
  // packet goes out for it.
  if (msg.serializeWithHead(ar).isFailed()) return {};
  return std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
}

// An event about a packet, with the fields of its head.
StandInEvent PacketEvent(StandInEventKind kind, int32_t client, const PACKET_HEAD_STRUCT& head) {
  // The entity is that of the channel, the source that of the packet head; they differ when a
  // client sends for another entity it serves. The link stays for the caller to set.
  StandInEvent event(kind);
  event.entity = client;
  event.source = head.source_entity;
  event.target = head.dest_entity;
  event.msg_id = head.msg_id;
  event.send_time = head.send_time;
  event.sequence = head.sequence;
  event.flags = head.flags;
  event.data_len = head.data_len;
  return event;
}

}  // namespace

std::string DescribeStandInEvent(const StandInEvent& e) {
  char line[256];
  switch (e.kind) {
    case StandInEventKind::kRoute:
    case StandInEventKind::kRouteDrop:
    case StandInEventKind::kOwn:
      // snprintf cuts a line that outgrows the buffer, so a long text loses its end here but not
      // in the event itself.
      std::snprintf(line, sizeof line, "%s e%d->e%d link %d id %u seq %u flags 0x%04X len %d%s%s", KindName(e.kind),
                    e.source, e.target, e.link, e.msg_id, e.sequence, e.flags, e.data_len, e.text.empty() ? "" : ": ",
                    e.text.c_str());
      break;
    case StandInEventKind::kStatusOut:
      std::snprintf(line, sizeof line, "status out to e%d: e%d status %d", e.entity, e.target, e.value);
      break;
    case StandInEventKind::kLoginRefused:
      // This text is already a whole sentence, built by RefuseLogin, and is returned uncut.
      return e.text;
    default:
      std::snprintf(line, sizeof line, "%s e%d link %d value %d%s%s", KindName(e.kind), e.entity, e.link, e.value,
                    e.text.empty() ? "" : ": ", e.text.c_str());
      break;
  }
  return line;
}

CStandInServer::CStandInServer(const StandInOptions& options) : m_options(options), m_buffer(kBufferSize) {
  m_transport.CreateWakeHandle(&m_wake);
}

CStandInServer::~CStandInServer() {
  // The loop may still be waiting on the wake handle, so the thread has to end before the handle
  // is closed.
  Stop();
  m_transport.CloseWakeHandle(m_wake);
}

// ---- start and stop --------------------------------------------------------

bool CStandInServer::Open(const char* mainFile, const char* link, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (mainFile == nullptr || link == nullptr) return fail("no main file or no link given");
  m_system.SetSupply(&m_transport);
  if (m_system.Startup(mainFile, 1) != 0) return fail(std::string("cannot start the comm system from ") + mainFile);
  m_entity = m_system.GetLocalEntity();
  if (m_entity <= 0) return fail(std::string("no ENTITY_ID in [COMMCFG] of ") + mainFile);

  ICommInterface* made = nullptr;
  if (m_system.CreateInterface(link, &made) != 0 || made == nullptr)
    return fail(std::string("cannot make link ") + link + " of " + mainFile);
  auto* server = dynamic_cast<CServerSocket*>(made);
  if (server == nullptr || server->GetMode() != kModeStream) {
    // Until m_server is set at the end, the interface belongs to this function, so each failure
    // from here on has to release it.
    made->Release();
    return fail(std::string(link) + " is not a [SERVER] link");
  }
  // A client scrambles its frames with its entity id from its login on:
  // without the link login the stand-in could not read them.
  const int frameType = server->GetService().service.frame_type;
  if (!FrameTypeWantsLogin(frameType)) {
    server->Release();
    return fail(std::string("link ") + link + " has frame type " + std::to_string(frameType) +
                ": the stand-in needs the link login (frame type % 100 == 3)");
  }
  // A negative option keeps the port of the configuration.
  if (m_options.port >= 0) server->SetPort(uint16_t(m_options.port));
  // Accept runs inside a pass with m_guard held, so it must not wait for a client.
  server->SetAcceptTimeout(0);
  // Who holds an entity is judged here, at its MsgLogin (see the header).
  server->SetTakeOver(false);
  const int opened = server->Open();
  if (opened != 0) {
    const int port = server->GetService().service.port;
    server->Release();
    const char* text = SocketErrorText(opened);
    return fail("cannot listen on port " + std::to_string(port) + ": " + GetCommErrorName(opened) +
                (text != nullptr ? std::string(" (") + text + ")" : ""));
  }
  // Read back from the socket, since a port of 0 leaves the choice to the system.
  m_port = m_transport.GetLocalPort(server->GetHandle());
  std::lock_guard guard(m_guard);
  // Set last: WaitForWork and RunOnce take a null server as not open.
  m_server = server;
  return true;
}

bool CStandInServer::Start(const char* mainFile, const char* link, std::string* error) {
  if (!Open(mainFile, link, error)) return false;
  // Cleared before the thread starts, or a Start after a Stop would end its loop at once.
  m_stop = false;
  m_thread = std::thread([this] { Run(m_stop); });
  return true;
}

// The flag is set before the wake signal, so the woken loop sees it. The join comes before the
// guard is taken, because each pass needs that guard and the two would otherwise wait for each
// other. A second call finds no thread to join and nothing left to close.
void CStandInServer::Stop() {
  m_stop = true;
  m_transport.SignalWakeHandle(m_wake);
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard guard(m_guard);
  CloseAll();
}

// Either flag ends the loop, so Stop also ends a Run that was given a flag of the caller's own.
// Start passes m_stop for both.
void CStandInServer::Run(const std::atomic<bool>& stop) {
  // One wait looks at every socket before each pass, in place of a look of
  // each channel's own in the pass. It ends at once while a socket has
  // bytes, so a pass that did work is followed by the next without a yield:
  // on a loaded machine a yield hands the processor to every other runnable
  // thread, and a relay that gives it away after each pass falls behind its
  // clients, whose packets then wait in the socket buffers until they are
  // too late for the receiver's delay check. When nothing came meanwhile
  // it waits on, without a pass and a look that would only find that out.
  while (!stop && !m_stop) {
    WaitForWork(kIdleWaitMs);
    RunOnce();
  }
}

// Works in three steps: it lists the sockets under the guard, waits without it so that test calls
// can get in, then takes it again to hand each channel what the wait found. The wait lists and
// m_readable are used by this method alone, which is why the middle step can read them unguarded.
void CStandInServer::WaitForWork(int timeoutMs) {
  {
    std::lock_guard guard(m_guard);
    // A return before the end must leave this false, so that the next pass looks for connections
    // itself.
    m_serverQuiet = false;
    if (m_server == nullptr) {
      m_system.Sleep(timeoutMs);
      return;
    }
    m_waitHandles.clear();
    m_waitSockets.clear();
    // Index 0 is the listening socket, with a null in the second list to keep both in step;
    // channels start at 1.
    m_waitHandles.push_back(m_server->GetHandle());
    m_waitSockets.push_back(nullptr);
    const auto now = CLinkThrottle::Clock::now();
    const bool limits = m_throttle.Limits();
    for (const Channel& channel : m_channels) {
      // A channel read no faster than its rate: its bytes wait, and so
      // does the loop, until the rate lets it be read again.
      if (limits && !m_throttle.MayRead(channel.entity, now)) {
        // The shortest wait of any held channel wins. The socket itself stays out of the list, for
        // its unread bytes would end every wait at once and make the loop spin.
        timeoutMs = std::min(timeoutMs, m_throttle.WaitMs(channel.entity, now, kIdleWaitMs));
        continue;
      }
      SocketHandle handle = kInvalidSocket;
      // Bytes read ahead already: nothing to wait for, and the channel's
      // own look comes first.
      if (channel.socket->GetWaitHandle(&m_transport, &handle) == 1) {
        // The wait still takes place, with no time to spend, so that the other sockets get their
        // look too.
        timeoutMs = 0;
        continue;
      }
      m_waitHandles.push_back(handle);
      m_waitSockets.push_back(channel.socket);
    }
  }
  const size_t count = m_waitHandles.size();
  if (m_readableRoom < count) {
    // A plain array, because std::vector<bool> has no bool pointer to hand out. It only grows, so
    // most waits allocate nothing.
    m_readable = std::make_unique<bool[]>(count);
    m_readableRoom = count;
  }
  // A channel a test call closed meanwhile fails the wait: the rest of the
  // time is slept, and every socket has its own look.
  if (m_transport.WaitReadAny(m_waitHandles.data(), int(count), m_wake, timeoutMs, m_readable.get()) < 0) {
    m_system.Sleep(timeoutMs);
    return;
  }
  std::lock_guard guard(m_guard);
  // Only what the wait looked at, and is still open as it was.
  m_serverQuiet = m_server != nullptr && m_server->GetHandle() == m_waitHandles[0] && !m_readable[0];
  // Channels may have closed or moved during the unguarded wait, so each is looked up again by
  // socket and by handle. The pointer alone could match a new socket at the address of a released
  // one.
  for (size_t i = 1; i < count; ++i) {
    // GetWaitHandle may have given no handle without reporting bytes read ahead; such a channel
    // keeps its own look.
    if (m_waitHandles[i] == kInvalidSocket) continue;
    for (Channel& channel : m_channels) {
      SocketHandle handle = kInvalidSocket;
      if (channel.socket != m_waitSockets[i] || channel.closing ||
          channel.socket->GetWaitHandle(&m_transport, &handle) != 0 || handle != m_waitHandles[i])
        continue;
      if (m_readable[i]) channel.socket->NoteReadable();
      else channel.socket->NoteQuiet();
      break;
    }
  }
}

// One pass under the guard. It returns true when a channel was added or Serve found something to
// handle, be it a packet or an error.
bool CStandInServer::RunOnce() {
  std::lock_guard guard(m_guard);
  if (m_server == nullptr) return false;
  const size_t before = m_channels.size();
  // A wait that found no connection waiting stands for this pass's look.
  if (!m_serverQuiet) Accept();
  // The finding counts for one pass: a RunOnce without a wait before it must look for itself.
  m_serverQuiet = false;
  bool worked = m_channels.size() != before;
  for (size_t i = 0; i < m_channels.size(); ++i) {
    // What a channel has already sent is relayed in the same pass, up to a
    // bound that keeps one busy client from holding up the others, and as
    // far as its rate lets it be read.
    Channel& channel = m_channels[i];
    const bool limits = m_throttle.Limits();
    // The rate is asked again before each packet, since Serve takes the last one from the bucket:
    // with 100 bytes left a packet of 1500 is still read whole, then the balance of -1400 ends the
    // loop.
    for (int n = 0; n < kPacketsPerPass && !channel.closing &&
                    (!limits || m_throttle.MayRead(channel.entity, CLinkThrottle::Clock::now())) && Serve(channel);
         ++n)
      worked = true;
  }
  // Flushing comes before closing, so that a reply to a refused login leaves before its channel is
  // released.
  FlushChannels();
  CloseMarked();
  return worked;
}

int CStandInServer::FlushChannel(Channel& channel) {
  const int result = channel.socket->FlushSends();
  // The first reason is kept: a channel already marked for closing often fails its flush as well,
  // and the close event should name the cause.
  if (result != 0 && !channel.closing) {
    channel.closing = true;
    channel.reason = result;
  }
  return result;
}

void CStandInServer::FlushChannels() {
  for (Channel& channel : m_channels) FlushChannel(channel);
}

// ---- events ----------------------------------------------------------------

void CStandInServer::Emit(StandInEvent event) {
  // Callers hold m_guard already, so code that holds m_eventGuard must not ask for m_guard. The
  // sink runs under m_eventGuard and must not call Events, ClearEvents or SetEventSink, which take
  // it too.
  std::lock_guard guard(m_eventGuard);
  if (m_sink) m_sink(event);
  // Without kept events only the sink hears of them, and WaitFor finds nothing and runs into its
  // timeout.
  if (!m_options.keepEvents) return;
  m_events.push_back(std::move(event));
  m_eventAdded.notify_all();
}

std::vector<StandInEvent> CStandInServer::Events() {
  std::lock_guard guard(m_eventGuard);
  return m_events;
}

void CStandInServer::SetEventSink(std::function<void(const StandInEvent&)> sink) {
  std::lock_guard guard(m_eventGuard);
  m_sink = std::move(sink);
}

void CStandInServer::ClearEvents() {
  std::lock_guard guard(m_eventGuard);
  m_events.clear();
}

bool CStandInServer::WaitFor(const std::function<bool(const StandInEvent&)>& condition, int timeoutMs) {
  std::unique_lock guard(m_eventGuard);
  // The condition is tried on the whole list, so an event from before the call also ends the wait.
  // A caller that wants a new one clears the events before it sets off the action.
  return m_eventAdded.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&] { return std::any_of(m_events.begin(), m_events.end(), condition); });
}

// ---- channels --------------------------------------------------------------

void CStandInServer::Accept() {
  IDataInterface* made = nullptr;
  char host[kPeerNameSize] = {};
  char address[kAddressTextSize] = {};
  int port = 0;
  const int result = m_server->Accept(&made, host, address, &port);
  if (result == SOCKET_ERR_NO_DATA) return;
  StandInEvent accept(StandInEventKind::kAccept);
  accept.text = std::string(address) + ":" + std::to_string(port);
  // A failed accept changes the prepared event into a note with the result code, so the peer's
  // address is kept in the text.
  if (result != 0 || made == nullptr) {
    accept.kind = StandInEventKind::kNote;
    accept.value = result;
    accept.text += std::string(" refused: ") + GetCommErrorName(result);
    Emit(accept);
    return;
  }
  Emit(accept);
  // Open let only a server link in stream mode through, and what such a link accepts is taken to
  // be a CDataSocket.
  auto* socket = static_cast<CDataSocket*>(made);
  // What a pass sends to the client goes out at the pass's end, together.
  socket->HoldSends(true);
  const CONN_INFO_STRUCT* info = m_system.GetConnectionInfo(socket->GetPoolIndex());
  const int32_t source = info != nullptr ? info->peer_entity : 0;
  // The top byte of the peer's id tells the link: 0x01000005 gives 1 and so link 1, while
  // 0x00000005 or 0x02000005 gives link 0. A missing connection info counts as 0 and so as link 0.
  const int link = (uint32_t(source) >> 24) == 1 ? 1 : 0;

  // A broken link's entity connects again only once its break is over.
  if (m_throttle.Refuses(socket->GetKey(), CLinkThrottle::Clock::now())) {
    StandInEvent note(StandInEventKind::kNote);
    note.entity = socket->GetKey();
    note.text = accept.text + " refused: its link is broken";
    socket->Release();
    Emit(note);
    return;
  }
  Channel channel;
  channel.socket = socket;
  channel.entity = socket->GetKey();
  channel.link = link;
  channel.peer = accept.text;
  // The channel serves its own entity before any MsgLogin, so Pick can find it for an answer,
  // while IsConnected leaves it out until loggedIn is set.
  channel.serves.insert(channel.entity);
  // A peer that connects again before it logged in replaces its link; one
  // that has logged in keeps it until the newcomer's MsgLogin is judged.
  for (Channel& older : m_channels) {
    if (older.entity != channel.entity || older.link != link || older.closing || older.loggedIn) continue;
    older.closing = true;
    older.reason = SOCKET_ERR_SHUTDOWN_BY_USER;
  }
  // New channels go to the back; Pick walks from there to prefer the newest.
  m_channels.push_back(std::move(channel));
  StandInEvent login(StandInEventKind::kLinkLogin);
  login.entity = socket->GetKey();
  login.link = link;
  login.value = source;
  Emit(login);
}

// Handles at most one packet. False means that nothing was there to read; a failure or a packet
// the socket kept for itself returns true, since the channel did have something.
bool CStandInServer::Serve(Channel& channel) {
  CDataSocket* socket = channel.socket;
  PACKET_HEAD_STRUCT head;
  int result = socket->ReceivePacket(&head, 0);
  if (result == SOCKET_ERR_NO_DATA) return false;
  if (result != 0) {
    channel.closing = true;
    channel.reason = result;
    return true;
  }
  int32_t ids[kMaxEntityList];
  // The ids are copied out now, because the next line clears the socket's list and Route needs
  // them after that.
  const int count = (head.flags & HEAD_FLAG_RAW) ? 0 : socket->GetEntityList(ids, kMaxEntityList);
  // The socket would answer with the list it read.
  socket->SetEntityList(nullptr, 0);
  result = socket->RecvData(m_buffer.data(), int(m_buffer.size()), &head);
  // Charged before the result is judged, so packets that the socket takes for itself or that fail
  // count against the rate too.
  m_throttle.Took(channel.entity, kPacketHeadSize + head.data_len);
  if (result == SOCKET_ERR_NO_DATA) return true;  // taken by the socket
  if (result != 0) {
    channel.closing = true;
    channel.reason = result;
    return true;
  }
  if (head.flags & HEAD_FLAG_RAW) {
    StandInEvent note(StandInEventKind::kNote);
    note.entity = channel.entity;
    note.link = channel.link;
    note.text = "raw packet of " + std::to_string(head.data_len) + " bytes dropped";
    Emit(note);
    return true;
  }
  if (head.dest_entity == m_entity) {
    StandInEvent own = PacketEvent(StandInEventKind::kOwn, channel.entity, head);
    own.link = channel.link;
    Emit(own);
    // Handled before the routing, which leaves out a destination that is this server and goes on
    // to the packet's entity list.
    HandleOwn(channel, head, m_buffer.data());
  }
  Route(channel, head, m_buffer.data(), ids, count);
  return true;
}

void CStandInServer::CloseMarked() {
  if (std::none_of(m_channels.begin(), m_channels.end(), [](const Channel& c) { return c.closing; })) return;
  // Taken while the marked channels are still listed, or the entities they served would not show
  // up as gone. An entity with both links that loses one is in both sets, so no close is announced
  // for it.
  const std::set<int32_t> before = ConnectedSet();
  for (auto it = m_channels.begin(); it != m_channels.end();) {
    if (!it->closing) {
      ++it;
      continue;
    }
    // The event is filled before the release and the erase, after which the channel's fields are
    // gone.
    StandInEvent close(StandInEventKind::kClose);
    close.entity = it->entity;
    close.link = it->link;
    close.value = it->reason;
    close.text = GetCommErrorName(it->reason);
    it->socket->Release();
    it = m_channels.erase(it);
    Emit(close);
  }
  // A channel that fails while these messages are sent or flushed is only marked, and goes with
  // the next call.
  AnnounceChanges(before);
  FlushChannels();
}

// Needs the guard held and the loop ended. It drops everything without close events or status
// messages, unlike CloseMarked.
void CStandInServer::CloseAll() {
  for (Channel& channel : m_channels) channel.socket->Release();
  m_channels.clear();
  if (m_server != nullptr) m_server->Release();
  m_server = nullptr;
}

// Channels marked as closing still count here, unlike in IsConnected, so that CloseMarked can
// compare the state before and after it erases them.
std::set<int32_t> CStandInServer::ConnectedSet() const {
  std::set<int32_t> connected;
  for (const Channel& channel : m_channels)
    if (channel.loggedIn) connected.insert(channel.serves.begin(), channel.serves.end());
  return connected;
}

bool CStandInServer::IsConnected(int32_t entity) const {
  return std::any_of(m_channels.begin(), m_channels.end(),
                     [&](const Channel& c) { return !c.closing && c.loggedIn && c.serves.count(entity) != 0; });
}

// Compares the given set with the present one: with 5 and 7 before and 7 and 9 now, 9 is announced
// as connected and 5 as closed, while 7 causes no message.
void CStandInServer::AnnounceChanges(const std::set<int32_t>& before) {
  const std::set<int32_t> after = ConnectedSet();
  for (int32_t entity : after)
    if (before.count(entity) == 0) AnnounceStatus(entity, MsgEntityConnStatus::kConnected);
  for (int32_t entity : before)
    if (after.count(entity) == 0) AnnounceStatus(entity, MsgEntityConnStatus::kClosed);
}

// Returns null when no open channel serves the target. The pointer goes into the channel list, so
// it must not be used after CloseMarked.
CStandInServer::Channel* CStandInServer::Pick(int32_t target, int link) {
  // The same link first, then one that has logged in (a newcomer that has
  // not may be refused), then the newest: an older one is on its way out.
  Channel* best = nullptr;
  int bestRank = -1;
  for (auto it = m_channels.rbegin(); it != m_channels.rend(); ++it) {
    if (it->closing || it->serves.count(target) == 0) continue;
    // The same link weighs 2 and a login 1, so a channel on the wanted link without a login (2)
    // beats a logged-in one on the other link (1). The link is thus a preference, not a condition.
    // Equal ranks keep the one met first, which is the newest.
    const int rank = (it->link == link ? 2 : 0) + (it->loggedIn ? 1 : 0);
    if (rank > bestRank) {
      best = &*it;
      bestRank = rank;
    }
  }
  return best;
}

// Returns the first reason against the login, or an empty text if it may go ahead. An entity may
// be held once on each link: with e5 logged in on link 0, a login for it on link 1 passes and
// another on link 0 is refused.
std::string CStandInServer::LoginRefusal(const Channel& from, const std::vector<int32_t>& entities) {
  for (int32_t entity : entities) {
    char host[CCommSystem::kNameSize] = {};
    if (m_options.knownEntitiesOnly && m_system.GetEntityHost(entity, host) == 0)
      return "the entity file holds no e" + std::to_string(entity);
    for (const Channel& other : m_channels) {
      if (&other == &from || other.closing || !other.loggedIn || other.link != from.link) continue;
      if (other.serves.count(entity) == 0) continue;
      std::string why = "e";
      why += std::to_string(entity) + " is held by the link from " + other.peer;
      return why;
    }
  }
  return "";
}

// The head is a copy, so the caller's stays as it was. Since sends are held, a result of 0 does
// not mean the packet has left; a failure can still show in FlushChannel. Here too a failed
// channel is only marked.
int CStandInServer::SendOn(Channel& channel, PACKET_HEAD_STRUCT head, const uint8_t* data, const int32_t* ids,
                           int count) {
  // A data socket sends the last list it was given or read unless told.
  channel.socket->SetEntityList(ids, count);
  const int result = channel.socket->SendData(data, &head);
  if (result != 0) {
    channel.closing = true;
    channel.reason = result;
  }
  return result;
}

// ---- routing ---------------------------------------------------------------

void CStandInServer::Route(Channel& from, const PACKET_HEAD_STRUCT& head, const uint8_t* data, const int32_t* ids,
                           int count) {
  // Each target is served once, the head's destination first: destination 5 with the list 5, 7, 7
  // gives 5 and 7. This server as destination is left out, because Serve has handled that already.
  std::vector<int32_t> targets;
  if (head.dest_entity != m_entity) targets.push_back(head.dest_entity);
  for (int i = 0; i < count; ++i)
    if (std::find(targets.begin(), targets.end(), ids[i]) == targets.end()) targets.push_back(ids[i]);

  for (int32_t target : targets) {
    StandInEvent event = PacketEvent(StandInEventKind::kRoute, from.entity, head);
    event.target = target;
    PACKET_HEAD_STRUCT copy = head;
    copy.dest_entity = target;
    // Each copy names a single target and travels without a list, so the flag that announces one
    // has to go.
    copy.flags = uint16_t(copy.flags & ~HEAD_FLAG_ENTITY_LIST);
    if (target == m_entity) {
      HandleOwn(from, copy, data);
      continue;
    }
    // The count belongs to the source in the head and the target. After DropNext(5, 7, 2) two
    // packets from 5 to 7 are dropped and the third is routed.
    int& drops = m_drops[{head.source_entity, target}];
    Channel* to = drops > 0 ? nullptr : Pick(target, from.link);
    if (to == nullptr) {
      event.kind = StandInEventKind::kRouteDrop;
      event.text = drops > 0 ? "dropped as asked" : "unknown target";
      if (drops > 0) --drops;
      Emit(event);
      continue;
    }
    event.link = to->link;
    if (SendOn(*to, copy, data, nullptr, 0) != 0) {
      event.kind = StandInEventKind::kRouteDrop;
      // SendOn has just stored the failure in the target's channel, so the reason is read from
      // there.
      event.text = std::string("send failed: ") + GetCommErrorName(to->reason);
    }
    Emit(event);
  }
}

int CStandInServer::SendOwnOn(Channel& channel, int32_t target, const uint8_t* data, int length) {
  // The head holds the length in 16 bits: 65536 would be cut to 0, so anything above 65535 is
  // turned down here.
  if (length <= 0 || length > 0xFFFF) return SOCKET_ERR_PARA;
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.source_entity = m_entity;
  head.dest_entity = target;
  head.data_len = uint16_t(length);
  head.sequence = kNoSequence;
  return SendOn(channel, head, data, nullptr, 0);
}

// Reports a failure as a drop event instead of a result, so callers go on either way.
void CStandInServer::SendOwn(int32_t target, int link, const uint8_t* data, int length) {
  Channel* to = Pick(target, link);
  if (to == nullptr || SendOwnOn(*to, target, data, length) != 0) {
    StandInEvent drop(StandInEventKind::kRouteDrop);
    drop.source = m_entity;
    drop.target = target;
    drop.data_len = length;
    drop.text = to == nullptr ? "no channel for an answer" : "answer not sent";
    Emit(drop);
  }
}

// Tells only those that once asked about this entity with a status order. Closing a channel does
// not take its entity off that list, so a client that comes back is told of later changes without
// asking again.
void CStandInServer::AnnounceStatus(int32_t entity, int status) {
  auto asked = m_askedBy.find(entity);
  if (asked == m_askedBy.end()) return;
  for (int32_t asker : asked->second) {
    MsgEntityConnStatus msg;
    msg.value_a = 0;
    msg.entity = entity;
    msg.status = status;
    const std::vector<uint8_t> bytes = Encode(msg);
    // Link 0 is only preferred; an asker with just link 1 is reached there.
    SendOwn(asker, 0, bytes.data(), int(bytes.size()));
    StandInEvent out(StandInEventKind::kStatusOut);
    out.entity = asker;
    out.target = entity;
    out.value = status;
    Emit(out);
  }
}

void CStandInServer::RefuseLogin(Channel& from, int32_t sender, const std::string& why) {
  StandInEvent refused(StandInEventKind::kLoginRefused);
  refused.entity = from.entity;
  refused.link = from.link;
  refused.value = MsgLoginReply::kInvalid;
  refused.text = "refused the login of e" + std::to_string(from.entity) + " from " + from.peer + ": " + why;
  Emit(refused);
  if (m_options.loginReply) {
    MsgLoginReply reply;
    reply.result = MsgLoginReply::kInvalid;
    const std::vector<uint8_t> bytes = Encode(reply);
    // Sent on this very channel: SendOwn would go through Pick, which could choose the logged-in
    // channel that holds the entity.
    SendOwnOn(from, sender, bytes.data(), int(bytes.size()));
  }
  // The reply leaves with the pass's flush, before the channel closes.
  from.closing = true;
  // Set after the reply, so the close event names the refusal even if sending the reply failed.
  from.reason = SOCKET_ERR_KEY_CHECK_ERR;
}

// Walks through the messages packed one after another in a packet for this server. One that does
// not decode is noted and skipped by its length, while a length that does not fit ends the walk,
// since the next start is then unknown.
void CStandInServer::HandleOwn(Channel& from, const PACKET_HEAD_STRUCT& head, const uint8_t* data) {
  StandInEvent note(StandInEventKind::kNote);
  note.entity = from.entity;
  note.link = from.link;
  if (head.flags & HEAD_FLAG_CONTROL) {
    note.text = "control packet noted";
    Emit(note);
    return;
  }
  // A head without a source counts as sent by the channel's own entity; answers go to this id.
  const int32_t sender = head.source_entity != 0 ? head.source_entity : from.entity;
  int at = 0;
  while (head.data_len - at >= 4) {
    const MsgHead msgHead = BaseMsg::getMsgHead(data + at, size_t(head.data_len - at));
    // The length covers the head as well, so less than 4 is wrong, and 0 would keep the loop in
    // place. With 20 bytes and a first message of 12, the second may have at most 8.
    if (msgHead.len < 4 || msgHead.len > head.data_len - at) {
      note.text = "message head of length " + std::to_string(msgHead.len) + " does not fit the packet";
      Emit(note);
      return;
    }
    // The archive wants a writable pointer but is opened to load, so the packet is only read.
    Archive ar(Archive::load, msgHead.len, const_cast<uint8_t*>(data + at));
    if (msgHead.id == MsgLogin::kTypeId) {
      auto msg = std::make_unique<MsgLogin>();
      if (msg == nullptr || msg->serializeWithHead(ar).isFailed()) {
        note.text = "MsgLogin does not decode";
        Emit(note);
      } else {
        StandInEvent login(StandInEventKind::kMsgLogin);
        login.entity = from.entity;
        login.link = from.link;
        login.value = msg->entity_count;
        Emit(login);
        // The channel's own entity comes first, so it is judged like the named ones; the insert
        // below skips it because serves holds it from Accept on.
        std::vector<int32_t> named = {from.entity};
        // The count comes from the client, so the array's size bounds the loop as well.
        for (int i = 0; i < msg->entity_count && i < MsgLogin::kMaxEntities; ++i) named.push_back(msg->entities[i]);
        if (const std::string why = LoginRefusal(from, named); !why.empty()) {
          // Nothing more of the packet counts: its channel closes.
          RefuseLogin(from, sender, why);
          return;
        }
        // Taken before serves and loggedIn change, so that only newcomers are announced: a
        // logged-in client that later names one more entity causes a message for that one alone.
        const std::set<int32_t> before = ConnectedSet();
        from.serves.insert(named.begin() + 1, named.end());
        // Only an accepted reply logs the channel in. Without replies, or with another result set
        // in the options, its entities do not count as connected.
        if (m_options.loginReply) {
          MsgLoginReply reply;
          reply.result = uint8_t(m_options.loginResult);
          const std::vector<uint8_t> bytes = Encode(reply);
          SendOwn(sender, from.link, bytes.data(), int(bytes.size()));
          // What a peer sends on hearing of it comes behind the reply.
          if (reply.result == MsgLoginReply::kAccepted && !from.closing) from.loggedIn = true;
        }
        AnnounceChanges(before);
      }
    } else if (msgHead.id == MsgEntityConnStatusOrder::kTypeId) {
      auto msg = std::make_unique<MsgEntityConnStatusOrder>();
      if (msg == nullptr || msg->serializeWithHead(ar).isFailed()) {
        note.text = "MsgEntityConnStatusOrder does not decode";
        Emit(note);
      } else {
        StandInEvent query(StandInEventKind::kStatusQuery);
        query.entity = sender;
        query.link = from.link;
        query.value = msg->count;
        Emit(query);
        for (int i = 0; i < msg->count && i < MsgEntityConnStatusOrder::kMaxEntities; ++i) {
          const int32_t asked = msg->entities[i];
          // Noted before the answer is decided, so that an asker who gets no answer for a closed
          // entity still hears when it connects.
          m_askedBy[asked].insert(sender);
          // This server has no channel to itself, so its own entity is counted as connected here.
          const bool connected = asked == m_entity || IsConnected(asked);
          if (!connected && !m_options.reportClosed) continue;
          MsgEntityConnStatus status;
          status.value_a = 0;
          status.entity = asked;
          status.status = connected ? MsgEntityConnStatus::kConnected : MsgEntityConnStatus::kClosed;
          const std::vector<uint8_t> bytes = Encode(status);
          SendOwn(sender, from.link, bytes.data(), int(bytes.size()));
          StandInEvent out(StandInEventKind::kStatusOut);
          out.entity = sender;
          out.target = asked;
          out.value = status.status;
          Emit(out);
        }
      }
    } else {
      const char* name = BaseMsgFactory::getClassName(msgHead.id);
      note.text = "message " + std::to_string(msgHead.id) + " (" + (name != nullptr ? name : "unknown") + ") noted";
      Emit(note);
    }
    at += msgHead.len;
  }
}

// ---- test calls ------------------------------------------------------------

std::vector<int32_t> CStandInServer::ConnectedEntities() {
  std::lock_guard guard(m_guard);
  const std::set<int32_t> connected = ConnectedSet();
  return std::vector<int32_t>(connected.begin(), connected.end());
}

// Counts channels by their own entity, logged in or not; entities that a channel serves through
// its MsgLogin do not count.
int CStandInServer::ChannelCount(int32_t entity) {
  std::lock_guard guard(m_guard);
  return int(std::count_if(m_channels.begin(), m_channels.end(), [&](const Channel& c) { return c.entity == entity; }));
}

int CStandInServer::Inject(int32_t target, const StandInInjection& fields, const std::vector<uint8_t>& data,
                           int link) {
  // Checked before the cast to 16 bits further down, which would cut a longer size.
  if (data.size() > 0xFFFF || fields.entities.size() > size_t(kMaxEntityList)) return SOCKET_ERR_PARA;
  std::lock_guard guard(m_guard);
  Channel* to = Pick(target, link < 0 ? 0 : link);
  // Pick may fall back to the other link, so a link asked for by number is checked again; a
  // negative one accepts either and prefers link 0.
  if (to == nullptr || (link >= 0 && to->link != link)) return SOCKET_ERR_NO_CONN;
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.source_entity = fields.source != 0 ? fields.source : m_entity;
  head.dest_entity = target;
  head.send_time = fields.send_time;
  head.sequence = fields.sequence;
  head.flags = fields.flags;
  head.msg_id = fields.msg_id;
  head.data_len = uint16_t(data.size());
  int result = SendOn(*to, head, data.data(), fields.entities.data(), int(fields.entities.size()));
  // Sends are held until a flush, and this call runs outside a pass, so it flushes itself and can
  // return a failure of the line. The first error is the one returned.
  const int flushed = FlushChannel(*to);
  if (result == 0) result = flushed;
  CloseMarked();
  return result;
}

std::string CStandInServer::ApplyThrottle(const std::string& control) {
  std::lock_guard guard(m_guard);
  // The refusal time starts in this call, before the channels close, so a client that reconnects
  // at once is already turned away. A loop that is waiting is not woken; its next pass uses the
  // new rates.
  std::string changes = m_throttle.ApplyControl(control);
  const std::vector<int32_t> breaks = m_throttle.TakeBreaks();
  for (int32_t entity : breaks)
    for (Channel& channel : m_channels) {
      if (channel.entity != entity) continue;
      channel.closing = true;
      channel.reason = SOCKET_ERR_SHUTDOWN_BY_USER;
    }
  if (!breaks.empty()) CloseMarked();
  return changes;
}

void CStandInServer::DropNext(int32_t source, int32_t target, int n) {
  std::lock_guard guard(m_guard);
  // Adds to what is left: two calls with 2 drop four packets.
  m_drops[{source, target}] += n;
}

// Closes the entity's channels on both links at once. Unlike a break from the control text it sets
// no refusal time, so the client may connect again immediately.
void CStandInServer::Disconnect(int32_t entity) {
  std::lock_guard guard(m_guard);
  for (Channel& channel : m_channels) {
    if (channel.entity != entity) continue;
    channel.closing = true;
    channel.reason = SOCKET_ERR_SHUTDOWN_BY_USER;
  }
  CloseMarked();
}

}  // namespace COMM_IMPL
