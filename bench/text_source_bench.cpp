// A console of 256 trains of 64 records (about 4 MB in its two files)
// loaded through the text source's table object to its end, beside the
// limits of the same three passes over its files (the info file, the
// schedule file, the info file again):
//
//   BM_MemchrSplitWithNumbers  each file read whole, its lines and items
//                              cut with memchr and every item's number
//                              parsed: the goal's yardstick
//   BM_FgetsAndCommas          fgets and a cut at every comma, no number
//
// and the reader as it stood before it read its files in blocks (the
// tests' reference), in the same run. Then the same console and the
// example's console 3 loaded in each of the text source's fast ways and
// with each left out (BM_TextSourceWays/..., BM_ExampleWays/...), and
// through the reference (.../as_before): the table of ratios gives each
// way's load against the load in all of them.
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
#include <vector>

#include "app/db_basic_schedule.h"
#include "bench/bench_ratios.h"
#include "bench/generated_console.h"
#include "framework/task/task.h"
#include "schedule/schedule_records.h"
#include "tests/app/text_source_reference.h"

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
    if (!WriteGeneratedConsole(m_folder, kConsole, kTrains, kRecords)) std::fprintf(stderr, "no console written\n");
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

// The same through the reader as it was.
void BM_TextSourceLoadAsBefore(benchmark::State& state) {
  ScheduleLimits::Set(kRecords, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  cTaskInfo task("BASIC_DB", 0, 60);
  text_source_reference::cReferenceSource source(Console().Folder().c_str());
  auto train = std::make_unique<cTrainTextDef>();
  cStdoutToFile output(Console().Folder() + "stdout.txt");
  int64_t trains = 0;
  for (auto _ : state) {
    int16_t rs = 0;
    while ((rs = source.LoadNext(&task, kConsole, *train, 0)) == 0) ++trains;
    if (rs != 1) state.SkipWithError("load failed");
  }
  if (trains != int64_t(state.iterations()) * kTrains) state.SkipWithError("trains missing");
  state.SetBytesProcessed(int64_t(state.iterations()) * Console().BytesPerLoad());
}

// The fast ways of a load, each left out in a row of its own: what a row
// takes beyond the load in all of them (.../all) is what its way buys, and
// .../plain leaves them all out. Each row is a wall time: the second half
// of a large file is read on a thread of its own.
struct cWayRow {
  const char* name;
  uint32_t paths = kAllPaths;
  TextSourceSimd simd = kWidestTextSourceSimd;
  uint64_t splitSize = kSourceSplitSize;
};
const cWayRow kWayRows[] = {
    {"all"},
    {"no_shapes", kAllPaths & ~kPathShapes},
    {"no_shape_keys", kAllPaths & ~kPathShapeKeys},
    {"no_usual_lines", kAllPaths & ~(kPathUsualLines | kPathShapes)},
    {"no_sse2", kAllPaths, TextSourceSimd::kBytes},
    {"no_second_half", kAllPaths, kWidestTextSourceSimd, UINT64_MAX},
    {"plain", 0u, TextSourceSimd::kBytes, UINT64_MAX},
};
// The consoles the rows load: the generated one and the example's.
struct cWayConsole {
  const char* row;  // the rows' prefix
  std::string folder;
  uint8_t conid;
};

// The console's load through a cache of its own, in the row's way: every
// load hands out the trains of a first load in all the ways.
void LoadInWay(benchmark::State& state, const cWayConsole& console, const cWayRow& way) {
  ScheduleLimits::Set(kRecords, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  cTaskInfo task("BASIC_DB", 0, 60);
  auto train = std::make_unique<cTrainTextDef>();
  cStdoutToFile output(Console().Folder() + "stdout.txt");
  auto load = [&](cBasicScheduleCache& cache) {
    int64_t trains = 0;
    int16_t rs = 0;
    while ((rs = cache.LoadNext(&task, console.conid, *train, 0)) == 0) ++trains;
    return rs == 1 ? trains : -1;
  };
  cBasicScheduleCache first(console.folder.c_str());
  const int64_t expected = load(first);
  cBasicScheduleCache cache(console.folder.c_str());
  cache.SetPaths(way.paths);
  cache.SetSplitSize(way.splitSize);
  SetTextSourceSimd(way.simd);
  for (auto _ : state)
    if (load(cache) != expected) state.SkipWithError("trains missing");
  SetTextSourceSimd(kWidestTextSourceSimd);
  state.counters["trains"] = double(expected);
}

// The same through the reader as it was.
void LoadAsBefore(benchmark::State& state, const cWayConsole& console) {
  ScheduleLimits::Set(kRecords, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  cTaskInfo task("BASIC_DB", 0, 60);
  text_source_reference::cReferenceSource source(console.folder.c_str());
  auto train = std::make_unique<cTrainTextDef>();
  cStdoutToFile output(Console().Folder() + "stdout.txt");
  for (auto _ : state) {
    int16_t rs = 0;
    while ((rs = source.LoadNext(&task, console.conid, *train, 0)) == 0) {
    }
    if (rs != 1) state.SkipWithError("load failed");
  }
}

const cWayConsole& WayConsole(int which) {
  static const cWayConsole consoles[] = {{"BM_TextSourceWays/", Console().Folder(), kConsole},
                                         {"BM_ExampleWays/", std::string(PONTAR_EXAMPLE_DIR) + "/input/", 3}};
  return consoles[which];
}

// Registers the rows of both consoles, and puts into ratios each row's
// against the console's load in all the ways; names holds the rows' names.
void RegisterWayRows(std::vector<BenchRatio>& ratios, std::vector<std::string>& names) {
  names.reserve(2 * (std::size(kWayRows) + 1));
  for (int which = 0; which < 2; ++which) {
    const cWayConsole& console = WayConsole(which);
    const char* all = nullptr;
    for (const cWayRow& way : kWayRows) {
      names.push_back(console.row + std::string(way.name));
      benchmark::RegisterBenchmark(names.back().c_str(),
                                   [&console, &way](benchmark::State& state) { LoadInWay(state, console, way); })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      if (all) ratios.push_back({all, names.back().c_str(), true});
      all = all ? all : names.back().c_str();
    }
    names.push_back(console.row + std::string("as_before"));
    benchmark::RegisterBenchmark(names.back().c_str(),
                                 [&console](benchmark::State& state) { LoadAsBefore(state, console); })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    ratios.push_back({all, names.back().c_str(), true});
  }
}

// Reads a file whole into room, cuts its lines and each line's items with
// memchr, and parses the number behind each item's '=' (blanks, a sign,
// digits): the sum of the numbers, so that nothing is optimised away.
int64_t SplitFile(const std::string& name, std::vector<char>& room) {
  FILE* file = fopen(name.c_str(), "rb");
  const size_t size = size_t(std::filesystem::file_size(name));
  if (room.size() < size) room.resize(size);
  const size_t got = fread(room.data(), 1, size, file);
  fclose(file);
  int64_t sum = 0;
  const char* const end = room.data() + got;
  for (const char* line = room.data(); line < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
    if (!lineEnd) lineEnd = end;
    for (const char* item = line; item < lineEnd;) {
      const char* itemEnd = static_cast<const char*>(std::memchr(item, ',', size_t(lineEnd - item)));
      if (!itemEnd) itemEnd = lineEnd;
      if (const char* equal = static_cast<const char*>(std::memchr(item, '=', size_t(itemEnd - item)))) {
        const char* p = equal + 1;
        while (p < itemEnd && *p == ' ') ++p;
        const bool negative = p < itemEnd && *p == '-';
        if (p < itemEnd && (*p == '-' || *p == '+')) ++p;
        int64_t value = 0;
        for (; p < itemEnd && *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
        sum += negative ? -value : value;
      }
      item = itemEnd + 1;
    }
    line = lineEnd + 1;
  }
  return sum;
}

void BM_MemchrSplitWithNumbers(benchmark::State& state) {
  std::vector<char> room;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += SplitFile(Console().InfoFile(), room);
    sum += SplitFile(Console().ScheduleFile(), room);
    sum += SplitFile(Console().InfoFile(), room);
  }
  benchmark::DoNotOptimize(sum);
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
BENCHMARK(BM_TextSourceLoadAsBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrSplitWithNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FgetsAndCommas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<BenchRatio> ratios = {{"BM_TextSourceLoad", "BM_MemchrSplitWithNumbers"},
                                    {"BM_TextSourceLoadAsBefore", "BM_MemchrSplitWithNumbers"},
                                    {"BM_TextSourceLoad", "BM_TextSourceLoadAsBefore"},
                                    {"BM_TextSourceLoad", "BM_FgetsAndCommas"}};
  std::vector<std::string> names;
  RegisterWayRows(ratios, names);
  return runBenchmarksWithRatios(argc, argv, ratios);
}
