// Messages of 64 and 4096 data bytes from comm task A through the stand-in
// communication server to comm task B, each task pumped on a thread of its
// own, beside the same bytes moved over two plain TCP hops through a relay
// thread that copies from one socket to the other. Messages per second and
// bytes per second of the two, side by side, give the ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "bench/tcp_pair.h"
#include "comm/comm_system.h"
#include "comm/tcp_comm_supply.h"
#include "comm/tessel_task_impl.h"
#include "tests/comm/tessel_test_env.h"
#include "tools/commsvr/stand_in_server.h"

namespace {

using namespace COMM_IMPL;

constexpr int kBatch = 64;  // messages an iteration posts and waits for

std::atomic<long> g_arrived{0};

int CountArrivals(uint32_t, int event, const MSG_PARA_STRUCT*, const void*) {
  if (event == EVT_MSG_ARRIVED) g_arrived.fetch_add(1, std::memory_order_release);
  return 0;
}

// A process of the benchmark: its comm system and task, pumped on a thread.
struct Node {
  bool Start(const std::string& mainFile) {
    system.SetSupply(&transport);
    if (system.Startup(mainFile.c_str(), 1) != 0) return false;
    task = std::make_unique<CTesselTask>(&system);
    task->SetEventCallback(CountArrivals);
    return task->Start(mainFile.c_str(), nullptr, nullptr) == 0;
  }
  void Pump() {
    pump = std::thread([this] {
      while (!stop.load(std::memory_order_relaxed))
        if (task->Pump(0) != 1) std::this_thread::yield();
    });
  }
  ~Node() {
    stop = true;
    if (pump.joinable()) pump.join();
    task.reset();
  }
  CTCPCommSupply transport;
  CCommSystem system;
  std::unique_ptr<CTesselTask> task;
  std::atomic<bool> stop{false};
  std::thread pump;
};

void BM_TesselThroughStandIn(benchmark::State& state) {
  const int size = int(state.range(0));
  cTempFolder folder;
  CStandInServer server;
  std::string error;
  if (!server.Start(WriteStandInFiles(folder).c_str(), "commsvr", &error)) return state.SkipWithError(error.c_str());
  const std::string tail = ClientSections(1, "QUEUE_SIZE = 2048\n");
  Node a, b;
  if (!a.Start(WriteProcessFiles(folder, "a", kEntityA, server.GetPort(), tail)) ||
      !b.Start(WriteProcessFiles(folder, "b", kEntityB, server.GetPort(), tail)))
    return state.SkipWithError("no comm task");
  a.Pump();
  b.Pump();
  for (int i = 0; i < 100000 && (a.task->GetLinkState(0) != 2 || b.task->GetLinkState(0) != 2); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (a.task->GetLinkState(0) != 2 || b.task->GetLinkState(0) != 2) return state.SkipWithError("no link");

  const std::vector<uint8_t> data(size_t(size), 0x5A);
  g_arrived = 0;
  long posted = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      while (a.task->PostData(0, kEntityB, data.data(), size) != 1) std::this_thread::yield();
    posted += kBatch;
    while (g_arrived.load(std::memory_order_acquire) < posted) std::this_thread::yield();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
}
BENCHMARK(BM_TesselThroughStandIn)->Arg(64)->Arg(4096)->UseRealTime();

// The same data bytes, one write a message, from a sender to a relay thread
// that copies them to a second socket, read by a third thread.
void BM_PlainTcpRelay(benchmark::State& state) {
  const int size = int(state.range(0));
  CTCPCommSupply transport;
  TcpPair in(transport), out(transport);
  if (in.server == kInvalidSocket || out.server == kInvalidSocket) return state.SkipWithError("no loopback link");
  std::atomic<bool> stop{false};
  std::atomic<long> received{0};
  std::thread relay([&] {
    std::vector<uint8_t> buffer(65536);
    while (!stop.load(std::memory_order_relaxed)) {
      if (transport.SelectRead(in.server, 10) != 1) continue;
      int n = transport.Recv(in.server, buffer.data(), int(buffer.size()));
      if (n > 0) transport.SendAll(out.client, buffer.data(), &n, 2000);
    }
  });
  std::thread reader([&] {
    std::vector<uint8_t> buffer(65536);
    while (!stop.load(std::memory_order_relaxed)) {
      if (transport.SelectRead(out.server, 10) != 1) continue;
      const int n = transport.Recv(out.server, buffer.data(), int(buffer.size()));
      if (n > 0) received.fetch_add(n, std::memory_order_release);
    }
  });
  const std::vector<uint8_t> data(size_t(size), 0x5A);
  long sent = 0;
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < kBatch && !failed; ++i) {
      int length = size;
      failed = transport.SendAll(in.client, data.data(), &length, 2000) != 0 || length != size;
    }
    if (failed) {
      state.SkipWithError("send failed");
      break;
    }
    sent += long(kBatch) * size;
    while (received.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  }
  stop = true;
  relay.join();
  reader.join();
  for (SocketHandle h : {in.client, in.server, out.client, out.server}) transport.CloseSocket(h);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
}
BENCHMARK(BM_PlainTcpRelay)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_TesselThroughStandIn/64", "BM_PlainTcpRelay/64", true},
                                  {"BM_TesselThroughStandIn/4096", "BM_PlainTcpRelay/4096", true}});
}
