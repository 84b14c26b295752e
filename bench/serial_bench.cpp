// A data socket over a serial line at 115200 baud: packets of 10, 994 and
// 2048 data bytes sent through one data socket and read by another, over a
// null-modem cable of pseudo-terminals (which ignore the rate, so this
// measures the framing, the CRC and the frame reader, not the line).
// Beside it, write and read of the same data bytes over the same cable
// without any framing. Packets per second and bytes per second of the
// two, side by side, give the ratio.
#include <benchmark/benchmark.h>

#include <vector>

#include "comm/serial_port.h"
#include "tests/comm/serial_test_env.h"

namespace {

using namespace COMM_IMPL;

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
BENCHMARK(BM_SerialDataSocket)->Arg(10)->Arg(994)->Arg(2048)->UseRealTime();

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
BENCHMARK(BM_PlainSerialLine)->Arg(10)->Arg(994)->Arg(2048)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
