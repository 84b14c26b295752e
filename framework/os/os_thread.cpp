// Threads and sleeping.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"

// A task's thread while it can be joined.
class cOsThread {
 public:
  explicit cOsThread(pthread_t thread) : m_thread(thread) {}
  pthread_t m_thread;
};

class cOsPlainThread {
 public:
  explicit cOsPlainThread(std::function<void()> body) : m_thread(std::move(body)) {}
  std::thread m_thread;
};

namespace {

// The kernel keeps 15 characters of a thread's name.
constexpr size_t kThreadNameLength = 15;
// A join waits in slices of real time, so that it notices the time-out on
// the process clock (which a test may move by hand).
constexpr long kJoinSliceNs = 10 * 1000000L;

// Joins the thread if it ends within one slice of real time.
bool JoinWithinSlice(pthread_t thread) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += kJoinSliceNs;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return pthread_timedjoin_np(thread, nullptr, &until) == 0;
}

// The hand-over between OsStartThread and the new thread: the thread names
// itself and reports its kernel id, then waits until the starter has
// recorded the thread, so that the body sees what the starter stored.
struct ThreadStart {
  std::string name;
  std::function<void()> body;
  int32_t threadId = -1;
  std::binary_semaphore reported{0};
  std::binary_semaphore released{0};
};

void* ThreadEntry(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  start->threadId = OsGetThreadId();
  OsSetThreadName(start->threadId, start->name.c_str());
  start->reported.release();
  start->released.acquire();
  std::function<void()> body = std::move(start->body);
  delete start;
  body();
  return nullptr;
}

}  // namespace

int16_t OsSetPriority(int16_t) { return 0; }

void OsSleep(int32_t ms) { GetClock().SleepMs(ms); }

int32_t OsGetThreadId() { return int32_t(gettid()); }

int16_t OsStartThread(const char* name, const std::function<void(cOsThread*, int32_t)>& recorded,
                      std::function<void()> body) {
  auto* start = new (std::nothrow) ThreadStart;
  auto* record = new (std::nothrow) cOsThread(pthread_t{});
  if (!start || !record) {
    delete start;
    delete record;
    return -1;
  }
  start->name = name ? name : "";
  start->body = std::move(body);
  if (pthread_create(&record->m_thread, nullptr, ThreadEntry, start) != 0) {
    delete start;
    delete record;
    return -1;
  }
  start->reported.acquire();
  recorded(record, start->threadId);
  // The thread owns the hand-over record from here on.
  start->released.release();
  return 0;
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

int16_t OsJoinThread(cOsThread* thread, int32_t timeoutMs) {
  if (pthread_equal(thread->m_thread, pthread_self())) return -1;
  cClock& clock = GetClock();
  const int64_t deadline = clock.NowMilliseconds() + (timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    if (JoinWithinSlice(thread->m_thread)) break;
    if (clock.NowMilliseconds() >= deadline) return -1;
  }
  delete thread;
  return 0;
}

void OsReleaseThread(cOsThread* thread) {
  if (pthread_equal(thread->m_thread, pthread_self()))
    pthread_detach(thread->m_thread);
  else
    pthread_join(thread->m_thread, nullptr);
  delete thread;
}

void OsEndThread() { pthread_exit(nullptr); }

void OsExitProcess(int32_t code) {
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

OsPlainThread OsStartPlainThread(std::function<void()> body) {
  try {
    return new cOsPlainThread(std::move(body));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

void OsJoinPlainThread(OsPlainThread thread) {
  if (!thread) return;
  thread->m_thread.join();
  delete thread;
}
