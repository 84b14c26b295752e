/*
 * Runs the registered benchmarks and then prints a second table that sets measured rows against
 * baseline rows. The reporter collects times by row name during the run, and the ratio loop looks
 * them up afterwards, so the run must come first. A pair with a missing row is left out.
 */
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
      // A failed row stays out of the map, so a ratio that names it is skipped.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      // The key leaves out suffixes such as repetitions or threads; rows that differ only in those
      // share one entry.
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      // Dividing by the unit's multiplier gives seconds: 2.5 us / 1e6 * 1e9 = 2500 ns.
      Times t{run.GetAdjustedRealTime() / unit * 1e9, run.GetAdjustedCPUTime() / unit * 1e9};
      // Until a median arrives, each repetition overwrites the one before; afterwards only another
      // median may.
      if (median || !m_medians.count(name)) m_times[name] = t;
      if (median) m_medians[name] = true;
    }
  }

  const Times* find(const std::string& name) const {
    auto it = m_times.find(name);
    return it == m_times.end() ? nullptr : &it->second;
  }

  // Adds the row's time to `sum`; no row (null) adds nothing. False when
  // the row did not run.
  bool add(const char* name, bool realTime, double& sum) const {
    if (name == nullptr) return true;
    const Times* t = find(name);
    if (t == nullptr) return false;
    sum += realTime ? t->real : t->cpu;
    return true;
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
    double mt = 0;
    double bt = 0;
    if (!reporter.add(r.measured, r.realTime, mt) || !reporter.add(r.measured2, r.realTime, mt) ||
        !reporter.add(r.baseline, r.realTime, bt) || !reporter.add(r.baseline2, r.realTime, bt))
      continue;
    const std::string measured = r.measured2 ? std::string(r.measured) + "+" + r.measured2 : r.measured;
    const std::string baseline = r.baseline2 ? std::string(r.baseline) + "+" + r.baseline2 : r.baseline;
    // Above 1 the measured side is faster: 100 + 50 ns against 300 ns prints 2.000.
    std::printf("%-36s %-36s %12.0f %12.0f %8.3f\n", measured.c_str(), baseline.c_str(), mt, bt,
                mt > 0 ? bt / mt : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
