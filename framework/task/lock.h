// Locks: one named mutex per shared structure, taken through scoped holders.
//
// A user builds a cShareLockCtrl (to read) or a cExclusiveLockCtrl (to
// write) on its stack, asks IsLocked, and on false logs the time-out in its
// own words and fails without touching the structure; otherwise it works on
// the structure and the holder's destruction releases the lock on every
// path. Both holders take the same recursive reader-writer mutex: readers
// share it, a writer has it alone, and a thread that holds the lock takes
// it again at once (OsMutex tells the rules).
//
// Shared, then exclusive, on one thread is a fault: a thread that holds a
// lock shared must release it before it asks for it exclusively. Two
// threads that each held it shared and asked for it exclusively would each
// wait for the other until their waits ran out; a debug build stops the
// process at the first such ask, another build refuses it at once.
#pragma once

#include <cstdint>

#include "framework/os/os_layer.h"
#include "framework/task/cstring.h"

class cTaskInfo;

// The wait of every holder.
constexpr int32_t kLockWaitMs = 10000;

class cLock {
 public:
  // A mutex that cannot be created is fatal: "create %s err" is logged and
  // the shutdown counter raised; every wait on the lock then fails.
  cLock(cTaskInfo* owner, const char* name);
  ~cLock();
  cLock(const cLock&) = delete;
  cLock& operator=(const cLock&) = delete;

  // True when the lock was obtained within the time-out. Never asked by a
  // thread that holds the lock shared (see above).
  bool Lock(cTaskInfo* task, int32_t timeoutMs);
  bool ShareLock(cTaskInfo* task, int32_t timeoutMs);
  // 0, or -1 when the calling thread does not hold the lock.
  int16_t Unlock(cTaskInfo* task);
  // The exclusive wait and the release for callers without a task.
  bool LockNoTask(int32_t timeoutMs);
  int16_t UnlockNoTask();
  const char* GetName() const { return m_strName.GetStr(); }
  // False when the mutex could not be created.
  bool IsValid() const { return m_hMutex != nullptr; }

 private:
  cTaskInfo* m_pOwner;
  cString m_strName;
  OsMutex m_hMutex = nullptr;
};

class cLockCtrl {
 public:
  virtual ~cLockCtrl();
  cLockCtrl(const cLockCtrl&) = delete;
  cLockCtrl& operator=(const cLockCtrl&) = delete;

  // -1 (true) when the wait obtained the lock; 0 when it timed out or no
  // wait was made.
  int16_t IsLocked() const { return m_nLockResult == kObtained ? -1 : 0; }
  // Releases the lock before the holder's end (once; a later release and
  // the destruction then do nothing).
  void Release();

 protected:
  enum : int16_t { kNoWait = -1, kTimedOut = 0, kObtained = 1 };

  cLockCtrl(cTaskInfo* task, cLock* lock) : m_pTask(task), m_pLock(lock) {}
  void Record(bool obtained) { m_nLockResult = obtained ? kObtained : kTimedOut; }

  cTaskInfo* m_pTask;
  cLock* m_pLock;
  int16_t m_nLockResult = kNoWait;
};

// A holder for reading. A null lock is never obtained.
class cShareLockCtrl : public cLockCtrl {
 public:
  cShareLockCtrl(cTaskInfo* task, cLock* lock, int32_t timeoutMs = kLockWaitMs);
  cShareLockCtrl(cTaskInfo* task, cLock& lock, int32_t timeoutMs = kLockWaitMs)
      : cShareLockCtrl(task, &lock, timeoutMs) {}
};

// A holder for writing, never built by a thread that holds the lock
// shared. A null lock is never obtained.
class cExclusiveLockCtrl : public cLockCtrl {
 public:
  cExclusiveLockCtrl(cTaskInfo* task, cLock* lock, int32_t timeoutMs = kLockWaitMs);
  cExclusiveLockCtrl(cTaskInfo* task, cLock& lock, int32_t timeoutMs = kLockWaitMs)
      : cExclusiveLockCtrl(task, &lock, timeoutMs) {}
};
