// Encoding and decoding frames of messages behind an envelope (the five
// contents of message_contents.h), beside a memcpy of the same bytes into
// a buffer allocated once, a hand-written encoder of the alarm frame, and,
// when protobuf is there, protobuf's encoding of the same content; and two
// large messages alone, a train-control command and a whole dispatch
// command, beside a memcpy of their bytes. The ratios printed at the end
// are what to read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratios.h"
#include "bench/message_contents.h"
#include "message/desk/msg_dcmd.h"
#include "message/msg_alarm.h"
#include "message/station/msg_tcc.h"

namespace {

ContentKind kindOf(const benchmark::State& state) { return ContentKind(state.range(0)); }

void BM_EncodeFrame(benchmark::State& state) {
  FrameContent c = makeContent(kindOf(state));
  size_t bytes = 0;
  for (auto _ : state) {
    Archive ar(Archive::store, 256, 32, 10);
    if (encodeFrame(ar, c.desc, c.msgs.data(), int(c.msgs.size())).isFailed()) state.SkipWithError("encode");
    bytes = ar.getPosition();
    benchmark::DoNotOptimize(ar.getBuffer());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.label());
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_DecodeFrame(benchmark::State& state) {
  FrameContent c = makeContent(kindOf(state));
  std::vector<uint8_t> frame = c.encoded();
  for (auto _ : state) {
    FrameReader reader(frame.data(), uint32_t(frame.size()));
    size_t i = 0;
    for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
      if (step != FrameReader::kMessage) continue;
      Archive one(Archive::load, reader.messageHead().len, const_cast<uint8_t*>(reader.messageBytes()));
      if (c.targets[i++]->serializeWithHead(one).isFailed()) state.SkipWithError("decode");
    }
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.label());
  state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

// The physical limit: the same bytes copied into a buffer allocated once.
void BM_MemcpyFrame(benchmark::State& state) {
  FrameContent c = makeContent(kindOf(state));
  std::vector<uint8_t> frame = c.encoded();
  std::vector<uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.label());
  state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

// The alarm frame written by hand: exact size, one allocation, no checks.
uint8_t* put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); return p + 2; }
uint8_t* put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); return p + 4; }

size_t writeAlarms(const FrameContent& c, uint8_t*& out) {
  size_t size = MsgPackage::kLength;
  for (BaseMsg* msg : c.msgs) size += 14 + static_cast<const MsgAlarm*>(msg)->len;
  out = static_cast<uint8_t*>(std::malloc(size));
  uint8_t* p = put16(out, MsgPackage::kLength);
  p = put16(p, MsgPackage::kTypeId);
  p = put32(p, 0);
  p = put32(p, 0);
  p = put32(p, uint32_t(c.desc.source_entity));
  p = put32(p, uint32_t(c.desc.dest_entity));
  p = put32(p, c.desc.msg_id);
  p = put32(p, uint32_t(size - MsgPackage::kLength));
  p = put32(p, uint32_t(c.desc.kind));
  p = put32(p, uint32_t(c.desc.time));
  for (BaseMsg* msg : c.msgs) {
    const auto& a = *static_cast<const MsgAlarm*>(msg);
    p = put16(p, uint16_t(14 + a.len));
    p = put16(p, MsgAlarm::kTypeId);
    *p++ = a.kind;
    *p++ = a.level;
    p = put16(p, a.code);
    p = put32(p, uint32_t(a.time));
    p = put16(p, a.len);
    std::memcpy(p, a.text, a.len);
    p += a.len;
  }
  return size;
}

void BM_HandWrittenAlarms(benchmark::State& state) {
  FrameContent c = makeContent(kAlarms);
  uint8_t* out = nullptr;
  const size_t size = writeAlarms(c, out);
  if (std::vector<uint8_t>(out, out + size) != c.encoded()) state.SkipWithError("not the codec's bytes");
  std::free(out);
  for (auto _ : state) {
    writeAlarms(c, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void contents(benchmark::internal::Benchmark* b) {
  for (int k = 0; k < kContentKinds; ++k) b->Arg(k);
}

BENCHMARK(BM_EncodeFrame)->Apply(contents);
BENCHMARK(BM_DecodeFrame)->Apply(contents);
BENCHMARK(BM_MemcpyFrame)->Apply(contents);
BENCHMARK(BM_HandWrittenAlarms);

// A second-form train-control command at its largest: 128 rows of 4 values
// and 4 header values, 7305 body bytes. Its rows are held as columns, with
// two position records each, so the walk goes row by row through every
// column and through the record helpers.
std::unique_ptr<MsgTccCommand2> fullTccCommand2() {
  auto c = std::make_unique<MsgTccCommand2>();
  c->value1 = 1;
  std::memcpy(c->text2, "TCC-0001-ABCDEFG", 16);
  c->flag11 = 1;
  c->pos12 = {1, 2, 3, -4};
  c->pos13 = {5, 6, 7, -8};
  c->count23 = MsgTccCommand2::kMaxValues;
  for (uint32_t i = 0; i < MsgTccCommand2::kMaxValues; ++i) c->values24[i] = int32_t(100 + i);
  c->rowCount25 = uint16_t(MsgTccCommand2::kMaxRows);
  for (uint32_t i = 0; i < MsgTccCommand2::kMaxRows; ++i) {
    c->column26[i] = uint16_t(i);
    c->column27[i] = uint16_t(i + 1);
    c->column28[i] = uint16_t(i + 2);
    c->column29[i] = int32_t(i * 29);
    c->column30[i] = -int32_t(i * 30);
    c->column31[i] = int32_t(i * 31);
    c->pos32[i][0] = {uint16_t(i), uint16_t(i + 10), uint16_t(i + 20), int32_t(i * 1000)};
    c->pos32[i][1] = {uint16_t(i + 1), uint16_t(i + 11), uint16_t(i + 21), -int32_t(i * 1000)};
    c->count33[i] = uint16_t(MsgTccCommand2::kMaxRowValues);
    for (uint32_t j = 0; j < MsgTccCommand2::kMaxRowValues; ++j) c->values34[i][j] = int32_t(i * 4 + j);
  }
  return c;
}

// One large message alone: encoded into a growable archive, decoded into
// a message made once, and its bytes copied.
std::vector<uint8_t> encodedAlone(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  if ((ar << msg).isFailed()) return {};
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// `reserved`: the archive is grown to the message's size before the store,
// so the row shows the walk without the growths on the way.
void encodeAlone(benchmark::State& state, BaseMsg& msg, uint32_t bodyLength, bool reserved = false) {
  size_t bytes = 0;
  for (auto _ : state) {
    Archive ar(Archive::store, 256, 32, 10);
    if (reserved) ar.reserve(4 + bodyLength);
    if ((ar << msg).isFailed()) state.SkipWithError("encode");
    bytes = ar.getPosition();
    benchmark::DoNotOptimize(ar.getBuffer());
    benchmark::ClobberMemory();
  }
  if (bytes != 4 + bodyLength) state.SkipWithError("not the body length it should have");
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void decodeAlone(benchmark::State& state, const std::vector<uint8_t>& encoded, BaseMsg& target) {
  std::vector<uint8_t> bytes = encoded;
  for (auto _ : state) {
    Archive in(Archive::load, uint32_t(bytes.size()), bytes.data());
    if ((in >> target).isFailed()) state.SkipWithError("decode");
    benchmark::DoNotOptimize(&target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void memcpyAlone(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void BM_EncodeTccCommand2(benchmark::State& state) { encodeAlone(state, *fullTccCommand2(), 7305); }
void BM_DecodeTccCommand2(benchmark::State& state) {
  decodeAlone(state, encodedAlone(*fullTccCommand2()), *std::make_unique<MsgTccCommand2>());
}
void BM_MemcpyTccCommand2(benchmark::State& state) { memcpyAlone(state, encodedAlone(*fullTccCommand2())); }

BENCHMARK(BM_EncodeTccCommand2);
BENCHMARK(BM_DecodeTccCommand2);
BENCHMARK(BM_MemcpyTccCommand2);

// A whole dispatch command at its largest: a title, a send list of 127, 127
// and 31 rows with every text at its longest, a 2047-character content and
// a full block, the three records nested with their heads. The walk goes
// through three nested heads and 285 rows of texts.
std::unique_ptr<MsgDCmdData> fullDCmdData() {
  auto d = std::make_unique<MsgDCmdData>();
  auto fillText = [](char* text, size_t size, char c) {
    std::memset(text, c, size - 1);
    text[size - 1] = 0;
  };
  d->title.value1 = 1;
  fillText(d->title.text8, sizeof d->title.text8, 'n');
  fillText(d->title.text9, sizeof d->title.text9, 't');
  fillText(d->title.text15, sizeof d->title.text15, 'f');
  MsgDCmdSendList& s = d->sendList;
  s.list1Count = s.list2Count = int16_t(MsgDCmdSendList::kListSize - 1);
  s.list3Count = int16_t(MsgDCmdSendList::kList3Size - 1);
  for (uint32_t i = 0; i < MsgDCmdSendList::kListSize - 1; ++i) {
    for (MsgDCmdSendList::Row* r : {&s.list1[i], &s.list2[i]}) {
      r->value1 = int32_t(i);
      r->value2 = uint16_t(i + 1);
      r->value3 = int32_t(i * 3);
      r->value4 = -int32_t(i);
      fillText(r->text5, sizeof r->text5, char('a' + i % 26));
      fillText(r->text6, sizeof r->text6, char('A' + i % 26));
    }
  }
  for (uint32_t i = 0; i < MsgDCmdSendList::kList3Size - 1; ++i) {
    MsgDCmdSendList::Row3& r = s.list3[i];
    r.value1 = int32_t(i);
    r.value7 = uint16_t(i);
    fillText(r.text4, sizeof r.text4, 'x');
    fillText(r.text5, sizeof r.text5, 'y');
    fillText(r.text6, sizeof r.text6, 'z');
  }
  fillText(d->content.text, sizeof d->content.text, 'c');
  d->blockLength = int16_t(MsgDCmdData::kBlockSize);
  std::memset(d->block, 0xB1, sizeof d->block);
  d->value6 = 6;
  d->value7 = 7;
  return d;
}

void BM_EncodeDCmdData(benchmark::State& state) {
  auto d = fullDCmdData();
  encodeAlone(state, *d, d->getBodyLength());
}
void BM_EncodeDCmdDataReserved(benchmark::State& state) {
  auto d = fullDCmdData();
  encodeAlone(state, *d, d->getBodyLength(), true);
}
void BM_DecodeDCmdData(benchmark::State& state) {
  decodeAlone(state, encodedAlone(*fullDCmdData()), *std::make_unique<MsgDCmdData>());
}
void BM_MemcpyDCmdData(benchmark::State& state) { memcpyAlone(state, encodedAlone(*fullDCmdData())); }

BENCHMARK(BM_EncodeDCmdData);
BENCHMARK(BM_EncodeDCmdDataReserved);
BENCHMARK(BM_DecodeDCmdData);
BENCHMARK(BM_MemcpyDCmdData);

}  // namespace

int main(int argc, char** argv) {
  static const char* const kEncode[] = {"BM_EncodeFrame/0", "BM_EncodeFrame/1", "BM_EncodeFrame/2",
                                        "BM_EncodeFrame/3", "BM_EncodeFrame/4"};
  static const char* const kDecode[] = {"BM_DecodeFrame/0", "BM_DecodeFrame/1", "BM_DecodeFrame/2",
                                        "BM_DecodeFrame/3", "BM_DecodeFrame/4"};
  static const char* const kMemcpy[] = {"BM_MemcpyFrame/0", "BM_MemcpyFrame/1", "BM_MemcpyFrame/2",
                                        "BM_MemcpyFrame/3", "BM_MemcpyFrame/4"};
#ifdef PONTAR_BENCH_PROTOBUF
  static const char* const kProtoEncode[] = {"BM_ProtobufEncode/0", "BM_ProtobufEncode/1", "BM_ProtobufEncode/2",
                                             "BM_ProtobufEncode/3", "BM_ProtobufEncode/4"};
  static const char* const kProtoDecode[] = {"BM_ProtobufDecode/0", "BM_ProtobufDecode/1", "BM_ProtobufDecode/2",
                                             "BM_ProtobufDecode/3", "BM_ProtobufDecode/4"};
#endif
  std::vector<BenchRatio> ratios;
  for (int k = 0; k < kContentKinds; ++k) {
#ifdef PONTAR_BENCH_PROTOBUF
    ratios.push_back({kEncode[k], kProtoEncode[k]});
    ratios.push_back({kDecode[k], kProtoDecode[k]});
#endif
    ratios.push_back({kEncode[k], kMemcpy[k]});
    ratios.push_back({kDecode[k], kMemcpy[k]});
  }
  ratios.push_back({kEncode[kAlarms], "BM_HandWrittenAlarms"});
  ratios.push_back({"BM_EncodeTccCommand2", "BM_MemcpyTccCommand2"});
  ratios.push_back({"BM_DecodeTccCommand2", "BM_MemcpyTccCommand2"});
  ratios.push_back({"BM_EncodeDCmdData", "BM_MemcpyDCmdData"});
  ratios.push_back({"BM_EncodeDCmdDataReserved", "BM_MemcpyDCmdData"});
  ratios.push_back({"BM_DecodeDCmdData", "BM_MemcpyDCmdData"});
  return runBenchmarksWithRatios(argc, argv, ratios);
}
