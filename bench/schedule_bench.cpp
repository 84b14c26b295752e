// A console of 256 trains of 64 records: inserted and read back, and copied
// from a private group into the shared one; and the group of the example's
// configuration built and destroyed; each beside a memcpy of the console's
// record bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratios.h"
#include "schedule/schedule_group.h"

namespace {

constexpr int kTrains = 256;
constexpr int kRecords = 64;

std::unique_ptr<cScheduleGroup> makeGroup() {
  return std::make_unique<cScheduleGroup>(nullptr, 2, kTrains * kRecords, kTrains, kTrains * kRecords, kTrains,
                                          kRecords, 4, 2048, 256, 16);
}

// With texts, each record has a text and the train a comment; without,
// the train is what the text files give (no texts, comment or engines).
void makeTrain(cTrainTextDef& train, int32_t index, bool texts = true) {
  train.Init();
  train.train_index = index;
  train.info.rec_count = kRecords;
  train.record_count = kRecords;
  std::snprintf(train.info.train_id, sizeof train.info.train_id, "K%d", index);
  for (int i = 0; i < kRecords; ++i) {
    train.records[size_t(i)].station = uint16_t(i);
    train.records[size_t(i)].arrive_time = 1000 + 600 * i;
    train.records[size_t(i)].depart_time = 1060 + 600 * i;
    if (texts) train.SetRecordText(i, 0, "record text");
  }
  if (texts) train.SetComment("a train of the bench");
}

void fill(cScheduleGroup& group, cTrainTextDef& train, bool texts = true) {
  for (int t = 1; t <= kTrains; ++t) {
    makeTrain(train, t, texts);
    group.InsertTrain(1, train, 1);
  }
}

void BM_InsertAndReadBack(benchmark::State& state) {
  auto group = makeGroup();
  cTrainTextDef train;
  for (auto _ : state) {
    fill(*group, train);
    cTrainInfo* store = group->GetTrainInfo(1, 1);
    for (int i = 0; i < store->GetCount(); ++i) store->ReadTrainAt(i, train);
    benchmark::DoNotOptimize(train.records.data());
    group->Clear();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTrains * kRecords * int64_t(sizeof(TrainRecord)));
}
BENCHMARK(BM_InsertAndReadBack)->Unit(benchmark::kMillisecond);

// Pushes the records out of the processor's caches, as a load's other
// work does between two replacements: 64 MB written.
void evictCaches() {
  static std::vector<uint8_t> other(size_t(64) << 20);
  for (size_t i = 0; i < other.size(); i += 64) other[i] = uint8_t(other[i] + 1);
  benchmark::ClobberMemory();
}

// range(0): whether the trains have texts (1) or are as the files give
// them (0); range(1): whether both groups' records are out of the caches
// at each replacement (1), not timed, or still in them (0).
void BM_ReplaceTrains(benchmark::State& state) {
  auto loaded = makeGroup();
  cTrainTextDef train;
  fill(*loaded, train, state.range(0) != 0);
  auto shared = makeGroup();
  const bool cold = state.range(1) != 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      evictCaches();
      state.ResumeTiming();
    }
    shared->ReplaceTrains(nullptr, 1, 1, *loaded->GetTrainInfo(1, 1));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTrains * kRecords * int64_t(sizeof(TrainRecord)));
}
BENCHMARK(BM_ReplaceTrains)->Args({1, 0})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

// The example's group (16 slots of 256 trains of 64 records and 256
// blocks, 262144 records in the pool): what a start pays for it.
void BM_BuildExampleGroup(benchmark::State& state) {
  for (auto _ : state) {
    cScheduleGroup group(nullptr, 16, 2, 1, 262144, kTrains, kRecords, 1, 2048, 256, 256);
    benchmark::DoNotOptimize(group.GetState());
  }
}
BENCHMARK(BM_BuildExampleGroup)->Unit(benchmark::kMillisecond);

// The physical limit: the record bytes of the console copied once.
void BM_MemcpyRecords(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kTrains) * kRecords * sizeof(TrainRecord), 1);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_MemcpyRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_InsertAndReadBack", "BM_MemcpyRecords"},
                                  {"BM_ReplaceTrains/1/0", "BM_MemcpyRecords"},
                                  {"BM_ReplaceTrains/0/0", "BM_MemcpyRecords"},
                                  {"BM_ReplaceTrains/0/1", "BM_MemcpyRecords"},
                                  {"BM_BuildExampleGroup", "BM_MemcpyRecords"}});
}
