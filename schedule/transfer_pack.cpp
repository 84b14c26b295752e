#include "schedule/transfer_pack.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "framework/clock.h"
#include "framework/config.h"
#include "framework/connect_inf.h"
#include "framework/os_layer.h"
#include "framework/task.h"
#include "framework/time_utils.h"
#include "message/msg_terminal.h"
#include "schedule/msg_train.h"

// A transfer as its pack and the thread's held transfers know it: where it
// goes, what its error end says, and how far it got.
struct cHeldTransfer {
  cTaskInfo* task = nullptr;
  cConnectInf* connect = nullptr;
  std::vector<int32_t> entities;
  bool begun = false;  // a transfer with a start; a plain pack has none
  uint16_t dataId = 0;
  uint8_t conid = 0;
  uint8_t schdType = 0;
  int32_t breaks = 0;  // the link's break count at the start
  std::vector<cTransferPiece> pieces;  // kept, not sent yet
  bool failed = false;
  bool finished = false;  // the end is in the pieces sent or kept
};

namespace {

// The longest message a head can say.
constexpr uint32_t kMaxMessageBytes = 0xFFFF;

thread_local cHeldTransfers* t_held = nullptr;

bool Broke(const cHeldTransfer& t) { return t.connect->GetLinkBreaks() != t.breaks; }

int32_t Count(const cHeldTransfer& t) { return int32_t(t.entities.size()); }

int16_t SendBytes(cHeldTransfer& t, const cTransferPiece& piece, bool wait) {
  return wait ? t.connect->SendRaw(t.task, Count(t), t.entities.data(), int32_t(piece.size), piece.bytes.get(), 0)
              : t.connect->TrySendRaw(t.task, Count(t), t.entities.data(), int32_t(piece.size), piece.bytes.get(),
                                      0);
}

// A piece of a begun transfer goes out only on the connection the
// transfer began on: -1, with nothing sent, once the link has broken since
// the start, and -1 too when it broke while the piece was sent.
int16_t SendOnItsLink(cHeldTransfer& t, const cTransferPiece& piece, bool wait) {
  if (t.begun && Broke(t)) return -1;
  const int16_t sent = SendBytes(t, piece, wait);
  return sent == 0 && t.begun && Broke(t) ? -1 : sent;
}

// Waits in steps until cond holds, until the deadline (milliseconds of the
// process clock); false when it did not (or the process is shutting down).
// A step is step() when given, else a sleep of kStepMs.
template <class Cond, class Step>
bool WaitUntil(Cond cond, int64_t deadline, Step step) {
  for (;;) {
    if (cond()) return true;
    if (OsIsShutdown() || GetClock().NowMilliseconds() >= deadline) return false;
    step();
  }
}
template <class Cond>
bool WaitUntil(Cond cond, int64_t deadline) {
  return WaitUntil(cond, deadline, [] { GetClock().SleepMs(cTransferPack::kStepMs); });
}

// 0 once everything the transfer sent has left the send queue on the
// connection it began on; -1 when the link broke first, or the queue did
// not drain within the bound.
int16_t WaitLeft(cHeldTransfer& t) {
  const uint64_t mark = t.connect->GetSendMark();
  bool broke = false;
  const bool left = WaitUntil(
      [&] {
        // The queue is read before the break count: a break that emptied it
        // has been counted by then.
        if (t.connect->HasLeftQueue(mark) == 0) return true;
        broke = Broke(t);
        return broke;
      },
      GetClock().NowMilliseconds() + cTransferPack::kLinkWaitMs,
      // A step ends with the pump that took what was waited for.
      [&] { t.connect->WaitForSendProgress(cTransferPack::kStepMs); });
  return left && !broke && !Broke(t) ? 0 : -1;
}

// The end with the count 0xFFFF, once the link is logged in; after a break
// behind a start of its own. A send refused because the link went down can
// come before the break is counted and before the login state says so: an
// end that could not go out then waits, within the same bound, for the
// break to be counted and the link to be logged in again, and goes once
// more, as a start and an end.
void SendErrorEnd(cHeldTransfer& t) {
  if (!t.begun) return;
  LogThrough(t.task, LOG_LEVEL_ERROR,
             "send data %d conid %d schd_type %d to elist count %d failed%s, end it with count %u", t.dataId,
             t.conid, t.schdType, Count(t), Broke(t) ? " on a broken link" : "", MsgHugeDataCtrl::kMaxCount);
  const int64_t deadline = GetClock().NowMilliseconds() + cTransferPack::kLinkWaitMs;
  WaitUntil([&] { return t.connect->IsLoggedIn() == 0; }, deadline);
  for (bool again = false;; again = true) {
    const bool broke = Broke(t);
    Archive pack(Archive::store, 64, 32, 10);
    MsgHugeDataCtrl control;
    if (broke) {
      control.setBegin(t.dataId, t.conid, t.schdType);
      pack << control;
    }
    control.setEnd(t.dataId, MsgHugeDataCtrl::kMaxCount, t.conid, t.schdType);
    pack << control;
    if (t.connect->SendData(t.task, Count(t), t.entities.data(), pack) != -1) return;
    if (again || broke || !WaitUntil([&] { return Broke(t) && t.connect->IsLoggedIn() == 0; }, deadline)) break;
  }
  LogThrough(t.task, LOG_LEVEL_ERROR, "send data %d conid %d schd_type %d end to elist count %d err", t.dataId,
             t.conid, t.schdType, Count(t));
}

// What a held transfer still has to do once the lock is released.
void Complete(cHeldTransfer& t) {
  for (const cTransferPiece& piece : t.pieces) {
    if (t.failed) break;
    if (SendOnItsLink(t, piece, true) != 0) t.failed = true;
  }
  t.pieces.clear();
  if (!t.failed && t.begun && t.finished && WaitLeft(t) == -1) t.failed = true;
  if (t.failed) SendErrorEnd(t);
}

// A piece of that capacity, its bytes not cleared: the messages overwrite
// them.
cTransferPiece NewPiece(uint32_t capacity) {
  cTransferPiece piece;
  piece.bytes.reset(new (std::nothrow) uint8_t[capacity]);
  piece.capacity = piece.bytes ? capacity : 0;
  return piece;
}

}  // namespace

// ---------------------------------------------------------------- cTransferPack

cTransferPack::cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities)
    : m_pTask(task), m_pConnect(g_pConnectInf.load()), m_pOwn(std::make_unique<cHeldTransfer>()) {
  m_pOwn->task = task;
  m_pOwn->connect = m_pConnect;
  if (entityCount > 0 && entities) m_pOwn->entities.assign(entities, entities + entityCount);
}

cTransferPack::~cTransferPack() = default;

bool cTransferPack::Begin(const char* kind, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t begin,
                          int32_t end, bool hasStore) {
  const int32_t count = Count(*m_pOwn);
  if (!m_pConnect) {
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "send %s to elist count %d no connection", kind, count);
    return false;
  }
  m_pOwn->begun = true;
  m_pOwn->dataId = dataId;
  m_pOwn->conid = conid;
  m_pOwn->schdType = schdType;
  m_pOwn->breaks = m_pConnect->GetLinkBreaks();
  MsgHugeDataCtrl control;
  control.setBegin(dataId, conid, schdType);
  Append(control);
  LogThrough(m_pTask, LOG_LEVEL_INFO, "begin send %s to elist count %d schedule conid %d schd_type %d %d-%d %s", kind,
             count, conid, schdType, begin, end, hasStore ? "" : "0");
  for (int32_t i = 0; i < count; ++i)
    LogThrough(m_pTask, LOG_LEVEL_DEBUG, "send %s to %d e%d", kind, i, m_pOwn->entities[size_t(i)]);
  return true;
}

int16_t cTransferPack::Append(BaseMsg& msg) {
  cHeldTransfer& t = m_pHeld ? *m_pHeld : *m_pOwn;
  // Behind what the piece holds there is always room for the longest
  // message, so that it is encoded there at once, its length known without
  // a measure of its own; a pack without a limit doubles.
  const uint32_t need = m_piece.size + kMaxMessageBytes;
  if (m_piece.capacity < need) {
    cTransferPiece grown = NewPiece(std::max(need, 2 * m_piece.capacity));
    if (!grown.bytes) return kCannotTravel;
    std::copy_n(m_piece.bytes.get(), m_piece.size, grown.bytes.get());
    grown.size = m_piece.size;
    m_piece = std::move(grown);
  }
  const uint8_t* written = m_piece.bytes.get() + m_piece.size;
  Archive ar(Archive::store, m_piece.capacity - m_piece.size, m_piece.bytes.get() + m_piece.size);
  if (msg.serializeWithHead(ar).isFailed()) {
    // Too long to travel, or it does not encode: what the pack holds goes
    // as it would have before a message of that length.
    const uint32_t length = msg.getObjectLength();
    if (length > kMaxMessageBytes) return kCannotTravel;
    if (m_pConnect && m_pConnect->MustFlush(m_pTask, Count(t), t.entities.data(), m_piece.size, int32_t(length)) &&
        SendPiece() == -1)
      return -1;
    return kCannotTravel;
  }
  const uint32_t length = ar.getPosition();
  if (m_pConnect && m_pConnect->MustFlush(m_pTask, Count(t), t.entities.data(), m_piece.size, int32_t(length))) {
    // The piece goes without the message, whose bytes stay where they were
    // written (a kept piece takes a copy of what it holds); the message
    // then opens the emptied piece.
    if (SendPiece() == -1) return -1;
    if (m_piece.capacity < length) return kCannotTravel;
    std::memmove(m_piece.bytes.get(), written, length);
  }
  m_piece.size += length;
  return 0;
}

int16_t cTransferPack::SendPiece() {
  if (m_piece.size == 0) return 0;
  if (m_bFailed) return -1;
  cHeldTransfers* held = cHeldTransfers::OfThread();
  // Behind a kept piece (or error end) everything is kept, so that the
  // order stays.
  if (!Held() && held && held->KeepsAny()) Hold();
  if (!Held()) {
    cHeldTransfer& t = *m_pOwn;
    const int16_t sent = SendOnItsLink(t, m_piece, held == nullptr);
    if (sent == 0) {
      m_piece.size = 0;
      return 0;
    }
    if (sent != cConnectInf::kNoRoom) {
      Fail();
      return -1;
    }
    Hold();
  }
  // The kept piece is a copy of what it holds: the pack's own piece, with
  // its room, stays for the messages to come.
  cTransferPiece kept = NewPiece(m_piece.size);
  if (kept.bytes) {
    std::copy_n(m_piece.bytes.get(), m_piece.size, kept.bytes.get());
    kept.size = m_piece.size;
    m_pHeld->pieces.push_back(std::move(kept));
    m_piece.size = 0;
    return 0;
  }
  // Without memory for the copy the piece itself is kept.
  const uint32_t capacity = m_piece.capacity;
  m_pHeld->pieces.push_back(std::move(m_piece));
  m_piece = NewPiece(capacity);
  return 0;
}

void cTransferPack::Hold() {
  if (Held()) return;
  m_pHeld = m_pOwn.get();
  cHeldTransfers::OfThread()->Add(std::move(m_pOwn));
}

void cTransferPack::Fail() {
  m_bFailed = true;
  if (cHeldTransfers::OfThread()) {
    Hold();
    m_pHeld->failed = true;
    return;
  }
  SendErrorEnd(*m_pOwn);
}

int16_t cTransferPack::Finish(uint32_t count) {
  cHeldTransfer& t = m_pHeld ? *m_pHeld : *m_pOwn;
  MsgHugeDataCtrl control;
  control.setEnd(t.dataId, count, t.conid, t.schdType);
  if (Append(control) == -1 || SendPiece() == -1) return -1;
  t.finished = true;
  if (cHeldTransfers::OfThread()) {
    Hold();
    return 0;
  }
  if (t.begun && WaitLeft(t) == -1) {
    Fail();
    return -1;
  }
  return 0;
}

int16_t cTransferPack::Send() { return SendPiece(); }

// ---------------------------------------------------------------- cHeldTransfers

cHeldTransfers::cHeldTransfers() : m_bOuter(t_held == nullptr) {
  if (m_bOuter) t_held = this;
}

cHeldTransfers::~cHeldTransfers() {
  if (!m_bOuter) return;
  t_held = nullptr;
  for (const std::unique_ptr<cHeldTransfer>& transfer : m_transfers) Complete(*transfer);
}

cHeldTransfers* cHeldTransfers::OfThread() { return t_held; }

void cHeldTransfers::Add(std::unique_ptr<cHeldTransfer> transfer) { m_transfers.push_back(std::move(transfer)); }

bool cHeldTransfers::KeepsAny() const {
  for (const std::unique_ptr<cHeldTransfer>& transfer : m_transfers)
    if (!transfer->pieces.empty() || transfer->failed) return true;
  return false;
}

void StampTransferItem(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index) {
  stamp.conid = conid;
  stamp.schd_type = schdType;
  stamp.index = index;
  stamp.stamp_time = GetCurTime();
  cConfig* config = g_pConfig.load();
  stamp.stamp_entity = config ? config->GetLocalEntity() : 0;
}
