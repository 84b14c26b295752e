// What a running pontar costs: the time from its start to "login success"
// in its log, and its resident memory before any load and after loading 20
// consoles of 256 trains of 64 records from the text files, beside the
// bytes those records hold (records x sizeof(TrainRecord)).
//
// pontar and the stand-in run as children on a copy of the example. The
// start-up row times each start from the spawn to the log line, polled
// every millisecond; the memory row reads /proc/<pid>/statm. The figures
// are counters of the rows:
//   rss_MB        resident memory once logged in (both rows)
//   loaded_rss_MB resident memory after the 20 loads
//   held_MB       the bytes of the records loaded
//   stored_MB     what the group keeps for them: record slots and trains
//   rss_per_held  loaded_rss_MB / held_MB, and rss_per_stored the same
//                 for stored_MB
//
// PONTAR_BENCH_BIN, when set, names a build folder whose app/pontar and
// tools/commsvr/commsvr are run instead of this build's (to measure
// another build beside this one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/generated_console.h"
#include "schedule/train_def.h"
#include "schedule/train_pools.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

constexpr int kConsoles = 20;
constexpr int kTrains = 256;
constexpr int kRecords = 64;

using Clock = std::chrono::steady_clock;

std::string Binary(const char* relative, const char* built) {
  const char* folder = std::getenv("PONTAR_BENCH_BIN");
  return folder ? std::string(folder) + "/" + relative : std::string(built);
}

// A copy of the example in a temporary folder, removed at the end.
class cScratchExample {
 public:
  cScratchExample() {
    char pattern[] = "/tmp/pontar-bench-XXXXXX";
    if (mkdtemp(pattern)) m_folder = pattern;
    m_run = std::make_unique<cExampleRun>(PONTAR_EXAMPLE_DIR, m_folder + "/example");
  }
  ~cScratchExample() {
    m_run->InterruptPontar();
    m_run->StopCommsvr();
    m_run.reset();
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  cExampleRun& Run() { return *m_run; }

 private:
  std::string m_folder;
  std::unique_ptr<cExampleRun> m_run;
};

// Polls the log every millisecond: the seconds from now until it holds
// "login success", -1 when it did not within 20 s.
double SecondsToLogin(const cExampleRun& run, Clock::time_point from) {
  const auto deadline = from + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (run.Log().find("login success") != std::string::npos)
      return std::chrono::duration<double>(Clock::now() - from).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

double ResidentMB(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_StartToLoginSuccess(benchmark::State& state) {
  double rss = 0;
  for (auto _ : state) {
    cScratchExample example;
    if (!example.Run().StartCommsvr(Binary("tools/commsvr/commsvr", COMMSVR_BINARY))) {
      state.SkipWithError("the stand-in did not start");
      return;
    }
    const auto start = Clock::now();
    const bool started = example.Run().StartPontar(Binary("app/pontar", PONTAR_BINARY));
    const double seconds = started ? SecondsToLogin(example.Run(), start) : -1;
    if (seconds < 0) {
      state.SkipWithError("pontar did not log in");
      return;
    }
    state.SetIterationTime(seconds);
    rss += ResidentMB(example.Run().GetPontarPid());
  }
  state.counters["rss_MB"] = rss / double(state.iterations());
}
BENCHMARK(BM_StartToLoginSuccess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Consoles 1 to 20 written into the copy's input folder, the group sized
// to hold their basic schedules, and every one loaded from the files by a
// terminal.
void BM_TwentyConsolesLoaded(benchmark::State& state) {
  for (auto _ : state) {
    cScratchExample example;
    cExampleRun& run = example.Run();
    for (int conid = 1; conid <= kConsoles; ++conid)
      WriteGeneratedConsole(run.Path("input"), conid, kTrains, kRecords);
    run.SetKey("ConsoleCount", std::to_string(kConsoles));
    run.SetKey("WholeRecCount", std::to_string(kConsoles * kTrains * kRecords / 2));
    // Room in the comm queues for a whole console of 2.5 MB.
    for (const char* file : {"config/comm/commlc.cfg", "config/comm/term.cfg"}) {
      std::string text = run.Read(file);
      const size_t at = text.find("QUEUE_SIZE = 1024");
      if (at != std::string::npos) text.replace(at, 17, "QUEUE_SIZE = 8192");
      run.Write(file, text);
    }
    if (!run.StartCommsvr(Binary("tools/commsvr/commsvr", COMMSVR_BINARY)) ||
        !run.StartPontar(Binary("app/pontar", PONTAR_BINARY)) || !run.WaitLoggedIn()) {
      state.SkipWithError("the example did not start");
      return;
    }
    const double before = ResidentMB(run.GetPontarPid());
    cTerminalClient terminal;
    std::string error;
    if (!terminal.Open(run.TerminalMain(), cExampleRun::kTerminalEntity, &error)) {
      state.SkipWithError(("no terminal: " + error).c_str());
      return;
    }
    for (int conid = 1; conid <= kConsoles; ++conid) {
      cLoadRequest request;
      request.conid = uint8_t(conid);
      cLoadAnswer answer;
      if (!terminal.Load(cExampleRun::kPontarEntity, request, &answer, 60000) ||
          answer.trains.items.size() != size_t(kTrains)) {
        state.SkipWithError(("console " + std::to_string(conid) + " did not load whole").c_str());
        return;
      }
    }
    terminal.Close();
    const double after = ResidentMB(run.GetPontarPid());
    const double held = double(kConsoles) * kTrains * kRecords * double(sizeof(TrainRecord)) / (1024.0 * 1024.0);
    const double stored = (double(kConsoles) * kTrains * kRecords * double(sizeof(cTrainRecord::Storage)) +
                           double(kConsoles) * kTrains * double(cTrainDef::BytesFor(kRecords, 1))) /
                          (1024.0 * 1024.0);
    state.counters["rss_MB"] = before;
    state.counters["loaded_rss_MB"] = after;
    state.counters["held_MB"] = held;
    state.counters["stored_MB"] = stored;
    state.counters["rss_per_held"] = after / held;
    state.counters["rss_per_stored"] = after / stored;
  }
}
BENCHMARK(BM_TwentyConsolesLoaded)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
