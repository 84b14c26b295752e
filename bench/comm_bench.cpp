// Packets of 64, 1024 and 8192 data bytes through the wire codec on a keyed
// stream channel (data sum, fragmenting, scrambling), beside a memcpy of
// the same data: the ratio of the two is what to read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "comm/packet_framer.h"
#include "comm/packet_stream_reader.h"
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
BENCHMARK(BM_EncodePacket)->Arg(64)->Arg(1024)->Arg(8192);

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
BENCHMARK(BM_DecodePacket)->Arg(64)->Arg(1024)->Arg(8192);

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
BENCHMARK(BM_MemcpyPacket)->Arg(64)->Arg(1024)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
