#include "framework/task/queue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/os/os_layer.h"
#include "framework/task/lock.h"
#include "framework/task/task.h"

namespace {

// The error text of a cursor whose queue has no cache (any more).
constexpr const char* kNoCache = "queue has no cache";

// An error line through the task, or on the standard error stream when
// there is none.
void LogQueueError(cTaskInfo* task, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogQueueError(cTaskInfo* task, const char* format, ...) {
  char line[cTaskInfo::kMaxLogLine + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (task)
    task->LogError("%s", line);
  else
    fprintf(stderr, "%s\n", line);
}

}  // namespace

// ---------------------------------------------------------------- tags and filters

int16_t cQueueTag::Match(int32_t count, const cQueueTag* entries) const {
  if (IsUntagged()) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const cQueueTag& entry = entries[i];
    if (entry.id == id && (flags == 0 || entry.flags == 0 || (flags & entry.flags) != 0)) return 0;
  }
  return -1;
}

cQueueFilter::cQueueFilter(int32_t capacity)
    : m_nCapacity(std::max(capacity, 0)), m_entries(size_t(std::max(capacity, 1))) {}

int16_t cQueueFilter::Add(const cQueueTag& tag) {
  if (tag.IsUntagged()) return -1;
  for (int32_t i = 0; i < m_nCount; ++i) {
    if (m_entries[i].id == tag.id) {
      m_entries[i].flags |= tag.flags;
      return 0;
    }
  }
  if (m_nCount >= m_nCapacity) return -1;
  m_entries[m_nCount++] = tag;
  return 0;
}

int16_t cQueueFilter::Remove(const cQueueTag& tag) {
  if (tag.IsUntagged()) return -1;
  for (int32_t i = 0; i < m_nCount; ++i) {
    if (m_entries[i].id != tag.id) continue;
    m_entries[i].flags &= ~tag.flags;
    if (m_entries[i].flags == 0) {
      std::copy(m_entries.begin() + i + 1, m_entries.begin() + m_nCount, m_entries.begin() + i);
      m_entries[--m_nCount] = cQueueTag();
    }
    break;
  }
  return 0;
}

// ---------------------------------------------------------------- cQueue

int32_t GetQueueMemSize(const char* name, int32_t dataSize, int16_t slotCount) {
  int64_t size = int64_t(name ? std::strlen(name) : 0) + dataSize + 8 * int64_t(slotCount) + 128;
  return size < 0 || size > INT32_MAX ? -1 : int32_t(size);
}

// One call inside the queue, counted so that the destructor can wait for it
// to leave. The count is raised before the closing flag is read, and the
// destructor raises the flag before it reads the count: a call either sees
// the flag or is waited for.
//
// The waker of the destructor's wait (the sleeper is ~cQueue): the last
// call to leave rings the destructor's doorbell. The destructor may delete
// the queue as soon as the count is 0, so the call's decrement is its last
// touch of the queue; the doorbell, which a waiter slot of the queue would
// hold, comes in the same word as the count, and a doorbell may be rung at
// any time.
class cQueue::cCall {
 public:
  explicit cCall(cQueue& queue) : m_queue(queue) {
    m_queue.m_nCallsInside.fetch_add(1);
    m_bOpen = !m_queue.m_bClosing.load();
  }
  ~cCall() {
    const uint64_t before = m_queue.m_nCallsInside.fetch_sub(1);
    if ((before & kCallsMask) == 1 && (before >> 32) != 0) OsRingDoorbell(int32_t(before >> 32) - 1);
  }
  cCall(const cCall&) = delete;
  cCall& operator=(const cCall&) = delete;
  bool Open() const { return m_bOpen; }

 private:
  cQueue& m_queue;
  bool m_bOpen;
};

cQueue::cQueue(cTaskInfo* owner, const char* name, int32_t maxDataLength, int32_t dataSize, int16_t slotCount)
    : m_pOwner(owner), m_strName(name ? name : ""), m_nMaxDataLength(maxDataLength), m_nSlotCount(slotCount) {
  int32_t size = GetQueueMemSize(GetName(), dataSize, slotCount);
  if (size < 0) {
    LogQueueError(owner, "create %s err alloc mem size %d", GetName(), size);
    return;
  }
  int16_t status = OsAlloc(size, &m_pBlock);
  if (status != 0 || !m_pBlock) {
    LogQueueError(owner, "create %s err(%d), Want to alloc mem size %d", GetName(), status, size);
    m_pBlock = nullptr;
    return;
  }
  m_pCache.reset(new (std::nothrow) cCache(GetName(), m_pBlock, size, slotCount));
  if (!m_pCache || m_pCache->IsInvalid()) {
    LogQueueError(owner, "create %s cache err", GetName());
    m_pCache.reset();
    OsFree(m_pBlock);
    m_pBlock = nullptr;
    return;
  }
  m_pLock.reset(new (std::nothrow) cLock(owner, GetName()));
}

cQueue::~cQueue() {
  // No new call gets in; the calls already inside, a writer still waiting
  // for the lock among them, finish on an intact queue. Only then do the
  // cache, the block and the lock go.
  m_bClosing.store(true);
  // The doorbell shown and the count read in one step, so that the last
  // call out sees the one or the destructor the other. The shutdown does not
  // end the wait: the calls use the queue's memory until they leave. A wait
  // lasts the lock's bound at most (a call inside waits no longer for the
  // lock), or a millisecond for a thread without a doorbell.
  const int32_t bell = OsGetDoorbell();
  const uint64_t shown = bell >= 0 ? uint64_t(bell + 1) << 32 : 0;
  for (;;) {
    const uint32_t rung = OsReadDoorbell(bell);
    if ((m_nCallsInside.fetch_or(shown) & kCallsMask) == 0) break;
    OsWaitDoorbell(bell, rung, bell >= 0 ? kLockWaitMs : 1);
  }
  {
    std::lock_guard<std::mutex> guard(m_portGuard);
    for (cQueuePort* port : m_ports) port->attached.store(false);
    m_ports.clear();
  }
  m_pCache.reset();
  if (m_pBlock) OsFree(m_pBlock);
  m_pBlock = nullptr;
  m_pLock.reset();
}

int16_t cQueue::Write(cTaskInfo* task, cCacheHandle* cursor, int32_t length, const void* data,
                      const cQueueTag* tag) {
  cTaskInfo* log = LogTask(task);
  cCall call(*this);
  if (length < 1 || (m_nMaxDataLength != kAnyLength && length > m_nMaxDataLength)) {
    LogQueueError(log, "Write %s err data_len %d max %d", GetName(), length, m_nMaxDataLength);
    return -1;
  }
  if (!call.Open()) {
    LogQueueError(log, "write %s len %d err %s", GetName(), length, kNoCache);
    return -1;
  }
  cExclusiveLockCtrl hold(log, m_pLock.get());
  if (!hold.IsLocked()) {
    LogQueueError(log, "Write %s data_len %d err lock timeout", GetName(), length);
    return -1;
  }
  if (!m_pCache || !cursor) {
    hold.Release();
    LogQueueError(log, "write %s len %d err %s", GetName(), length, kNoCache);
    return -1;
  }
  // The record's head; the cache copies head and data into the ring in one
  // step, so the data is copied once.
  uint8_t head[kRecordHead];
  const int32_t recordLength = int32_t(std::min<int64_t>(int64_t(length) + kRecordHead, INT32_MAX));
  const cQueueTag untagged;
  std::memcpy(head, &recordLength, 4);
  std::memcpy(head + 4, tag ? tag : &untagged, sizeof(cQueueTag));
  int16_t written = cursor->Write(kRecordHead, head, length, data);
  hold.Release();
  if (written != 0) {
    LogQueueError(log, "write %s len %d err %s", GetName(), length, cursor->GetErrorText());
    return -1;
  }
  WakePorts(tag ? *tag : untagged);
  return 0;
}

void cQueue::WakePorts(const cQueueTag& tag) {
  std::lock_guard<std::mutex> guard(m_portGuard);
  for (cQueuePort* port : m_ports) {
    const cQueueFilter* filter = port->filter.get();
    if (filter && tag.Match(filter->GetCount(), filter->GetEntries()) != 0) continue;
    // The count moves before the waiter is looked at, and a waiter shows
    // itself (with the count it began from) before it looks at the count:
    // one of the two sees the other, so nobody sleeps past this record but a
    // patient port, whose time-out ends its wait.
    const uint32_t written = port->written.fetch_add(1) + 1;
    port->waiter.RingIf([&] { return written - port->waitingFrom.load() >= port->wakeAfter.load(); });
  }
}

void cQueue::Attach(cQueuePort* port) {
  std::lock_guard<std::mutex> guard(m_portGuard);
  m_ports.push_back(port);
  port->attached.store(true);
}

void cQueue::Detach(cQueuePort* port) {
  std::lock_guard<std::mutex> guard(m_portGuard);
  m_ports.erase(std::remove(m_ports.begin(), m_ports.end(), port), m_ports.end());
  port->attached.store(false);
}

namespace {

// A filter of that capacity for a port that has none, then the tag in it.
int16_t AddToFilter(cQueuePort& port, const cQueueTag& tag, int32_t capacity) {
  if (!port.filter) port.filter.reset(new (std::nothrow) cQueueFilter(capacity));
  return port.filter ? port.filter->Add(tag) : -1;
}

int16_t RemoveFromFilter(cQueuePort& port, const cQueueTag& tag) {
  return port.filter ? port.filter->Remove(tag) : 0;
}

}  // namespace

int16_t cQueue::AddFilter(cQueuePort* port, const cQueueTag& tag, int32_t capacity) {
  std::lock_guard<std::mutex> guard(m_portGuard);
  return AddToFilter(*port, tag, capacity);
}

int16_t cQueue::RemoveFilter(cQueuePort* port, const cQueueTag& tag) {
  std::lock_guard<std::mutex> guard(m_portGuard);
  return RemoveFromFilter(*port, tag);
}

int16_t cQueue::Read(cTaskInfo* task, cCacheHandle* cursor, cBuffer& buffer, int32_t filterCount,
                     const cQueueTag* filter) {
  cTaskInfo* log = LogTask(task);
  cCall call(*this);
  if (!call.Open()) {
    LogQueueError(log, "read from %s err for %s", GetName(), kNoCache);
    return -1;
  }
  cShareLockCtrl hold(log, m_pLock.get());
  if (!hold.IsLocked()) {
    LogQueueError(log, "read from %s err lock timeout", GetName());
    return -1;
  }
  if (!m_pCache || !cursor) {
    hold.Release();
    LogQueueError(log, "read from %s err for %s", GetName(), kNoCache);
    return -1;
  }
  // A lapped cursor is told here, before any record is looked at.
  if (cursor->PeekLength() < 0) {
    hold.Release();
    LogQueueError(log, "read from %s err for %s", GetName(), cursor->GetErrorText());
    return -1;
  }
  buffer.SetLength(0);
  const bool filtered = filter != nullptr && filterCount != -1;
  int32_t delivered = 0;
  // Each record is looked at where it lies in the ring: its head is read
  // there, and only the data of a record that passes is copied, once. A
  // record must fit with its head, as if it were read whole: the buffer
  // grows for the first record that passes, whatever lies before it, and a
  // later one that does not fit starts the next read. A record the filter
  // leaves out is passed over whatever its length.
  for (;;) {
    int32_t length = 0;
    const uint8_t* record = cursor->PeekRecord(length);
    if (length < 0) {
      hold.Release();
      LogQueueError(log, "peek %s err %s", GetName(), cursor->GetErrorText());
      return -1;
    }
    if (length == 0) break;
    int32_t inside = 0;
    if (length >= 4) std::memcpy(&inside, record, 4);
    if (inside != length || length < kRecordHead) {
      cursor->Skip();
      hold.Release();
      LogQueueError(log, "read %s fatal err read %d inside %d", GetName(), length, inside);
      return -1;
    }
    cQueueTag recordTag;
    std::memcpy(&recordTag, record + 4, sizeof recordTag);
    if (!filtered || recordTag.Match(filterCount, filter) == 0) {
      if (length > buffer.GetSize() - delivered) {
        if (delivered > 0) break;
        if (buffer.Reserve(length) != 0) {
          hold.Release();
          LogQueueError(log, "read %s err %s", GetName(), "buffer cannot grow");
          return -1;
        }
      }
      std::memcpy(buffer.GetData() + delivered, record + kRecordHead, size_t(length - kRecordHead));
      delivered += length - kRecordHead;
    }
    cursor->Skip();
  }
  hold.Release();
  if (delivered == 0) return 1;
  buffer.SetLength(delivered);
  return 0;
}

cCacheHandle* cQueue::NewHandle(cTaskInfo* task) {
  cCall call(*this);
  if (!call.Open()) return nullptr;
  cShareLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked() || !m_pCache) return nullptr;
  return new (std::nothrow) cCacheHandle(m_pCache.get(), false);
}

// The cursor may be another thread's, which moves it in its reads under a
// shared hold: the look holds the lock alone.
int16_t cQueue::GetUsage(cTaskInfo* task, const cCacheHandle* cursor, int32_t& position, int32_t& nextSlot) {
  position = nextSlot = 0;
  cCall call(*this);
  if (!call.Open() || !cursor) return -1;
  cExclusiveLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked() || !m_pCache) return -1;
  cursor->GetUsage(position, nextSlot);
  return 0;
}

int16_t cQueue::ResolvePosition(cTaskInfo* task, cCacheHandle* cursor) {
  cCall call(*this);
  if (!call.Open() || !cursor) return -1;
  cExclusiveLockCtrl hold(LogTask(task), m_pLock.get());
  if (!hold.IsLocked() || !m_pCache) return -1;
  cursor->SeekStart();
  return 0;
}

// ---------------------------------------------------------------- cQueueHandle

cQueueHandle::cQueueHandle(cTaskInfo* owner, cQueue* queue)
    : m_pOwner(owner), m_pQueue(queue), m_pCursor(queue ? queue->NewHandle(owner) : nullptr) {
  if (queue && !m_pCursor) LogQueueError(owner, "create handle on %s err", queue->GetName());
  if (m_pCursor) m_pQueue->Attach(&m_port);
}

cQueueHandle::~cQueueHandle() {
  // A queue deleted before its ports (against the order of destruction)
  // has let them go already.
  if (m_port.attached.load()) m_pQueue->Detach(&m_port);
}

int16_t cQueueHandle::Write(int32_t length, const void* data, const cQueueTag* tag) {
  if (!m_pQueue) return -1;
  return m_pQueue->Write(m_pOwner, m_pCursor.get(), length, data, tag);
}

int16_t cQueueHandle::Read(cBuffer& buffer) {
  buffer.SetLength(0);
  if (!m_pQueue || !m_pCursor) return -1;
  // A task polls its queue far more often than it is written: a poll after
  // one that found nothing, with nothing written for the port since, needs
  // no lock.
  const uint32_t written = m_port.written.load();
  if (m_bFoundNothing && written == m_nNothingAt && !m_pQueue->IsClosing()) return 1;
  const cQueueFilter* filter = m_port.filter.get();
  const int16_t result = filter ? m_pQueue->Read(m_pOwner, m_pCursor.get(), buffer, filter->GetCount(),
                                                 filter->GetEntries())
                                : m_pQueue->Read(m_pOwner, m_pCursor.get(), buffer, 0, nullptr);
  m_bFoundNothing = result == 1;
  m_nNothingAt = written;
  return result;
}

int16_t cQueueHandle::AddFilter(const cQueueTag& tag, int32_t capacity) {
  // A port without cursor reads nothing: its filter is its own business.
  if (!m_pCursor) return AddToFilter(m_port, tag, capacity);
  // Records written since the last read and left out by the old filter
  // may pass the new one: they were not counted for the port.
  m_bFoundNothing = false;
  return m_pQueue->AddFilter(&m_port, tag, capacity);
}

int16_t cQueueHandle::RemoveFilter(const cQueueTag& tag) {
  if (!m_pCursor) return RemoveFromFilter(m_port, tag);
  m_bFoundNothing = false;
  return m_pQueue->RemoveFilter(&m_port, tag);
}

int16_t cQueueHandle::GetUsage(int32_t& slotCount, int32_t& unread) {
  slotCount = m_pQueue ? m_pQueue->GetSlotCount() : 0;
  unread = 0;
  int32_t position = 0;
  int32_t nextSlot = 0;
  if (!m_pQueue || m_pQueue->GetUsage(m_pOwner, m_pCursor.get(), position, nextSlot) != 0) return -1;
  unread = nextSlot - position;
  if (unread < 0) unread += slotCount;
  return 0;
}

void cQueueHandle::ResolvePosition() {
  m_bFoundNothing = false;  // a marker may resolve to records already written
  if (m_pQueue) m_pQueue->ResolvePosition(m_pOwner, m_pCursor.get());
}

int16_t cQueueHandle::IsUnpositioned() const { return m_pCursor ? m_pCursor->IsAtNewest() : 0; }

// ---------------------------------------------------------------- cQueueWriteWait

bool cQueueWriteWait::IsSignalled() { return m_port.written.load() != m_nSeen || OsIsShutdown() != 0; }

bool cQueueWriteWait::Block(int32_t ms) {
  m_port.waitingFrom.store(m_nSeen);
  return m_port.waiter.Wait(*this, ms);
}
