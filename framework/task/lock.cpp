/*
 * Wraps the named mutexes of the OS layer and takes them through scoped holders. A holder's
 * constructor makes the wait and records the outcome; Release, also run by the destructor, unlocks
 * only after a recorded success. The holder keeps a bare pointer to its lock, so the lock must
 * outlive it.
 */
#include "framework/task/lock.h"

#include <cstdio>

#include "framework/task/task.h"

cLock::cLock(cTaskInfo* owner, const char* name) : m_pOwner(owner), m_strName(name ? name : "") {
  if (OsCreateMutex(&m_hMutex, GetName()) == 0) {
    if (m_pOwner) m_pOwner->LogInfo("Create %s success", GetName());
    return;
  }
  m_hMutex = nullptr;
  if (m_pOwner)
    m_pOwner->LogError("create %s err", GetName());
  else
    fprintf(stderr, "create %s err\n", GetName());
  OsShutdown();
}

cLock::~cLock() {
  if (OsCloseMutex(m_hMutex) != 0 && m_pOwner) m_pOwner->LogError("close %s err", GetName());
}

bool cLock::Lock(cTaskInfo* task, int32_t timeoutMs) { return OsLock(m_hMutex, timeoutMs); }

bool cLock::ShareLock(cTaskInfo* task, int32_t timeoutMs) { return OsShareLock(m_hMutex, timeoutMs); }

int16_t cLock::Unlock(cTaskInfo* task) { return OsUnlock(m_hMutex); }

bool cLock::LockNoTask(int32_t timeoutMs) { return OsLock(m_hMutex, timeoutMs); }

int16_t cLock::UnlockNoTask() { return OsUnlock(m_hMutex); }

cLockCtrl::~cLockCtrl() { Release(); }

void cLockCtrl::Release() {
  if (m_nLockResult != kObtained) return;
  m_pLock->Unlock(m_pTask);
  // Cleared so that a second Release, or the destructor after an early one, does not unlock twice.
  m_nLockResult = kNoWait;
}

cShareLockCtrl::cShareLockCtrl(cTaskInfo* task, cLock* lock, int32_t timeoutMs) : cLockCtrl(task, lock) {
  Record(lock && lock->ShareLock(task, timeoutMs));
}

cExclusiveLockCtrl::cExclusiveLockCtrl(cTaskInfo* task, cLock* lock, int32_t timeoutMs)
    : cLockCtrl(task, lock) {
  Record(lock && lock->Lock(task, timeoutMs));
}
