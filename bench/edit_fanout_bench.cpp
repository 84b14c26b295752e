// The fan-out of an edit: one MsgTrainUpdate of a twenty-record train,
// sent by one terminal through the stand-in communication server to a real
// pontar, which applies it and sends it on to every terminal registered
// for the schedule, with 1, 4 and 16 receivers. An iteration ends when
// every receiver has it; in the second form an iteration sends 16 updates
// before it waits, so that they are in flight together. Beside it the
// limit: a relay thread that reads the same bytes from one loopback TCP
// socket and writes them to as many sockets as there are receivers, and
// the edit's way without pontar's work: the same relay in the stand-in's
// place and a thread that echoes each message in pontar's, alone or with
// the hand-offs of pontar's three tasks. Edits and bytes per second of
// each, side by side; the edit rows also count the
// processor time an edit takes in pontar, the stand-in and this process
// (cpu_us). The relay's writer spins while it waits: its row has none.
//
// pontar and the stand-in are started once per case on a copy of the
// example, whose entity files gain the terminals 2005 to 2017. Every row
// stands alone: the relay's bytes are made from a load of the example's
// own when no edit row has made them yet, so the rows run in any order.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_example.h"
#include "bench/bench_ratios.h"
#include "bench/process_cpu.h"
#include "bench/tcp_pair.h"
#include "message/schedule/msg_train_edit.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

using namespace COMM_IMPL;

constexpr int32_t kSender = 2001;
constexpr int kRecords = 20;
constexpr int kMostReceivers = 16;
constexpr int kBatch = 16;  // updates in flight at once in the second form


// Train 1 of a load of console 3, made twenty records long by repeating
// its records in order, as an update of (3, 1).
std::unique_ptr<MsgTrainUpdate> TwentyRecordUpdate(const cLoadAnswer& load) {
  for (const cTerminalMessage& m : load.trains.items) {
    auto data = std::make_unique<MsgTrainData>();
    Archive ar(Archive::load, uint32_t(m.bytes.size()), const_cast<uint8_t*>(m.bytes.data()));
    if (data->serializeWithHead(ar).isFailed() || data->stamp.index != 1) continue;
    auto update = std::make_unique<MsgTrainUpdate>(*data);
    if (!update->records.allocate(kRecords)) return nullptr;
    for (int r = 0; r < kRecords; ++r) update->records[size_t(r)].copyFrom(data->records[size_t(r % data->record_count)]);
    update->record_count = update->info.rec_count = kRecords;
    update->stamp.stamp_entity = kSender;
    return update;
  }
  return nullptr;
}

std::vector<uint8_t> Encoded(BaseMsg& msg) {
  Archive ar(Archive::store, 8192, 4096, 10);
  if (msg.serializeWithHead(ar).isFailed()) return {};
  return std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
}

// The update that the pontar case sends, encoded, for the relay's bytes:
// made by the first row that needs it.
std::vector<uint8_t> g_updateBytes;

std::function<void(cExampleRun&)> ExampleSetup() {
  return [](cExampleRun& run) {
    run.SetKey("ForceReadDBCount", "1000000");
    run.AddTerminals(2005, kSender + kMostReceivers);
  };
}

// The update's bytes as the edit rows send them, from a load of console 3
// by a terminal of a pontar of its own; empty when that fails.
const std::vector<uint8_t>& UpdateBytes() {
  if (!g_updateBytes.empty()) return g_updateBytes;
  cBenchExample example(ExampleSetup());
  if (!example.Started()) return g_updateBytes;
  cTerminalClient terminal;
  std::string error;
  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer load;
  if (!terminal.Open(example.Run().TerminalMain(), kSender, &error) ||
      !terminal.Load(cExampleRun::kPontarEntity, request, &load))
    return g_updateBytes;
  if (std::unique_ptr<MsgTrainUpdate> update = TwentyRecordUpdate(load)) g_updateBytes = Encoded(*update);
  return g_updateBytes;
}

void BM_EditFanout(benchmark::State& state) {
  const int receivers = int(state.range(0));
  const int batch = int(state.range(1));
  cBenchExample example(ExampleSetup());
  if (!example.Started()) return state.SkipWithError("the example did not start");
  cTerminalClient sender;
  std::vector<std::unique_ptr<cTerminalClient>> terminals;
  std::string error;
  if (!sender.Open(example.Run().TerminalMain(), kSender, &error)) return state.SkipWithError(error.c_str());
  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer load;
  for (int i = 0; i < receivers; ++i) {
    terminals.push_back(std::make_unique<cTerminalClient>());
    if (!terminals.back()->Open(example.Run().TerminalMain(), kSender + 1 + i, &error))
      return state.SkipWithError(error.c_str());
    if (!terminals.back()->Load(cExampleRun::kPontarEntity, request, &load))
      return state.SkipWithError("a receiver's load did not end");
  }
  std::unique_ptr<MsgTrainUpdate> update = TwentyRecordUpdate(load);
  if (!update) return state.SkipWithError("no train 1 to update");
  if (g_updateBytes.empty()) g_updateBytes = Encoded(*update);

  size_t bytes = 0;
  int32_t number = 0;
  const cRowCpu cpu({example.Run().GetPontarPid(), example.Run().GetCommsvrPid()});
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      update->stamp.stamp_time = ++number;
      if (!sender.Send(cExampleRun::kPontarEntity, *update)) return state.SkipWithError("the update was not posted");
    }
    if (!sender.Flush()) return state.SkipWithError("the updates were not sent");
    for (auto& terminal : terminals) {
      for (int i = 0; i < batch; ++i) {
        cTerminalMessage m;
        if (!terminal->NextOf(MsgTrainUpdate::kTypeId, &m)) return state.SkipWithError("a receiver had no update");
        bytes += m.bytes.size();
      }
    }
  }
  cpu.Report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * batch);
  state.SetBytesProcessed(int64_t(bytes));
}
// receivers, updates an iteration sends before it waits for them
BENCHMARK(BM_EditFanout)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({kMostReceivers, 1})
    ->Args({1, kBatch})
    ->Args({4, kBatch})
    ->Args({kMostReceivers, kBatch})
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMicrosecond);

// The plain rows' sockets and their two ends: a writer thread that writes
// the update's bytes into one socket as often as the iterations ask, and
// the iterations, which read every copy back from each receiving socket.
// What lies between is the row's.
class RawRig {
 public:
  RawRig(benchmark::State& state, int receivers, int channels) : m_state(state) {
    if (UpdateBytes().empty()) {
      state.SkipWithError("no update: the example's load failed");
      return;
    }
    size = int(UpdateBytes().size());
    for (int i = 0; i < channels; ++i) middle.push_back(std::make_unique<TcpPair>(transport));
    for (int i = 0; i < receivers; ++i) out.push_back(std::make_unique<TcpPair>(transport));
    for (const auto* pairs : {&middle, &out})
      for (const auto& pair : *pairs)
        if (pair->server == kInvalidSocket) {
          state.SkipWithError("no loopback link");
          return;
        }
    ready = true;
  }
  ~RawRig() {
    for (const auto* pairs : {&middle, &out})
      for (const auto& pair : *pairs) {
        transport.CloseSocket(pair->client);
        transport.CloseSocket(pair->server);
      }
  }
  // The writer into middle[0].client, the iterations with batch updates
  // each, then stops the threads (through stop, then stopping) and joins
  // them.
  void Run(int batch, std::vector<std::thread>& threads, const std::function<void()>& stopping = {}) {
    std::thread writer([&] {
      const std::vector<uint8_t>& bytes = UpdateBytes();
      for (long written = 0; !stop.load(std::memory_order_relaxed);) {
        if (written == m_asked.load(std::memory_order_acquire)) {
          std::this_thread::yield();
          continue;
        }
        int length = size;
        if (transport.SendAll(middle[0]->client, bytes.data(), &length, 2000) != 0 || length != size) break;
        ++written;
      }
    });
    std::vector<uint8_t> reply(static_cast<size_t>(size));
    bool broken = false;
    for (auto _ : m_state) {
      m_asked.fetch_add(batch, std::memory_order_release);
      for (const auto& pair : out) {
        for (int i = 0; i < batch && !broken; ++i) {
          int length = size;
          broken = transport.RecvAll(pair->server, reply.data(), &length, 2000) != 0 || length != size;
        }
      }
      if (broken) {
        m_state.SkipWithError("a receiving socket broke");
        break;
      }
    }
    stop = true;
    if (stopping) stopping();
    writer.join();
    for (std::thread& t : threads) t.join();
    m_state.SetItemsProcessed(int64_t(m_state.iterations()) * batch);
    m_state.SetBytesProcessed(int64_t(m_state.iterations()) * batch * int64_t(out.size()) * size);
  }
  // The bytes of one update, read whole from the handle into buffer:
  // false when it broke.
  bool Receive(SocketHandle handle, std::vector<uint8_t>& buffer) {
    int length = size;
    return transport.RecvAll(handle, buffer.data(), &length, 2000) == 0 && length == size;
  }
  bool Send(SocketHandle handle, const std::vector<uint8_t>& bytes) {
    int sent = size;
    return transport.SendAll(handle, bytes.data(), &sent, 2000) == 0;
  }
  void SendToReceivers(const std::vector<uint8_t>& bytes) {
    for (const auto& pair : out) Send(pair->client, bytes);
  }

  CTCPCommSupply transport;
  bool ready = false;
  int size = 0;
  // The writer's socket is middle[0]; a row may ask for more.
  std::vector<std::unique_ptr<TcpPair>> middle;
  std::vector<std::unique_ptr<TcpPair>> out;
  std::atomic<bool> stop{false};

 private:
  benchmark::State& m_state;
  std::atomic<long> m_asked{0};
};

// The update's bytes into one socket, from a writer thread; a relay thread
// writes each message it reads to every receiving socket; the iteration
// reads them all back.
void BM_RelayFanout(benchmark::State& state) {
  RawRig rig(state, int(state.range(0)), 1);
  if (!rig.ready) return;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    std::vector<uint8_t> buffer(static_cast<size_t>(rig.size));
    const SocketHandle in = rig.middle[0]->server;
    while (!rig.stop.load(std::memory_order_relaxed)) {
      if (rig.transport.SelectRead(in, 10) != 1) continue;
      if (!rig.Receive(in, buffer)) break;
      rig.SendToReceivers(buffer);
    }
  });
  rig.Run(int(state.range(1)), threads);
}
BENCHMARK(BM_RelayFanout)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({kMostReceivers, 1})
    ->Args({1, kBatch})
    ->Args({4, kBatch})
    ->Args({kMostReceivers, kBatch})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// One thread's hand-off to the next: a queue of messages and the wake of
// its reader.
class HandOff {
 public:
  void Put(std::vector<uint8_t> message) {
    {
      std::lock_guard guard(m_guard);
      m_messages.push_back(std::move(message));
    }
    m_ready.notify_one();
  }
  // The next message, or false once closed.
  bool Take(std::vector<uint8_t>* message) {
    std::unique_lock guard(m_guard);
    m_ready.wait(guard, [&] { return m_closed || !m_messages.empty(); });
    if (m_messages.empty()) return false;
    *message = std::move(m_messages.front());
    m_messages.pop_front();
    return true;
  }
  void Close() {
    {
      std::lock_guard guard(m_guard);
      m_closed = true;
    }
    m_ready.notify_all();
  }

 private:
  std::mutex m_guard;
  std::condition_variable m_ready;
  std::deque<std::vector<uint8_t>> m_messages;
  bool m_closed = false;
};

// The edit's own topology with nothing done on the way: the writer's
// bytes go through a relay thread, in the stand-in's place, to a server
// thread, in pontar's Comm00, and the relay writes what comes back to
// every receiving socket. Four loopback crossings and two wakes more than
// the plain relay: what the way costs before pontar's tasks. Without hops
// the server thread writes each message back itself; with them it hands
// each to a thread in BASIC_LOGIC's place, that one to a thread in
// BASIC_SCHD's, which hands it back through an eventfd that the server
// thread waits on beside its socket, as Comm00 waits on its doorbell: the
// three wakes of pontar's tasks, with no work done in them.
void BM_TopologyFanout(benchmark::State& state) {
  const bool hops = state.range(2) != 0;
  // middle[0] from the writer to the relay, middle[1] between the relay
  // (client) and the server thread (server).
  RawRig rig(state, int(state.range(0)), 2);
  if (!rig.ready) return;
  const int doorbell = eventfd(0, EFD_NONBLOCK);
  if (doorbell < 0) return state.SkipWithError("no eventfd");
  const SocketHandle serverSide = rig.middle[1]->server;
  HandOff toLogic, toSchd;
  std::mutex backGuard;
  std::deque<std::vector<uint8_t>> back;
  std::vector<std::thread> threads;
  if (hops) {
    threads.emplace_back([&] {
      for (std::vector<uint8_t> m; toLogic.Take(&m);) toSchd.Put(std::move(m));
    });
    threads.emplace_back([&] {
      for (std::vector<uint8_t> m; toSchd.Take(&m);) {
        {
          std::lock_guard guard(backGuard);
          back.push_back(std::move(m));
        }
        const uint64_t one = 1;
        if (write(doorbell, &one, sizeof one) != sizeof one) return;
      }
    });
  }
  threads.emplace_back([&] {
    const SocketHandle handles[] = {serverSide};
    while (!rig.stop.load(std::memory_order_relaxed)) {
      bool readable[1] = {};
      if (rig.transport.WaitReadAny(handles, 1, doorbell, 10, readable) < 0) break;
      if (readable[0]) {
        std::vector<uint8_t> m(static_cast<size_t>(rig.size));
        if (!rig.Receive(serverSide, m)) break;
        if (!hops) {
          if (!rig.Send(serverSide, m)) break;
          continue;
        }
        toLogic.Put(std::move(m));
      }
      // The wait took the doorbell's rings: what came back is sent.
      if (!hops) continue;
      std::deque<std::vector<uint8_t>> taken;
      {
        std::lock_guard guard(backGuard);
        taken.swap(back);
      }
      for (const std::vector<uint8_t>& m : taken)
        if (!rig.Send(serverSide, m)) return;
    }
  });
  threads.emplace_back([&] {
    std::vector<uint8_t> buffer(static_cast<size_t>(rig.size));
    const SocketHandle handles[] = {rig.middle[0]->server, rig.middle[1]->client};
    while (!rig.stop.load(std::memory_order_relaxed)) {
      bool readable[2] = {};
      if (rig.transport.WaitReadAny(handles, 2, kInvalidSocket, 10, readable) != 1) continue;
      if (readable[0] && (!rig.Receive(handles[0], buffer) || !rig.Send(handles[1], buffer))) return;
      if (readable[1]) {
        if (!rig.Receive(handles[1], buffer)) return;
        rig.SendToReceivers(buffer);
      }
    }
  });
  rig.Run(int(state.range(1)), threads, [&] {
    toLogic.Close();
    toSchd.Close();
  });
  close(doorbell);
}
// receivers, updates an iteration sends before it waits for them, hops
BENCHMARK(BM_TopologyFanout)
    ->Args({1, 1, 0})
    ->Args({4, 1, 0})
    ->Args({kMostReceivers, 1, 0})
    ->Args({1, 1, 1})
    ->Args({4, 1, 1})
    ->Args({kMostReceivers, 1, 1})
    ->Args({1, kBatch, 1})
    ->Args({4, kBatch, 1})
    ->Args({kMostReceivers, kBatch, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_EditFanout/1/1", "BM_RelayFanout/1/1", true},
                                  {"BM_EditFanout/4/1", "BM_RelayFanout/4/1", true},
                                  {"BM_EditFanout/16/1", "BM_RelayFanout/16/1", true},
                                  {"BM_EditFanout/1/16", "BM_RelayFanout/1/16", true},
                                  {"BM_EditFanout/4/16", "BM_RelayFanout/4/16", true},
                                  {"BM_EditFanout/16/16", "BM_RelayFanout/16/16", true},
                                  {"BM_TopologyFanout/1/1/0", "BM_RelayFanout/1/1", true},
                                  {"BM_TopologyFanout/16/1/0", "BM_RelayFanout/16/1", true},
                                  {"BM_TopologyFanout/1/1/1", "BM_RelayFanout/1/1", true},
                                  {"BM_TopologyFanout/4/1/1", "BM_RelayFanout/4/1", true},
                                  {"BM_TopologyFanout/16/1/1", "BM_RelayFanout/16/1", true},
                                  {"BM_EditFanout/1/1", "BM_TopologyFanout/1/1/1", true},
                                  {"BM_EditFanout/4/1", "BM_TopologyFanout/4/1/1", true},
                                  {"BM_EditFanout/16/1", "BM_TopologyFanout/16/1/1", true},
                                  {"BM_EditFanout/16/16", "BM_TopologyFanout/16/16/1", true},
                                  {"BM_EditFanout/16/1", "BM_EditFanout/1/1", true},
                                  {"BM_EditFanout/16/16", "BM_EditFanout/1/16", true}});
}
