// A whole fetch of a console by a terminal (request, start, every train,
// end) from a real pontar behind the stand-in communication server, from
// memory, from the text files and as an archive stream, beside the limits:
// the same reply bytes in the same send sizes after a 23-byte request, over
// one raw TCP connection on loopback (the stricter), and over the fetch's
// own topology, client -> relay -> server -> relay -> client, with a relay
// thread in the place of the stand-in.
//
// Console 3 of the example holds 48 trains. The large console is 256
// trains of 64 records (the most [SCHD_GROUP] holds by default), sent in
// pieces of 10240 bytes through a send queue of 8192 kB; it is fetched by
// one terminal, and by five at once (the time until the last end arrived).
//
// pontar and the stand-in are started once per case, on a copy of the
// example in a temporary folder; ForceReadDBCount makes every fetch a
// memory answer (a high count) or a read of the files (0). The single
// fetches and the raw rows also count the processor time a fetch takes in
// all the processes and threads of the row (cpu_us).
#include <arpa/inet.h>
#include <poll.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "bench/bench_example.h"
#include "bench/process_cpu.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

constexpr int32_t kCommLength = 4096;
constexpr int32_t kLargeCommLength = 10240;
constexpr uint8_t kLargeConid = 4;
constexpr int kLargeTrains = 256;
constexpr int kLargeRecords = 64;
constexpr int kLoadMs = 60000;

// Which console a case fetches.
struct Console {
  uint8_t conid;
  bool large;
  int32_t commLength;
};
constexpr Console kExampleConsole{3, false, kCommLength};
constexpr Console kLargeConsole{kLargeConid, true, kLargeCommLength};

void PrepareLarge(cExampleRun& run) {
  run.WriteConsole(kLargeConid, kLargeTrains, kLargeRecords);
  run.SetKey("CommLength", std::to_string(kLargeCommLength));
  std::string comm = run.Read("config/comm/commlc.cfg");
  const size_t at = comm.find("QUEUE_SIZE = 1024");
  if (at != std::string::npos) comm.replace(at, 17, "QUEUE_SIZE = 8192");
  run.Write("config/comm/commlc.cfg", comm);
}

// One pontar with its stand-in and terminals logged in to it.
struct RunningExample {
  explicit RunningExample(const char* forceReadCount, const Console& console = kExampleConsole, int terminals = 1)
      : example([&](cExampleRun& run) {
          run.SetKey("ForceReadDBCount", forceReadCount);
          if (console.large) PrepareLarge(run);
          // The example's entity files hold the terminals 2001 to 2004.
          if (terminals > 4) run.AddTerminals(2005, cExampleRun::kTerminalEntity + terminals - 1);
        }) {
    ok = example.Started();
    for (int i = 0; ok && i < terminals; ++i) {
      std::string error;
      clients.push_back(std::make_unique<cTerminalClient>());
      ok = clients.back()->Open(example.Run().TerminalMain(), cExampleRun::kTerminalEntity + i, &error);
      if (!ok) std::fprintf(stderr, "no terminal: %s\n", error.c_str());
    }
  }
  ~RunningExample() {
    for (auto& client : clients) client->Close();
  }

  cBenchExample example;
  std::vector<std::unique_ptr<cTerminalClient>> clients;
  cTerminalClient& terminal() { return *clients.front(); }
  // pontar and the stand-in, for the processor time of a row.
  std::vector<pid_t> Processes() { return {example.Run().GetPontarPid(), example.Run().GetCommsvrPid()}; }
  bool ok = false;
};

size_t ReplyBytes(const cLoadAnswer& answer) {
  size_t bytes = 12 * 2;  // the two control messages
  for (const cTerminalMessage& m : answer.trains.items) bytes += m.bytes.size();
  return bytes;
}

// Whether the example started and its first terminal's first fetch of the
// console ended; else the row is skipped. The first fetch also reads the
// files into memory and finds the links cold: it is not timed.
bool StartedAndFetchedOnce(benchmark::State& state, RunningExample& example, const cLoadRequest& request) {
  if (!example.ok) {
    state.SkipWithError("the example did not start");
    return false;
  }
  cLoadAnswer first;
  if (!example.terminal().Load(cExampleRun::kPontarEntity, request, &first, kLoadMs)) {
    state.SkipWithError("the first fetch did not end");
    return false;
  }
  return true;
}

void Fetch(benchmark::State& state, const char* forceReadCount, const Console& console = kExampleConsole) {
  RunningExample example(forceReadCount, console);
  cLoadRequest request;
  request.conid = console.conid;
  if (!StartedAndFetchedOnce(state, example, request)) return;
  size_t bytes = 0;
  const cRowCpu cpu(example.Processes());
  for (auto _ : state) {
    cLoadAnswer answer;
    if (!example.terminal().Load(cExampleRun::kPontarEntity, request, &answer, kLoadMs)) {
      state.SkipWithError("a fetch did not end");
      return;
    }
    bytes += ReplyBytes(answer);
  }
  cpu.Report(state);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_FetchFromMemory(benchmark::State& state) { Fetch(state, "1000000"); }
BENCHMARK(BM_FetchFromMemory)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void BM_FetchFromFiles(benchmark::State& state) { Fetch(state, "0"); }
BENCHMARK(BM_FetchFromFiles)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void BM_FetchLargeFromMemory(benchmark::State& state) { Fetch(state, "1000000", kLargeConsole); }
BENCHMARK(BM_FetchLargeFromMemory)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void BM_FetchLargeFromFiles(benchmark::State& state) { Fetch(state, "0", kLargeConsole); }
BENCHMARK(BM_FetchLargeFromFiles)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

// Five terminals load the large console from memory at once, each on a
// thread of its own: the time until the last end arrived.
void BM_FetchLargeFiveAtOnce(benchmark::State& state) {
  constexpr int kTerminals = 5;
  RunningExample example("1000000", kLargeConsole, kTerminals);
  cLoadRequest request;
  request.conid = kLargeConid;
  if (!StartedAndFetchedOnce(state, example, request)) return;
  size_t bytes = 0;
  std::vector<cTerminalClient*> terminals;
  for (const auto& client : example.clients) terminals.push_back(client.get());
  for (auto _ : state) {
    std::vector<cLoadAnswer> answers;
    const std::vector<bool> ended = LoadAtOnce(terminals, cExampleRun::kPontarEntity, request, &answers, kLoadMs);
    for (int i = 0; i < kTerminals; ++i) {
      if (!ended[size_t(i)] || answers[size_t(i)].trains.items.size() != size_t(kLargeTrains)) {
        state.SkipWithError("a fetch did not end whole");
        return;
      }
      bytes += ReplyBytes(answers[size_t(i)]);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTerminals);
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_FetchLargeFiveAtOnce)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

// One archive stream of console 3: BASIC_SCHD_ARCHIVE reads the files
// every time, beside BASIC_DB, without the group.
void BM_ArchiveStream(benchmark::State& state) {
  RunningExample example("1000000");
  if (!example.ok) {
    state.SkipWithError("the example did not start");
    return;
  }
  const auto request = MakeArchiveRequest(3, 1, -1, -1);
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<cLoadAnswer::Transfer> streams;
    if (!example.terminal().Request(cExampleRun::kPontarEntity, *request, 1, &streams)) {
      state.SkipWithError("a stream did not end");
      return;
    }
    cLoadAnswer answer;
    answer.trains = streams[0];
    bytes += ReplyBytes(answer);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ArchiveStream)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

// The sends of a real fetch: its messages packed as the connection
// interface packs them, runs of whole messages of at most the console's
// send length.
std::vector<std::vector<uint8_t>> RecordedSends(const Console& console) {
  RunningExample example("1000000", console);
  std::vector<std::vector<uint8_t>> sends;
  if (!example.ok) return sends;
  cLoadRequest request;
  request.conid = console.conid;
  cLoadAnswer answer;
  if (!example.terminal().Load(cExampleRun::kPontarEntity, request, &answer, kLoadMs)) return sends;
  std::vector<std::vector<uint8_t>> messages;
  MsgHugeDataCtrl start = answer.trains.start, end = answer.trains.end;
  for (MsgHugeDataCtrl* control : {&start}) {
    Archive ar(Archive::store, 64, 32, 10);
    control->serializeWithHead(ar);
    messages.emplace_back(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  }
  for (const cTerminalMessage& m : answer.trains.items) messages.push_back(m.bytes);
  {
    Archive ar(Archive::store, 64, 32, 10);
    end.serializeWithHead(ar);
    messages.emplace_back(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  }
  std::vector<uint8_t> pack;
  for (const std::vector<uint8_t>& m : messages) {
    if (!pack.empty() && pack.size() + m.size() > size_t(console.commLength)) {
      sends.push_back(pack);
      pack.clear();
    }
    pack.insert(pack.end(), m.begin(), m.end());
  }
  if (!pack.empty()) sends.push_back(pack);
  return sends;
}

bool ReadAll(int fd, uint8_t* buffer, size_t n) {
  while (n > 0) {
    const ssize_t got = read(fd, buffer, n);
    if (got <= 0) return false;
    buffer += got;
    n -= size_t(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* buffer, size_t n) {
  while (n > 0) {
    const ssize_t sent = write(fd, buffer, n);
    if (sent <= 0) return false;
    buffer += sent;
    n -= size_t(sent);
  }
  return true;
}

// A listening socket on a free loopback port; its port in *port.
int Listen(int* port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 2);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return listener;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int Accept(int listener) {
  const int fd = accept(listener, nullptr, nullptr);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The server's side: for each request, the recorded sends.
void Serve(int peer, const std::vector<std::vector<uint8_t>>& sends) {
  uint8_t request[23];
  while (ReadAll(peer, request, sizeof request)) {
    for (const auto& s : sends)
      if (!WriteAll(peer, s.data(), s.size())) return;
  }
}

// The relay's side: whatever comes on one connection goes out on the
// other, both ways, until one closes.
void Relay(int a, int b) {
  std::vector<uint8_t> buffer(65536);
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
      if (got <= 0 || !WriteAll(fds[1 - i].fd, buffer.data(), size_t(got))) return;
    }
  }
}

// The request and the whole reply, once per iteration, over the client's
// connection.
void RequestReplies(benchmark::State& state, int client, size_t total) {
  std::vector<uint8_t> reply(total);
  const uint8_t request[23] = {0x17, 0x00, 0xAD, 0x00, 0x01, 0x03};
  // The server and the relay are threads of this process.
  const cRowCpu cpu;
  for (auto _ : state) {
    if (!WriteAll(client, request, sizeof request) || !ReadAll(client, reply.data(), total)) {
      state.SkipWithError("the raw connection broke");
      break;
    }
  }
  cpu.Report(state);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

size_t TotalOf(const std::vector<std::vector<uint8_t>>& sends) {
  size_t total = 0;
  for (const auto& s : sends) total += s.size();
  return total;
}

// The recorded reply to each request. Relayed, the way is client -> relay
// -> server -> relay -> client, the relay a thread of its own as the
// stand-in is a process of its own; else client and server share one
// connection: the stricter limit.
void RawSameBytes(benchmark::State& state, const Console& console, bool relayed) {
  const std::vector<std::vector<uint8_t>> sends = RecordedSends(console);
  if (sends.empty()) {
    state.SkipWithError("no fetch to record");
    return;
  }
  int port = 0;
  const int listener = Listen(&port);
  int serverSide = -1;
  std::thread middle([&] {
    const int a = Accept(listener);
    if (!relayed) {
      Serve(a, sends);
    } else {
      const int b = Accept(listener);
      Relay(a, b);
      close(b);
    }
    close(a);
  });
  const int client = Connect(port);
  std::thread server;
  if (relayed) {
    serverSide = Connect(port);
    server = std::thread([&] { Serve(serverSide, sends); });
  }
  RequestReplies(state, client, TotalOf(sends));
  shutdown(client, SHUT_RDWR);
  if (relayed) {
    shutdown(serverSide, SHUT_RDWR);
    server.join();
    close(serverSide);
  }
  middle.join();
  close(client);
  close(listener);
}

void BM_RawTcpSameBytes(benchmark::State& state) { RawSameBytes(state, kExampleConsole, false); }
BENCHMARK(BM_RawTcpSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_RawRelaySameBytes(benchmark::State& state) { RawSameBytes(state, kExampleConsole, true); }
BENCHMARK(BM_RawRelaySameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_RawTcpLargeSameBytes(benchmark::State& state) { RawSameBytes(state, kLargeConsole, false); }
BENCHMARK(BM_RawTcpLargeSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_RawRelayLargeSameBytes(benchmark::State& state) { RawSameBytes(state, kLargeConsole, true); }
BENCHMARK(BM_RawRelayLargeSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_FetchFromMemory", "BM_RawTcpSameBytes", true},
                                  {"BM_FetchFromMemory", "BM_RawRelaySameBytes", true},
                                  {"BM_FetchFromFiles", "BM_RawTcpSameBytes", true},
                                  {"BM_FetchFromFiles", "BM_RawRelaySameBytes", true},
                                  {"BM_ArchiveStream", "BM_RawTcpSameBytes", true},
                                  {"BM_ArchiveStream", "BM_FetchFromFiles", true},
                                  {"BM_FetchLargeFromMemory", "BM_RawTcpLargeSameBytes", true},
                                  {"BM_FetchLargeFromMemory", "BM_RawRelayLargeSameBytes", true},
                                  {"BM_FetchLargeFromFiles", "BM_RawRelayLargeSameBytes", true},
                                  {"BM_FetchLargeFiveAtOnce", "BM_FetchLargeFromMemory", true}});
}
