// A whole fetch of console 3 by a terminal (request, start, every train,
// end) from a real pontar behind the stand-in communication server, from
// memory, from the text files and as an archive stream, beside the limit: a raw TCP connection
// over loopback that moves the same reply bytes in the same send sizes
// after a 23-byte request.
//
// pontar and the stand-in are started once per case, on a copy of the
// example in a temporary folder; ForceReadDBCount makes every fetch a
// memory answer (a high count) or a read of the files (0).
#include <arpa/inet.h>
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
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

constexpr int32_t kCommLength = 4096;

// One pontar with its stand-in and a terminal logged in to it.
struct RunningExample {
  explicit RunningExample(const char* forceReadCount)
      : example([&](cExampleRun& run) { run.SetKey("ForceReadDBCount", forceReadCount); }) {
    std::string error;
    ok = example.Started() && terminal.Open(example.Run().TerminalMain(), cExampleRun::kTerminalEntity, &error);
    if (!ok) std::fprintf(stderr, "no terminal: %s\n", error.c_str());
  }
  ~RunningExample() { terminal.Close(); }

  cBenchExample example;
  cTerminalClient terminal;
  bool ok = false;
};

size_t ReplyBytes(const cLoadAnswer& answer) {
  size_t bytes = 12 * 2;  // the two control messages
  for (const cTerminalMessage& m : answer.trains.items) bytes += m.bytes.size();
  return bytes;
}

void Fetch(benchmark::State& state, const char* forceReadCount) {
  RunningExample example(forceReadCount);
  if (!example.ok) {
    state.SkipWithError("the example did not start");
    return;
  }
  cLoadRequest request;
  request.conid = 3;
  // The first fetch also reads the files into memory and finds the links
  // cold: it is not timed.
  cLoadAnswer first;
  if (!example.terminal.Load(cExampleRun::kPontarEntity, request, &first)) {
    state.SkipWithError("the first fetch did not end");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    cLoadAnswer answer;
    if (!example.terminal.Load(cExampleRun::kPontarEntity, request, &answer)) {
      state.SkipWithError("a fetch did not end");
      return;
    }
    bytes += ReplyBytes(answer);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_FetchFromMemory(benchmark::State& state) { Fetch(state, "1000000"); }
BENCHMARK(BM_FetchFromMemory)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

void BM_FetchFromFiles(benchmark::State& state) { Fetch(state, "0"); }
BENCHMARK(BM_FetchFromFiles)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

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
    if (!example.terminal.Request(cExampleRun::kPontarEntity, *request, 1, &streams)) {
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
// interface packs them, runs of whole messages of at most kCommLength.
std::vector<std::vector<uint8_t>> RecordedSends() {
  RunningExample example("1000000");
  std::vector<std::vector<uint8_t>> sends;
  if (!example.ok) return sends;
  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer answer;
  if (!example.terminal.Load(cExampleRun::kPontarEntity, request, &answer)) return sends;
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
    if (!pack.empty() && pack.size() + m.size() > size_t(kCommLength)) {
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

void BM_RawTcpSameBytes(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> sends = RecordedSends();
  if (sends.empty()) {
    state.SkipWithError("no fetch to record");
    return;
  }
  size_t total = 0;
  for (const auto& s : sends) total += s.size();

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  std::thread server([&] {
    const int peer = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t request[23];
    while (ReadAll(peer, request, sizeof request)) {
      for (const auto& s : sends)
        if (!WriteAll(peer, s.data(), s.size())) break;
    }
    close(peer);
  });
  connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<uint8_t> reply(total);
  const uint8_t request[23] = {0x17, 0x00, 0xAD, 0x00, 0x01, 0x03};
  for (auto _ : state) {
    if (!WriteAll(client, request, sizeof request) || !ReadAll(client, reply.data(), total)) {
      state.SkipWithError("the raw connection broke");
      break;
    }
  }
  close(client);
  server.join();
  close(listener);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_RawTcpSameBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_FetchFromMemory", "BM_RawTcpSameBytes", true},
                                  {"BM_FetchFromFiles", "BM_RawTcpSameBytes", true},
                                  {"BM_ArchiveStream", "BM_RawTcpSameBytes", true},
                                  {"BM_ArchiveStream", "BM_FetchFromFiles", true}});
}
