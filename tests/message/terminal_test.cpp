#include <gtest/gtest.h>

#include <cstring>

#include "message/msg_terminal.h"
#include "tests/message/msg_bytes.h"

namespace {

TEST(MsgHugeDataCtrl, BeginAndEndOfATransfer) {
  MsgHugeDataCtrl begin;
  begin.setBegin(429, 5, 1);
  EXPECT_EQ(bodyOf(begin), bytesOf({0xAD, 0x01, 0, 0, 0x01, 0x05, 0, 0}));

  MsgHugeDataCtrl end;
  ASSERT_TRUE(end.setEnd(429, 300, 5, 1));
  Bytes body = bodyOf(end);
  EXPECT_EQ(body, bytesOf({0xAD, 0x01, 1, 0, 0x01, 0x05, 0x2C, 0x01}));

  MsgHugeDataCtrl back;
  ASSERT_TRUE(decodeBody(back, body).isSucceeded());
  EXPECT_EQ(back.phase, MsgHugeDataCtrl::kEnd);
  EXPECT_EQ(back.getCount(), 300);
  EXPECT_EQ(back.getConid(), 5);
  EXPECT_EQ(back.getSchdType(), 1);
}

TEST(MsgHugeDataCtrl, EndKeyCountsUpTo65535WithoutWrapping) {
  struct Case {
    uint32_t count;
    bool ok;
    uint32_t key;
  };
  for (const Case& c : {Case{0, true, 0x00000A02}, Case{32768, true, 0x80000A02},
                        Case{65535, true, 0xFFFF0A02}, Case{65536, false, 0}, Case{0xFFFFFFFF, false, 0}}) {
    uint32_t key = 0;
    EXPECT_EQ(MsgHugeDataCtrl::endKey(c.count, 10, 2, key), c.ok) << c.count;
    EXPECT_EQ(key, c.key) << c.count;

    MsgHugeDataCtrl msg;
    msg.setBegin(436, 10, 2);
    EXPECT_EQ(msg.setEnd(436, c.count, 10, 2), c.ok);
    EXPECT_EQ(msg.phase, c.ok ? MsgHugeDataCtrl::kEnd : MsgHugeDataCtrl::kBegin);  // a refusal changes nothing
    if (c.ok) {
      EXPECT_EQ(msg.getCount(), c.count);
    }
  }
}

struct DisplayCase {
  int16_t count;
  bool ok;
  uint32_t body;
};

class DssDisplayOrderCount : public testing::TestWithParam<DisplayCase> {};

TEST_P(DssDisplayOrderCount, Bounds) {
  const DisplayCase& c = GetParam();
  MsgDssDisplayOrder order;
  order.count = c.count;
  for (int i = 0; i < 1024; ++i) order.words[i] = uint16_t(i * 3);
  order.value_a = 12;
  BodyStore stored = storeBody(order);
  EXPECT_EQ(stored.status.isSucceeded(), c.ok);
  EXPECT_EQ(stored.written, c.body);
  if (!c.ok) {
    Bytes body;
    put16(body, uint16_t(c.count));
    body.resize(4 + 2 * 1025);
    MsgDssDisplayOrder back;
    EXPECT_EQ(decodeBody(back, body).code(), 1);
    return;
  }
  MsgDssDisplayOrder back;
  ASSERT_TRUE(decodeBody(back, bodyOf(order)).isSucceeded());
  EXPECT_EQ(back.value_a, 12);
  for (int i = 0; i < c.count; ++i) ASSERT_EQ(back.words[i], uint16_t(i * 3));
  if (c.count > 0 && c.count < 1024) {
    EXPECT_EQ(back.words[c.count], 0);  // no more than count entries
  }
}

INSTANTIATE_TEST_SUITE_P(MsgDssDisplayOrder, DssDisplayOrderCount,
                         testing::Values(DisplayCase{1024, true, 2052}, DisplayCase{3, true, 10},
                                         DisplayCase{-1, true, 4}, DisplayCase{1025, false, 0}));

TEST(MsgSimButton, CountAboveItsTenEntriesFails) {
  MsgSimButton button;
  button.count = 10;
  button.values[9] = -5;
  Bytes body = bodyOf(button);
  EXPECT_EQ(body.size(), 43u);
  EXPECT_EQ(button.getBodyLength(), 43u);

  button.count = 11;
  BodyStore stored = storeBody(button);
  EXPECT_EQ(stored.status.code(), 1);
  EXPECT_TRUE(stored.status.isFailed());
  EXPECT_EQ(button.getBodyLength(), 3u);  // measuring stops at the count too

  body[2] = 255;
  body.resize(3 + 4 * 255);
  MsgSimButton back;
  MsgResult status = decodeBody(back, body);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
}

TEST(MsgBasicTrainListReply, TenCharacterTextArrivesWithNine) {
  MsgBasicTrainListReply reply;
  std::memcpy(reply.text_a, "0123456789", 10);
  reply.value_a = 1;
  reply.value_h = -2;
  Bytes body = bodyOf(reply);
  ASSERT_EQ(body.size(), 32u);
  EXPECT_EQ(Bytes(body.begin() + 9, body.begin() + 11), bytesOf({0, 1}));
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), bytesOf({0xFE, 0xFF}));
  MsgBasicTrainListReply back;
  ASSERT_TRUE(decodeBody(back, body).isSucceeded());
  EXPECT_STREQ(back.text_a, "012345678");
  EXPECT_EQ(back.value_h, -2);
}

TEST(MsgGpcMsgEcho, LocalValueDoesNotTravel) {
  MsgGpcMsgEcho sent(99);
  sent.value_a = 1;
  sent.value_b = 2;
  MsgGpcMsgEcho back(7);
  ASSERT_TRUE(decodeBody(back, bodyOf(sent)).isSucceeded());
  EXPECT_EQ(back.local_value, 7);
  EXPECT_EQ(back.value_b, 2);
  EXPECT_EQ(bodyOf(sent), bytesOf({1, 0, 0, 0, 2, 0, 0, 0}));
}

}  // namespace
