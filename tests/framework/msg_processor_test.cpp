/*
 * Pins down when a cCron timetable fires and how the base cMsgProcessor filters ids, guards its
 * packer, reports refusals and wraps bytes in frames. Times are passed in as arguments, so no
 * clock is involved; the order of calls on one object matters instead, because a timetable
 * remembers the slot it last fired. The processor tests share a captured log and an owning task,
 * and the forwarding tests add a queue whose reader takes back what the processor wrote.
 */
#include "framework/task/msg_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/task/msg_task.h"
#include "message/msg_alarm.h"
#include "message/msg_frame.h"
#include "tests/framework/captured_log.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;

// 2026-03-10 00:00 in UTC+8.
constexpr int32_t kDay0 = 1773072000;
constexpr int32_t At(int32_t day, int32_t hour, int32_t minute) {
  return kDay0 + day * 86400 + hour * 3600 + minute * 60;
}

// The times at which a timetable created at `from` fires, asked every
// minute until `to`.
std::vector<int32_t> Firings(cCron& cron, int32_t from, int32_t to) {
  // Asking changes the timetable: a slot that has fired is spent, so each walk needs a fresh
  // cCron. Both ends are asked, so 10:20 to 12:30 makes 131 calls.
  std::vector<int32_t> fired;
  for (int32_t t = from; t <= to; t += 60)
    if (cron.IsDue(t) == 0) fired.push_back(t);
  return fired;
}

TEST(Cron, FiresOncePerSlot) {
  struct Case {
    const char* what;
    int32_t offset;
    int32_t period;
    int32_t created;
    int32_t until;
    std::vector<int32_t> fired;
  };
  // How far into a slot a new timetable still fires at once depends on its period: 35 minutes is
  // too late for an hourly one, while 9 hours 20 minutes is not for a daily one. Created at 00:30,
  // the daily one is 23 hours 30 minutes into the previous day's slot and waits for 01:00.
  const Case cases[] = {
      {"10:10 slot began 10 minutes ago: at once, then hourly at :10",
       600,
       3600,
       At(0, 10, 20),
       At(0, 12, 30),
       {At(0, 10, 20), At(0, 11, 10), At(0, 12, 10)}},
      {"35 minutes into the slot: waits for 11:10",
       600,
       3600,
       At(0, 10, 45),
       At(0, 12, 30),
       {At(0, 11, 10), At(0, 12, 10)}},
      {"offset 0 anchors on the minute",
       0,
       3600,
       At(0, 10, 20),
       At(0, 12, 30),
       {At(0, 10, 20), At(0, 11, 20), At(0, 12, 20)}},
      {"daily at 01:00, created at 00:30",
       3600,
       86400,
       At(1, 0, 30),
       At(2, 12, 0),
       {At(1, 1, 0), At(2, 1, 0)}},
      {"daily at 01:00, created at 10:20: at once, then at 01:00",
       3600,
       86400,
       At(1, 10, 20),
       At(3, 12, 0),
       {At(1, 10, 20), At(2, 1, 0), At(3, 1, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cCron cron(c.offset, c.period);
    EXPECT_THAT(Firings(cron, c.created, c.until), ElementsAreArray(c.fired));
  }
}

TEST(Cron, OutOfRangeSettingsAndTimes) {
  struct Case {
    int32_t offset, period, wantOffset, wantPeriod;
  };
  // Each setting is replaced on its own: an offset outside 0 to 82799 becomes 0, a period outside
  // 1 to 86400 becomes a whole day. So 600 survives beside the bad period -5.
  const Case cases[] = {
      {82799, 1, 82799, 1},
      {82800, 0, 0, 86400},
      {-1, 86401, 0, 86400},
      {600, -5, 600, 86400},
  };
  for (const Case& c : cases) {
    cCron cron(c.offset, c.period);
    EXPECT_EQ(cron.GetOffset(), c.wantOffset);
    EXPECT_EQ(cron.GetPeriod(), c.wantPeriod);
  }
  cCron cron(600, 3600);
  EXPECT_EQ(cron.GetSlotTime(-1), -1);
  EXPECT_EQ(cron.GetSlotTime(3600), -1);
  EXPECT_EQ(cron.IsDue(-1), -1);
}

TEST(Cron, ClockGoingBackDoesNotFireAgain) {
  cCron cron(600, 3600);
  ASSERT_EQ(cron.IsDue(At(0, 10, 20)), 0);
  EXPECT_EQ(cron.IsDue(At(0, 10, 30)), -1);
  EXPECT_EQ(cron.IsDue(At(0, 9, 30)), -1);  // back into an earlier slot
  // The refused call at 9:30 still moved the memory back to the 09:10 slot. That is why 10:15, in
  // the 10:10 slot that already fired at 10:20, counts as a new slot below.
  EXPECT_EQ(cron.GetLastFired(), At(0, 9, 10));
  EXPECT_EQ(cron.IsDue(At(0, 10, 15)), 0);  // its next slot fires again
}

// ---------------------------------------------------------------- processor

class cCronProcessor : public cMsgProcessor {
 public:
  using cMsgProcessor::cMsgProcessor;
  // Reached through the base OnTimer when the timetable is due, so the count shows how often it
  // really fired.
  int16_t OnCron() override {
    ++m_cron;
    return 0;
  }
  int m_cron = 0;
};

// The log is declared first, so it exists before the task and outlives it. The task has neither an
// input nor an output queue.
struct ProcessorFixture : testing::Test {
  cCapturedLog log;
  cMsgTask task{"BASIC_LOGIC", nullptr, nullptr};
};

TEST_F(ProcessorFixture, IdListsAndTheirCopies) {
  // An empty id list takes every message; the first append turns it into a filter, and set_my_msg
  // empties it again.
  cMsgProcessor every(&task, nullptr);
  EXPECT_EQ(every.IsMyMsg({8, 77}), 0);
  EXPECT_EQ(every.GetMsgIdCount(), 0);

  const uint16_t ids[] = {38, 131, 317};
  ASSERT_EQ(every.append_my_msg(2, ids), 0);
  ASSERT_EQ(every.append_my_msg(1, ids + 2), 0);
  EXPECT_EQ(every.GetMsgIdCount(), 3);
  EXPECT_EQ(every.IsMyMsg({8, 317}), 0);
  EXPECT_EQ(every.IsMyMsg({8, 77}), -1);

  uint16_t copied[3] = {};
  // Too small a room is an error, yet the ids that fit are copied: two of three arrive and the
  // last element stays 0.
  EXPECT_EQ(every.GetMsgIds(2, copied), -1);
  EXPECT_THAT(copied, ElementsAre(38, 131, 0));
  EXPECT_EQ(every.GetMsgIds(3, copied), 0);
  EXPECT_THAT(copied, ElementsAre(38, 131, 317));

  every.set_my_msg();
  EXPECT_EQ(every.GetMsgIdCount(), 0);
}

TEST_F(ProcessorFixture, OnlyTheOwnerSetsThePacker) {
  cMsgProcessor processor(&task, nullptr);
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = 1001;
  desc.dest_entity = 2002;
  MsgPackage package(0, 0, desc);

  cTaskInfo other("BASIC_SCHD", 0, 60);
  // The caller is compared with the task given at construction. A refusal leaves the packer as it
  // was and is logged under the caller's name, not the owner's.
  EXPECT_EQ(processor.SetPacker(&other, &package), -1);
  EXPECT_EQ(processor.GetPacker().getSourceEntity(), 0);
  EXPECT_THAT(log.Texts(), ElementsAre("[BASIC_SCHD]:cannot set packer for BASIC_LOGIC"));

  EXPECT_EQ(processor.SetPacker(&task, &package), 0);
  EXPECT_EQ(processor.GetPacker().getSourceEntity(), 1001);
  EXPECT_EQ(processor.SetPacker(&task, nullptr), 0);
  EXPECT_EQ(processor.GetPacker().getSourceEntity(), 0);
  EXPECT_EQ(processor.GetPacker().getDestEntity(), 0);
}

TEST_F(ProcessorFixture, BaseHandlersAndTheTimetable) {
  cCronProcessor processor(&task, nullptr);
  // 0 means ready here and -1 not ready, the reverse of what the name suggests in a condition.
  EXPECT_EQ(processor.IsNotReady(), -1);
  processor.SetReady();
  EXPECT_EQ(processor.IsNotReady(), 0);
  EXPECT_EQ(processor.ProcessMsg(nullptr, {8, 77}, 1001), -1);
  EXPECT_EQ(processor.IsHandled({8, 77}), -1);
  EXPECT_EQ(processor.GetTimerInterval(), 86400);

  EXPECT_EQ(processor.OnTimer(At(0, 10, 20)), -1);  // no timetable
  ASSERT_EQ(processor.SetCron(600, 3600), 0);
  EXPECT_EQ(processor.SetCron(0, 60), -1);
  // 10:20 is ten minutes into the 10:10 slot, so the first timetable fires at once; the refused
  // second one has not replaced it.
  EXPECT_EQ(processor.OnTimer(At(0, 10, 20)), 0);
  EXPECT_EQ(processor.OnTimer(At(0, 10, 21)), -1);
  EXPECT_EQ(processor.m_cron, 1);
  EXPECT_THAT(log.Texts(), ElementsAre("[BASIC_LOGIC]:recv unknown message 77 from e1001",
                                       "[BASIC_LOGIC]:set cron err already set"));
}

// Declaration order matters: the reader and the processor are built on the queue, so it must come
// before them.
struct ForwardFixture : ProcessorFixture {
  cQueue out{&task, "OUT", cQueue::kAnyLength, 8192, 16};
  cQueueHandle reader{&task, &out};
  cMsgProcessor processor{&task, &out};
  cBuffer buffer{4096, 16};

  // The one frame read: its envelope and the bytes behind it.
  std::pair<MsgPackage, std::string> ReadFrame() {
    // EXPECT rather than ASSERT, as a function that returns a value cannot use the latter. Read
    // after each write: the string takes everything behind the first envelope, so a second frame
    // in the same read would end up in it.
    EXPECT_EQ(reader.Read(buffer), 0);
    FrameReader frames(buffer.GetData(), uint32_t(buffer.GetLength()));
    EXPECT_EQ(frames.next(), FrameReader::kFrame);
    const uint8_t* behind = buffer.GetData() + MsgPackage::kLength;
    return {frames.package(), std::string(reinterpret_cast<const char*>(behind),
                                          size_t(buffer.GetLength()) - MsgPackage::kLength)};
  }
};

TEST_F(ForwardFixture, RawBytesAndMessagesLeaveBehindAFreshEnvelope) {
  ASSERT_EQ(processor.WriteInside(5, "hello", 1001, 2002), 0);
  auto [package, bytes] = ReadFrame();
  EXPECT_EQ(package.link, 0);
  EXPECT_EQ(package.getSourceEntity(), 1001);
  EXPECT_EQ(package.getDestEntity(), 2002);
  EXPECT_EQ(package.getPackageLen(), 5);
  EXPECT_EQ(bytes, "hello");

  MsgAlarm alarm;
  alarm.setText("[T]:line");
  ASSERT_EQ(processor.ForwardMsgInside(alarm, 7, 8), 0);
  auto [alarmPackage, alarmBytes] = ReadFrame();
  EXPECT_EQ(alarmPackage.getPackageLen(), int32_t(alarm.getObjectLength()));
  MsgAlarm decoded;
  Archive ar(Archive::load, uint32_t(alarmBytes.size()), alarmBytes.data());
  ASSERT_TRUE(decoded.serializeWithHead(ar).isSucceeded());
  EXPECT_STREQ(decoded.text, "[T]:line");

  // Length 8 and id 77, low byte first, then four body bytes. ForwardRaw gets no separate length:
  // the head's 8 covers the head itself too.
  const uint8_t msg[] = {8, 0, 77, 0, 1, 2, 3, 4};
  ASSERT_EQ(processor.ForwardRaw(1, 2, {8, 77}, msg), 0);
  EXPECT_EQ(ReadFrame().second, std::string(reinterpret_cast<const char*>(msg), sizeof msg));
}

TEST_F(ForwardFixture, FailedForwardsNameTheirPurpose) {
  cMsgProcessor noOutput(&task, nullptr);
  const size_t before = log.Texts().size();
  EXPECT_EQ(noOutput.WriteInside(5, "hello", 1, 2), -1);
  EXPECT_EQ(log.Texts().size(), before);  // nothing logged

  // More than the 8192 bytes of the output queue, so the write itself fails. The purpose ends the
  // log line, and a null purpose leaves it off.
  std::string tooLong(9000, 'x');
  EXPECT_EQ(processor.WriteInside(int32_t(tooLong.size()), tooLong.data(), 1, 2), -1);
  EXPECT_EQ(processor.WriteRaw(1, 2, int32_t(tooLong.size()), tooLong.data(), nullptr), -1);
  const uint8_t msg[] = {8, 0, 77, 0, 1, 2, 3, 4};
  EXPECT_EQ(processor.WriteRaw(1, 2, -1, msg, "negative"), -1);
  auto texts = log.Texts();
  EXPECT_THAT(texts, Contains("[BASIC_LOGIC]:transfer msg len 9000 err write inside queue"));
  EXPECT_THAT(texts, Contains("[BASIC_LOGIC]:transfer msg len 9000 err"));
  EXPECT_THAT(texts, Contains("[BASIC_LOGIC]:transfer msg len -1 err negative"));
  // 1 means nothing to read: the refused writes left no partial frame behind.
  EXPECT_EQ(reader.Read(buffer), 1);
}

}  // namespace
