// A data socket over a serial line at 115200 baud: packets of 10, 994 and
// 2048 data bytes sent through one data socket and read by another, over a
// null-modem cable of pseudo-terminals (which ignore the rate, so this
// measures the framing, the CRC and the frame reader, not the line).
// Beside it, write and read of the same data bytes over the same cable
// without any framing. The ratios printed at the end (wall time) are what
// to read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "comm/data_socket.h"
#include "comm/serial_port.h"
#include "tests/comm/serial_test_env.h"

namespace {

using namespace COMM_IMPL;

constexpr int kSizes[] = {10, 994, 2048};

// The line, and a pooled data channel on each end, connected.
struct SerialChannels : SerialLine {
  bool Open();
  ~SerialChannels();

  CDataSocket* a = nullptr;
  CDataSocket* b = nullptr;
};

bool SerialChannels::Open() {
  if (!SerialLine::Open()) return false;
  SocketHandle ha = kInvalidSocket, hb = kInvalidSocket;
  if (serialA.CreateSocket(&ha, kPort) != 0 || serialB.CreateSocket(&hb, kPort) != 0 ||
      serialA.Connect(ha, nullptr, "", kPort, 0) != 0 || serialB.Connect(hb, nullptr, "", kPort, 0) != 0)
    return false;
  a = systemA->system.AllocDataSocket(ha, &serialA);
  b = systemB->system.AllocDataSocket(hb, &serialB);
  if (a == nullptr || b == nullptr) return false;
  for (CDataSocket* channel : {a, b}) {
    channel->SetMode(kModeSerial);
    channel->MarkConnected();
  }
  return true;
}

SerialChannels::~SerialChannels() {
  if (a != nullptr) a->Release();
  if (b != nullptr) b->Release();
}

std::vector<uint8_t> Data(int size) {
  std::vector<uint8_t> data(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) data[size_t(i)] = uint8_t(i * 31 + 7);
  return data;
}

void BM_SerialDataSocket(benchmark::State& state) {
  const int size = int(state.range(0));
  SerialChannels line;
  if (!line.Open()) return state.SkipWithError("no serial line");
  const std::vector<uint8_t> data = Data(size);
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  for (auto _ : state) {
    PACKET_HEAD_STRUCT head = ClearedHead();
    head.dest_entity = SerialChannels::kEntityB;
    head.data_len = uint16_t(size);
    if (line.a->SendData(data.data(), &head) != 0) return state.SkipWithError("send failed");
    if (line.b->ReceivePacket(&head, 2000) != 0 || line.b->RecvData(buffer.data(), size, &head) != 0)
      return state.SkipWithError("receive failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_SerialDataSocket)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->UseRealTime();

// The same bytes, one write a packet, read whole at the other end.
void BM_PlainSerialLine(benchmark::State& state) {
  const int size = int(state.range(0));
  PtyCable cable;
  CSerialPort a, b;
  a.SetDevice(cable.PathA().c_str());
  b.SetDevice(cable.PathB().c_str());
  for (CSerialPort* port : {&a, &b}) port->SetBaudRate(115200);
  if (!cable.Ok() || a.Open() != 0 || b.Open() != 0) return state.SkipWithError("no serial line");
  const std::vector<uint8_t> data = Data(size);
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  for (auto _ : state) {
    if (a.WriteBlock(data.data(), size, 2000) != size || b.ReadBlock(buffer.data(), size, 2000) != size)
      return state.SkipWithError("line failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_PlainSerialLine)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  for (int size : kSizes)
    for (const char* row : {"BM_SerialDataSocket", "BM_PlainSerialLine"})
      names.push_back(std::string(row) + "/" + std::to_string(size));
  std::vector<BenchRatio> ratios;
  for (size_t i = 0; i < names.size(); i += 2) ratios.push_back({names[i].c_str(), names[i + 1].c_str(), true});
  return runBenchmarksWithRatios(argc, argv, ratios);
}
