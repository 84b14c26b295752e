#include "framework/link/held_sends.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "framework/link/connect_inf.h"
#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/task.h"

namespace {

// The receivers that transfers hold, by the transfer's id: the process's.
std::mutex g_heldGuard;
std::unordered_map<int32_t, uint64_t> g_heldBy;
std::atomic<uint64_t> g_nextTransfer{1};

// Takes the receivers for the transfer: false, with none taken, when another
// transfer holds one of them.
bool TakeReceivers(uint64_t id, const std::vector<int32_t>& entities) {
  std::lock_guard guard(g_heldGuard);
  for (int32_t entity : entities) {
    const auto it = g_heldBy.find(entity);
    if (it != g_heldBy.end() && it->second != id) return false;
  }
  for (int32_t entity : entities) g_heldBy[entity] = id;
  return true;
}

void GiveBackReceivers(uint64_t id, const std::vector<int32_t>& entities) {
  std::lock_guard guard(g_heldGuard);
  for (int32_t entity : entities) {
    const auto it = g_heldBy.find(entity);
    if (it != g_heldBy.end() && it->second == id) g_heldBy.erase(it);
  }
}

int32_t CountOf(const std::vector<int32_t>& entities) { return int32_t(entities.size()); }

// What was kept, at its most, before the heap is asked to give its free
// pages back once it has drained: a few loads' worth, not every edit.
constexpr int64_t kReturnMemoryBytes = int64_t(1) << 20;

}  // namespace

int64_t cHeldSends::DefaultKeptBytesMax() {
  // Read once: a test of the whole process sets a small bound so that a
  // stopped link reaches it within seconds.
  static const int64_t bytes = [] {
    const char* kb = std::getenv("PONTAR_KEPT_SENDS_KB");
    const long long value = kb ? std::atoll(kb) : 0;
    return value > 0 ? int64_t(value) << 10 : kKeptBytesMax;
  }();
  return bytes;
}

cHeldSends::cHeldSends(cTaskInfo* task) : m_pTask(task), m_nKeptBytesMax(DefaultKeptBytesMax()) {}

cHeldSends::~cHeldSends() {
  for (auto& [id, t] : m_transfers) GiveBack(id, t);
}

void cHeldSends::Adopt(cConnectInf* connect) {
  if (connect == m_pConnect) return;
  // Another interface: what was kept for the one before goes with it,
  // unread, as the interface may be gone.
  for (auto& [id, t] : m_transfers) GiveBack(id, t);
  m_transfers.clear();
  m_kept.clear();
  m_posted.clear();
  m_nPostedCopies = 0;
  m_nKeptBytes = 0;
  m_pConnect = connect;
}

bool cHeldSends::Broke(const cTransfer& t) const { return m_pConnect->GetLinkBreaks() != t.breaks; }

cHeldSends::cTransfer* cHeldSends::Find(uint64_t id) {
  const auto it = m_transfers.find(id);
  return it == m_transfers.end() ? nullptr : &it->second;
}

void cHeldSends::GiveBack(uint64_t id, cTransfer& t) {
  if (!t.holding) return;
  GiveBackReceivers(id, t.entities);
  t.holding = false;
}

// ---------------------------------------------------------------- sending

cHeldSends::cOutcome cHeldSends::TryPiece(uint64_t id, cTransfer& t, int32_t length, const void* data) {
  if (Broke(t)) return cOutcome::kRefused;
  if (!t.holding) {
    if (!TakeReceivers(id, t.entities)) return cOutcome::kBlocked;
    t.holding = true;
  }
  const int16_t sent = m_pConnect->TrySendRaw(m_pTask, CountOf(t.entities), t.entities.data(), length, data, 0);
  if (sent == 0) {
    // A break during the send may have dropped it.
    if (Broke(t)) return cOutcome::kRefused;
    t.wentOut = true;
    t.mark = m_pConnect->GetSendMark();
    return cOutcome::kWent;
  }
  return sent == cConnectInf::kNoRoom ? cOutcome::kBlocked : cOutcome::kRefused;
}

cHeldSends::cOutcome cHeldSends::Try(cKept& kept) {
  switch (kept.kind) {
    case cKind::kPlain: {
      const int16_t sent = TrySendPlain(&kept, CountOf(kept.entities), kept.entities.data(), kept.size,
                                        kept.bytes.get(), kept.source);
      if (sent == 0) return cOutcome::kWent;
      return sent == cConnectInf::kNoRoom ? cOutcome::kBlocked : cOutcome::kRefused;
    }
    case cKind::kPiece: {
      cTransfer* t = Find(kept.transfer);
      return t ? TryPiece(kept.transfer, *t, kept.size, kept.bytes.get()) : cOutcome::kRefused;
    }
    case cKind::kNotice: {
      cTransfer* t = Find(kept.transfer);
      if (!t) return cOutcome::kRefused;
      if (t->noticeRefused >= 0 && t->noticeRefused == m_pConnect->GetLinkBreaks()) return cOutcome::kBlocked;
      if (!t->holding) {
        if (!TakeReceivers(kept.transfer, t->entities)) return cOutcome::kBlocked;
        t->holding = true;
      }
      const int32_t breaks = m_pConnect->GetLinkBreaks();
      const std::vector<uint8_t>& bytes = breaks != t->breaks || !t->wentOut ? t->notice.startAndEnd : t->notice.end;
      // Posted as a plain send: a break that loses it sends it again.
      const int16_t sent =
          TrySendPlain(nullptr, CountOf(t->entities), t->entities.data(), int32_t(bytes.size()), bytes.data(), 0);
      // A notice goes, however long it takes: a refusal is the link going
      // down, and it is tried again once the break is counted.
      if (sent == cConnectInf::kNoRoom) return cOutcome::kBlocked;
      if (sent != 0) {
        t->noticeRefused = breaks;
        return cOutcome::kBlocked;
      }
      GiveBack(kept.transfer, *t);
      t->noticeGone = true;
      return cOutcome::kWent;
    }
  }
  return cOutcome::kRefused;
}

int16_t cHeldSends::TrySendPlain(cKept* kept, int32_t count, const int32_t* entities, int32_t length,
                                 const void* data, int32_t source) {
  const int32_t breaks = m_pConnect->GetLinkBreaks();
  const int16_t sent = m_pConnect->TrySendRaw(m_pTask, count, entities, length, data, source);
  if (sent != 0) return sent;
  // Judged by the connection it was sent on: a break during the send
  // leaves it not known delivered.
  cPosted posted;
  posted.breaks = breaks;
  posted.mark = m_pConnect->GetSendMark();
  // An interface that has it delivered at once (one without a queue)
  // needs no copy: nothing of it can be lost any more.
  if (m_posted.empty() && m_pConnect->GetDelivery(posted.mark, breaks) == cConnectInf::cDelivery::kDelivered)
    return 0;
  if (kept) {
    posted.copy.entities = std::move(kept->entities);
    posted.copy.bytes = std::move(kept->bytes);
  } else {
    if (count > 0 && entities) posted.copy.entities.assign(entities, entities + count);
    if (length > 0) {
      posted.copy.bytes.reset(new (std::nothrow) uint8_t[size_t(length)]);
      if (!posted.copy.bytes) return 0;  // it went; a break may lose it unsaid
      std::memcpy(posted.copy.bytes.get(), data, size_t(length));
    }
  }
  posted.copy.source = source;
  posted.copy.size = length;
  m_nPostedCopies += length;
  m_posted.push_back(std::move(posted));
  // A link takes far less than the bound into its queue and socket; past
  // it (a link that is never pumped) the oldest copies go, said in the log.
  int32_t dropped = 0;
  while (m_nPostedCopies > m_nKeptBytesMax && m_posted.size() > 1) {
    m_nPostedCopies -= m_posted.front().copy.size;
    m_posted.pop_front();
    ++dropped;
  }
  // Said once until the copies are known delivered again.
  if (dropped > 0 && !std::exchange(m_bCopiesDropped, true))
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "%d sends not yet known delivered no longer kept, %lld bytes kept for the link",
               dropped, static_cast<long long>(m_nPostedCopies));
  return 0;
}

bool cHeldSends::CheckPosted() {
  std::vector<cKept> lost;
  int64_t lostBytes = 0;
  while (!m_posted.empty()) {
    cPosted& posted = m_posted.front();
    const cConnectInf::cDelivery where = m_pConnect->GetDelivery(posted.mark, posted.breaks);
    if (where == cConnectInf::cDelivery::kNotYet) break;
    m_nPostedCopies -= posted.copy.size;
    if (where == cConnectInf::cDelivery::kLost) {
      lostBytes += posted.copy.size;
      lost.push_back(std::move(posted.copy));
    }
    m_posted.pop_front();
  }
  if (m_posted.empty()) m_bCopiesDropped = false;
  if (!lost.empty()) {
    LogThrough(m_pTask, LOG_LEVEL_ERROR,
               "%d sends not known delivered at a break of the link, %lld bytes: sent again once logged in, a "
               "receiver may get them twice",
               int32_t(lost.size()), static_cast<long long>(lostBytes));
    for (auto it = lost.rbegin(); it != lost.rend(); ++it) {
      m_nKeptBytes += it->size;
      m_kept.push_front(std::move(*it));
    }
  }
  return m_posted.empty() || m_posted.front().breaks == m_pConnect->GetLinkBreaks();
}

bool cHeldSends::MustKeep() const {
  return !m_kept.empty() || (!m_posted.empty() && m_posted.front().breaks != m_pConnect->GetLinkBreaks());
}

void cHeldSends::ReturnMemoryIfDrained() {
  if (!m_kept.empty() || m_nKeptPeak < kReturnMemoryBytes) return;
  m_nKeptPeak = 0;
  OsReturnFreeMemory();
}

void cHeldSends::GiveBackIfDone(uint64_t id, cTransfer& t) {
  if (t.closed && t.kept == 0) GiveBack(id, t);
}

bool cHeldSends::Keep(cKind kind, uint64_t transfer, int32_t count, const int32_t* entities, int32_t length,
                      const void* data, int32_t source) {
  const int64_t limit = LimitOf(kind);
  if (kind != cKind::kNotice && m_nKeptBytes + length > limit) {
    if (!Held()) Drain(false, limit - length);
    if (m_nKeptBytes + length > limit) {
      LogThrough(m_pTask, LOG_LEVEL_ERROR, "keep send len %d to elist count %d err, %lld bytes kept", length, count,
                 static_cast<long long>(m_nKeptBytes));
      return false;
    }
    // The wait may have ended the transfer.
    if (kind == cKind::kPiece) {
      const cTransfer* t = Find(transfer);
      if (!t || t->failed) return false;
    }
  }
  cKept kept;
  kept.kind = kind;
  kept.transfer = transfer;
  kept.source = source;
  if (kind == cKind::kPlain && count > 0 && entities) kept.entities.assign(entities, entities + count);
  if (length > 0) {
    kept.bytes.reset(new (std::nothrow) uint8_t[size_t(length)]);
    if (!kept.bytes) return false;
    std::memcpy(kept.bytes.get(), data, size_t(length));
  }
  kept.size = length;
  m_nKeptBytes += length;
  m_nKeptPeak = std::max(m_nKeptPeak, m_nKeptBytes);
  m_kept.push_back(std::move(kept));
  return true;
}

int16_t cHeldSends::Send(cConnectInf* connect, int32_t count, const int32_t* entities, int32_t length,
                         const void* data, int32_t sourceEntity) {
  Adopt(connect);
  if (!m_posted.empty()) CheckPosted();
  if (MustKeep()) {
    if (Held())
      PostKept();
    else
      Drain(true);
  }
  if (!MustKeep()) {
    const int16_t sent = TrySendPlain(nullptr, count, entities, length, data, sourceEntity);
    if (sent != cConnectInf::kNoRoom) return sent == 0 ? 0 : -1;
  }
  if (!Keep(cKind::kPlain, 0, count, entities, length, data, sourceEntity)) return -1;
  if (!Held()) Drain(true);
  return 0;
}

uint64_t cHeldSends::Open(cConnectInf* connect, int32_t count, const int32_t* entities, cNotice notice) {
  Adopt(connect);
  const uint64_t id = g_nextTransfer.fetch_add(1);
  cTransfer& t = m_transfers[id];
  if (count > 0 && entities) t.entities.assign(entities, entities + count);
  t.notice = std::move(notice);
  t.breaks = connect->GetLinkBreaks();
  t.opened = GetClock().NowMilliseconds();
  return id;
}

int16_t cHeldSends::SendPiece(uint64_t id, int32_t length, const void* data) {
  cTransfer* t = Find(id);
  if (!t || t->failed) return -1;
  m_pConnect->WarnIfLong(m_pTask, CountOf(t->entities), t->entities.data(), length);
  if (!m_kept.empty()) {
    if (Held())
      PostKept();
    else
      Drain(true);
  }
  // The pieces before it may have gone, or failed it.
  t = Find(id);
  if (!t || t->failed) return -1;
  if (m_kept.empty()) {
    switch (TryPiece(id, *t, length, data)) {
      case cOutcome::kWent:
        return 0;
      case cOutcome::kRefused:
        Fail(id, *t);
        PostKept();
        return -1;
      case cOutcome::kBlocked:
        break;
    }
  }
  if (!Keep(cKind::kPiece, id, 0, nullptr, length, data, 0)) {
    if ((t = Find(id)) && !t->failed) Fail(id, *t);
    PostKept();
    return -1;
  }
  if (cTransfer* kept = Find(id)) ++kept->kept;
  if (!Held()) Drain(true);
  t = Find(id);
  return t && !t->failed ? 0 : -1;
}

int16_t cHeldSends::Close(uint64_t id) {
  cTransfer* t = Find(id);
  if (!t) return -1;
  t->closed = true;
  const int16_t result = t->failed ? -1 : 0;
  if (!t->failed) GiveBackIfDone(id, *t);
  // What follows may end it (or find it failed: its notice then goes).
  if (Held())
    PostKept();
  else
    Drain(true);
  return result;
}

void cHeldSends::Fail(uint64_t id, cTransfer& t, const char* why) {
  if (t.failed) return;
  t.failed = true;
  const bool broke = Broke(t);
  LogThrough(m_pTask, LOG_LEVEL_ERROR, "send %s to elist count %d failed%s, end it with count %u",
             t.notice.name.c_str(), CountOf(t.entities), broke ? " on a broken link" : why ? why : "", 0xFFFFu);
  // The notice takes the place of the first kept piece, and the others go.
  bool placed = false;
  for (auto it = m_kept.begin(); it != m_kept.end();) {
    if (it->kind != cKind::kPiece || it->transfer != id) {
      ++it;
      continue;
    }
    m_nKeptBytes -= it->size;
    if (placed) {
      it = m_kept.erase(it);
      continue;
    }
    it->kind = cKind::kNotice;
    it->bytes.reset();
    it->size = 0;
    placed = true;
    ++it;
  }
  t.kept = 0;
  if (!placed) Keep(cKind::kNotice, id, 0, nullptr, 0, nullptr, 0);
}

void cHeldSends::CheckTransfers() {
  const int64_t now = GetClock().NowMilliseconds();
  for (auto it = m_transfers.begin(); it != m_transfers.end();) {
    const uint64_t id = it->first;
    cTransfer& t = it->second;
    bool done = false;
    if (t.failed) {
      done = t.noticeGone && t.closed;
    } else if (t.closed && t.kept == 0) {
      if (m_pConnect->GetDelivery(t.mark, t.breaks) == cConnectInf::cDelivery::kDelivered)
        done = true;
      else if (Broke(t))
        Fail(id, t);
    } else if (Broke(t)) {
      Fail(id, t);
    } else if (!t.wentOut && now - t.opened >= kRequestWaitMs) {
      Fail(id, t, " unsent past its request's bound");
    }
    if (done) {
      GiveBack(id, t);
      it = m_transfers.erase(it);
    } else {
      ++it;
    }
  }
}

int cHeldSends::PostKept() {
  if (!m_pConnect) return 0;
  // What a break lost goes first: nothing kept goes before the break is known.
  const bool settled = m_posted.empty() || CheckPosted();
  if (!m_transfers.empty()) CheckTransfers();
  int went = 0;
  // Nothing is tried while the link is not logged in: it would be refused.
  while (settled && !m_kept.empty() && m_pConnect->IsLoggedIn()) {
    cKept& kept = m_kept.front();
    const cOutcome outcome = Try(kept);
    if (outcome == cOutcome::kBlocked) break;
    if (outcome == cOutcome::kRefused && kept.kind == cKind::kPiece) {
      // Fail puts the transfer's notice where the piece was.
      if (cTransfer* t = Find(kept.transfer)) {
        Fail(kept.transfer, *t);
        continue;
      }
    }
    // Gone, or a send the link will not take on this connection.
    const cKind kind = kept.kind;
    const uint64_t id = kept.transfer;
    m_nKeptBytes -= kept.size;
    m_kept.pop_front();
    if (outcome != cOutcome::kWent) continue;
    ++went;
    if (kind == cKind::kPiece) {
      cTransfer* t = Find(id);
      if (t && --t->kept == 0) GiveBackIfDone(id, *t);
    }
  }
  if (!m_transfers.empty()) CheckTransfers();
  ReturnMemoryIfDrained();
  return went;
}

bool cHeldSends::WaitForLink(int64_t until) {
  const int64_t now = GetClock().NowMilliseconds();
  if (m_nDeadline < 0) m_nDeadline = now + kRequestWaitMs;
  if (now >= m_nDeadline) return false;
  const int64_t end = until < 0 ? m_nDeadline : std::min(until, m_nDeadline);
  // The pump rings when it ends: the wait is over as soon as the queue may
  // take more, not at a step of its own.
  m_pConnect->WaitForSendProgress(int32_t(std::max<int64_t>(end - now, 1)));
  return true;
}

void cHeldSends::Drain(bool stallsEnd, int64_t below) {
  if (!m_pConnect) return;
  int64_t lastTaken = GetClock().NowMilliseconds();
  for (;;) {
    if (PostKept() > 0) lastTaken = GetClock().NowMilliseconds();
    if (below < 0 ? m_kept.empty() : m_nKeptBytes <= below) return;
    if (stallsEnd && GetClock().NowMilliseconds() - lastTaken >= kStallMs) return;
    if (!WaitForLink(stallsEnd ? lastTaken + kStallMs : -1)) return;
  }
}

void cHeldSends::Release() {
  if (m_nHolds > 0 && --m_nHolds == 0) Drain(true);
}

cHeldSends& cHeldSends::Of(cTaskInfo& task) {
  if (cHeldSends* held = IfAny(task)) return *held;
  auto held = std::make_unique<cHeldSends>(&task);
  cHeldSends& made = *held;
  task.SetIdleHook(std::move(held));
  return made;
}

cHeldSends* cHeldSends::IfAny(const cTaskInfo& task) { return dynamic_cast<cHeldSends*>(task.GetIdleHook()); }

cSendHold::cSendHold(cTaskInfo* task)
    : m_pHeld(task && task->IsOwnThread() ? &cHeldSends::Of(*task) : nullptr) {
  if (m_pHeld) m_pHeld->Hold();
}

cSendHold::~cSendHold() {
  if (m_pHeld) m_pHeld->Release();
}
