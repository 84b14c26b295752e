// The sending side of the link to the communication server and the serving
// side of collection, each beside a plain copy of the same bytes:
//
// - a bulk answer of 1000 messages of 100 bytes, packed with FlushBeforeMsg
//   into sends of at most CommLength (4096) bytes, through the connection
//   interface and the back task into a comm task that only counts, beside
//   one memcpy of the 100 000 bytes into one buffer;
// - cCollectRegistry::Forward of one 200-byte train edit (a header edit)
//   matched by 8
//   registrations of 128 receivers each, beside one memcpy of the
//   message per send (8 x 200 bytes);
// - the forward of a twenty-record train update keyed from its bytes, as a
//   received message is, beside the same keyed from the update at hand, as
//   the process's own broadcast of an edit is.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "framework/collection/collect_proc.h"
#include "framework/collection/data_style_key.h"
#include "framework/link/back_task.h"
#include "framework/link/comm_task_port.h"
#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"
#include "message/desk/msg_desk_collection.h"
#include "message/msg_collection.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/framework/link_env.h"

namespace {

constexpr int kMessages = 1000;
constexpr int kMessageLength = 100;
constexpr int kEditLength = 200;
constexpr int kRegistrations = 8;
constexpr int kReceivers = 128;

// A comm task that takes every post and counts it.
class cCountingCommTask : public cCommTaskPort {
 public:
  int Start(const char*, const char*, const char*) override { return 0; }
  void SetLockFunction(int, CommLockCallback) override {}
  void SetUnlockFunction(int, CommLockCallback) override {}
  int SetEventCallback(CommEventCallback) override { return 1; }
  int SetTextCallback(CommTextCallback) override { return 1; }
  int Pump(int) override { return COMM_PUMP_IDLE; }
  int Wait(int, int) override { return 0; }
  void SetWatchHandle(int) override {}
  void ResetLinks() override {}
  int ReleaseLinks() override { return 1; }
  int PostMessage(const MSG_PARA_STRUCT* desc, const void*) override {
    ++posts;
    bytes += desc->data_len;
    return 1;
  }
  int LogMessage(int, int, int, const char*) override { return 1; }
  int SendTextReply(int, const char*, int, const char*) override { return 1; }
  int GetLinkStatistics(int, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override { return 1; }
  int GetRecvQueueUsage(int, int*, int*) override { return 0; }
  int GetSendQueueUsage(int, int*, int*) override { return 0; }
  int GetLogQueueUsage(int*, int*) override { return 0; }

  int64_t posts = 0;
  int64_t bytes = 0;
};

cCountingCommTask* g_counting = nullptr;
cCommTaskPort* CountingFactory() { return g_counting; }

// A named text of exactly kMessageLength bytes with its head.
void FillText(MsgStringMessageWithKey& msg) {
  const std::string text(kMessageLength - 20, 't');
  msg.setString("abc", text.c_str(), MsgStringMessage::kUpToNul);
}

void BM_BulkAnswer(benchmark::State& state) {
  cLinkEnv env;
  g_counting = new cCountingCommTask;
  SetCommTaskFactory(&CountingFactory);
  cBackTask task("Comm00", "SVR_BASIC");
  SetCommTaskFactory(nullptr);
  cCommConnectInf inf(&task, env.Config().GetCommLength());
  MsgStringMessageWithKey msg;
  FillText(msg);
  if (msg.getObjectLength() != kMessageLength) {
    state.SkipWithError("the message is not 100 bytes long");
    return;
  }
  for (auto _ : state) {
    Archive pack(Archive::store, 256, 32, 10);
    for (int i = 0; i < kMessages; ++i) {
      cOrderedSends(inf).FlushBeforeMsgTo(&task, 2001, pack, msg);
      msg.serializeWithHead(pack);
    }
    if (pack.getPosition() > 0) cOrderedSends(inf).SendDataTo(&task, 2001, pack);
  }
  state.counters["posts per answer"] = double(g_counting->posts) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessages * kMessageLength);
}
BENCHMARK(BM_BulkAnswer);

void BM_CopyAnswer(benchmark::State& state) {
  const std::vector<uint8_t> source(size_t(kMessages) * kMessageLength, 0x5A);
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_CopyAnswer);

// A connection interface that only counts the sends.
class cCountingConnectInf : public cConnectInf {
 public:
  cCountingConnectInf() : cConnectInf(-1) {}
  int16_t SendRaw(cTaskInfo*, int32_t count, const int32_t*, int32_t length, const void*, int32_t) override {
    ++sends;
    receivers += count;
    bytes += length;
    return 0;
  }
  int64_t sends = 0, receivers = 0, bytes = 0;
};

// A train header edit of kEditLength bytes stamped (3, 1), its note
// making up the length.
std::vector<uint8_t> TrainEdit() {
  auto edit = std::make_unique<MsgTrainUpdateInfo>();
  edit->stamp.conid = 3;
  edit->stamp.schd_type = 1;
  // A note's length travels with it: set it twice to learn that.
  int32_t note = kEditLength - int32_t(edit->getObjectLength());
  edit->setNote(std::string(size_t(note > 0 ? note : 0), 'n').c_str());
  note -= int32_t(edit->getObjectLength()) - kEditLength;
  edit->setNote(std::string(size_t(note > 0 ? note : 0), 'n').c_str());
  Archive ar(Archive::store, 256, 32, 10);
  edit->serializeWithHead(ar);
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

void BM_CollectForward(benchmark::State& state) {
  const std::vector<uint8_t> edit = TrainEdit();
  if (edit.size() != size_t(kEditLength)) {
    state.SkipWithError("the train edit is not 200 bytes long");
    return;
  }
  const MsgHead head = BaseMsg::getMsgHead(edit.data(), edit.size());
  cCountingConnectInf inf;
  g_pConnectInf.store(&inf);
  cTaskInfo task("BASIC_SCHD", 0, 60);
  cCollectRegistry registry(1001, kRegistrations, kReceivers);
  // Eight entries that all take the edit: four keys that match (3, 1), for
  // any source and for the edit's sender.
  uint8_t keys[4][kDataStyleKeySize] = {};
  make_schedule_key(keys[0], kDataStyleKeySize, 3, 1);
  make_schedule_key(keys[1], kDataStyleKeySize, 255, 1);
  make_schedule_key(keys[2], kDataStyleKeySize, 255, 0);
  make_schedule_key(keys[3], kDataStyleKeySize, 255, 0);
  keys[3][2] = 1;  // a peer's every-schedule key with a byte behind its marker
  for (int r = 0; r < kRegistrations; ++r) {
    MsgCollector request;
    request.msg_id = MsgTrainUpdateInfo::kTypeId;
    request.source = r < 4 ? 0 : 2001;
    std::memcpy(request.key, keys[r % 4], kDataStyleKeySize);
    for (int i = 0; i < kReceivers; ++i) registry.AddReceiver(&task, 0, 10000 + 1000 * r + i, request);
  }
  for (auto _ : state) registry.Forward(&task, 2001, head, edit.data());
  g_pConnectInf.store(nullptr);
  state.counters["sends per edit"] = double(inf.sends) / double(state.iterations());
}
BENCHMARK(BM_CollectForward);

// The forward of a twenty-record train update to one receiver, keyed as
// a message received (from its bytes, which decodes the update) and as the
// process's own broadcast (from the update at hand).
void BM_ForwardTrainUpdate(benchmark::State& state) {
  const bool fromObject = state.range(0) != 0;
  auto update = std::make_unique<MsgTrainUpdate>();
  constexpr int kRecords = 20;
  if (!update->records.allocate(kRecords)) return state.SkipWithError("no records");
  update->record_count = update->info.rec_count = kRecords;
  for (int r = 0; r < kRecords; ++r) update->records[size_t(r)].station = uint16_t(100 + r);
  update->stamp.conid = 3;
  update->stamp.schd_type = 1;
  Archive ar(Archive::store, 8192, 4096, 10);
  update->serializeWithHead(ar);
  const std::vector<uint8_t> bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  const MsgHead head = BaseMsg::getMsgHead(bytes.data(), bytes.size());
  cCountingConnectInf inf;
  g_pConnectInf.store(&inf);
  cTaskInfo task("BASIC_SCHD", 0, 60);
  cCollectRegistry registry(1001, 1, 1);
  MsgCollector request;
  request.msg_id = MsgTrainUpdate::kTypeId;
  make_schedule_key(request.key, kDataStyleKeySize, 3, 1);
  registry.AddReceiver(&task, 0, 2002, request);
  for (auto _ : state) {
    if (!fromObject) {
      registry.Forward(&task, 1001, head, bytes.data());
      continue;
    }
    uint8_t key[kDataStyleKeySize];
    data_style_key_of_edit(key, kDataStyleKeySize, *update);
    registry.ForwardKeyed(&task, 1001, head, bytes.data(), key);
  }
  g_pConnectInf.store(nullptr);
  if (inf.sends != int64_t(state.iterations())) state.SkipWithError("the update did not go to its receiver");
}
BENCHMARK(BM_ForwardTrainUpdate)->Arg(0)->Arg(1);

void BM_CopyForward(benchmark::State& state) {
  const std::vector<uint8_t> edit(kEditLength, 0x5A);
  std::vector<uint8_t> target(edit.size());
  for (auto _ : state) {
    for (int r = 0; r < kRegistrations; ++r) {
      std::memcpy(target.data(), edit.data(), edit.size());
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_CopyForward);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv,
                                 {{"BM_BulkAnswer", "BM_CopyAnswer"},
                                  {"BM_CollectForward", "BM_CopyForward"},
                                  {"BM_ForwardTrainUpdate/1", "BM_ForwardTrainUpdate/0"}});
}
