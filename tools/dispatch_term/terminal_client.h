// A dispatcher terminal for tests, benchmarks and trying pontar out: one
// process entity with its own comm system and comm task, one link to the
// communication server, and the schedule requests a terminal makes.
//
// The client pumps its comm task on the calling thread only, inside its
// own calls; it starts no thread. Every wait is bounded by the time-out
// the caller gives, and ends as well once the stop the caller may set
// holds.
//
// Logging in is what the stand-in communication server expects of a
// client: the link login names the entity (the comm task makes it when
// the link connects), then a MsgLogin to the communication server, which
// answers with a MsgLoginReply.
//
// A client may follow one peer (pontar) through the communication server:
// it asks for the peer's entity status with a MsgEntityConnStatusOrder,
// which the server answers with one MsgEntityConnStatus per entity named
// that is connected (a server may answer an absent one with status 1, not
// connected); the server then tells the asker when the entity comes or
// goes. The order names the server's own entity after the peer, so that
// the answer about the server, which is there, closes the answer: no word
// of the peer before it says that the peer is not connected. (Not the
// client's own entity: the server tells whoever asked about it before,
// the client's earlier runs included, that it came.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_terminal.h"
#include "message/schedule/msg_schedule_request.h"

class BaseMsg;

namespace COMM_IMPL {
class CCommSystem;
class CTCPCommSupply;
class CTesselTask;
}  // namespace COMM_IMPL

// One message as it arrived, head included.
struct cTerminalMessage {
  int32_t source = 0;
  uint16_t id = 0;
  std::vector<uint8_t> bytes;
};

// What a schedule load asks for.
struct cLoadRequest {
  uint8_t conid = 0;
  uint8_t schdType = 1;  // 1 basic, 2 previous
  bool trains = true;
  bool blocks = false;
  int32_t begin = -1;  // -1: no window
  int32_t end = -1;
};

// The transfers of one load as they arrived.
struct cLoadAnswer {
  struct Transfer {
    bool started = false;
    bool ended = false;
    MsgHugeDataCtrl start;
    MsgHugeDataCtrl end;
    std::vector<cTerminalMessage> items;  // MsgTrainData or MsgSchdBlockData
  };
  Transfer trains;
  Transfer blocks;
  std::vector<cTerminalMessage> others;  // whatever else came meanwhile
};

class cTerminalClient {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;
  // The longest wait of an idle pump on a connected link: the wait ends
  // when the server's bytes come, so this only bounds how late a deadline
  // is seen.
  static constexpr int kIdleWaitMs = 5;

  cTerminalClient();
  ~cTerminalClient();
  cTerminalClient(const cTerminalClient&) = delete;
  cTerminalClient& operator=(const cTerminalClient&) = delete;

  // Starts the comm system and comm task from mainFile (its ENTITY_ID is
  // the terminal's entity unless entity is not 0), connects and logs in:
  // true, or false with the reason in *error, which names the server's
  // address and the link of mainFile. A refused connection fails at once;
  // a link that does not come fails when timeoutMs ran out.
  bool Open(const std::string& mainFile, int32_t entity, std::string* error, int timeoutMs = kDefaultTimeoutMs);
  void Close();
  int32_t GetEntity() const { return m_nEntity; }
  int32_t GetServerEntity() const { return m_nServer; }

  // Every wait looks at stop between its pumps (at most kIdleWaitMs apart)
  // and ends, as if its time had run out, once stop holds; Stopped() tells
  // whether it did, or does now.
  void SetStop(std::function<bool()> stop) { m_stop = std::move(stop); }
  bool Stopped();

  // What the communication server said of the followed peer.
  enum class cPeer { kUnknown, kConnected, kNotConnected };
  // Asks the communication server for the entity's status and follows the
  // entity from then on (see the file comment): kConnected or
  // kNotConnected once the server has answered, kUnknown when it has not
  // within timeoutMs, or the stop held. From then on the server's status
  // messages are taken here, not kept for Next.
  cPeer Follow(int32_t entity, int timeoutMs = kDefaultTimeoutMs);
  // True once the server said that the followed peer is not connected, or
  // has gone: every wait for a message then ends as a stop ends it (what
  // had arrived before is still read).
  bool FollowedGone() const { return m_bFollowedGone; }

  // Encodes the message with its head and posts it: true when queued.
  bool Send(int32_t destination, BaseMsg& msg);
  bool SendBytes(int32_t destination, const uint8_t* bytes, int32_t length);
  // Posted messages leave only as the client pumps: pumps until the comm
  // task is idle, what was posted gone and what arrived kept for Next.
  // False when timeoutMs ran out first.
  bool Flush(int timeoutMs = kDefaultTimeoutMs);
  // The next message within timeoutMs: true, or false on time-out.
  bool Next(cTerminalMessage* out, int timeoutMs);

  // Sends the MsgDataStyleReq2 of the request to server and reads the
  // transfers it asked for until their ends: true when every asked
  // transfer ended within timeoutMs.
  bool Load(int32_t server, const cLoadRequest& request, cLoadAnswer* answer, int timeoutMs = kDefaultTimeoutMs);
  // The same for bytes already encoded: a request of one's own making.
  bool LoadWith(int32_t server, const std::vector<uint8_t>& request, bool trains, bool blocks, cLoadAnswer* answer,
                int timeoutMs = kDefaultTimeoutMs);
  // The schedule names of a console: start, MsgBasicScheduleSet messages
  // and end of data id 184; true when the end arrived.
  bool Names(int32_t server, uint8_t conid, cLoadAnswer::Transfer* answer, int timeoutMs = kDefaultTimeoutMs);

  // The transfers that arrive, of any data id, in their order, until ends
  // of them have ended: true when they did within timeoutMs. Messages
  // outside a transfer are left out.
  bool ReadTransfers(int ends, std::vector<cLoadAnswer::Transfer>* out, int timeoutMs = kDefaultTimeoutMs);
  // Sends the request, then ReadTransfers.
  bool Request(int32_t server, BaseMsg& request, int ends, std::vector<cLoadAnswer::Transfer>* out,
               int timeoutMs = kDefaultTimeoutMs);
  // The next message of that id, those before it passed over: true, or
  // false on time-out.
  bool NextOf(uint16_t id, cTerminalMessage* out, int timeoutMs = kDefaultTimeoutMs);

  // The comm task's callback lands here.
  void OnArrived(int32_t source, const uint8_t* data, int32_t length);

 private:
  bool PumpOnce();
  bool Connected() const;
  // Takes a status message of the communication server while the client
  // follows a peer: true when it was one.
  bool TakeFollowedStatus(int32_t source, const uint8_t* data, uint16_t size);
  // The server's address:port and where it is configured, for the lines
  // that tell a failure of the link.
  std::string Where() const;
  std::string Configured() const;

  std::unique_ptr<COMM_IMPL::CTCPCommSupply> m_transport;
  std::unique_ptr<COMM_IMPL::CCommSystem> m_system;
  std::unique_ptr<COMM_IMPL::CTesselTask> m_task;
  int m_nSlot = -1;
  int32_t m_nEntity = 0;
  int32_t m_nServer = 0;
  std::vector<cTerminalMessage> m_arrived;
  size_t m_nRead = 0;
  std::function<bool()> m_stop;
  bool m_bStopped = false;
  int32_t m_nFollowed = 0;  // 0: none
  cPeer m_followed = cPeer::kUnknown;
  bool m_bFollowAnswered = false;  // the answer about the server itself came
  bool m_bFollowedGone = false;
  std::string m_strMainFile;
  std::string m_strLink;  // the main file's CLIENT_SOCKET
};

// Every terminal loads at once, each on a thread of its own (a client is
// used by that thread alone meanwhile): whether each load ended within
// timeoutMs, and its answer, in the order of the terminals.
std::vector<bool> LoadAtOnce(const std::vector<cTerminalClient*>& terminals, int32_t server,
                             const cLoadRequest& request, std::vector<cLoadAnswer>* answers, int timeoutMs);

// The bytes of a MsgDataStyleReq2 of one entry for the request.
std::vector<uint8_t> EncodeLoadRequest(const cLoadRequest& request);
// One entry asking for the archive trains of the schedule.
std::unique_ptr<MsgDataStyleReq4> MakeArchiveRequest(uint8_t conid, uint8_t schdType, int32_t begin, int32_t end);
// One entry asking for the station records of the console's trains of the
// schedule type (1 basic, 2 previous) at the station.
std::unique_ptr<MsgDataStyleReq3> MakeStationRequest(uint8_t conid, uint16_t station, uint8_t schdType, int32_t begin,
                                                     int32_t end);

// Bytes above 127 and control bytes as \xNN, the rest as they are.
std::string PrintableText(const char* text);
// A time of the day (seconds after midnight) as HH:MM:SS; a time of a day
// or more is one since 1970, printed as the log lines print theirs, the
// local date and time "yy-mm-dd HH:MM:SS". A negative time as its number.
std::string ClockText(int32_t seconds);
// HH:MM:SS of the day, two digits each, below 24:00:00: the seconds after
// midnight.
bool ReadClockText(const char* text, int32_t* seconds);
// A time as a user writes one: whole seconds (of the day, or since 1970),
// HH:MM:SS of the day, or -1 for none.
bool ReadTimeText(const char* text, int32_t* seconds);
