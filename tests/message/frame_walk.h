// Walking a frame of messages in tests: each message is decoded by its id
// through the registry, and dispatched once on the heap and once on the
// stack to a handler that notes its class and whether it encodes to the
// bytes it was decoded from.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_frame.h"
#include "tests/message/wire_bytes.h"

// What the handler saw: the class of each message and whether it encodes
// to the bytes it was decoded from.
struct FrameSeen {
  std::vector<std::string> classes;
  std::vector<bool> sameBytes;
};
inline FrameSeen g_frameSeen;

inline MsgResult noteAndReencode(MsgDispatchContext* ctx) {
  g_frameSeen.classes.push_back(BaseMsgFactory::getClassName(ctx->msg->getTypeIDVirtual()));
  g_frameSeen.sameBytes.push_back(encoded(*ctx->msg) == Bytes(ctx->start, ctx->start + ctx->len));
  return MsgResult::success();
}

// Walks the frames. Every message that decodes through the registry must
// end its bytes and encode to them; its class is added to `classes`. The
// status of each message's dispatch (the heap and the stack agree) is
// returned in order. `decoded`, when given, sees each decoded message.
inline std::vector<MsgResult> walkFrames(const Bytes& frames, std::vector<std::string>& classes,
                                         const std::function<void(const BaseMsg&)>& decoded = nullptr) {
  MapWordToPtr handlers;
  setMsgHandler(handlers, 0, &noteAndReencode);
  std::vector<MsgResult> statuses;
  FrameReader reader(frames.data(), uint32_t(frames.size()));
  for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
    EXPECT_LE(step, FrameReader::kEnd);
    if (step == FrameReader::kFrameEnd) {
      EXPECT_EQ(int32_t(reader.consumed()), reader.package().getPackageLen());
    }
    if (step != FrameReader::kMessage) continue;
    Bytes bytes(reader.messageBytes(), reader.messageBytes() + reader.messageHead().len);
    SCOPED_TRACE(BaseMsgFactory::getClassName(reader.messageHead().id));

    Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
    if (msg) {
      EXPECT_TRUE(ar.isEOF());
      EXPECT_EQ(encoded(*msg), bytes);
      classes.push_back(BaseMsgFactory::getClassName(msg->getTypeIDVirtual()));
      if (decoded) decoded(*msg);
    } else {
      EXPECT_EQ(ar.getPosition(), 0u);
    }

    Archive heap(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgResult onHeap = dispatchMsgByMap(heap, handlers, 0);
    Archive stack(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgResult onStack = dispatchMsgOnStack(stack, handlers, 0);
    EXPECT_EQ(onHeap.word(), onStack.word());
    EXPECT_EQ(msg != nullptr, onHeap.isSucceeded());
    statuses.push_back(onStack);
  }
  return statuses;
}

// One frame of the messages, through encodeFrame.
inline Bytes frameOf(const std::vector<BaseMsg*>& msgs) {
  Archive frame(Archive::store, 256, 32, 10);
  EXPECT_TRUE(encodeFrame(frame, zeroDescriptor(), msgs.data(), int(msgs.size())).isSucceeded());
  return {frame.getBuffer(), frame.getBuffer() + frame.getPosition()};
}

// One frame of the messages' bytes with `bad` in front of message `at`,
// through encodeFrameBytes.
inline Bytes frameWith(const std::vector<BaseMsg*>& msgs, size_t at, const Bytes& bad) {
  Bytes data;
  for (size_t i = 0; i < msgs.size(); ++i) {
    if (i == at) data.insert(data.end(), bad.begin(), bad.end());
    Bytes bytes = encoded(*msgs[i]);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  Archive frame(Archive::store, 256, 32, 10);
  EXPECT_TRUE(encodeFrameBytes(frame, zeroDescriptor(), data.data(), uint32_t(data.size())).isSucceeded());
  return {frame.getBuffer(), frame.getBuffer() + frame.getPosition()};
}

inline constexpr size_t kNoneRefused = size_t(-1);

// The frame holds messages of `classes`, in order, and at `refusedAt` one
// that the registry refuses with code 1. Each of the others decodes by its
// id, reaches the handler twice (heap and stack) as its own class, and
// encodes to its bytes.
inline void expectFrameDecodes(const Bytes& frames, const std::vector<std::string>& classes,
                               size_t refusedAt = kNoneRefused,
                               const std::function<void(const BaseMsg&)>& decoded = nullptr) {
  g_frameSeen = FrameSeen{};
  std::vector<std::string> seen;
  std::vector<MsgResult> statuses = walkFrames(frames, seen, decoded);
  EXPECT_EQ(seen, classes);
  ASSERT_EQ(statuses.size(), classes.size() + (refusedAt == kNoneRefused ? 0 : 1));
  for (size_t i = 0; i < statuses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(statuses[i].word(), i == refusedAt ? MsgResult::failure(1).word() : MsgResult::success().word());
  }
  ASSERT_EQ(g_frameSeen.classes.size(), 2 * classes.size());
  for (size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(g_frameSeen.classes[2 * i], classes[i]);
    EXPECT_EQ(g_frameSeen.classes[2 * i + 1], classes[i]);
  }
  EXPECT_EQ(g_frameSeen.sameBytes, std::vector<bool>(2 * classes.size(), true));
}
