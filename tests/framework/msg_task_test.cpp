#include "framework/task/msg_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "message/msg_frame.h"
#include "tests/common/bytes.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/eventually.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// A message of that total length and type id; its body bytes are its id's
// low byte. A length below 4 still gets its whole head.
Bytes Msg(uint16_t len, uint16_t id) {
  Bytes msg(len < 4 ? 4 : len, uint8_t(id));
  msg[0] = uint8_t(len);
  msg[1] = uint8_t(len >> 8);
  msg[2] = uint8_t(id);
  msg[3] = uint8_t(id >> 8);
  return msg;
}

// A frame of the messages behind an envelope from source to dest; an
// announced length of -1 is the true one.
Bytes Frame(int32_t source, int32_t dest, std::vector<Bytes> msgs, int32_t announced = -1) {
  Bytes body;
  for (const Bytes& m : msgs) body.insert(body.end(), m.begin(), m.end());
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = source;
  desc.dest_entity = dest;
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_TRUE(encodeFrameBytes(ar, desc, body.data(), uint32_t(body.size())).isSucceeded());
  Bytes frame(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  if (announced >= 0) std::memcpy(frame.data() + 24, &announced, 4);  // the envelope's data length
  return frame;
}

struct Seen {
  uint16_t id;
  uint16_t len;
  int32_t source;
  bool operator==(const Seen&) const = default;
};

// Takes the ids it is given (none given: every id), consumes those in
// `consume`, marks those in `handled` handled, and records every call.
class cRecordingProcessor : public cMsgProcessor {
 public:
  cRecordingProcessor(cMsgTask* task, cQueue* out, std::vector<uint16_t> ids = {})
      : cMsgProcessor(task, out) {
    set_my_msg();
    if (!ids.empty()) append_my_msg(int32_t(ids.size()), ids.data());
  }

  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t source) override {
    processed.push_back({head.id, head.len, source});
    processedCount.fetch_add(1);
    EXPECT_EQ(GetPacker().getSourceEntity(), source);
    return consume.count(head.id) ? 1 : 0;
  }
  int16_t IsHandled(const MsgHead& head) override {
    asked.push_back(head.id);
    return handled.count(head.id) ? 0 : -1;
  }
  int16_t BeforeProcess(int32_t, const uint8_t*) override { return before; }
  int16_t AfterProcess() override { return after; }
  int32_t GetTimerInterval() override { return interval; }
  int16_t OnTimer(int32_t now) override {
    timerPolls.push_back(polls);
    if (onTimer) onTimer();
    return timerResult;
  }
  int16_t Start() override {
    started.store(true);
    return startResult;
  }
  int16_t Stop() override {
    stopped.store(true);
    return 0;
  }

  void TakeNone() { m_nMsgIdCount = -1; }

  std::vector<Seen> processed;
  std::vector<uint16_t> asked;
  std::set<uint16_t> consume, handled;
  int16_t before = 0, after = 0, timerResult = -1, startResult = 0;
  int32_t interval = 86400;
  int polls = 0;
  std::vector<int> timerPolls;
  std::function<void()> onTimer;
  std::atomic<bool> started{false}, stopped{false};
  std::atomic<int> processedCount{0};
};

struct MsgTaskFixture : testing::Test {
  cCapturedLog log;
  cManualClock clock{1773072000};
  cScopedClock useClock{clock};
  cTaskInfo main{"BASIC", 0, 60};
  cQueue in{&main, "LOGIC_Q", cQueue::kAnyLength, 65536, 64};
  cQueue out{&main, "DISPATCH_Q", cQueue::kAnyLength, 65536, 64};
  cMsgTask task{"BASIC_LOGIC", &in, &out};
  cRecordingProcessor processor{&task, &out, {10, 11, 12}};
  cQueueHandle writer{&main, &in};
  cQueueHandle reader{&main, &out};
  cBuffer buffer{4096, 16};

  MsgTaskFixture() {
    task.SetProcessor(&processor);
    log.Texts();  // the queues' creation lines are not what is tested
    lines = log.Texts().size();
  }
  void Send(const Bytes& record) { ASSERT_EQ(writer.Write(int32_t(record.size()), record.data()), 0); }
  int16_t Poll() {
    ++processor.polls;
    return task.PollOnce();
  }
  std::vector<std::string> NewLines() {
    auto texts = log.Texts();
    return std::vector<std::string>(texts.begin() + long(lines), texts.end());
  }
  // The frames that reached the output queue, each as its envelope's
  // source, destination and the bytes behind it.
  std::vector<std::tuple<int32_t, int32_t, Bytes>> Passed() {
    std::vector<std::tuple<int32_t, int32_t, Bytes>> frames;
    if (reader.Read(buffer) != 0) return frames;
    FrameReader walk(buffer.GetData(), uint32_t(buffer.GetLength()));
    for (auto step = walk.next(); step != FrameReader::kEnd; step = walk.next()) {
      if (step == FrameReader::kFrame) {
        const uint8_t* behind = buffer.GetData() + walk.position();
        frames.emplace_back(walk.package().getSourceEntity(), walk.package().getDestEntity(),
                            Bytes(behind, behind + walk.package().getPackageLen()));
      }
    }
    return frames;
  }
  size_t lines = 0;
};

TEST_F(MsgTaskFixture, DeliversEveryMessageOfEveryFrame) {
  Send(Join({Frame(1001, 0, {Msg(8, 10), Msg(12, 11)}, 20), Frame(1002, 0, {Msg(6, 12)})}));
  EXPECT_EQ(Poll(), 0);
  EXPECT_THAT(processor.processed, ElementsAre(Seen{10, 8, 1001}, Seen{11, 12, 1001}, Seen{12, 6, 1002}));
  EXPECT_THAT(NewLines(), IsEmpty());
  EXPECT_EQ(task.GetProcessor()->GetPacker().getSourceEntity(), 0);  // cleared after each package
}

TEST_F(MsgTaskFixture, HeadOfLengthThreeEndsTheWalk) {
  const Bytes bad = {3, 0, 0xF5, 0x01};
  Send(Join({bad, Frame(1001, 0, {Msg(8, 10)})}));
  Poll();
  EXPECT_THAT(processor.processed, IsEmpty());
  EXPECT_THAT(NewLines(), ElementsAre("[BASIC_LOGIC]:Recv invalid msglen(3) msg 501 in LOGIC_Q",
                                      "[BASIC_LOGIC]:begin to print data len 11",
                                      "[BASIC_LOGIC]:invalid package head 03 00 F5 01 24 00 F5 01 (00-07)",
                                      "[BASIC_LOGIC]:invalid package head 00 00 00 -- -- -- -- -- (08-15)",
                                      "[BASIC_LOGIC]:end print data len 11"));
}

TEST_F(MsgTaskFixture, MalformedFramesAreNamed) {
  struct Case {
    Bytes record;
    std::string line;
  };
  Bytes badPackage = Frame(1001, 0, {Msg(8, 10)});
  badPackage[0] = 20;  // an envelope head shorter than its body
  const Case cases[] = {
      {Join({Msg(8, 77), Frame(1001, 0, {Msg(8, 10)})}),
       "[BASIC_LOGIC]:recv invalid msghead id 77 from LOGIC_Q"},
      {badPackage, "[BASIC_LOGIC]:recv invalid msg package from LOGIC_Q"},
  };
  for (const Case& c : cases) {
    Send(c.record);
    Poll();
    EXPECT_THAT(NewLines(), Contains(c.line));
  }
  EXPECT_THAT(processor.processed, IsEmpty());
}

TEST_F(MsgTaskFixture, UnhandledMessagesLeaveAsOneFramePerPackage) {
  processor.consume = {10};
  processor.handled = {12};
  Send(Join({Frame(1001, 2002, {Msg(8, 10), Msg(9, 11), Msg(6, 12), Msg(7, 13)}),
             Frame(1003, 2004, {Msg(5, 11)})}));
  Poll();
  // 13 is not the processor's: IsHandled alone decides on it.
  EXPECT_THAT(processor.asked, ElementsAre(10, 11, 12, 13, 11));
  EXPECT_THAT(Passed(), ElementsAre(std::make_tuple(1001, 2002, Join({Msg(9, 11), Msg(7, 13)})),
                                    std::make_tuple(1003, 2004, Msg(5, 11))));
}

TEST_F(MsgTaskFixture, WithoutOutputPortUnhandledMessagesDisappear) {
  cMsgTask noOutput("BASIC_SCHD", &in, nullptr);
  cRecordingProcessor quiet(&noOutput, &out);
  noOutput.SetProcessor(&quiet);
  Send(Frame(1001, 2002, {Msg(8, 10)}));
  EXPECT_EQ(noOutput.PollOnce(), 0);
  EXPECT_THAT(quiet.processed, ElementsAre(Seen{10, 8, 1001}));
  EXPECT_THAT(Passed(), IsEmpty());
}

TEST_F(MsgTaskFixture, ProcessorTakingNoIdLeavesEveryMessageToIsHandled) {
  processor.TakeNone();
  processor.handled = {11};
  Send(Frame(1001, 2002, {Msg(8, 10), Msg(8, 11)}));
  Poll();
  EXPECT_THAT(processor.processed, IsEmpty());
  EXPECT_THAT(processor.asked, ElementsAre(10, 11));
  EXPECT_THAT(Passed(), ElementsAre(std::make_tuple(1001, 2002, Msg(8, 10))));
}

TEST_F(MsgTaskFixture, BrokenMessageHeadDropsItsPackageAndTheRestOfTheRead) {
  Send(Join({Frame(1001, 2002, {Msg(8, 20), Msg(2, 11), Msg(8, 21)}), Frame(1005, 0, {Msg(8, 10)})}));
  Poll();
  EXPECT_THAT(NewLines(), Contains("[BASIC_LOGIC]:Recv invalid msglen(2) msg 11 in LOGIC_Q from e1001"));
  EXPECT_THAT(NewLines(), Contains(HasSubstr("[BASIC_LOGIC]:invalid msghead ")));
  // The message collected before the break does not leave with a later
  // envelope either.
  Send(Frame(1003, 2004, {Msg(6, 22)}));
  Poll();
  EXPECT_THAT(Passed(), ElementsAre(std::make_tuple(1003, 2004, Msg(6, 22))));
  EXPECT_THAT(processor.processed, IsEmpty());
}

TEST_F(MsgTaskFixture, MessagesBeyondTheAnnouncedLengthAreReported) {
  Send(Frame(1001, 0, {Msg(12, 10)}, 8));
  Poll();
  EXPECT_THAT(processor.processed, ElementsAre(Seen{10, 12, 1001}));
  EXPECT_THAT(NewLines(), ElementsAre("[BASIC_LOGIC]:Process message strange package_len 12 header 8"));
}

TEST_F(MsgTaskFixture, FrameHooks) {
  const Bytes frame = Frame(1001, 0, {Msg(8, 10)});
  processor.before = -1;
  Send(frame);
  EXPECT_EQ(Poll(), 0);
  EXPECT_THAT(processor.processed, IsEmpty());
  processor.before = 0;
  processor.after = -1;
  Send(frame);
  const int64_t ms = clock.NowMilliseconds();
  EXPECT_EQ(Poll(), 0);
  EXPECT_EQ(clock.NowMilliseconds() - ms, 5);  // slept after the failed hook
  EXPECT_THAT(processor.processed, ElementsAre(Seen{10, 8, 1001}));
  EXPECT_THAT(NewLines(), ElementsAre("[BASIC_LOGIC]:trig err before process one frame len 44",
                                      "[BASIC_LOGIC]:trig err after process one frame len 44"));
}

TEST_F(MsgTaskFixture, IdleTimerWithAnInterval) {
  processor.interval = 10;
  // First at the second idle poll, then checked at every 52nd: the check
  // at poll 54 finds less than 10 s gone.
  for (int i = 0; i < 105; ++i) EXPECT_EQ(Poll(), 1);
  clock.AdvanceSeconds(10);
  for (int i = 0; i < 52; ++i) Poll();
  EXPECT_THAT(processor.timerPolls, ElementsAre(2, 106));
}

TEST_F(MsgTaskFixture, IdleTimerAfterTheClockStepsBack) {
  processor.interval = 10;
  for (int i = 0; i < 2; ++i) Poll();
  ASSERT_THAT(processor.timerPolls, ElementsAre(2));
  // An hour back: the next check fires at once and counts from there.
  clock.AdvanceSeconds(-3600);
  for (int i = 0; i < 52; ++i) Poll();
  EXPECT_THAT(processor.timerPolls, ElementsAre(2, 54));
  for (int i = 0; i < 52; ++i) Poll();  // less than 10 s on
  clock.AdvanceSeconds(10);
  for (int i = 0; i < 52; ++i) Poll();
  EXPECT_THAT(processor.timerPolls, ElementsAre(2, 54, 158));
}

TEST_F(MsgTaskFixture, IdleTimerAtEveryPollAndWithoutSleepingOnZero) {
  processor.interval = cMsgProcessor::kEveryIdlePoll;
  for (int i = 0; i < 4; ++i) Poll();
  EXPECT_THAT(processor.timerPolls, ElementsAre(2, 3, 4));
  processor.timerResult = 0;
  const int64_t ms = clock.NowMilliseconds();
  Poll();
  EXPECT_EQ(clock.NowMilliseconds(), ms);  // polls again at once
  processor.timerResult = -1;
  Poll();
  EXPECT_EQ(clock.NowMilliseconds(), ms + 5);
}

// A write to the input ends the idle wait at once, the clock unmoved; the
// idle polls that follow count once the idle time has passed since the
// last one that did, as in a loop that slept each time.
TEST_F(MsgTaskFixture, AWriteEndsTheIdleWaitAndIdlePollsCountAsIfItHadSlept) {
  processor.interval = cMsgProcessor::kEveryIdlePoll;
  for (int i = 0; i < 2; ++i) Poll();
  ASSERT_THAT(processor.timerPolls, ElementsAre(2));
  // The timer of poll 3 writes to the input after the poll's read.
  processor.onTimer = [&] {
    processor.onTimer = nullptr;
    Send(Frame(1001, 0, {Msg(8, 10)}));
  };
  const int64_t ms = clock.NowMilliseconds();
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(clock.NowMilliseconds(), ms);  // the wait ended for the write
  EXPECT_EQ(Poll(), 0);                    // poll 4 reads it
  EXPECT_EQ(Poll(), 1);                    // poll 5: idle, within the idle time
  EXPECT_EQ(clock.NowMilliseconds(), ms + 5);
  EXPECT_EQ(Poll(), 1);  // poll 6: the wait before it ran out, so it counts
  EXPECT_THAT(processor.timerPolls, ElementsAre(2, 3, 6));
}

TEST_F(MsgTaskFixture, DataNeverCallsTheTimer) {
  processor.interval = cMsgProcessor::kEveryIdlePoll;
  for (int i = 0; i < 60; ++i) {
    Send(Frame(1001, 0, {Msg(8, 10)}));
    Poll();
  }
  EXPECT_THAT(processor.timerPolls, IsEmpty());
}

TEST_F(MsgTaskFixture, ReadErrorIsLoggedAndTheTaskGoesOn) {
  for (int i = 0; i < 64; ++i) Send(Frame(1001, 0, {Msg(8, 10)}));
  EXPECT_EQ(Poll(), -1);
  EXPECT_THAT(NewLines(), ElementsAre(HasSubstr("[BASIC_LOGIC]:read from LOGIC_Q err for read too slow 0 in"),
                                      HasSubstr("[BASIC_LOGIC]:read queue err read too slow 0 in")));
  Send(Frame(1001, 0, {Msg(8, 11)}));
  EXPECT_EQ(Poll(), 0);
  EXPECT_THAT(processor.processed, ElementsAre(Seen{11, 8, 1001}));
}

TEST_F(MsgTaskFixture, AQueueThatCannotBeReadIsToldOnceAMinuteAndSleptOn) {
  // 4096 + 111 - 4 x 1024 bytes leave no room for a cache: no cursor.
  cQueue broken(&main, "BROKEN_Q", cQueue::kAnyLength, 4096, 1024);
  cMsgTask stuck("BASIC_DB", &broken, nullptr);
  EXPECT_FALSE(stuck.GetInputPort()->IsValid());
  EXPECT_THAT(NewLines(), Contains("[BASIC_DB]:create handle on BROKEN_Q err"));
  cRecordingProcessor quiet(&stuck, nullptr);
  stuck.SetProcessor(&quiet);
  lines = log.Texts().size();

  const int64_t ms = clock.NowMilliseconds();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(stuck.PollOnce(), -1);
  EXPECT_EQ(clock.NowMilliseconds() - ms, 100 * 5);  // slept after every failed read
  EXPECT_THAT(NewLines(), ElementsAre(HasSubstr("[BASIC_DB]:read queue err")));
  clock.AdvanceSeconds(60);
  stuck.PollOnce();
  EXPECT_EQ(NewLines().size(), 2u);
}

TEST_F(MsgTaskFixture, FilterOfTheInputPortIsSizedByTheProcessor) {
  for (int32_t id : {10, 11, 12}) EXPECT_EQ(task.AddFilter({id, 0}), 0);
  EXPECT_EQ(task.AddFilter({13, 0}), -1);
  EXPECT_EQ(task.GetInputPort()->GetFilter()->GetCapacity(), 3);
  EXPECT_EQ(task.RemoveFilter({12, 0}), 0);

  cMsgTask bare("BARE", &in, nullptr);
  EXPECT_EQ(bare.AddFilter({1, 0}), 0);
  EXPECT_EQ(bare.GetInputPort()->GetFilter()->GetCapacity(), 8);
  cMsgTask portless("PORTLESS", nullptr, nullptr);
  EXPECT_EQ(portless.AddFilter({1, 0}), 0);
}

TEST_F(MsgTaskFixture, CheckMsgHead) {
  uint8_t bytes[16] = {};
  struct Case {
    MsgHead head;
    int32_t source;
    int16_t result;
    const char* line;
  };
  const Case cases[] = {
      {{4, 7}, 0, 0, nullptr},
      {{16, 7}, 9, 0, nullptr},
      {{3, 7}, 0, -1, "[BASIC_LOGIC]:Recv invalid msglen(3) msg 7 in LOGIC_Q"},
      {{17, 7}, 9, -1, "[BASIC_LOGIC]:Recv invalid msglen(17) msg 7 in LOGIC_Q from e9"},
  };
  for (const Case& c : cases) {
    Archive ar(Archive::load, sizeof bytes, bytes);
    EXPECT_EQ(task.CheckMsgHead(c.head, ar, c.source), c.result);
    if (c.line) {
      EXPECT_THAT(NewLines(), Contains(c.line));
    }
  }
}

// ---------------------------------------------------------------- threads

// The shutdown counter only rises in a process; these tests lower it again
// so that the tests after them run.
struct ShutdownReset {
  ShutdownReset() { g_nShutdown.store(0); }
  ~ShutdownReset() { g_nShutdown.store(0); }
};

TEST(MsgTaskConcurrency, StartWaitsForTheProcessorAndTheLoopEndsAtShutdown) {
  ShutdownReset reset;
  cCapturedLog log;
  cTaskInfo main("BASIC", 0, 60);
  cQueue in(&main, "LOGIC_Q", cQueue::kAnyLength, 65536, 64);
  auto* task = new cMsgTask("BASIC_DB", &in, nullptr);
  cRecordingProcessor processor(task, nullptr);
  task->SetProcessor(&processor);
  cQueueHandle writer(&main, &in);

  ASSERT_EQ(task->Start(&main), 0);
  EXPECT_TRUE(processor.started.load());
  EXPECT_EQ(processor.IsNotReady(), 0);

  Bytes frame = Frame(1001, 0, {Msg(8, 10)});
  ASSERT_EQ(writer.Write(int32_t(frame.size()), frame.data()), 0);
  EXPECT_TRUE(Eventually([&] { return processor.processedCount.load() == 1; }));

  OsShutdown();
  ASSERT_EQ(task->Join(5000), 0);
  EXPECT_EQ(task->GetStatus(), TASK_DEAD);
  EXPECT_TRUE(processor.stopped.load());
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:Want to quit"));
  delete task;
}

// The watcher looks at a task's input usage from its own thread while the
// task reads its queue: each look takes its turn with the reads, and every
// figure is one the queue can show. ThreadSanitizer sees a look that does
// not.
TEST(MsgTaskConcurrency, TheInputUsageIsLookedAtBesideTheTasksReads) {
  constexpr int16_t kSlots = 64;
  constexpr int kFrames = 3000;
  ShutdownReset reset;
  cCapturedLog log;
  cTaskInfo main("BASIC", 0, 60);
  cQueue in(&main, "LOGIC_Q", cQueue::kAnyLength, 65536, kSlots);
  auto* task = new cMsgTask("BASIC_DB", &in, nullptr);
  cRecordingProcessor processor(task, nullptr);
  task->SetProcessor(&processor);
  cQueueHandle writer(&main, &in);
  ASSERT_EQ(task->Start(&main), 0);

  std::atomic<bool> written{false};
  std::atomic<int> looks{0};
  std::atomic<int> outOfRange{0};
  std::thread watcher([&] {
    while (!written.load() || looks.load() == 0) {
      int32_t slotCount = 0;
      int32_t unread = 0;
      task->GetInputUsage(slotCount, unread);
      if (slotCount != kSlots || unread < 0 || unread >= kSlots) outOfRange.fetch_add(1);
      looks.fetch_add(1);
    }
  });
  const Bytes frame = Frame(1001, 0, {Msg(8, 10)});
  for (int i = 0; i < kFrames; ++i) {
    // Never more than half the ring ahead of the reader, so that no record
    // is overwritten unread.
    if (i - processor.processedCount.load() > kSlots / 2) {
      ASSERT_TRUE(Eventually([&] { return i - processor.processedCount.load() <= kSlots / 4; }));
    }
    ASSERT_EQ(writer.Write(int32_t(frame.size()), frame.data()), 0);
  }
  EXPECT_TRUE(Eventually([&] { return processor.processedCount.load() == kFrames; }));
  written.store(true);
  watcher.join();
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(outOfRange.load(), 0);

  OsShutdown();
  ASSERT_EQ(task->Join(5000), 0);
  delete task;
}

TEST(MsgTaskConcurrency, FailedProcessorStartShutsTheProcessDown) {
  ShutdownReset reset;
  cCapturedLog log;
  cTaskInfo main("BASIC", 0, 60);
  auto* task = new cMsgTask("BASIC_SCHD", nullptr, nullptr);
  cRecordingProcessor processor(task, nullptr);
  processor.startResult = -1;
  task->SetProcessor(&processor);

  EXPECT_EQ(task->Start(&main), -1);
  EXPECT_NE(g_nShutdown.load(), 0);
  ASSERT_EQ(task->Join(5000), 0);
  EXPECT_EQ(task->GetStatus(), TASK_DEAD);
  EXPECT_TRUE(processor.stopped.load());
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:start err"));
  EXPECT_THAT(log.Texts(), Not(Contains("[BASIC_SCHD]:Want to quit")));
  delete task;
}

}  // namespace
