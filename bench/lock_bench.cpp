// The framework's lock taken and released through its holders, beside the
// standard library's mutex and shared mutex doing the same: alone on one
// thread, and with one writer and two readers on one lock, as a queue with
// two filtered readers takes it. The ratios are what to read.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

#include "bench/bench_ratios.h"
#include "framework/task/lock.h"

namespace {

// A few bytes guarded by the lock, so that a hold does some work on the
// memory it guards.
struct Guarded {
  int64_t value = 0;
};

void BM_LockExclusive(benchmark::State& state) {
  cLock lock(nullptr, "BENCH");
  Guarded guarded;
  for (auto _ : state) {
    cExclusiveLockCtrl hold(nullptr, lock);
    ++guarded.value;
  }
  benchmark::DoNotOptimize(guarded.value);
}
BENCHMARK(BM_LockExclusive);

void BM_StdMutex(benchmark::State& state) {
  std::mutex mutex;
  Guarded guarded;
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(mutex);
    ++guarded.value;
  }
  benchmark::DoNotOptimize(guarded.value);
}
BENCHMARK(BM_StdMutex);

void BM_LockShared(benchmark::State& state) {
  cLock lock(nullptr, "BENCH");
  Guarded guarded;
  int64_t seen = 0;
  for (auto _ : state) {
    cShareLockCtrl hold(nullptr, lock);
    seen += guarded.value;
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_LockShared);

void BM_StdSharedMutex(benchmark::State& state) {
  std::shared_mutex mutex;
  Guarded guarded;
  int64_t seen = 0;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> hold(mutex);
    seen += guarded.value;
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_StdSharedMutex);

// Thread 0 writes, the others read; every thread counts its own holds.
cLock* g_mixedLock = nullptr;
std::shared_mutex g_mixedStd;
Guarded g_mixed;

void BM_LockMixed(benchmark::State& state) {
  if (state.thread_index() == 0) g_mixedLock = new cLock(nullptr, "BENCH");
  // The library lines every thread up at the start and at the end of the
  // timed loop: the lock is made before any thread takes it and deleted
  // after every thread is done with it.
  int64_t seen = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      cExclusiveLockCtrl hold(nullptr, g_mixedLock);
      ++g_mixed.value;
    } else {
      cShareLockCtrl hold(nullptr, g_mixedLock);
      seen += g_mixed.value;
    }
  }
  benchmark::DoNotOptimize(seen);
  if (state.thread_index() == 0) {
    delete g_mixedLock;
    g_mixedLock = nullptr;
  }
}
BENCHMARK(BM_LockMixed)->Threads(3)->UseRealTime();

void BM_StdSharedMutexMixed(benchmark::State& state) {
  int64_t seen = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      std::unique_lock<std::shared_mutex> hold(g_mixedStd);
      ++g_mixed.value;
    } else {
      std::shared_lock<std::shared_mutex> hold(g_mixedStd);
      seen += g_mixed.value;
    }
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_StdSharedMutexMixed)->Threads(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_LockExclusive", "BM_StdMutex"},
                                  {"BM_LockShared", "BM_StdSharedMutex"},
                                  {"BM_LockMixed", "BM_StdSharedMutexMixed", true}});
}
