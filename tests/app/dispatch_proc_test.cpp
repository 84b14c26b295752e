/*
 * Sends a frame of several messages through a cMsgTask to cDispatchProc and reads back what it put
 * on the dispatch queue. One PollOnce takes the frame from the logic queue, and the processor
 * writes each message on as a frame of its own, which readers then pick by message id. A second
 * test calls the processor directly on a queue too small for its output.
 */
#include "app/dispatch_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/task/msg_task.h"
#include "message/msg_frame.h"
#include "tests/common/bytes.h"
#include "tests/framework/captured_log.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Length and id are written low byte first, and len counts these 4 header bytes, so it must be at
// least 4. Id 420 gives the bytes 164 and 1, and the rest is filled with 164, so mixed-up message
// bodies would show.
Bytes Msg(uint16_t len, uint16_t id) {
  Bytes msg(len, uint8_t(id));
  msg[0] = uint8_t(len);
  msg[1] = uint8_t(len >> 8);
  msg[2] = uint8_t(id);
  msg[3] = uint8_t(id >> 8);
  return msg;
}

struct DispatchedFrame {
  int32_t source;
  int32_t dest;
  int32_t dataLength;
  Bytes behind;
  bool operator==(const DispatchedFrame&) const = default;
};

// Every frame the port reads: its envelope and the bytes behind it.
std::vector<DispatchedFrame> ReadFrames(cQueueHandle& port) {
  std::vector<DispatchedFrame> records;
  cBuffer buffer(4096, 16);
  // Read is called once, so all frames a test expects have to arrive in that read. An empty port
  // gives an empty list.
  if (port.Read(buffer) != 0) return records;
  FrameReader walk(buffer.GetData(), uint32_t(buffer.GetLength()));
  for (auto step = walk.next(); step != FrameReader::kEnd; step = walk.next()) {
    if (step != FrameReader::kFrame) continue;
    const MsgPackage& p = walk.package();
    // After a step the walk stands just behind the envelope, whose package length tells how many
    // bytes belong to this frame.
    const uint8_t* behind = buffer.GetData() + walk.position();
    records.push_back({p.getSourceEntity(), p.getDestEntity(), p.getPackageLen(),
                       Bytes(behind, behind + p.getPackageLen())});
  }
  return records;
}

TEST(DispatchProc, EachMessageBecomesATaggedFrameOfItsOwn) {
  cCapturedLog log;
  cTaskInfo main("BASIC", 0, 60);
  cQueue logic(&main, "LOGIC_Q", cQueue::kAnyLength, 65536, 64);
  cQueue dispatch(&main, "DISPATCH_Q", cQueue::kAnyLength, 65536, 64);
  cMsgTask task("BASIC_LOGIC", &logic, nullptr);
  cDispatchProc processor(&task, &dispatch);
  task.SetProcessor(&processor);
  EXPECT_EQ(processor.GetTimerInterval(), 180);
  EXPECT_EQ(processor.OnTimer(1773072000), -1);

  cQueueHandle all(&main, &dispatch);
  cQueueHandle schd(&main, &dispatch);
  ASSERT_EQ(schd.AddFilter({173, 0}, 4), 0);
  cQueueHandle archive(&main, &dispatch);
  ASSERT_EQ(archive.AddFilter({418, 0}, 4), 0);

  const Bytes request = Msg(10, 173);
  const Bytes edit = Msg(8, 420);
  const Bytes unknown = Msg(6, 999);  // no reader took this id
  Bytes body = request;
  body.insert(body.end(), edit.begin(), edit.end());
  body.insert(body.end(), unknown.begin(), unknown.end());
  MSG_PARA_STRUCT desc = zeroDescriptor();
  // The source is carried over to every dispatched frame, but the destination is not: the frames
  // expected below have 0 there, not 2002.
  desc.source_entity = 1001;
  desc.dest_entity = 2002;
  Archive frame(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrameBytes(frame, desc, body.data(), uint32_t(body.size())).isSucceeded());
  cQueueHandle in(&main, &logic);
  ASSERT_EQ(in.Write(int32_t(frame.getPosition()), frame.getBuffer()), 0);

  ASSERT_EQ(task.PollOnce(), 0);
  EXPECT_THAT(ReadFrames(all),
              ElementsAre(DispatchedFrame{1001, 0, 10, request}, DispatchedFrame{1001, 0, 8, edit},
                          DispatchedFrame{1001, 0, 6, unknown}));
  // The filter on id 173 lets one of the three frames through; the reader for 418 gets none, as no
  // such message was sent.
  EXPECT_THAT(ReadFrames(schd), ElementsAre(DispatchedFrame{1001, 0, 10, request}));
  EXPECT_THAT(ReadFrames(archive), IsEmpty());
}

TEST(DispatchProc, FailedWriteIsItsResult) {
  cCapturedLog log;
  cTaskInfo main("BASIC", 0, 60);
  // The 8-byte message alone would fit in 10 bytes, but not with the envelope in front of it, so
  // the write fails.
  cQueue dispatch(&main, "DISPATCH_Q", 10, 65536, 64);  // records of at most 10 bytes
  cMsgTask task("BASIC_LOGIC", nullptr, nullptr);
  cDispatchProc processor(&task, &dispatch);
  const Bytes msg = Msg(8, 173);
  EXPECT_EQ(processor.ProcessMsg(msg.data(), {8, 173}, 1001), -1);
}

}  // namespace
