// The processor time that the processes of a row have used, for its cost
// per request: unlike the time a request takes, it does not grow while
// the row's threads wait for a processor that others hold.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

// Seconds of processor time of every thread of the process (user and
// system), from the scheduler's nanosecond counts; 0 for a process that
// is not there.
inline double ProcessCpuSeconds(pid_t pid) {
  double seconds = 0;
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    FILE* file = std::fopen((task.path() / "schedstat").c_str(), "r");
    if (file == nullptr) continue;
    unsigned long long ns = 0;
    if (std::fscanf(file, "%llu", &ns) == 1) seconds += double(ns) * 1e-9;
    std::fclose(file);
  }
  return seconds;
}

// The calling process's processor time, all its threads.
inline double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The processor time of this process and the others given, from its
// construction to Report, which sets the row's counter "cpu_us": the
// microseconds of processor time an iteration took, over all of them.
class cRowCpu {
 public:
  explicit cRowCpu(std::vector<pid_t> others = {}) : m_others(std::move(others)) { m_start = Now(); }
  void Report(benchmark::State& state) const {
    if (state.iterations() == 0) return;
    state.counters["cpu_us"] = (Now() - m_start) * 1e6 / double(state.iterations());
  }

 private:
  double Now() const {
    double seconds = OwnCpuSeconds();
    for (pid_t pid : m_others)
      if (pid > 0) seconds += ProcessCpuSeconds(pid);
    return seconds;
  }
  std::vector<pid_t> m_others;
  double m_start = 0;
};
