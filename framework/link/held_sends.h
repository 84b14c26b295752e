// What a task sends through the connection interface, in the order it sent
// it, without waiting on a link that cannot take it.
//
// A send that the link's send queue has no room for is kept, a copy of its
// bytes, and so is every later send of the task, so that each receiver gets
// the task's messages in the order they were sent. The kept sends go into
// the queue as it takes them: at the task's next send and on its idle
// passes (cTaskInfo::Sleep and WaitFor), as the task's idle hook. Bytes
// kept are as queued as bytes in the queue: neither is a failure while the
// link stays up.
//
// The waits, all for the pump to ring as it ends (cConnectInf::
// WaitForSendProgress), after which what is kept is tried again: the queue
// has moved, or the link logged in or broke, only in a pump.
//   - a send outside a cSendHold that finds no room, or sends kept before
//     it, waits while the link takes the kept bytes and keeps what is left
//     once kStallMs pass without any taken; the end of the outermost hold
//     waits the same way;
//   - a send that would take what the task keeps past kKeptBytesMax waits,
//     outside a hold, for the kept bytes to fall below it; past the limit
//     it is refused;
//   - within a hold nothing waits: a send past the limit is refused at once.
// The limit keeps a reserve for plain sends: the pieces of transfers may
// take only kTransferShare of kKeptBytesMax, and are refused past it (their
// transfer fails), so that the copies of edits and their echoes, which
// cannot be asked for again, still find room once loads have taken theirs.
// A load can be asked again. An edit whose copies would not find room
// even so is refused before it is applied (CanKeep).
// Every wait of one request (the message that a cMsgTask handles, see
// BeginRequest) ends within kRequestWaitMs of the request's first wait:
// after that nothing waits until the next request. A task holds a cSendHold
// while it holds a lock that other tasks wait for (the schedule group's).
//
// A transfer (Open, the pieces, Close) is a run of pieces to one list of
// receivers that arrives together and ends once:
//   - its pieces go out on the connection it began on: when the link breaks
//     while any of them is kept or has not left the queue, it has failed;
//     so has one whose piece the link refuses outright (it is down) or that
//     is refused at the limit;
//   - a failed transfer's kept pieces are dropped and its error end takes
//     their place: the notice's end, or its start and end where the
//     receivers may have missed its start (the link broke since it began, or
//     none of it went out), once the link is logged in; a notice the link
//     refuses goes again once the link has broken since (the refusal was the
//     link going down). It ends once: with its own end, or with the error
//     end in place of it;
//   - from its first piece out to its last it holds its receivers: a piece
//     of another task's transfer to one of them waits, kept, until then, so
//     that two transfers to one receiver do not interleave;
//   - one that has not put a piece into the queue within kRequestWaitMs of
//     its start has failed: its kept pieces give way, so that a load asked
//     once the link flows again does not wait behind loads whose requesters
//     have long given up;
//   - it is forgotten once all its bytes are delivered (cConnectInf::
//     GetDelivery): out of the queue and of the socket, the link up.
//
// Nothing a break can lose is forgotten before it is known delivered: a
// plain send that went into the queue keeps its copy until then. A break
// finds some not known delivered: they go again, first and in their order,
// once the link is logged in again, and the log says how many may reach a
// receiver twice ("... not known delivered at a break of the link ...").
// A receiver can tell a second copy of an edit by its stamp; a transfer
// that the break may have cut ends with its error end.
//
// A task's held sends are used on the task's thread only (cTaskInfo::
// IsOwnThread): a send for a task from another thread goes as SendRaw
// sends it, waiting for room. The receivers that transfers hold are the
// process's, behind a mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/task/lock.h"
#include "framework/task/task.h"

class cConnectInf;

class cHeldSends : public cIdleHook {
 public:
  // What a task may keep: a few loads of the largest consoles.
  static constexpr int64_t kKeptBytesMax = int64_t(64) << 20;
  // The framework's lock bound.
  static constexpr int32_t kRequestWaitMs = kLockWaitMs;
  static constexpr int32_t kStallMs = 5;
  // The part of the limit that the pieces of transfers may take, in
  // quarters: the last quarter is for plain sends.
  static constexpr int64_t kTransferQuarters = 3;
  // The limit a task's held sends begin with: kKeptBytesMax, or the
  // kilobytes of the environment's PONTAR_KEPT_SENDS_KB, a seam for the
  // tests of the whole process.
  static int64_t DefaultKeptBytesMax();

  // What a failed transfer sends in place of its end, and the name its
  // failure is logged with ("data 429 conid 3 schd_type 1").
  struct cNotice {
    std::string name;
    std::vector<uint8_t> end;          // the error end
    std::vector<uint8_t> startAndEnd;  // a start and the error end
  };

  explicit cHeldSends(cTaskInfo* task);
  ~cHeldSends() override;
  // The task's held sends, installed as its idle hook on first use; used
  // on the task's own thread. IfAny: null while there are none.
  static cHeldSends& Of(cTaskInfo& task);
  static cHeldSends* IfAny(const cTaskInfo& task);
  cHeldSends(const cHeldSends&) = delete;
  cHeldSends& operator=(const cHeldSends&) = delete;

  // A send of no transfer: 0 when it went into the queue or is kept, -1
  // when the link refused it with nothing kept before it (the link is down)
  // or it was refused at the limit.
  int16_t Send(cConnectInf* connect, int32_t count, const int32_t* entities, int32_t length, const void* data,
               int32_t sourceEntity);

  // A transfer to the receivers begins: its id.
  uint64_t Open(cConnectInf* connect, int32_t count, const int32_t* entities, cNotice notice);
  // A piece of the transfer: 0, or -1 once it has failed (it takes no more
  // pieces then).
  int16_t SendPiece(uint64_t transfer, int32_t length, const void* data);
  // No piece follows: 0, or -1 when it has failed by then.
  int16_t Close(uint64_t transfer);

  // Whether plain sends of that many bytes could be kept now without
  // passing the limit: asked before an edit is applied, so that an edit
  // whose copies could not be kept is refused before it changes anything.
  bool CanKeep(int64_t bytes) const { return m_nKeptBytes + bytes <= m_nKeptBytesMax; }
  // The task takes the next request: its waits have a deadline of their own.
  void BeginRequest() { m_nDeadline = -1; }
  void RequestBegins() override { BeginRequest(); }
  void BeforeSleep() override {
    if (HasWork()) PostKept();
  }
  // Puts kept sends into the queue as far as it takes them now, and looks
  // after the transfers: how many went. The idle passes call it.
  int PostKept();
  // Whether anything is kept, or a transfer is not done.
  bool HasWork() const { return !m_kept.empty() || !m_transfers.empty() || !m_posted.empty(); }
  int64_t GetKeptBytes() const { return m_nKeptBytes; }
  int64_t GetKeptBytesMax() const { return m_nKeptBytesMax; }
  void SetKeptBytesMax(int64_t bytes) { m_nKeptBytesMax = bytes; }
  // The plain sends in the queue or the socket, not yet known delivered.
  size_t CountUndelivered() const { return m_posted.size(); }

  // See cSendHold.
  void Hold() { ++m_nHolds; }
  void Release();

 private:
  struct cTransfer {
    std::vector<int32_t> entities;
    cNotice notice;
    int32_t breaks = 0;          // the link's break count when it began
    int32_t kept = 0;            // its pieces kept
    bool wentOut = false;        // a piece of it went into the queue
    bool holding = false;        // it holds its receivers
    bool closed = false;         // no piece follows
    bool failed = false;         // its notice is kept, or went
    bool noticeGone = false;
    int32_t noticeRefused = -1;  // the break count when the link last refused the notice
    uint64_t mark = 0;           // the send mark after its last piece
    int64_t opened = 0;          // process clock
  };
  enum class cKind : uint8_t { kPlain, kPiece, kNotice };
  struct cKept {
    cKind kind = cKind::kPlain;
    uint64_t transfer = 0;
    int32_t source = 0;
    std::vector<int32_t> entities;  // of a plain send
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size = 0;
  };
  enum class cOutcome { kWent, kBlocked, kRefused };
  // A plain send in the queue or the socket: its copy, until it is known
  // delivered.
  struct cPosted {
    int32_t breaks = 0;  // the link's break count when it went
    uint64_t mark = 0;   // the send mark after it
    cKept copy;
  };

  void Adopt(cConnectInf* connect);
  bool Held() const { return m_nHolds > 0; }
  bool Broke(const cTransfer& t) const;
  cTransfer* Find(uint64_t id);
  // One try of a send: into the queue, or not now (no room, or its
  // receivers held by another transfer), or refused.
  cOutcome Try(cKept& kept);
  // A plain send into the queue, its copy kept as posted when it went
  // (taken from kept, or copied from the bytes when kept is null).
  int16_t TrySendPlain(cKept* kept, int32_t count, const int32_t* entities, int32_t length, const void* data,
                       int32_t source);
  // Forgets the posted sends known delivered; those a break may have lost
  // go to the front of what is kept, in their order, and are counted in
  // the log. False while a break has not been looked at by the link yet
  // (nothing kept may go before what it lost).
  bool CheckPosted();
  // Whether a send now must go behind what is kept or posted: something is
  // kept, or a break may have lost what was posted.
  bool MustKeep() const;
  // The bytes a send of that kind may take what is kept to.
  int64_t LimitOf(cKind kind) const {
    return kind == cKind::kPiece ? m_nKeptBytesMax / 4 * kTransferQuarters : m_nKeptBytesMax;
  }
  // Once what was kept has drained: the heap gives its free pages back.
  void ReturnMemoryIfDrained();
  cOutcome TryPiece(uint64_t id, cTransfer& t, int32_t length, const void* data);
  // Its receivers go back once no piece follows and none is kept.
  void GiveBackIfDone(uint64_t id, cTransfer& t);
  // Keeps a copy, after a wait below the limit where one may wait: false
  // when it cannot be kept.
  bool Keep(cKind kind, uint64_t transfer, int32_t count, const int32_t* entities, int32_t length,
            const void* data, int32_t source);
  // The transfer has failed: its kept pieces make way for its notice.
  // why, when given, follows "failed" in its log line.
  void Fail(uint64_t id, cTransfer& t, const char* why = nullptr);
  // Fails the transfers whose link broke before all of them had left the
  // queue, and forgets those done: all of it left, or its notice went.
  void CheckTransfers();
  // PostKept, and again whenever the link's queue has moved (or the link
  // logged in or broke, which a pump brings too), until nothing is kept (or
  // no more than below bytes, when below is not -1), kStallMs pass without
  // a send taken (when stalls end it), or the request's deadline.
  void Drain(bool stallsEnd, int64_t below = -1);
  // A wait for the link to move, until `until` (process clock; -1 none) or
  // the request's deadline, whichever comes first: false, without a wait,
  // once the deadline has passed.
  bool WaitForLink(int64_t until);
  // The transfer's receivers, when it holds them, go back.
  void GiveBack(uint64_t id, cTransfer& t);

  cTaskInfo* m_pTask;
  cConnectInf* m_pConnect = nullptr;
  std::deque<cKept> m_kept;
  int64_t m_nKeptBytes = 0;
  int64_t m_nKeptPeak = 0;  // since the heap last gave memory back
  std::deque<cPosted> m_posted;
  int64_t m_nPostedCopies = 0;  // the bytes of their copies, at most the bound
  bool m_bCopiesDropped = false;  // some went unconfirmed: logged once
  int64_t m_nKeptBytesMax = kKeptBytesMax;
  std::map<uint64_t, cTransfer> m_transfers;
  int32_t m_nHolds = 0;
  int64_t m_nDeadline = -1;  // process clock; -1 until the request's first wait
};

// While one lives, the task's sends do not wait (see cHeldSends): declared
// before a lock that other tasks wait for, so that it ends after the lock
// is released; its end puts the kept sends into the queue as far as the
// link takes them. Holds nest; a null task holds nothing.
class cSendHold {
 public:
  explicit cSendHold(cTaskInfo* task);
  ~cSendHold();
  cSendHold(const cSendHold&) = delete;
  cSendHold& operator=(const cSendHold&) = delete;

 private:
  cHeldSends* m_pHeld;
};
