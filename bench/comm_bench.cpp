// Packets of 64 to 8192 data bytes through the wire codec on a keyed stream
// channel (data sum, fragmenting, scrambling), beside a memcpy of the same
// data and beside one loop that makes (or reads) exactly the same wire
// bytes in one pass, as wide as the processor runs it (AVX2 where it can).
//
// Then one loopback link: packets of 64 and 4096 data bytes sent through a
// data socket and read by a second one on another thread, beside a plain
// blocking TCP socket pair (send and recv, no polls) moving the same data
// bytes. The ratios printed at the end are what to read. Their wall time
// swings with where the two threads run; each link row also shows the
// processor time per packet of the sending loop (sender_ns) and of the
// reader thread (reader_ns), which swing far less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/packet_framer.h"
#include "comm/packet_stream_reader.h"
#include "comm/tcp_comm_supply.h"
#include "comm/wire_codec.h"

namespace {

using namespace COMM_IMPL;

constexpr int32_t kKey = 1001;

struct Packet {
  explicit Packet(int size) : data(size_t(size)) {
    for (int i = 0; i < size; ++i) data[size_t(i)] = uint8_t(i * 31 + 7);
    head.flags = HEAD_FLAG_ACK_REQUIRED;
    head.dest_entity = 2002;
    head.source_entity = 1001;
    head.send_time = 1700000000;
    head.msg_id = 12345;
    head.data_len = uint16_t(size);
  }

  // Sum, frames and scrambling into wire; returns the bytes written.
  size_t Encode(std::vector<uint8_t>& wire) {
    head.data_sum = ComputeDataSum(data.data(), int(data.size()));
    CPacketFramer framer;
    framer.Start(head, nullptr, 0, data.data());
    size_t at = 0;
    while (int n = framer.NextFrame(wire.data() + at, kKey)) at += size_t(n);
    return at;
  }

  std::vector<uint8_t> data;
  PACKET_HEAD_STRUCT head;
};

std::vector<uint8_t> WireRoom(int size) { return std::vector<uint8_t>(size_t(size) + 64 * kMaxFrameSize); }

void BM_EncodePacket(benchmark::State& state) {
  Packet packet(int(state.range(0)));
  std::vector<uint8_t> wire = WireRoom(int(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(packet.Encode(wire));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DecodePacket(benchmark::State& state) {
  Packet packet(int(state.range(0)));
  std::vector<uint8_t> wire = WireRoom(int(state.range(0)));
  const size_t size = packet.Encode(wire);
  std::vector<uint8_t> out(packet.data.size());
  for (auto _ : state) {
    CPacketStreamReader reader(wire.data(), int(size), kKey);
    int length = 0;
    if (reader.Next(out.data(), int(out.size()), &length) != 0) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The physical limit: the same data bytes copied once.
void BM_MemcpyPacket(benchmark::State& state) {
  Packet packet(int(state.range(0)));
  std::vector<uint8_t> out(packet.data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), packet.data.data(), packet.data.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The one-pass limit: the packet's wire bytes made by one loop over the
// data that sums, copies and scrambles at once; the packet head, which
// holds the sum, is written into its room afterwards.
//
// A run is the data of one frame: each byte XOR its pattern byte (first,
// first + 1, ...), the plain bytes summed. Its loop is the widest this
// processor has: 32 bytes a step with AVX2, taken at run time where the
// processor has it (as the message codec picks its paths), else 16 with
// SSE2, else a byte a step. A run returns the sum of its plain bytes.
using Run = uint32_t (*)(uint8_t* out, const uint8_t* in, int count, uint8_t first);

// Scrambles (encode) or unscrambles (decode) byte by byte from i on.
template <bool kEncode>
uint32_t RunTail(uint8_t* out, const uint8_t* in, int i, int count, uint8_t first, uint32_t sum) {
  for (uint8_t pattern = uint8_t(first + i); i < count; ++i, ++pattern) {
    const uint8_t b = uint8_t(in[i] ^ pattern);
    sum += kEncode ? in[i] : b;
    out[i] = b;
  }
  return sum;
}

template <bool kEncode>
uint32_t RunBytes(uint8_t* out, const uint8_t* in, int count, uint8_t first) {
  return RunTail<kEncode>(out, in, 0, count, first, 0);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ONE_PASS_X86 1

template <bool kEncode>
uint32_t RunSse2(uint8_t* out, const uint8_t* in, int count, uint8_t first) {
  __m128i pattern = _mm_add_epi8(_mm_set1_epi8(char(first)),
                                 _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  __m128i lanes = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i w = _mm_xor_si128(v, pattern);
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(kEncode ? v : w, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), w);
    pattern = _mm_add_epi8(pattern, _mm_set1_epi8(16));
  }
  const uint32_t sum = uint32_t(_mm_cvtsi128_si32(lanes)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
  return RunTail<kEncode>(out, in, i, count, first, sum);
}

template <bool kEncode>
__attribute__((target("avx2"))) uint32_t RunAvx2(uint8_t* out, const uint8_t* in, int count, uint8_t first) {
  __m256i pattern = _mm256_add_epi8(_mm256_set1_epi8(char(first)),
                                    _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                     18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
  __m256i lanes = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i w = _mm256_xor_si256(v, pattern);
    lanes = _mm256_add_epi64(lanes, _mm256_sad_epu8(kEncode ? v : w, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), w);
    pattern = _mm256_add_epi8(pattern, _mm256_set1_epi8(32));
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  const uint32_t sum = uint32_t(_mm_cvtsi128_si32(half)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(half, half)));
  _mm256_zeroupper();
  return RunTail<kEncode>(out, in, i, count, first, sum);
}
#endif

// The widest run of this processor, and its name for the rows' labels.
struct OnePassPath {
  Run encode;
  Run decode;
  const char* name;
};

const OnePassPath& HostPath() {
#ifdef ONE_PASS_X86
  static const OnePassPath path = __builtin_cpu_supports("avx2")
                                      ? OnePassPath{RunAvx2<true>, RunAvx2<false>, "avx2"}
                                      : OnePassPath{RunSse2<true>, RunSse2<false>, "sse2"};
#else
  static const OnePassPath path{RunBytes<true>, RunBytes<false>, "bytes"};
#endif
  return path;
}

size_t OnePassEncode(const Packet& packet, uint8_t* out, int32_t key) {
  const Run run = HostPath().encode;
  const uint8_t* data = packet.data.data();
  const int size = int(packet.data.size());
  uint8_t* p = out;
  uint8_t* headAt = nullptr;
  uint32_t sum = 0;
  int sent = 0;
  int left = kPacketHeadSize + size;
  do {
    const int payload = std::min(left, kMaxFragmentPayload);
    left -= payload;
    WriteStreamMark(uint16_t(kFragmentHeadSize + payload), p);
    uint8_t* body = p + kStreamMarkSize;
    FRAGMENT_HEAD_STRUCT fragment;
    fragment.kind = headAt == nullptr ? kFragmentFirst : kFragmentData;
    fragment.more = left > 0 ? kMoreFragments : 0;
    fragment.offset = uint32_t(sent);
    fragment.length = uint16_t(payload);
    WriteFragmentHead(fragment, body);
    ScrambleBody(body, kFragmentHeadSize, key);
    int at = kFragmentHeadSize;
    if (headAt == nullptr) {
      headAt = body;
      at += kPacketHeadSize;
    }
    const int count = kFragmentHeadSize + payload - at;
    sum += run(body + at, data + sent, count, uint8_t(uint32_t(at) + uint32_t(key)));
    sent += count;
    p = body + at + count;
  } while (left > 0);
  PACKET_HEAD_STRUCT head = packet.head;
  head.data_sum = uint16_t(sum);
  uint8_t* h = headAt + kFragmentHeadSize;
  WritePacketHead(head, h);
  for (int i = 0; i < kPacketHeadSize; ++i) h[i] ^= uint8_t(uint32_t(kFragmentHeadSize + i) + uint32_t(key));
  return size_t(p - out);
}

// And back: one loop per frame that unscrambles, copies and sums. Returns
// the data bytes, or -1 when a check fails.
int OnePassDecode(const uint8_t* wire, size_t size, uint8_t* out, int capacity, int32_t key) {
  const Run run = HostPath().decode;
  const uint8_t* p = wire;
  const uint8_t* end = wire + size;
  uint32_t sum = 0;
  int got = 0;
  PACKET_HEAD_STRUCT head;
  bool first = true;
  for (;;) {
    uint16_t n = 0;
    if (ReadStreamMark(p, int(end - p), &n) <= 0 || n > kMaxFrameBody || end - p < kStreamMarkSize + n) return -1;
    const uint8_t* body = p + kStreamMarkSize;
    uint8_t plain[kFragmentHeadSize + kPacketHeadSize];
    const int heads = first ? kFragmentHeadSize + kPacketHeadSize : kFragmentHeadSize;
    if (n < heads) return -1;
    for (int i = 0; i < heads; ++i) plain[i] = uint8_t(body[i] ^ uint8_t(uint32_t(i) + uint32_t(key)));
    FRAGMENT_HEAD_STRUCT fragment;
    ReadFragmentHead(plain, kFragmentHeadSize, &fragment);
    if (first && ReadPacketHead(plain + kFragmentHeadSize, kPacketHeadSize, &head) < 0) return -1;
    if (fragment.offset != uint32_t(got) || got + (n - heads) > capacity) return -1;
    sum += run(out + got, body + heads, n - heads, uint8_t(uint32_t(heads) + uint32_t(key)));
    got += n - heads;
    p = body + n;
    first = false;
    if (fragment.more == 0) break;
  }
  return got == head.data_len && uint16_t(sum) == head.data_sum ? got : -1;
}

void BM_OnePassEncode(benchmark::State& state) {
  Packet packet(int(state.range(0)));
  std::vector<uint8_t> wire = WireRoom(int(state.range(0)));
  std::vector<uint8_t> codec = WireRoom(int(state.range(0)));
  const size_t size = packet.Encode(codec);
  if (OnePassEncode(packet, wire.data(), kKey) != size || wire != codec) state.SkipWithError("not the codec's bytes");
  state.SetLabel(HostPath().name);
  for (auto _ : state) {
    benchmark::DoNotOptimize(OnePassEncode(packet, wire.data(), kKey));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OnePassDecode(benchmark::State& state) {
  Packet packet(int(state.range(0)));
  std::vector<uint8_t> wire = WireRoom(int(state.range(0)));
  const size_t size = packet.Encode(wire);
  std::vector<uint8_t> out(packet.data.size());
  for (auto _ : state) {
    if (OnePassDecode(wire.data(), size, out.data(), int(out.size()), kKey) < 0) state.SkipWithError("did not decode");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != packet.data) state.SkipWithError("not the packet's data");
  state.SetLabel(HostPath().name);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

constexpr int kPacketSizes[] = {64, 256, 1024, 4096, 8192};

void packetSizes(benchmark::internal::Benchmark* b) {
  for (int size : kPacketSizes) b->Arg(size);
}

BENCHMARK(BM_EncodePacket)->Apply(packetSizes);
BENCHMARK(BM_DecodePacket)->Apply(packetSizes);
BENCHMARK(BM_MemcpyPacket)->Apply(packetSizes);
BENCHMARK(BM_OnePassEncode)->Apply(packetSizes);
BENCHMARK(BM_OnePassDecode)->Apply(packetSizes);

// A TCP connection over loopback; the two ends, or kInvalidSocket.
struct LoopbackPair {
  explicit LoopbackPair(CTCPCommSupply& transport) : transport(transport) {
    transport.SetOptions(0, 0, 1);
    SocketHandle listener = kInvalidSocket;
    transport.CreateSocket(&listener, kStreamSocket);
    transport.Bind(listener, "127.0.0.1", 0);
    transport.Listen(listener);
    sockaddr_in self{};
    socklen_t size = sizeof self;
    getsockname(listener, reinterpret_cast<sockaddr*>(&self), &size);
    transport.CreateSocket(&client, kStreamSocket);
    char address[kAddressTextSize];
    int port = 0;
    if (transport.Connect(client, nullptr, "127.0.0.1", ntohs(self.sin_port), 1000) != 0 ||
        transport.Accept(listener, &server, address, &port, 1000) != 0)
      server = kInvalidSocket;
    transport.CloseSocket(listener);
  }
  CTCPCommSupply& transport;
  SocketHandle client = kInvalidSocket;
  SocketHandle server = kInvalidSocket;
};

constexpr int kBatch = 64;  // packets a benchmark iteration sends and waits for

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Counts what the reader thread takes in until told to stop, and the
// processor time the thread used from its start to its stop.
struct Reader {
  template <typename ReadOnce>
  explicit Reader(ReadOnce readOnce)
      : thread([this, readOnce] {
          const int64_t start = ThreadCpuNs();
          while (!stop.load(std::memory_order_relaxed))
            if (const long n = readOnce(); n > 0) done.fetch_add(n, std::memory_order_release);
          cpuNs = ThreadCpuNs() - start;
        }) {}
  ~Reader() { Join(); }
  void Join() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  void WaitFor(long target) {
    while (done.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  // The sender's and, once joined, the reader's processor time per packet
  // of the run.
  void Report(benchmark::State& state, int64_t senderNs) {
    const double packets = double(state.iterations()) * kBatch;
    if (packets == 0) return;
    state.counters["sender_ns"] = double(senderNs) / packets;
    state.counters["reader_ns"] = double(cpuNs) / packets;
  }
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  int64_t cpuNs = 0;
  std::thread thread;
};

void BM_DataSocketLink(benchmark::State& state) {
  const int size = int(state.range(0));
  CTCPCommSupply transport;
  CCommSystem system;
  system.SetSupply(&transport);
  system.SetLocalEntity(1001);
  const int32_t peer = 2002;
  system.SetEntityList(&peer, 1);
  LoopbackPair pair(transport);
  if (system.Init(4) != 0 || pair.server == kInvalidSocket) return state.SkipWithError("no loopback link");
  CDataSocket* sender = system.AllocDataSocket(pair.client, &transport);
  CDataSocket* receiver = system.AllocDataSocket(pair.server, &transport);
  for (CDataSocket* channel : {sender, receiver}) {
    channel->SetKey(1001);
    channel->MarkConnected();
  }
  Packet packet(size);
  {
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    Reader reader([&]() -> long {
      PACKET_HEAD_STRUCT head;
      if (receiver->ReceivePacket(&head, 10) != 0) return 0;
      return receiver->RecvData(buffer.data(), size, &head) == 0 ? 1 : 0;
    });
    long sent = 0;
    int64_t senderNs = 0;
    for (auto _ : state) {
      const int64_t start = ThreadCpuNs();
      for (int i = 0; i < kBatch; ++i) {
        PACKET_HEAD_STRUCT head = ClearedHead();
        head.dest_entity = peer;
        head.data_len = uint16_t(size);
        if (sender->SendData(packet.data.data(), &head) != 0) return state.SkipWithError("send failed");
      }
      senderNs += ThreadCpuNs() - start;
      sent += kBatch;
      reader.WaitFor(sent);
    }
    reader.Join();
    reader.Report(state, senderNs);
  }
  sender->Release();
  receiver->Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
}
BENCHMARK(BM_DataSocketLink)->Arg(64)->Arg(4096)->UseRealTime();

// The limit: the same data bytes, one blocking send a packet, through a
// plain socket pair; the reader blocks in recv. No polls on either side.
void BM_PlainTcpLink(benchmark::State& state) {
  const int size = int(state.range(0));
  CTCPCommSupply transport;
  LoopbackPair pair(transport);
  if (pair.server == kInvalidSocket) return state.SkipWithError("no loopback link");
  for (SocketHandle fd : {pair.client, pair.server}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const std::vector<uint8_t> data(size_t(size), 0x5A);
  {
    std::vector<uint8_t> buffer(65536);
    Reader reader([&]() -> long {
      const ssize_t n = ::recv(pair.server, buffer.data(), buffer.size(), 0);
      return n > 0 ? long(n) : 0;
    });
    // Before the reader is joined, however the loop ends: the reader's last
    // recv returns once the line is shut.
    struct ShutOnExit {
      Reader& reader;
      SocketHandle fd;
      void Release() {
        if (fd == kInvalidSocket) return;
        reader.stop = true;
        ::shutdown(fd, SHUT_WR);
        fd = kInvalidSocket;
        reader.Join();
      }
      ~ShutOnExit() { Release(); }
    } shut{reader, pair.client};
    long sent = 0;
    int64_t senderNs = 0;
    for (auto _ : state) {
      const int64_t start = ThreadCpuNs();
      for (int i = 0; i < kBatch; ++i) {
        for (int done = 0; done < size;) {
          const ssize_t n = ::send(pair.client, data.data() + done, size_t(size - done), MSG_NOSIGNAL);
          if (n <= 0) return state.SkipWithError("send failed");
          done += int(n);
        }
      }
      senderNs += ThreadCpuNs() - start;
      sent += long(kBatch) * size;
      reader.WaitFor(sent);
    }
    shut.Release();
    reader.Report(state, senderNs);
  }
  transport.CloseSocket(pair.client);
  transport.CloseSocket(pair.server);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
}
BENCHMARK(BM_PlainTcpLink)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (int size : kPacketSizes) {
    std::string arg = "/";
    arg += std::to_string(size);
    for (const char* row : {"BM_EncodePacket", "BM_OnePassEncode", "BM_DecodePacket", "BM_OnePassDecode",
                            "BM_MemcpyPacket"})
      names.push_back(row + arg);
  }
  std::vector<BenchRatio> ratios;
  for (size_t i = 0; i < names.size(); i += 5) {
    ratios.push_back({names[i].c_str(), names[i + 1].c_str()});
    ratios.push_back({names[i + 2].c_str(), names[i + 3].c_str()});
    ratios.push_back({names[i].c_str(), names[i + 4].c_str()});
  }
  ratios.push_back({"BM_DataSocketLink/64", "BM_PlainTcpLink/64", true});
  ratios.push_back({"BM_DataSocketLink/4096", "BM_PlainTcpLink/4096", true});
  return runBenchmarksWithRatios(argc, argv, ratios);
}
