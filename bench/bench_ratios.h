// A benchmark main that prints, after the usual table, the ratio of each
// measured row to its baseline row from the same run:
//
//   speed = baseline time / measured time
//
// so 1 is as fast as the baseline, 0.5 twice its time, 3 three times as
// fast. With --benchmark_repetitions the medians are compared.
#pragma once

#include <vector>

struct BenchRatio {
  const char* measured;  // run name, e.g. "BM_EncodeFrame/2"
  const char* baseline;
  bool realTime = false;  // wall time (threads, waits) instead of CPU time
  // A second row on either side, whose time adds to the first: an encode
  // and a decode against another codec's pair.
  const char* measured2 = nullptr;
  const char* baseline2 = nullptr;
};

// Runs every benchmark the command line selects, then prints the ratios
// whose two rows both ran.
int runBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios);
