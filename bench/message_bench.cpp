// Encoding and decoding a frame of messages behind an envelope, beside a
// memcpy of the same bytes: the ratio of the two is what to read.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "message/msg_alarm.h"
#include "message/msg_frame.h"

namespace {

constexpr int kMessages = 32;

struct Batch {
  std::vector<MsgAlarm> alarms = std::vector<MsgAlarm>(kMessages);
  std::vector<BaseMsg*> msgs;
  MSG_PARA_STRUCT desc = zeroDescriptor();

  Batch() {
    for (int i = 0; i < kMessages; ++i) {
      alarms[i].level = 1;
      alarms[i].time = 1700000000 + i;
      alarms[i].setText("[BASIC_SCHD]:load conid 5 schd_type 1 trains 256 from e1001");
      msgs.push_back(&alarms[i]);
    }
    desc.source_entity = 1001;
    desc.dest_entity = 2002;
  }

  std::vector<uint8_t> frame() {
    Archive ar(Archive::store, 256, 32, 10);
    encodeFrame(ar, desc, msgs.data(), kMessages);
    return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
  }
};

void BM_EncodeFrame(benchmark::State& state) {
  Batch batch;
  size_t bytes = 0;
  for (auto _ : state) {
    Archive ar(Archive::store, 256, 32, 10);
    encodeFrame(ar, batch.desc, batch.msgs.data(), kMessages);
    bytes = ar.getPosition();
    benchmark::DoNotOptimize(ar.getBuffer());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeFrame);

void BM_DecodeFrame(benchmark::State& state) {
  Batch batch;
  auto frame = batch.frame();
  for (auto _ : state) {
    FrameReader reader(frame.data(), uint32_t(frame.size()));
    MsgAlarm alarm;
    for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
      if (step != FrameReader::kMessage) continue;
      Archive one(Archive::load, reader.messageHead().len, const_cast<uint8_t*>(reader.messageBytes()));
      benchmark::DoNotOptimize(alarm.serializeWithHead(one));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeFrame);

// The physical limit: the same bytes copied into a buffer of the same kind.
void BM_MemcpyFrame(benchmark::State& state) {
  Batch batch;
  auto frame = batch.frame();
  for (auto _ : state) {
    std::vector<uint8_t> copy(256);
    copy.resize(frame.size());
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}
BENCHMARK(BM_MemcpyFrame);

}  // namespace

BENCHMARK_MAIN();
