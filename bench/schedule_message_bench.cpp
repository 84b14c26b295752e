// A full console of streamed trains, encoded and decoded: 256 MsgTrainData
// of 64 station records each, shaped as the text source makes them, as
// messages and as a train store holds them. Every row counts the bytes of
// pontar's encoding of the console as bytes processed, so the columns
// compare directly: the memcpy of those bytes is the physical limit,
// protobuf (when it is installed) the yardstick, and the growable-archive
// rows show what the growth rule costs a sender that does not size its
// pack.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratios.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "schedule/stored_train_data.h"
#include "schedule/train_def.h"
#include "schedule/train_store.h"

#ifdef PONTAR_BENCH_PROTOBUF
#include "bench/train_data.pb.h"
#endif

namespace {

// These two counts size the store's pools in Console, the number of trains built, and the totals
// the decode rows check: 256 * 64 = 16384 records. Changing one changes the console of each row
// alike.
constexpr int kTrains = 256;
constexpr int kRecords = 64;

// A train of the text source: five-character numbers, no companion numbers,
// no texts, no stops; stations and times rising along the train. The source
// gives a train no engine; these carry one.
void makeTrain(cTrainTextDef& train, int t) {
  train.Init();
  // With t from 0 to 255 the indexes run from 1000 to 1255, so no two trains of the console share
  // one.
  train.train_index = 1000 + t;
  TrainInfoRecord& h = train.info;
  std::snprintf(h.train_id, sizeof h.train_id, "G%04d", t);
  h.train_index = train.train_index;
  // The record count stands twice, here in the header and below in record_count. The two must
  // agree; toProto and BM_Decode count records by the message's record_count.
  h.rec_count = kRecords;
  h.train_type = 1;
  h.run_type = 2;
  h.train_priority = 3;
  h.int3 = h.int4 = h.int5 = h.int6 = h.int7 = h.int8 = h.int9 = -1;
  h.byte1 = h.byte2 = 255;
  train.engine_count = 1;
  std::strcpy(train.engines[0].id1, "HXD1");
  std::strcpy(train.engines[0].id2, "0123");
  train.engines[0].int1 = t;
  train.record_count = kRecords;
  // Each train starts 60 s after the one before. Train 1 arrives at its first station at
  // 1700000060, leaves 120 s later at 1700000180 and arrives at the next at 1700000960. The last
  // train's last departure, 1700072120, still fits an int32_t.
  int32_t time = 1700000000 + 60 * t;
  for (int i = 0; i < kRecords; ++i) {
    TrainRecord& r = train.records[size_t(i)];
    std::snprintf(r.arrive_train_id, sizeof r.arrive_train_id, "G%04d", t);
    std::snprintf(r.depart_train_id, sizeof r.depart_train_id, "G%04d", t);
    r.station = uint16_t(100 + 3 * i);
    r.entry = 1;
    r.exit = 2;
    // The side cycles through 3, 4, 5 and 6, while the station above runs from 100 to 289 in steps
    // of 3, so neighbouring records differ in more than their times.
    r.side = r.plan_side = uint8_t(3 + i % 4);
    r.min_stop_time = 120;
    r.arrive_time = r.arrive_time2 = time;
    r.depart_time = r.depart_time2 = time + 120;
    r.int1 = -1;
    r.stop_condition = 1;
    r.adjust_status = 16;
    r.flag = 0x10;
    time += 900;
  }
}

#ifdef PONTAR_BENCH_PROTOBUF
// Copies a message field by field, so that protobuf encodes the same values as pontar. The add_
// calls append to what pb already holds, so pb has to be empty on entry; Console passes each of
// its messages here once. A field added to MsgTrainData needs a line here too, or the protobuf
// rows carry less than the others.
void toProto(const MsgTrainData& msg, pontar_bench::MsgTrainData& pb) {
  pontar_bench::MsgTrainInfo& h = *pb.mutable_info();
  const MsgTrainInfo& i = msg.info;
  h.set_reserved(i.reserved);
  h.set_train_id(i.train_id);
  h.set_int1(i.int1);
  h.set_gpc_index(i.gpc_index);
  h.set_train_index(i.train_index);
  h.set_int2(i.int2);
  h.set_text1(i.text1);
  h.set_int3(i.int3);
  h.set_rec_count(i.rec_count);
  h.set_train_type(i.train_type);
  h.set_run_type(i.run_type);
  h.set_int4(i.int4);
  h.set_int5(i.int5);
  h.set_int6(i.int6);
  h.set_int7(i.int7);
  h.set_int8(i.int8);
  h.set_int9(i.int9);
  h.set_word1(i.word1);
  h.set_word2(i.word2);
  h.set_text2(i.text2);
  h.set_text3(i.text3);
  h.set_byte1(i.byte1);
  h.set_byte2(i.byte2);
  h.set_train_priority(i.train_priority);
  h.set_int10(i.int10);
  h.set_int11(i.int11);
  h.set_int12(i.int12);
  h.set_byte3(i.byte3);
  h.set_byte4(i.byte4);
  h.set_byte5(i.byte5);
  h.set_byte6(i.byte6);
  h.set_int13(i.int13);
  h.set_int14(i.int14);
  h.set_short1(i.short1);
  h.set_short2(i.short2);
  h.set_adjust_flag(i.adjust_flag);
  h.set_int15(i.int15);
  // The note goes over with an explicit length, so the copy does not depend on a terminating zero.
  h.set_note(i.note.text(), size_t(i.note.length()));
  pb.set_record_count(msg.record_count);
  pb.set_engine_count(msg.engine_count);
  // Goes by record_count and not by the size of msg.records, so entries beyond the count are left
  // out.
  for (int n = 0; n < msg.record_count; ++n) {
    const MsgTrainRecord& r = msg.records[size_t(n)];
    pontar_bench::MsgTrainRecord& p = *pb.add_records();
    p.set_reserved(r.reserved);
    p.set_arrive_train_id(r.arrive_train_id);
    p.set_orig_arrive_train_id(r.orig_arrive_train_id);
    p.set_depart_train_id(r.depart_train_id);
    p.set_orig_depart_train_id(r.orig_depart_train_id);
    p.set_station(r.station);
    p.set_entry(r.entry);
    p.set_exit(r.exit);
    p.set_side(r.side);
    p.set_plan_side(r.plan_side);
    p.set_side2(r.side2);
    p.set_plan_side2(r.plan_side2);
    p.set_min_stop_time(r.min_stop_time);
    p.set_arrive_time(r.arrive_time);
    p.set_depart_time(r.depart_time);
    p.set_arrive_time2(r.arrive_time2);
    p.set_depart_time2(r.depart_time2);
    p.set_int1(r.int1);
    p.set_int2(r.int2);
    p.set_late_reason(r.late_reason);
    p.set_int3(r.int3);
    p.set_int4(r.int4);
    p.set_int5(r.int5);
    p.set_int6(r.int6);
    p.set_int7(r.int7);
    p.set_stop_condition(r.stop_condition);
    p.set_adjust_status(r.adjust_status);
    p.set_short1(r.short1);
    p.set_int8(r.int8);
    p.set_int9(r.int9);
    p.set_short2(r.short2);
    p.set_short3(r.short3);
    p.set_short4(r.short4);
    p.set_int10(r.int10);
    p.set_int11(r.int11);
    p.set_flag(r.flag);
    pontar_bench::MsgTrainAbsStop& fixed = *p.mutable_fixed_stop();
    fixed.set_reserved(r.fixed_stop.reserved);
    fixed.set_short1(r.fixed_stop.short1);
    fixed.set_int1(r.fixed_stop.int1);
    fixed.set_int2(r.fixed_stop.int2);
    p.set_stop_count(r.stop_count);
    // A record without stops adds nothing here, which is the case for the trains made above. The
    // texts below have no count of their own, so each entry is added, an empty one as well.
    for (int s = 0; s < r.stop_count; ++s) {
      pontar_bench::MsgTrainAbsStop& stop = *p.add_stops();
      stop.set_reserved(r.stops[s].reserved);
      stop.set_short1(r.stops[s].short1);
      stop.set_int1(r.stops[s].int1);
      stop.set_int2(r.stops[s].int2);
    }
    for (const char* text : r.texts) p.add_texts(text);
  }
  for (int n = 0; n < msg.engine_count; ++n) {
    const MsgTrainEngineInfo& e = msg.engines[size_t(n)];
    pontar_bench::MsgTrainEngineInfo& p = *pb.add_engines();
    p.set_reserved(e.reserved);
    p.set_id1(e.id1);
    p.set_id2(e.id2);
    p.set_int1(e.int1);
    p.set_short1(e.short1);
    p.set_short2(e.short2);
  }
  pontar_bench::MsgSchdStamp& s = *pb.mutable_stamp();
  s.set_reserved(msg.stamp.reserved);
  s.set_schd_type(msg.stamp.schd_type);
  s.set_conid(msg.stamp.conid);
  s.set_index(msg.stamp.index);
  s.set_stamp_time(msg.stamp.stamp_time);
  s.set_stamp_entity(msg.stamp.stamp_entity);
}
#endif

// One console held in several shapes: working copies, messages, pontar's bytes, a train store and,
// where built in, protobuf messages. Index t means the same train in copies, msgs, protos and the
// store, and the rows rely on that when they pair a train with its stamp.
struct Console {
  std::vector<std::unique_ptr<cTrainTextDef>> copies;
  std::vector<std::unique_ptr<MsgTrainData>> msgs;
  std::vector<uint8_t> bytes;  // the 256 messages back to back
  // The copies in a store of their own.
  cTrainRecord recordPool{kTrains * kRecords};
  cTrainText textPool{kTrains * kRecords, 256};
  cTrainText commentPool{kTrains, 2048};
  // The store is given pointers to the three pools, so they are declared before it: members are
  // built in the order of declaration and destroyed in reverse, which keeps the pools alive for as
  // long as the store is.
  cTrainInfo store{&recordPool, &textPool, &commentPool, kTrains, kRecords, 4, 2048, 256};
#ifdef PONTAR_BENCH_PROTOBUF
  std::vector<pontar_bench::MsgTrainData> protos;
  // Protobuf messages do not carry their own length, so the decode row needs these sizes to find
  // where each message ends in a buffer that holds them back to back.
  std::vector<size_t> protoSizes;
  size_t protoBytes = 0;
#endif

  Console() {
    // The same 64, 4, 2048 and 256 that the store is built with above. The rows that make messages
    // of their own call console() first, so the limits are set by then.
    ScheduleLimits::Set(kRecords, 4, 2048, 256);
    Archive all(Archive::store, 256, 32, 10);
    for (int t = 0; t < kTrains; ++t) {
      copies.push_back(std::make_unique<cTrainTextDef>());
      makeTrain(*copies.back(), t);
      msgs.push_back(std::make_unique<MsgTrainData>());
      MsgTrainData& msg = *msgs.back();
      train_def_to_msg(msg, *copies.back());
      // The stamp is filled in after the conversion. Rows that build their own message copy this
      // stamp, since their bytes must equal these for the comparison at their end to hold.
      msg.stamp.schd_type = 1;
      msg.stamp.conid = 5;
      msg.stamp.index = copies.back()->train_index;
      msg.stamp.stamp_time = 1700000000;
      msg.stamp.stamp_entity = 1001;

      // There is no benchmark state here to report an error to, and a console with a train missing
      // would give wrong figures in each row, so a failure ends the program.
      if ((all << msg).isFailed()) std::abort();
      // Trains go in by rising train_index. BM_EncodeStored reads the store by position and
      // expects position t to be train t.
      if (store.InsertTrain(*copies.back(), nullptr) != 0) std::abort();
    }
    // Takes the bytes up to the archive's position, not its whole buffer, so that bytes.size() is
    // the exact length of the encoding. The packs of the other rows are sized from it.
    bytes.assign(all.getBuffer(), all.getBuffer() + all.getPosition());
#ifdef PONTAR_BENCH_PROTOBUF
    protos.resize(kTrains);
    for (int t = 0; t < kTrains; ++t) {
      toProto(*msgs[size_t(t)], protos[size_t(t)]);
      // ByteSizeLong also caches the sizes inside the message, and BM_ProtobufDecode serializes
      // from those cached sizes. The messages must not change after this call.
      protoSizes.push_back(protos[size_t(t)].ByteSizeLong());
      protoBytes += protoSizes.back();
    }
#endif
  }
};

// Built on the first call and shared by all rows. Each row calls it before its timed loop, so the
// building is not measured, and the rows must leave the shared data as they found it.
Console& console() {
  static Console c;
  return c;
}

void setBytes(benchmark::State& state) {
  // state.iterations() has its final value once the loop is over, so rows call this after it.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(console().bytes.size()));
  state.counters["console_bytes"] = double(console().bytes.size());
}

void BM_Memcpy(benchmark::State& state) {
  Console& c = console();
  std::vector<uint8_t> target(c.bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), c.bytes.data(), c.bytes.size());
    // Without this and the clobber below, the compiler could see that target is not read and drop
    // the copy.
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_Memcpy);

// The 256 messages one after another into one pack sized for the console.
void BM_Encode(benchmark::State& state) {
  Console& c = console();
  std::vector<uint8_t> pack(c.bytes.size());
  for (auto _ : state) {
    // A new archive over the same memory in each iteration, so that writing starts again at the
    // front of the pack and no allocation of the pack is timed.
    Archive ar(Archive::store, uint32_t(pack.size()), pack.data());
    for (auto& msg : c.msgs) benchmark::DoNotOptimize((ar << *msg).word());
    benchmark::ClobberMemory();
  }
  // Checked once after the loop, outside the timing: the bytes of the last iteration must equal
  // those Console got from its growable archive.
  if (std::memcmp(pack.data(), c.bytes.data(), pack.size()) != 0) state.SkipWithError("the pack differs");
  setBytes(state);
}
BENCHMARK(BM_Encode);

// The 256 trains straight from the store into one pack, as a transfer
// without a window sends them: each read at its position and stamped, the
// pack with the room for one more message that a transfer's piece keeps.
void BM_EncodeStored(benchmark::State& state) {
  Console& c = console();
  std::vector<uint8_t> pack(c.bytes.size() + 0xFFFF);
  cStoredTrainData stored;
  for (auto _ : state) {
    Archive ar(Archive::store, uint32_t(pack.size()), pack.data());
    for (int t = 0; t < kTrains; ++t) {
      // One object serves all trains. Each pass reads the train first and then sets its stamp, so
      // both belong to train t when it is encoded.
      stored.ReadAt(c.store, t);
      stored.stamp.copyFrom(c.msgs[size_t(t)]->stamp);
      benchmark::DoNotOptimize((ar << stored).word());
    }
    benchmark::ClobberMemory();
  }
  // Compares c.bytes.size() bytes and not pack.size(), as the pack is 65535 bytes longer than the
  // encoding.
  if (std::memcmp(pack.data(), c.bytes.data(), c.bytes.size()) != 0) state.SkipWithError("the pack differs");
  setBytes(state);
}
BENCHMARK(BM_EncodeStored);

// Each message of the pack into a fresh MsgTrainData, as receivers do.
void BM_Decode(benchmark::State& state) {
  Console& c = console();
  int32_t records = 0;
  for (auto _ : state) {
    Archive ar(Archive::load, uint32_t(c.bytes.size()), c.bytes.data());
    // Starts over in each iteration, so the check after the loop sees one console, 16384 records,
    // and not a sum over iterations.
    records = 0;
    for (int t = 0; t < kTrains; ++t) {
      // Declared inside the loop, so building and destroying the message is part of the time. All
      // 256 read from the one archive, each starting where the one before ended.
      MsgTrainData msg;
      if (msg.serializeWithHead(ar).isFailed()) state.SkipWithError("a train does not decode");
      records += msg.record_count;
      benchmark::DoNotOptimize(msg.records.data());
    }
  }
  if (records != kTrains * kRecords) state.SkipWithError("records lost");
  setBytes(state);
}
BENCHMARK(BM_Decode);

// What a sender does per train: the working copy converted, then encoded.
void BM_ConvertAndEncode(benchmark::State& state) {
  Console& c = console();
  std::vector<uint8_t> pack(c.bytes.size());
  for (auto _ : state) {
    Archive ar(Archive::store, uint32_t(pack.size()), pack.data());
    for (int t = 0; t < kTrains; ++t) {
      MsgTrainData msg;
      train_def_to_msg(msg, *c.copies[size_t(t)]);
      // The working copy has no stamp to convert, so it comes from the prepared message of the
      // same train.
      msg.stamp.copyFrom(c.msgs[size_t(t)]->stamp);
      benchmark::DoNotOptimize((ar << msg).word());
    }
    benchmark::ClobberMemory();
  }
  if (std::memcmp(pack.data(), c.bytes.data(), pack.size()) != 0) state.SkipWithError("the pack differs");
  setBytes(state);
}
BENCHMARK(BM_ConvertAndEncode);

// The growths of the iteration's archives, as the archives count them.
void setGrowths(benchmark::State& state, int64_t growths, int64_t copied) {
  state.counters["growths"] = double(growths);
  state.counters["growth_copied_bytes"] = double(copied);
  setBytes(state);
}

// Each train into a fresh growable archive, as senders create them.
void BM_EncodeGrowablePerTrain(benchmark::State& state) {
  Console& c = console();
  int64_t growths = 0;
  int64_t copied = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counters show the growths of one console however many
    // iterations run.
    growths = copied = 0;
    for (auto& msg : c.msgs) {
      Archive ar(Archive::store, 256, 32, 10);
      benchmark::DoNotOptimize((ar << *msg).word());
      benchmark::DoNotOptimize(ar.getBuffer());
      // Read while the archive still exists; it is gone at the end of this pass, so the counts of
      // the 256 archives are added up here.
      growths += ar.getGrowCount();
      copied += int64_t(ar.getGrowCopied());
    }
  }
  setGrowths(state, growths, copied);
}
BENCHMARK(BM_EncodeGrowablePerTrain);

// The whole console into one fresh growable archive.
void BM_EncodeGrowableConsole(benchmark::State& state) {
  Console& c = console();
  int64_t growths = 0;
  int64_t copied = 0;
  for (auto _ : state) {
    Archive ar(Archive::store, 256, 32, 10);
    for (auto& msg : c.msgs) benchmark::DoNotOptimize((ar << *msg).word());
    benchmark::DoNotOptimize(ar.getBuffer());
    // Assigned, not added: one archive takes the whole console, so its counts are already those of
    // the iteration.
    growths = ar.getGrowCount();
    copied = int64_t(ar.getGrowCopied());
  }
  setGrowths(state, growths, copied);
}
BENCHMARK(BM_EncodeGrowableConsole);

#ifdef PONTAR_BENCH_PROTOBUF
void setProtobufBytes(benchmark::State& state) {
  // Protobuf's own size is shown as a counter, while the throughput set below still counts
  // pontar's bytes. Dividing the throughput by protobuf's size would break the comparison between
  // rows.
  state.counters["protobuf_bytes"] = double(console().protoBytes);
  setBytes(state);
}

void BM_ProtobufEncode(benchmark::State& state) {
  Console& c = console();
  std::vector<uint8_t> out(c.protoBytes);
  for (auto _ : state) {
    uint8_t* at = out.data();
    for (auto& pb : c.protos) {
      size_t n = pb.ByteSizeLong();
      pb.SerializeToArray(at, int(n));
      // Moves on by the size of this message, so the messages lie back to back and the last one
      // ends exactly at protoBytes.
      at += n;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setProtobufBytes(state);
}
BENCHMARK(BM_ProtobufEncode);

void BM_ProtobufDecode(benchmark::State& state) {
  Console& c = console();
  std::vector<uint8_t> in(c.protoBytes);
  uint8_t* at = in.data();
  // Uses the sizes cached by the ByteSizeLong calls in Console and returns the end of what it
  // wrote, which is where the next message starts.
  for (auto& pb : c.protos) at = pb.SerializeWithCachedSizesToArray(at);
  int records = 0;
  for (auto _ : state) {
    const uint8_t* from = in.data();
    records = 0;
    for (size_t n : c.protoSizes) {
      // A fresh message for each train, as in BM_Decode, so both decode rows pay for building and
      // destroying it.
      pontar_bench::MsgTrainData pb;
      if (!pb.ParseFromArray(from, int(n))) state.SkipWithError("a train does not parse");
      records += pb.records_size();
      from += n;
    }
  }
  if (records != kTrains * kRecords) state.SkipWithError("records lost");
  setProtobufBytes(state);
}
BENCHMARK(BM_ProtobufDecode);
#endif

}  // namespace

int main(int argc, char** argv) {
  // The rows are named by strings that must match the registered benchmark names. The compiler
  // does not check them, so renaming a benchmark means changing its name here as well.
  std::vector<BenchRatio> ratios = {
      {"BM_Encode", "BM_Memcpy"},
      {"BM_EncodeStored", "BM_Memcpy"},
      {"BM_Decode", "BM_Memcpy"},
      {"BM_Encode", "BM_Memcpy", false, "BM_Decode", "BM_Memcpy"},
      {"BM_Encode", "BM_ProtobufEncode"},
      {"BM_EncodeStored", "BM_ProtobufEncode"},
      {"BM_EncodeStored", "BM_Encode"},
      {"BM_Decode", "BM_ProtobufDecode"},
      {"BM_Encode", "BM_ProtobufEncode", false, "BM_Decode", "BM_ProtobufDecode"},
      {"BM_EncodeGrowablePerTrain", "BM_Encode"},
      {"BM_EncodeGrowableConsole", "BM_Encode"},
      {"BM_ConvertAndEncode", "BM_Encode"},
  };
  return runBenchmarksWithRatios(argc, argv, ratios);
}
