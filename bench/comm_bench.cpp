// Packets of 64, 1024 and 8192 data bytes through the wire codec on a keyed
// stream channel (data sum, fragmenting, scrambling), beside a memcpy of
// the same data: the ratio of the two is what to read.
//
// Then one loopback link: packets of 64 and 4096 data bytes sent through a
// data socket and read by a second one on another thread, beside a plain
// TCP socket pair moving the same data bytes. Packets per second and bytes
// per second of the two, side by side, give the ratio to the limit.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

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

// Counts what the reader thread takes in until told to stop.
struct Reader {
  template <typename ReadOnce>
  explicit Reader(ReadOnce readOnce)
      : thread([this, readOnce] {
          while (!stop.load(std::memory_order_relaxed))
            if (const long n = readOnce(); n > 0) done.fetch_add(n, std::memory_order_release);
        }) {}
  ~Reader() {
    stop = true;
    thread.join();
  }
  void WaitFor(long target) {
    while (done.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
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
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) {
        PACKET_HEAD_STRUCT head = ClearedHead();
        head.dest_entity = peer;
        head.data_len = uint16_t(size);
        if (sender->SendData(packet.data.data(), &head) != 0) return state.SkipWithError("send failed");
      }
      sent += kBatch;
      reader.WaitFor(sent);
    }
  }
  sender->Release();
  receiver->Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
}
BENCHMARK(BM_DataSocketLink)->Arg(64)->Arg(4096)->UseRealTime();

// The limit: the same data bytes, one write a packet, through a plain
// socket pair with the same waits.
void BM_PlainTcpLink(benchmark::State& state) {
  const int size = int(state.range(0));
  CTCPCommSupply transport;
  LoopbackPair pair(transport);
  if (pair.server == kInvalidSocket) return state.SkipWithError("no loopback link");
  const std::vector<uint8_t> data(size_t(size), 0x5A);
  {
    std::vector<uint8_t> buffer(65536);
    Reader reader([&]() -> long {
      if (transport.SelectRead(pair.server, 10) != 1) return 0;
      const int n = transport.Recv(pair.server, buffer.data(), int(buffer.size()));
      return n > 0 ? n : 0;
    });
    long sent = 0;
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) {
        int length = size;
        if (transport.SendAll(pair.client, data.data(), &length, 2000) != 0 || length != size)
          return state.SkipWithError("send failed");
      }
      sent += long(kBatch) * size;
      reader.WaitFor(sent);
    }
  }
  transport.CloseSocket(pair.client);
  transport.CloseSocket(pair.server);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * size);
}
BENCHMARK(BM_PlainTcpLink)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
