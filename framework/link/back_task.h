// The comm back tasks: the tasks through which a server process talks to
// the communication library.
//
// The library starts no thread. The back task of link 0, Comm00, starts the
// comm system and creates the process's one comm task in its constructor,
// then pumps the comm task for its link; with two links to the
// communication server a second back task, Comm01, pumps link 1 of the same
// comm task. After every idle pump the task runs its link's login state
// machine (the back processor) and waits up to 5 ms for the link to have
// work: bytes from the server, a post to its send queue, a log line, a
// reset, or the shutdown end the wait at once. A pump that did work is
// repeated at once, so that bursts drain without pauses.
//
// Every other task sends through the back task of link 0 on its own thread
// (Send); the comm task takes the link locks "BackLock0" and "BackLock1"
// around its queues, which serialises those posts against the pumps.
//
// Ownership: the comm task, the comm buffer and both link locks belong to
// the back task of link 0 and go with its destructor, after the comm task
// has released its links and the comm system it started or gave the
// buffer to has been cleaned up (so a later back task of the process
// starts the comm system afresh); each back task owns its link's back
// processor. The owner deletes the back tasks only after their threads
// have ended; the back task of link 1 only forgets the comm task.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "framework/link/connect_inf.h"
#include "framework/os/os_layer.h"
#include "framework/task/lock.h"
#include "framework/task/remote_log.h"
#include "framework/task/task.h"
#include "message/msg_package.h"

class cBackProc;
class cCommTaskPort;
class cEventCounter;
class cLock;

class cBackTask : public cTaskInfo, public cRemoteLog {
 public:
  static constexpr int16_t kPriority = 0;
  // The wait of the comm task for a link lock: ten minutes.
  static constexpr int32_t kLinkLockWaitMs = 600000;
  // The comm system's block is the configured size and this much more.
  static constexpr int32_t kBufferExtra = 32;
  // A post the send queue has no room for waits at most this long for the
  // pump to drain it (the framework's lock bound), and is tried again
  // whenever a pump has ended.
  static constexpr int32_t kRoomWaitMs = kLockWaitMs;
  static constexpr int32_t kRefusalsWithRoom = 3;
  // Send's answer, when asked not to wait, to a post the send queue has no
  // room for while the link is up: nothing of it was posted.
  static constexpr int16_t kSendNoRoom = 1;

  // The back task of link 0: starts the comm system and the comm task.
  // Every failure is logged and leaves the task without comm task.
  cBackTask(const char* name, const char* agentName);
  // The back task of a further link, on the comm task of the first.
  cBackTask(const char* name, cBackTask* first, int32_t link);
  ~cBackTask() override;

  // The pump loop until shutdown; -1 without comm task.
  int16_t MainProcess() override;
  // One pump of the link and what its result asks for (see the file
  // comment); MainProcess repeats it.
  void PumpOnce();
  // Waits at most ms, on the process clock, for the link's next pump to
  // end: a sender that waits for its bytes to leave the send queue, or for
  // room in it, looks again then. Up to kPumpWaiters threads are woken so;
  // more sleep their ms out.
  void WaitForPump(int32_t ms);
  static constexpr int kPumpWaiters = 8;
  // How many threads wait in WaitForPump with a doorbell now.
  int CountPumpWaiters() const;

  // 0 when the back task has a comm task, else -1.
  int16_t IsCreated() const { return m_pCommTask ? 0 : -1; }
  int32_t GetLink() const { return m_nLink; }
  // Takes the link's back processor, which goes with the back task.
  void SetBackProc(cBackProc* backProc);
  cBackProc* GetBackProc() const { return m_pBackProc.get(); }
  cCommTaskPort* GetCommTask() const { return m_pCommTask; }

  // Posts length bytes to the entities: the first entity of each batch is
  // the destination, up to 128 more go into the descriptor's list. 0 when
  // every batch was taken (and the packet recorded as sent), -1 when one
  // was refused (the batches before it stay posted) or there is no comm
  // task. A source entity of 0 lets the comm task put in the own entity.
  //
  // A batch the send queue has no room for, while the link is up, is
  // posted again whenever a pump has ended until it is taken, the link goes
  // down (the pump then empties the queue, and the post is refused for
  // that), the link has broken since the Send began (what is left is not
  // posted: it would go out on the next connection) or roomWaitMs have
  // passed. The wait holds no lock: the pump drains meanwhile. A batch
  // refused while the queue shows room for it right after (the pump drained
  // between the two looks) is posted again at once, up to
  // kRefusalsWithRoom times in a row: only then is it a refusal the room
  // does not explain (the link is down). On the
  // pump's own thread nothing waits, since only that thread drains. With
  // roomWaitMs 0 a first batch without room answers kSendNoRoom instead of
  // -1, nothing logged.
  int16_t Send(int32_t count, const int32_t* entities, const void* data, int32_t length, int32_t sourceEntity,
               int32_t roomWaitMs = kRoomWaitMs);
  int16_t SendTo(int32_t entity, const void* data, int32_t length, int32_t sourceEntity);
  // The bytes the posts of Send have put into the link's send queue so
  // far, records with their lengths, counted from the task's start.
  uint64_t GetPostedBytes() const { return m_nPostedBytes.load(); }
  // Whether the first mark bytes ever posted have left the send queue:
  // taken by the pump, or dropped when the link broke (see the link's
  // break counter). False while some of them wait, or without comm task.
  bool HasLeftQueue(uint64_t mark) const;
  // Where the first mark bytes ever posted are, when they were posted while
  // the break count was breaks (see cConnectInf::GetDelivery). Known
  // delivered once the pump, after a pump, has found that the records
  // still in the send queue and the wire bytes the channel holds or the
  // socket has not had acknowledged (SIOCOUTQ) together come to no more
  // than what was posted after them: a record takes at least as many wire
  // bytes as it takes in the queue, so what is out of both has arrived. A
  // break freezes what was known delivered on the connection it ended. A
  // comm task that keeps no send queue for the link (it tells no usage of
  // one) has what it took delivered, as an interface without a queue does,
  // unless the link has broken since.
  cConnectInf::cDelivery GetDelivery(uint64_t mark, int32_t breaks) const;
  // How often the link has broken (its back processor's CommBroken
  // counter): 0 without back processor.
  int32_t GetLinkBreaks() const;

  // A finished line for the comm log (a percent sign stays one): 0 queued.
  int16_t LogMessage(uint8_t level, uint8_t kind, uint16_t code, const char* text) override;
  // One datagram of the text service: 0 sent.
  int16_t SendTextReply(int reserved, const char* address, int port, const char* text);
  // Asks the comm task to close and reconnect both links.
  int16_t ResetLinks();
  int16_t GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                            uint32_t* sent);
  // Queue usage as total and used bytes; -1 when the comm task refuses.
  // Link 0 reports its receive queue, link 1 its send queue, as 1 and 0
  // without asking.
  int16_t GetRecvQueueUsage(int32_t& total, int32_t& used);
  int16_t GetSendQueueUsage(int32_t& total, int32_t& used);
  int16_t GetLogQueueUsage(int32_t& total, int32_t& used);
  // The comm system's MAX_DELAY and the age of its hotel's oldest entry,
  // clamped to 0..total; -1 when the comm system is not started.
  int16_t GetHotelUsage(int32_t& total, int32_t& used);

 private:
  void StartUp(const char* agentName);
  // The send queue's room for a post of that descriptor and length: there
  // now, there once the pump has drained the queue, or never (a queue
  // smaller than the post, or one that cannot be asked).
  enum class cRoom { kNow, kOnceDrained, kNever };
  cRoom RoomFor(const MSG_PARA_STRUCT& desc) const;
  // Posts one batch, waiting for room until the deadline (milliseconds of
  // the process clock) while the link's break count stays breaks: 1 taken,
  // kNoRoomYet when the deadline came while the queue lacked room that it
  // would have once drained, 0 refused otherwise.
  static constexpr int kNoRoomYet = 2;
  int PostWaiting(const MSG_PARA_STRUCT& desc, const void* data, int64_t deadline, int32_t breaks);

  cCommTaskPort* m_pCommTask = nullptr;
  int32_t m_nLink;
  std::unique_ptr<uint8_t[]> m_pCommBuffer;
  bool m_bCommStarted = false;
  std::unique_ptr<cBackProc> m_pBackProc;
  // The back processor's break counter, for the senders' threads: the main
  // task gives the processor while other tasks may already send.
  std::atomic<const cEventCounter*> m_pBreaks{nullptr};
  std::atomic<uint64_t> m_nPostedBytes{0};

  // After each pump, on the pump's thread: the breaks counted, and, after a
  // pump that found nothing more to do or once kDeliveryLookMs have passed
  // since the last look, what is known delivered now. Between looks the
  // figure stays a lower bound: a send found later is no less delivered.
  void NoteDelivered(bool busy);
  static constexpr int32_t kDeliveryLookMs = 2;
  int64_t m_nLastDeliveryLookMs = 0;
  // What was known delivered when each of the last breaks ended its
  // connection, by break count.
  static constexpr int32_t kBreaksKept = 16;
  struct cAtBreak {
    int32_t breaks = -1;
    uint64_t delivered = 0;
  };
  mutable std::mutex m_deliveryGuard;
  // Whether the comm task tells the usage of the link's send queue: -1
  // until first asked (the comm task is the same for the task's life).
  bool TellsSendQueue() const;
  mutable std::atomic<int8_t> m_nTellsSendQueue{-1};
  uint64_t m_nDelivered = 0;        // posted bytes known delivered
  int32_t m_nDeliveryBreaks = 0;    // the break count they were found at
  cAtBreak m_atBreak[kBreaksKept];

  friend class cPumpWait;
  std::atomic<uint32_t> m_nPumps{0};  // pumps ended so far
  // For the threads in WaitForPump, whichever comes first to each.
  cWaiterSlot m_pumpWaiters[kPumpWaiters];
};

// The link locks' callbacks, given to the comm task; they take and release
// "BackLock0" or "BackLock1" with a wait of kLinkLockWaitMs. The result is
// 0 whatever became of the wait.
int BackLockLink0(uint32_t context);
int BackUnlockLink0(uint32_t context);
int BackLockLink1(uint32_t context);
int BackUnlockLink1(uint32_t context);

// The back task of link 0, set by the main task.
extern std::atomic<cBackTask*> g_pCommBackTask;
