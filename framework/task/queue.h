// Queues: the only way tasks of one process hand each other work.
//
// A cQueue is a named ring of records (a cCache) under one cLock. A record
// is, in native byte order, its length (the data length plus 12), an 8-byte
// cQueueTag and the data; the data of every record is one frame, a package
// envelope and the messages behind it. Every task reaches a queue through
// its own cQueueHandle, which holds its private read cursor and, for a
// reader, an optional filter of tags. A read returns, in one buffer, the
// data of the whole records that follow the cursor, pass the filter and
// fit, back to back without their record heads.
//
// A reader need not poll: a write counts, for every port whose filter the
// record passes, one more record written, and wakes the port's task if it
// waits (cQueueWriteWait). A reader takes the count before a read; a read
// that finds nothing is followed by a wait that ends as soon as the count
// has moved, so a record written between the two is never waited past. A
// port whose records are never urgent (the Logger's) may let a number of
// them wait for its reader's next pass, which its wait's time-out brings:
// only the write that makes them that many wakes it.
//
// Order of destruction: the tasks stop and delete their handles first, then
// the queue is deleted. A task that is still inside a write or read (for
// instance waiting for the lock) while the queue is being deleted gets -1,
// and the queue's lock is deleted only after every such call has left it:
// the destructor waits for the last of them to ring it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/os/os_layer.h"
#include "framework/task/buffer.h"
#include "framework/task/cache.h"
#include "framework/task/cstring.h"

class cLock;
class cTaskInfo;

// The tag in front of every record's data: flags (a bit set), then the id,
// as a rule a message type id. All zero means untagged.
struct cQueueTag {
  int32_t flags = 0;
  int32_t id = 0;

  cQueueTag() = default;
  cQueueTag(int32_t tagId, int32_t tagFlags) : flags(tagFlags), id(tagId) {}

  bool IsUntagged() const { return flags == 0 && id == 0; }
  // 0 when the record passes the entries, -1 when it is filtered out. An
  // untagged record always passes; a tagged one needs an entry of its id
  // whose flags are 0, or whose flags share a bit with its own, or it has
  // flags 0 itself.
  int16_t Match(int32_t count, const cQueueTag* entries) const;
};
static_assert(sizeof(cQueueTag) == 8);

// The tags a reader lets through, at most its capacity of ids.
class cQueueFilter {
 public:
  explicit cQueueFilter(int32_t capacity);

  // An entry of the tag's id gains the tag's flags; a new id takes a new
  // entry. -1 for an all-zero tag or a new id when the filter is full.
  int16_t Add(const cQueueTag& tag);
  // The entry of the tag's id loses the tag's flags and goes when none is
  // left. -1 for an all-zero tag; 0 for an id without an entry.
  int16_t Remove(const cQueueTag& tag);

  int32_t GetCapacity() const { return m_nCapacity; }
  int32_t GetCount() const { return m_nCount; }
  // Never null, even for a capacity of 0: an existing filter, empty or not,
  // is always applied.
  const cQueueTag* GetEntries() const { return m_entries.data(); }

 private:
  int32_t m_nCapacity;
  std::vector<cQueueTag> m_entries;  // beyond the count all zero
  int32_t m_nCount = 0;
};

// What the writers of a queue know of one port: its filter and the count
// of records written that pass it, which its task waits on.
struct cQueuePort {
  std::atomic<uint32_t> written{0};
  cWaiterSlot waiter;  // of the port's task while it waits
  // The count its wait began from, and the records written since that wake
  // it: 1, every record, unless the reader is patient.
  std::atomic<uint32_t> waitingFrom{0};
  std::atomic<uint32_t> wakeAfter{1};
  // Among the queue's ports; a queue deleted first lets its ports go.
  std::atomic<bool> attached{false};
  std::unique_ptr<cQueueFilter> filter;  // changed under the queue's port guard
};

// name length + data size + 8 x slot count + 128: the queue's memory
// block; -1 when that does not fit a 32-bit size.
int32_t GetQueueMemSize(const char* name, int32_t dataSize, int16_t slotCount);

class cQueue {
 public:
  static constexpr int32_t kRecordHead = 12;  // length and tag
  static constexpr int32_t kAnyLength = -1;

  // A queue that cannot get its memory or lay out its cache logs why
  // through the owner and is left without cache and lock: every write and
  // read on it fails.
  cQueue(cTaskInfo* owner, const char* name, int32_t maxDataLength, int32_t dataSize, int16_t slotCount);
  ~cQueue();
  cQueue(const cQueue&) = delete;
  cQueue& operator=(const cQueue&) = delete;

  // Appends one record (tag null: untagged), evicting old records as the
  // ring needs; 0, or -1 with the reason logged through the task and the
  // queue's content unchanged.
  int16_t Write(cTaskInfo* task, cCacheHandle* cursor, int32_t length, const void* data,
                const cQueueTag* tag);
  // Reads the records behind the cursor that pass the filter (entries null
  // or count -1: no filter) into the buffer, which grows to the first
  // record that passes, however long and wherever it lies; the records that
  // fit behind it come with it, the others are left for the next read.
  // 0 data read, 1 nothing, -1 error (logged).
  int16_t Read(cTaskInfo* task, cCacheHandle* cursor, cBuffer& buffer, int32_t filterCount,
               const cQueueTag* filter);

  const char* GetName() const { return m_strName.GetStr(); }
  int16_t GetSlotCount() const { return m_nSlotCount; }
  // A new cursor at the queue's next slot; null on a queue without cache.
  cCacheHandle* NewHandle(cTaskInfo* task);
  // The cursor's slot and the queue's next slot, read under the lock held
  // alone: a read moves its cursor under a shared hold, and the cursor
  // looked at may be another thread's.
  int16_t GetUsage(cTaskInfo* task, const cCacheHandle* cursor, int32_t& position, int32_t& nextSlot);
  // Resolves a marker position of the cursor (cCacheHandle::SeekStart),
  // under the lock held alone: it writes the cursor.
  int16_t ResolvePosition(cTaskInfo* task, cCacheHandle* cursor);
  // The ports whose writes count records for them; a port leaves before
  // it goes.
  void Attach(cQueuePort* port);
  void Detach(cQueuePort* port);
  // Gives the port a filter of that capacity if it has none, then adds the
  // tag to it (cQueueFilter::Add), or removes it; under the port guard, so
  // that a writer never meets a filter half changed.
  int16_t AddFilter(cQueuePort* port, const cQueueTag& tag, int32_t capacity);
  int16_t RemoveFilter(cQueuePort* port, const cQueueTag& tag);
  // True once the destructor has begun turning new calls away.
  bool IsClosing() const { return m_bClosing.load(); }

 protected:
  cLock* GetLock() { return m_pLock.get(); }
  // Calls inside Write, Read, NewHandle and GetUsage right now.
  int32_t GetCallsInside() const { return int32_t(m_nCallsInside.load() & kCallsMask); }

 private:
  class cCall;
  cTaskInfo* LogTask(cTaskInfo* task) const { return task ? task : m_pOwner; }
  // Counts the record for every port it passes and wakes those waiting.
  void WakePorts(const cQueueTag& tag);

  cTaskInfo* m_pOwner;
  cString m_strName;
  int32_t m_nMaxDataLength;
  int16_t m_nSlotCount;
  void* m_pBlock = nullptr;
  std::unique_ptr<cCache> m_pCache;
  std::unique_ptr<cLock> m_pLock;
  std::atomic<bool> m_bClosing{false};
  // Of its own cache line: every call changes it, and the fields above are
  // read by every call. The calls inside in its low 32 bits; above them,
  // while the destructor waits for the calls to leave, its doorbell + 1.
  static constexpr uint64_t kCallsMask = 0xFFFFFFFFu;
  alignas(64) std::atomic<uint64_t> m_nCallsInside{0};
  std::mutex m_portGuard;
  std::vector<cQueuePort*> m_ports;
};

// A task's port on a queue: its own cursor and, for a reader, a filter.
// A new port sees only records written after its creation.
class cQueueHandle {
 public:
  // A cursor that cannot be had (the queue has no cache, or its lock was
  // held too long) is reported through the owner ("create handle on %s
  // err"); the port is then not valid and every read and write fails.
  cQueueHandle(cTaskInfo* owner, cQueue* queue);
  ~cQueueHandle();
  cQueueHandle(const cQueueHandle&) = delete;
  cQueueHandle& operator=(const cQueueHandle&) = delete;

  bool IsValid() const { return m_pCursor != nullptr; }
  int16_t Write(int32_t length, const void* data, const cQueueTag* tag = nullptr);
  // Empties the buffer (its length 0; the bytes behind the length are left
  // as they are), then reads through the filter. -1 at once, and nothing
  // logged, on a port that is not valid: it was reported when made.
  int16_t Read(cBuffer& buffer);
  // Writes wake the port's waiting task only once `records` (at least 1)
  // have come since its wait began: the others wait for its next pass.
  void SetWakeAfter(uint32_t records) { m_port.wakeAfter.store(records > 0 ? records : 1); }
  // Creates the filter with that capacity on first use.
  int16_t AddFilter(const cQueueTag& tag, int32_t capacity);
  int16_t RemoveFilter(const cQueueTag& tag);
  const cQueueFilter* GetFilter() const { return m_port.filter.get(); }
  // How many records that pass the filter have been written since the
  // port was made; taken before a read for the wait after it.
  uint32_t GetWriteCount() const { return m_port.written.load(); }
  cQueuePort& GetPort() { return m_port; }

  // The queue's slot count and the records behind the cursor.
  int16_t GetUsage(int32_t& slotCount, int32_t& unread);
  const char* GetQueueName() const { return m_pQueue ? m_pQueue->GetName() : ""; }
  const char* GetErrorText() const { return m_pCursor ? m_pCursor->GetErrorText() : "no cursor on the queue"; }
  void ResolvePosition();
  int16_t IsUnpositioned() const;
  cTaskInfo* GetOwner() const { return m_pOwner; }

 private:
  cTaskInfo* m_pOwner;
  cQueue* m_pQueue;
  std::unique_ptr<cCacheHandle> m_pCursor;
  cQueuePort m_port;
  // The port's count when a read last found nothing, if it did: while the
  // count stays, no record for the port has been written since, and a read
  // says so without the lock.
  bool m_bFoundNothing = false;
  uint32_t m_nNothingAt = 0;
};

// The wait of a reader after a read that found nothing: signalled once a
// record that passes the port's filter has been written since the count
// seen was taken, or shutdown is asked for.
class cQueueWriteWait : public cWaitable {
 public:
  cQueueWriteWait(cQueueHandle& port, uint32_t seen) : m_port(port.GetPort()), m_nSeen(seen) {}
  bool IsSignalled() override;
  bool Block(int32_t ms) override;

 private:
  cQueuePort& m_port;
  uint32_t m_nSeen;
};
