// A stand-in for the system's communication server, for tests and for
// trying a server process out: it accepts the links of client processes on
// one [SERVER] link of its own comm system and routes their packets by
// entity id.
//
// Every client logs in on the link (the link's service must ask for the
// link login, frame type % 100 == 3): the login names its entity (the
// channel's key) and its link, 0 or 1 (the top byte of the login source).
// A MsgLogin may name further entities that the client answers for.
//
// A packet to the stand-in's own entity is read as messages: MsgLogin is
// answered with a MsgLoginReply, MsgEntityConnStatusOrder with one
// MsgEntityConnStatus per connected entity it asks about; the stand-in
// remembers who asked about whom and tells them when such an entity
// connects (status 0) or goes (status 1). Every other packet, data or
// control, goes to its destination and to every entity of its list, each
// copy addressed to its target alone, without list, with source, send
// time, message id, sequence and flags kept; a target with two links gets
// its copy on the link the packet came in on, else on the other.
//
// Packets reach a channel from its link login on, but its entities count
// as connected only once its MsgLogin is accepted, and are announced after
// the reply has gone: a server process drops whatever comes before its
// login reply, so a peer told at the link login would send its first
// collection request too early, and it would be lost.
//
// An entity belongs to one link of its link number at a time. A link login
// of an entity that another channel of the same link number has supersedes
// that channel while it has not logged in (a peer that connects again);
// once it has, the newcomer's MsgLogin is refused, with the result
// kInvalid, and its channel closed: a terminal that names pontar's entity
// must not take pontar's place. With knownEntitiesOnly a MsgLogin that
// names an entity the entity file lacks is refused the same way. Each
// refusal is an event that names the peers by their addresses.
//
// One loop thread does everything; the test calls take the same guard as
// one pass of the loop, so they never run beside it. A pass accepts, then
// relays from each channel the packets it has sent, up to kPacketsPerPass;
// what it sends to one client goes out at its end in one send.
// Before each pass the loop looks at all sockets in one wait, which lasts
// only while none has bytes, so that a connection or a packet is served as
// soon as it comes; the pass then spends no look of its own on a socket:
// that wait found it quiet or with bytes, and a channel whose read took
// all it had counts as quiet until the next wait, so that what the pass
// collected goes out before anyone looks again.
// The stand-in must never fail on what a client sends: a channel that errs
// is closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_system.h"
#include "comm/tcp_comm_supply.h"
#include "comm/wire_codec.h"
#include "tools/commsvr/link_throttle.h"

namespace COMM_IMPL {

class CDataSocket;
class CServerSocket;

struct StandInOptions {
  int port = -1;             // -1: the service's port; 0: any free port
  int loginResult = 0;       // the result byte of every MsgLoginReply
  bool loginReply = true;    // false: MsgLogin is not answered
  bool reportClosed = false; // status queries also answer 1 for absent entities
  bool knownEntitiesOnly = false;  // a login of an entity the entity file lacks is refused
  bool keepEvents = true;    // false: Events and WaitFor see none (the sink still does)
};

enum class StandInEventKind {
  kAccept,       // a connection came: peer address in text
  kLinkLogin,    // its link login: entity, link, value = the login source
  kMsgLogin,     // a MsgLogin: entity; value = the number of further entities
  kStatusQuery,  // a MsgEntityConnStatusOrder from entity; value = entities asked
  kStatusOut,    // a MsgEntityConnStatus to entity about target; value = status
  kRoute,        // a copy of a packet from source went to target on link (the
                 // head's fields as the packet came)
  kRouteDrop,    // a copy for target was dropped; text says why
  kClose,        // a channel of entity on link was closed; value = the reason code
  kOwn,          // a packet to the stand-in itself, from source
  kLoginRefused, // a MsgLogin of entity on link was refused; value = the result,
                 // text the whole line, with the peers' addresses
  kNote,         // anything else worth a line: text
};

struct StandInEvent {
  explicit StandInEvent(StandInEventKind k = StandInEventKind::kNote) : kind(k) {}
  StandInEventKind kind;
  int32_t entity = 0;  // the client the event concerns
  int link = -1;
  int32_t source = 0;  // routes: the packet head's source and the target
  int32_t target = 0;
  uint32_t msg_id = 0;
  uint32_t send_time = 0;
  uint8_t sequence = 0;
  uint16_t flags = 0;
  int data_len = 0;
  int32_t value = 0;
  std::string text;
};

// One line for the event, as the executable prints it.
std::string DescribeStandInEvent(const StandInEvent& event);

// The head fields of an injected packet; the data sum is made right.
struct StandInInjection {
  int32_t source = 0;  // 0: the stand-in itself
  uint32_t send_time = 0;  // 0: now
  uint8_t sequence = kNoSequence;
  uint16_t flags = 0;
  uint32_t msg_id = 0;     // 0: made on sending
  std::vector<int32_t> entities;
};

class CStandInServer {
 public:
  // Large enough for the longest packet.
  static constexpr int kBufferSize = 0x10000;
  // The longest wait before a pass: the loop sees Stop's flag at once (it
  // signals the wait) and an external stop flag this late.
  static constexpr int kIdleWaitMs = 5;
  // Packets of one channel relayed in one pass at most. Small enough that
  // the copies a client sends over both its links stay near each other: a
  // receiver takes a copy that lags the other link's by more than 62
  // sequence numbers for a gap.
  static constexpr int kPacketsPerPass = 16;

  explicit CStandInServer(const StandInOptions& options = {});
  ~CStandInServer();
  CStandInServer(const CStandInServer&) = delete;
  CStandInServer& operator=(const CStandInServer&) = delete;

  // Starts the comm system from mainFile and opens link as its server:
  // true, or false with the reason in *error.
  bool Open(const char* mainFile, const char* link, std::string* error);
  // Open, then the loop on a thread of its own.
  bool Start(const char* mainFile, const char* link, std::string* error);
  // Ends the loop thread (if any) and closes every channel and the server.
  void Stop();
  // The loop on the calling thread, until stop holds.
  void Run(const std::atomic<bool>& stop);
  // One pass of the loop: true when it did something.
  bool RunOnce();

  int GetPort() const { return m_port; }
  int32_t GetEntity() const { return m_entity; }

  // Every event so far, and a callback for each new one (called on the
  // loop thread, under the guard: it must not call the stand-in).
  std::vector<StandInEvent> Events();
  void SetEventSink(std::function<void(const StandInEvent&)> sink);
  // Waits (really, at most timeoutMs) until an event of the whole list
  // satisfies the condition.
  bool WaitFor(const std::function<bool(const StandInEvent&)>& condition, int timeoutMs = 5000);
  void ClearEvents();

  // The entities a logged-in client answers for, ascending.
  std::vector<int32_t> ConnectedEntities();
  // The number of channels open for the entity.
  int ChannelCount(int32_t entity);
  // Sends one packet to a connected entity (on link, or -1 the first link
  // it has): 0, or why not (SOCKET_ERR_NO_CONN when it is not connected).
  int Inject(int32_t target, const StandInInjection& head, const std::vector<uint8_t>& data, int link = -1);
  // The next n packets routed from source to target are dropped.
  void DropNext(int32_t source, int32_t target, int n);
  // Closes every channel of the entity.
  void Disconnect(int32_t entity);
  // The read rates of a throttle control text (see CLinkThrottle): the
  // entities whose rate changed, a line "eENTITY RATE" each. The next pass
  // reads at the new rates. A break it asks for closes the entity's
  // channels now ("eENTITY break MS"), and its connections are refused
  // until the time has passed.
  std::string ApplyThrottle(const std::string& control);

 private:
  struct Channel {
    CDataSocket* socket = nullptr;
    int32_t entity = 0;
    int link = 0;
    std::string peer;          // address:port
    std::set<int32_t> serves;  // the entity and those its MsgLogin named
    bool loggedIn = false;     // a MsgLogin of it was accepted
    bool closing = false;
    int reason = 0;
  };

  void Emit(StandInEvent event);
  // Waits at most timeoutMs for the server or a channel to be readable,
  // and tells each channel what it found (0: only looks).
  void WaitForWork(int timeoutMs);
  void Accept();
  // Reads one packet of the channel: true when one came.
  bool Serve(Channel& channel);
  void HandleOwn(Channel& from, const PACKET_HEAD_STRUCT& head, const uint8_t* data);
  void Route(Channel& from, const PACKET_HEAD_STRUCT& head, const uint8_t* data, const int32_t* ids, int count);
  // The channel a copy for target goes on, coming in on link; null none.
  Channel* Pick(int32_t target, int link);
  // Why a MsgLogin of the channel that names these entities is refused, or
  // "" when it is not.
  std::string LoginRefusal(const Channel& from, const std::vector<int32_t>& entities);
  // Tells the refusal, answers the MsgLogin with kInvalid and closes the
  // channel at the end of the pass.
  void RefuseLogin(Channel& from, int32_t sender, const std::string& why);
  bool IsConnected(int32_t entity) const;
  // Sends one packet of the stand-in's own (a message) to target; SendOwnOn
  // on that channel: 0, or why not.
  void SendOwn(int32_t target, int link, const uint8_t* data, int length);
  int SendOwnOn(Channel& channel, int32_t target, const uint8_t* data, int length);
  int SendOn(Channel& channel, PACKET_HEAD_STRUCT head, const uint8_t* data, const int32_t* ids, int count);
  void AnnounceStatus(int32_t entity, int status);
  // Sends what each channel holds (see CDataSocket::HoldSends); a channel
  // whose send fails is marked for closing. FlushChannel: one channel, the
  // send's result.
  void FlushChannels();
  int FlushChannel(Channel& channel);
  void CloseMarked();
  void CloseAll();
  // The entities the logged-in channels serve: those that become connected
  // or go when it changes.
  std::set<int32_t> ConnectedSet() const;
  void AnnounceChanges(const std::set<int32_t>& before);

  StandInOptions m_options;
  CTCPCommSupply m_transport;
  CCommSystem m_system;
  CServerSocket* m_server = nullptr;
  int m_port = 0;
  int32_t m_entity = 0;

  std::mutex m_guard;  // one pass of the loop, or one test call
  std::vector<Channel> m_channels;
  std::map<int32_t, std::set<int32_t>> m_askedBy;  // entity -> who asked about it
  std::map<std::pair<int32_t, int32_t>, int> m_drops;
  CLinkThrottle m_throttle;
  std::vector<uint8_t> m_buffer;
  bool m_serverQuiet = false;  // the last wait found no connection waiting
  // The last wait's sockets and what it found: the loop thread's alone.
  std::vector<SocketHandle> m_waitHandles;
  std::vector<CDataSocket*> m_waitSockets;  // null for the server
  std::unique_ptr<bool[]> m_readable;
  size_t m_readableRoom = 0;

  std::mutex m_eventGuard;
  std::condition_variable m_eventAdded;
  std::vector<StandInEvent> m_events;
  std::function<void(const StandInEvent&)> m_sink;

  std::atomic<bool> m_stop{false};
  SocketHandle m_wake = kInvalidSocket;  // Stop's signal to the wait
  std::thread m_thread;
};

}  // namespace COMM_IMPL
