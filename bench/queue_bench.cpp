// Frames through a queue with one writer and two filtered readers, beside a
// plain mutex-and-deque queue that moves the same bytes to the same readers:
// the ratio of the two is what to read.
//
// Frame i is tagged with id i % 3 (0: untagged); reader r takes id r + 1
// and the untagged frames. In both queues the writer stays at most
// kMaxAhead frames ahead of the slower reader, so that the ring never laps
// a reader and the deques stay short.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "framework/task/buffer.h"
#include "framework/task/queue.h"
#include "framework/task/task.h"
#include "message/msg_frame.h"

namespace {

constexpr int32_t kFrames = 20000;
constexpr int32_t kMaxAhead = 256;
constexpr int32_t kMessageLength = 24;
constexpr int32_t kSeqAt = int32_t(MsgPackage::kLength) + 4;  // behind the envelope and the message head

int32_t TagOf(int32_t i) { return i % 3; }
bool Takes(int reader, int32_t tag) { return tag == 0 || tag == reader + 1; }

// One frame: an envelope and a message whose body starts with the frame's
// sequence number.
std::vector<uint8_t> MakeFrame() {
  uint8_t msg[kMessageLength] = {kMessageLength, 0, 38, 0};
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = 1001;
  Archive ar(Archive::store, 256, 32, 10);
  encodeFrameBytes(ar, desc, msg, sizeof msg);
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// The flow control and the bookkeeping that both queues share.
struct Exchange {
  std::atomic<int32_t> lastSeen[2] = {{-1}, {-1}};
  std::atomic<bool> ready[2] = {{false}, {false}};

  void WaitForReaders() {
    while (!ready[0].load() || !ready[1].load()) std::this_thread::yield();
  }
  void Throttle(int32_t i) {
    while (i - std::min(lastSeen[0].load(), lastSeen[1].load()) > kMaxAhead) std::this_thread::yield();
  }
  // The reader's last frame: the last one it takes.
  static int32_t LastFor(int reader) {
    int32_t last = kFrames - 1;
    while (!Takes(reader, TagOf(last))) --last;
    return last;
  }
  // Notes the frames of one read; true when the reader has seen its last.
  bool Seen(int reader, const uint8_t* data, int32_t length, int32_t frameLength) {
    int32_t seq = -1;
    for (int32_t at = 0; at + frameLength <= length; at += frameLength)
      std::memcpy(&seq, data + at + kSeqAt, 4);
    if (seq < 0) return false;
    lastSeen[reader].store(seq);
    return seq == LastFor(reader);
  }
};

void BM_RingQueue(benchmark::State& state) {
  cTaskInfo task("BENCH", 0, 60);
  cQueue queue(&task, "DISPATCH_Q", cQueue::kAnyLength, 4194304, 1024);
  std::vector<uint8_t> frame = MakeFrame();
  const int32_t frameLength = int32_t(frame.size());
  for (auto _ : state) {
    Exchange exchange;
    auto read = [&](int reader) {
      cQueueHandle port(&task, &queue);
      port.AddFilter({reader + 1, 0}, 1);
      cBuffer buffer(4096, 16);
      exchange.ready[reader].store(true);
      for (;;) {
        if (port.Read(buffer) != 0) {
          std::this_thread::yield();
          continue;
        }
        if (exchange.Seen(reader, buffer.GetData(), buffer.GetLength(), frameLength)) break;
      }
    };
    std::thread first(read, 0);
    std::thread second(read, 1);
    exchange.WaitForReaders();
    cQueueHandle writer(&task, &queue);
    for (int32_t i = 0; i < kFrames; ++i) {
      exchange.Throttle(i);
      std::memcpy(frame.data() + kSeqAt, &i, 4);
      const cQueueTag tag(TagOf(i), 0);
      writer.Write(frameLength, frame.data(), &tag);
    }
    first.join();
    second.join();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * kFrames * frameLength);
}
BENCHMARK(BM_RingQueue)->UseRealTime()->Unit(benchmark::kMillisecond);

// The plain queue: one deque per reader, filled by the writer with a copy
// of each frame the reader takes; a read takes what fits a 4 KiB buffer.
class cDequeQueue {
 public:
  void Write(int32_t tag, const std::vector<uint8_t>& frame) {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (int reader = 0; reader < 2; ++reader)
      if (Takes(reader, tag)) m_queues[reader].push_back(frame);
  }
  int32_t Read(int reader, std::vector<uint8_t>& buffer) {
    std::lock_guard<std::mutex> guard(m_mutex);
    int32_t length = 0;
    auto& queue = m_queues[reader];
    while (!queue.empty() && length + int32_t(queue.front().size()) <= int32_t(buffer.size())) {
      std::memcpy(buffer.data() + length, queue.front().data(), queue.front().size());
      length += int32_t(queue.front().size());
      queue.pop_front();
    }
    return length;
  }

 private:
  std::mutex m_mutex;
  std::deque<std::vector<uint8_t>> m_queues[2];
};

void BM_MutexDeque(benchmark::State& state) {
  cDequeQueue queue;
  std::vector<uint8_t> frame = MakeFrame();
  const int32_t frameLength = int32_t(frame.size());
  for (auto _ : state) {
    Exchange exchange;
    auto read = [&](int reader) {
      std::vector<uint8_t> buffer(4112);
      exchange.ready[reader].store(true);
      for (;;) {
        int32_t length = queue.Read(reader, buffer);
        if (length == 0) {
          std::this_thread::yield();
          continue;
        }
        if (exchange.Seen(reader, buffer.data(), length, frameLength)) break;
      }
    };
    std::thread first(read, 0);
    std::thread second(read, 1);
    exchange.WaitForReaders();
    for (int32_t i = 0; i < kFrames; ++i) {
      exchange.Throttle(i);
      std::memcpy(frame.data() + kSeqAt, &i, 4);
      queue.Write(TagOf(i), frame);
    }
    first.join();
    second.join();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * kFrames * frameLength);
}
BENCHMARK(BM_MutexDeque)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return runBenchmarksWithRatios(argc, argv, {{"BM_RingQueue", "BM_MutexDeque", true}});
}
