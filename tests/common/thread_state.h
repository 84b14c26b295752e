// What another thread of this process is doing now, from its /proc entry:
// for a test that must know a thread sleeps before it wakes it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>

#include <fstream>
#include <string>

// The number of the system call the thread is in now, -1 when it runs or
// its entry cannot be read.
inline long SyscallOf(pid_t thread) {
  std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  call >> number;
  return number;
}

// Whether the thread sleeps on a futex now: a doorbell's, a lock's or an
// atomic's wait.
inline bool InFutexWait(pid_t thread) { return SyscallOf(thread) == SYS_futex; }
