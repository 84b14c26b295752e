#include "bench/bench_ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

struct Times {
  double real = 0;
  double cpu = 0;
};

// The console table as usual, and each row's time per iteration kept by
// its name: the median where repetitions were asked, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      Times t{run.GetAdjustedRealTime() / unit * 1e9, run.GetAdjustedCPUTime() / unit * 1e9};
      if (median || !m_medians.count(name)) m_times[name] = t;
      if (median) m_medians[name] = true;
    }
  }

  const Times* find(const std::string& name) const {
    auto it = m_times.find(name);
    return it == m_times.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Times> m_times;
  std::map<std::string, bool> m_medians;
};

}  // namespace

int runBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-36s %-36s %12s %12s %8s\n", "measured", "baseline", "measured ns", "baseline ns", "speed");
  for (const BenchRatio& r : ratios) {
    const Times* m = reporter.find(r.measured);
    const Times* b = reporter.find(r.baseline);
    if (m == nullptr || b == nullptr) continue;
    const double mt = r.realTime ? m->real : m->cpu;
    const double bt = r.realTime ? b->real : b->cpu;
    std::printf("%-36s %-36s %12.0f %12.0f %8.3f\n", r.measured, r.baseline, mt, bt, mt > 0 ? bt / mt : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
