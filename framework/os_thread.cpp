// Task threads and sleeping.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <semaphore>

#include "framework/clock.h"
#include "framework/os_layer.h"
#include "framework/task.h"

namespace {

constexpr int32_t kWaitTasksMs = 5000;
// The kernel keeps 15 characters of a thread's name.
constexpr size_t kThreadNameLength = 15;

// The hand-over between OsStartTask and the new thread: the thread names
// itself after the task and reports its kernel id, then waits until the
// starter has stored the id and the task number in the task, so that its
// start line shows both.
struct TaskStart {
  cTaskInfo* task = nullptr;
  int32_t threadId = -1;
  std::binary_semaphore reported{0};
  std::binary_semaphore released{0};
};

void* TaskThreadEntry(void* arg) {
  auto* start = static_cast<TaskStart*>(arg);
  start->threadId = OsGetThreadId();
  OsSetThreadName(start->threadId, start->task->GetName().GetStr());
  start->reported.release();
  start->released.acquire();
  cTaskInfo* task = start->task;
  delete start;
  OsTaskThread(task);
  return nullptr;
}

}  // namespace

int16_t OsSetPriority(cTaskInfo*, int16_t) { return 0; }

void OsSleep(cTaskInfo*, int32_t ms) { GetClock().SleepMs(ms); }

void OsWaitTasks() { OsSleep(nullptr, kWaitTasksMs); }

int32_t OsGetThreadId() { return int32_t(gettid()); }

int16_t OsStartTask(cTaskInfo* task, cTaskInfo*) {
  auto* start = new (std::nothrow) TaskStart;
  if (!start) return -1;
  start->task = task;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete start;
    return -1;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int failed = pthread_create(&thread, &attr, TaskThreadEntry, start);
  pthread_attr_destroy(&attr);
  if (failed) {
    delete start;
    return -1;
  }

  start->reported.acquire();
  int32_t threadId = start->threadId;
  task->SetStarted(threadId, g_nNextTaskNo.fetch_add(1));
  // The thread owns the hand-over record from here on.
  start->released.release();
  return 0;
}

void OsTaskThread(cTaskInfo* task) {
  cTaskRunner runner(task);
  runner.Run();
}

int16_t OsSetThreadName(int32_t threadId, const char* name) {
  if (!name) return -1;
  char cut[kThreadNameLength + 1] = {};
  strncpy(cut, name, kThreadNameLength);
  if (threadId == OsGetThreadId()) return pthread_setname_np(pthread_self(), cut) == 0 ? 0 : -1;
  // Another thread of this process: its name is its comm file, which is
  // what pthread_setname_np writes for a thread other than the caller.
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/comm", threadId);
  FILE* comm = fopen(path, "w");
  if (!comm) return -1;
  bool written = fputs(cut, comm) >= 0;
  return fclose(comm) == 0 && written ? 0 : -1;
}

void OsEndThread() { pthread_exit(nullptr); }
