// A console of 256 trains of 64 records (about 4 MB in its two files)
// loaded through the text source's table object to its end, beside reading the same two
// files with fgets and cutting every line at its commas: the bytes must be
// read and cut once, so the second is the limit and the ratio of their
// bytes per second is what to read.
//
// The source prints a running count per record on the standard output;
// while a benchmark runs it goes to a file, as pontar's does when it runs
// as a service, so that what writing it costs is in the times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/db_basic_schedule.h"
#include "bench/bench_ratios.h"
#include "framework/task.h"
#include "schedule/schedule_records.h"

namespace {

constexpr int kTrains = 256;
constexpr int kRecords = 64;
constexpr uint8_t kConsole = 7;

// The two files of the console in a folder of its own, removed at exit.
class cGeneratedConsole {
 public:
  cGeneratedConsole() {
    char pattern[] = "/tmp/pontar-bench-XXXXXX";
    m_folder = mkdtemp(pattern) ? std::string(pattern) + "/" : std::string("./");
    FILE* info = fopen(InfoFile().c_str(), "wb");
    FILE* schedule = fopen(ScheduleFile().c_str(), "wb");
    fputs("[BASIC_INFO]\r\n", info);
    fputs("[BASIC_SCHEDULE]\r\n", schedule);
    for (int t = 1; t <= kTrains; ++t) {
      fprintf(info,
              "TRAIN_INDEX=%d, TRAIN_ID_COUNT=2, ADJUST_FLAG=0, TRAIN_TYPE=3, RUN_TYPE=1, DIRECTION=0, "
              "TRAIN_PRIORITY=2, TRAIN_ID_1=K%d, TRAIN_ID_2=T%d, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=, "
              "ORIG_TRAIN_ID_2=, ORIG_TRAIN_ID_3=, ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=32, BEGIN_STA_3=0, "
              "BEGIN_STA_4=0, END_STA_1=31, END_STA_2=63, END_STA_3=0, END_STA_4=0\r\n",
              1000 + t, t, t);
      for (int r = 0; r < kRecords; ++r)
        fprintf(schedule,
                "TRAIN_INDEX=%d, TRAIN_ID=K%d, INDEX=%d, STATION=%d, ENTRY = 1, EXIT=2, SIDE=3, PLAN_SIDE=3, "
                "ARRIVE_TIME=%d, DEPART_TIME=%d, MIN_STOP_TIME=60, FLAG=0, STOP_CONDITION=0, ADJUST_STATUS=48, "
                "LATE_REASON=0 /* generated */\r\n",
                1000 + t, t, r, 100 + r, 3600 * t + 120 * r, 3600 * t + 120 * r + 60);
    }
    fputs("[BASIC_INFO_END]\r\n", info);
    fputs("[BASIC_SCHEDULE_END]\r\n", schedule);
    fclose(info);
    fclose(schedule);
    m_bytes = int64_t(std::filesystem::file_size(InfoFile()) * 2 + std::filesystem::file_size(ScheduleFile()));
  }
  ~cGeneratedConsole() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  const std::string& Folder() const { return m_folder; }
  std::string InfoFile() const { return m_folder + "bsinfo07.txt"; }
  std::string ScheduleFile() const { return m_folder + "tntime07.txt"; }
  // What one load reads: the info file twice (counted, then read), the
  // schedule file once.
  int64_t BytesPerLoad() const { return m_bytes; }

 private:
  std::string m_folder;
  int64_t m_bytes = 0;
};

const cGeneratedConsole& Console() {
  static const cGeneratedConsole console;
  return console;
}

// The standard output into a file of the console's folder for the life of
// a scope.
class cStdoutToFile {
 public:
  explicit cStdoutToFile(const std::string& name) : m_saved(dup(STDOUT_FILENO)) {
    fflush(stdout);
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    close(file);
  }
  ~cStdoutToFile() {
    fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
};

void BM_TextSourceLoad(benchmark::State& state) {
  ScheduleLimits::Set(kRecords, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  cTaskInfo task("BASIC_DB", 0, 60);
  cDBBasicSchedule db(&task, kConsole, Console().Folder().c_str());
  auto train = std::make_unique<cTrainTextDef>();
  cStdoutToFile output(Console().Folder() + "stdout.txt");
  int64_t trains = 0;
  for (auto _ : state) {
    int16_t rs = 0;
    while ((rs = db.DBLoadTrain(-1, -1, *train, 0)) == 0) ++trains;
    if (rs != 1) state.SkipWithError("load failed");
  }
  if (trains != int64_t(state.iterations()) * kTrains) state.SkipWithError("trains missing");
  state.SetBytesProcessed(int64_t(state.iterations()) * Console().BytesPerLoad());
}

// Reads a file with fgets and cuts each line at its commas, touching every
// item; the count of items, so that nothing is optimised away.
int64_t CutFile(const std::string& name) {
  FILE* file = fopen(name.c_str(), "rb");
  char line[1024];
  int64_t items = 0;
  while (fgets(line, sizeof line, file)) {
    for (char* item = line; item; item = std::strchr(item, ',')) {
      ++item;
      ++items;
    }
  }
  fclose(file);
  return items;
}

void BM_FgetsAndCommas(benchmark::State& state) {
  int64_t items = 0;
  for (auto _ : state) {
    items += CutFile(Console().InfoFile());
    items += CutFile(Console().ScheduleFile());
    items += CutFile(Console().InfoFile());
  }
  benchmark::DoNotOptimize(items);
  state.SetBytesProcessed(int64_t(state.iterations()) * Console().BytesPerLoad());
}

BENCHMARK(BM_TextSourceLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FgetsAndCommas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv, {{"BM_TextSourceLoad", "BM_FgetsAndCommas"}});
}
