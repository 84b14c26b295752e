// The comm task's object (tessel_task.h has its interface), and the pieces
// of it that stand on their own: the sequence judge and the queue records.
//
// Threads. Pump of link 0 and of link 1 may run on two threads; posters and
// the log call on any. Each link's pump holds the link's gate for the whole
// step, so ReleaseLinks, which takes both gates, never frees what a pump
// is using; ResetLinks only asks, and the link's pump carries it out. The
// send queue and the link's "connected" word change together under the
// link's send guard, so nothing is queued for a link that is not
// connected. The entity table, the text service, the log queue and the
// trace each have a guard of their own, held for short steps and never
// while a callback runs. Callbacks run on the pumping thread.
//
// Queue records. A link's send and receive queues hold: the packet head as
// on the wire (31 bytes with its checksum), a 16-bit entity count, the
// entity ids (32 bits each), then the data: 33 + 4 x count + data length
// bytes. A log record: level and kind (16 bits each), then the text and
// its zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "comm/comm_interface.h"
#include "comm/link_config.h"
#include "comm/ring_queue.h"
#include "comm/tessel_task.h"
#include "comm/wire_codec.h"

namespace COMM_IMPL {

// ---- sequence numbers ------------------------------------------------------
//
// Stream 1 carries 0 to 126, stream 2 the same with bit 7 set; 127 and 255
// carry no number. A stream runs 0, 1, ..., 126, 1, 2, ... (0 only after a
// restart).

// The number after x: bit 7 kept, the low bits 1 after 126, else one more.
uint8_t NextSequence(uint8_t x);
inline bool CarriesSequence(uint8_t s) { return s != kNoSequence && s != kNoSequenceSecondStream; }

// What one stream of a peer has brought over each link: the last number
// of each link, and which numbers each link brought among the 63 that end
// at the stored (newest) number; older ones are forgotten as the stored
// number moves on. A packet may come over both links, and each link keeps
// its own order: what one link brought and the other not yet is that
// link's copy to come, and a number that follows a lagging link's last one
// without having come at all fills what the other link lost.
struct SequenceWindow {
  uint64_t seen[2][2] = {};                     // [link][number / 64], bit number % 64
  uint8_t last[2] = {kNoSequence, kNoSequence};  // the last number of each link
};

enum class SequenceVerdict {
  kIgnore,  // no number: nothing stored
  kAccept,  // in order, a restart, or the first: stored
  kCopy,    // the other link brought it, or lost it while this one lagged: nothing stored
  kGap,     // numbers were lost, or this link brought it again: stored
};
// What a number s received over link (0 or 1) makes of the stored number
// of its stream and its window; both are brought up to date.
SequenceVerdict JudgeSequence(uint8_t& stored, SequenceWindow& window, int link, uint8_t s);

// ---- queue records ---------------------------------------------------------

constexpr int kRecordHeadSize = kPacketHeadSize + 2;  // head and entity count

// Writes head, count and ids: the bytes written (kRecordHeadSize + 4 x
// count). REQUIRES: count <= kMaxEntityList; out has room.
int WriteQueueRecordHead(const PACKET_HEAD_STRUCT& head, const int32_t* ids, int count, uint8_t* out);

struct QueueRecord {
  PACKET_HEAD_STRUCT head;
  int32_t ids[kMaxEntityList];
  int count = 0;
  const uint8_t* data = nullptr;  // within the record
};
// Reads a record of length bytes: 0, or -1 when the head is bad or head,
// list and data length do not add up to length.
int ReadQueueRecord(const uint8_t* record, int length, QueueRecord* out);

// ---- the task --------------------------------------------------------------

// Lets callers in until it closes; Close waits until those inside have
// left. Nobody who comes later gets in, so no stream of callers can keep
// Close waiting.
class CEntryGuard {
 public:
  // True when the caller is in; it must Leave.
  bool Enter() {
    m_inside.fetch_add(1);
    if (!m_closed.load()) return true;
    Leave();
    return false;
  }
  void Leave() { m_inside.fetch_sub(1); }
  void Close() {
    m_closed = true;
    while (m_inside.load() != 0) std::this_thread::yield();
  }
  bool IsClosed() const { return m_closed.load(); }

  struct Entry {
    explicit Entry(CEntryGuard& guard) : guard(guard), in(guard.Enter()) {}
    ~Entry() {
      if (in) guard.Leave();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    CEntryGuard& guard;
    const bool in;
  };

 private:
  std::atomic<int> m_inside{0};
  std::atomic<bool> m_closed{false};
};

class CTesselTask : public ITesselTask {
 public:
  static constexpr int kLinkCount = 2;
  static constexpr int kEntitySlots = 1024;
  static constexpr int kMaxDetectData = 128;
  static constexpr int kDefaultQueueBytes = 2000000;
  // The largest QUEUE_SIZE (kilobytes) whose bytes a 32-bit size holds.
  static constexpr int kMaxQueueKilobytes = 2097151;
  static constexpr int kWorkBufferSize = 4096;
  // The most records, and bytes of them, that one send step sends together.
  static constexpr int kSendBatch = 16;
  static constexpr int kSendBatchBytes = 65536;
  static constexpr int kTextBufferSize = 510;
  static constexpr int kLogRecordSize = 256;
  static constexpr int kMaxLogText = 206;
  static constexpr int kNameSize = 32;
  static constexpr int kTraceTextSize = 512;
  static constexpr int kDefaultBreakWindow = 5;     // seconds
  static constexpr int kDefaultReconnectWait = 10;  // seconds
  // Detection: a peer quiet for more than kDetectQuiet seconds gets a
  // detect packet, again after kDetectRepeat without reply; an active one
  // silent for more than kEntitySilence becomes inactive.
  static constexpr int kDetectQuiet = 10;
  static constexpr int kDetectRepeat = 5;
  static constexpr int kEntitySilence = 30;
  // A STATUS reply goes out whenever the text gathered is longer.
  static constexpr int kStatusDatagram = 512;

  enum LinkState : int {
    kLinkStart = 0,
    kLinkConnecting = 1,
    kLinkConnected = 2,
    kLinkBroken = 3,
    kLinkWaiting = 4,
  };

  struct ENTITY_SLOT_STRUCT {
    uint8_t sequence_on = 0;
    uint8_t detect_on = 0;
    int32_t entity = 0;
    int32_t last_recv = 0;    // seconds, 0 none
    int32_t last_send = 0;
    int32_t last_detect = 0;  // 0: no detect packet outstanding
    uint32_t token = 0;       // message id of the outstanding detect packet
    uint8_t last_seq1 = kNoSequence;
    uint8_t last_seq2 = kNoSequenceSecondStream;
    SequenceWindow window1;  // what came of the stream of last_seq1
    SequenceWindow window2;
    uint8_t next_seq = 0;
    int32_t delay = 0;        // last receive time minus that packet's send time
    uint8_t status = kEntityFree;
  };

  // Over system; null takes the process-wide comm system at Start.
  explicit CTesselTask(ICommSystem* system = nullptr);
  ~CTesselTask() override;
  CTesselTask(const CTesselTask&) = delete;
  CTesselTask& operator=(const CTesselTask&) = delete;

  // ITesselTask
  void SetLockFunction(int link, TASK_LOCK_CALLBACK lock) override;
  void SetUnlockFunction(int link, TASK_LOCK_CALLBACK unlock) override;
  void SetCallbackContext(uint32_t context) override;
  int SetEventCallback(TASK_EVENT_CALLBACK callback) override;
  int SetTextCallback(TASK_TEXT_CALLBACK callback) override;
  int AddEntity(int32_t entity, int flags) override;
  int SetEntitySequence(int32_t entity, int sequence) override;
  int GetEntitySequence(int32_t entity) override;
  void SetDetectData(int link, const uint8_t* bytes, int length) override;
  void SetSequenceStream(int flag) override;
  int Start(const char* path, const char* clientSocket, const char* serviceName) override;
  int ReleaseLinks() override;
  void ResetLinks() override;
  int Pump(int link) override;
  int Wait(int link, int timeoutMs) override;
  void SetWatchHandle(int handle) override;
  void SetTraceFile(const char* path) override;
  int PostData(int link, int32_t dest, const void* data, int length) override;
  int PostMessage(const MSG_PARA_STRUCT* desc, const void* data) override;
  int SendTextReply(int reserved, const char* address, int port, const char* text) override;
  int LogMessage(int level, int kind, int ignored, const char* format, ...) override
      __attribute__((format(printf, 5, 6)));
  int GetLinkState(int link) override;
  int GetRecvQueueUsage(int link, int* used, int* free) override;
  int GetSendQueueUsage(int link, int* used, int* free) override;
  int GetUnsentBytes(int link) override;
  int GetLogQueueUsage(int* used, int* free) override;
  int GetEntityStatus(int32_t entity) override;
  bool HasLink(int link) override;
  int GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                        uint32_t* sent) override;

  // 1 when link's work buffer holds at least size bytes (made so when it
  // did not); 0 without memory (the buffer is then gone) or for a bad link.
  int PrepareDataBuffer(int link, int size);

  // The text commands HELP, STATUS and the XML status query, answered to
  // address and port through the text service: 1 when text was one.
  int HandleTextCommand(const char* address, int port, const char* text);
  // One received record of link's receive queue to the event callback: 1
  // delivered, 0 none, -1 a record whose lengths do not add up.
  int DeliverStep(int link);
  // Delivers one record of length bytes as DeliverStep does.
  int DeliverRecord(int link, const uint8_t* record, int length);

  void TraceMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void TraceData(const char* label, int32_t source, int32_t dest, const uint8_t* bytes, int count);

  int GetQueueBytes() const { return m_queueBytes; }
  int GetBreakWindow() const { return m_breakWindow; }
  int GetReconnectWait() const { return m_reconnectWait; }
  bool IsRemoteLogOn() const { return m_remoteLog; }
  int32_t GetServerEntity(int link) const { return ValidLink(link) ? m_links[link].serverEntity : 0; }
  const char* GetName() const { return m_name; }
  // A copy of the entity's slot: false when it has none.
  bool GetEntitySlot(int32_t entity, ENTITY_SLOT_STRUCT* out);
  // Where link's client connects: the address that failed last, with its
  // result in *failure, or while none has failed the address it tries now
  // and 0. False for a link without a client.
  bool GetConnectAttempt(int link, CLIENT_ADDR_STRUCT* address, int* failure);

 private:
  struct Link {
    std::recursive_mutex gate;  // held by the link's pump for a whole step
    std::mutex sendGuard;       // the send queue and connected, together
    bool connected = false;
    std::atomic<int> state{kLinkStart};
    std::atomic<bool> resetAsked{false};
    IClientInterface* client = nullptr;
    IDataInterface* data = nullptr;
    int32_t serverEntity = 0;
    std::unique_ptr<uint8_t[]> work;
    int workSize = 0;
    int32_t lastBreak = 0;
    int32_t waitBegan = 0;
    CRingQueue recv;
    CRingQueue send;
    uint8_t detect[kMaxDetectData] = {};  // under the entity guard
    int detectLength = 0;
    // The wait's wake-up: work given sets the flag, then signals the
    // handle if the pumping thread waits; the waiter counts itself in
    // before it looks at the flag, so one of the two sees the other.
    SocketHandle wake = kInvalidSocket;
    std::atomic<bool> workGiven{false};
    std::atomic<bool> waiting{false};
  };

  // An event that an entity step raises once the entity guard is released.
  struct PendingEvent {
    int event = 0;
    int32_t entity = 0;
    int32_t status = 0;
    int32_t time = 0;
  };

  static bool ValidLink(int link) { return link == 0 || link == 1; }
  // Tells link's waiting pump that it has work.
  void WakeLink(int link);
  int32_t Now();
  void Raise(int event, const MSG_PARA_STRUCT& desc, const void* data);
  void RaiseLinkEvent(int event, int link, int32_t status);
  void ReleaseInterfaces(Link& l);
  void Disconnect(Link& l);
  void ApplyQueueCallbacks();

  // Pump steps (tessel_task.cpp, tessel_transfer.cpp, tessel_entities.cpp).
  int StepLink(int link, int32_t now);
  void CarryOutReset(int link);
  int ExchangeStep(int link, int32_t now);
  int ReceiveStep(int link);
  int SendStep(int link);
  bool SendQueueEmpty(int link);
  int DetectStep(int link);
  int LogStep();
  void CheckEntities();
  void ServeTextService();
  void SendText(const char* address, int port, const char* text);
  void CheckSequence(int link, const PACKET_HEAD_STRUCT& head, int32_t now);
  void RaiseMsgLost(int link, int32_t source);
  // A received packet that the receive queue cannot take: its sequence
  // checked, traced, logged with its length and source in the comm log and
  // raised as EVT_MSG_LOST; 1.
  int LoseUnqueued(int link, const PACKET_HEAD_STRUCT& head, int32_t now);
  // 1 when the packet was the awaited acknowledgement of a detect packet.
  int CheckDetectReply(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t now);
  void NoteSent(int32_t dest, int32_t now);

  // Entity table, under m_entityGuard. A slot in use is found through the
  // index by its entity, and the slots in use are walked in slot order
  // without the free ones.
  int FindEntity(int32_t entity) const;
  void IndexSlot(int32_t entity, int index);
  void UnindexSlot(int32_t entity, int index);
  int AddEntityLocked(int32_t entity, int flags);
  // 1 changed or unchanged, 0 no such slot; a change is left in *event.
  int SetEntityStatusLocked(int32_t entity, int index, int status, PendingEvent* event);
  void ResetSlot(ENTITY_SLOT_STRUCT& slot);
  void RaisePending(const PendingEvent& event);
  uint8_t RestartSequence() const { return m_secondStream ? 128 : 0; }
  uint8_t NoSequence() const { return m_secondStream ? kNoSequenceSecondStream : kNoSequence; }

  ICommSystem* m_system = nullptr;
  ICommSupport* m_waitTransport = nullptr;  // set by Start, with the wake handles
  std::atomic<int> m_watch{-1};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_released{false};
  // Posters, the log call and the text reply are inside it; ReleaseLinks
  // closes it.
  CEntryGuard m_callers;

  std::atomic<TASK_EVENT_CALLBACK> m_eventCallback{nullptr};
  std::atomic<TASK_TEXT_CALLBACK> m_textCallback{nullptr};
  std::atomic<uint32_t> m_context{0};

  std::mutex m_logGuard;
  CRingQueue m_log;

  std::mutex m_textGuard;
  IPacketDataInterface* m_text = nullptr;

  Link m_links[kLinkCount];

  std::mutex m_traceGuard;
  FILE* m_trace = nullptr;
  std::atomic<bool> m_tracing{false};  // m_trace is open

  TASK_LOCK_CALLBACK m_lock[kLinkCount] = {};
  TASK_LOCK_CALLBACK m_unlock[kLinkCount] = {};

  bool m_remoteLog = true;
  bool m_snmp = true;
  std::atomic<bool> m_secondStream{false};
  int m_breakWindow = kDefaultBreakWindow;
  int m_reconnectWait = kDefaultReconnectWait;
  char m_name[kNameSize] = "COMM_TASK";

  mutable std::mutex m_entityGuard;
  ENTITY_SLOT_STRUCT m_entities[kEntitySlots];
  std::unordered_map<int32_t, int> m_entityIndex;  // entity -> its slot in use
  std::vector<int> m_slotsInUse;                   // ascending

  int m_queueBytes = 0;
};

}  // namespace COMM_IMPL
