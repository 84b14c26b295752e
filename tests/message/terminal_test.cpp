/*
 * Stores control and reply messages and compares the bytes with hand-written little-endian ones,
 * then loads some of them back into a second object. Layout and loading are thus checked apart: a
 * mistake made alike in both directions would pass a round trip but not the byte comparison.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "message/msg_terminal.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgHugeDataCtrl, BeginAndEndOfATransfer) {
  MsgHugeDataCtrl begin;
  begin.setBegin(429, 5, 1);
  // 429 is 0x01AD, so it travels as AD 01. The last four bytes are one key: count in the high
  // half, then 5, then 1.
  EXPECT_EQ(bodyOf(begin), bytesOf({0xAD, 0x01, 0, 0, 0x01, 0x05, 0, 0}));

  MsgHugeDataCtrl end;
  ASSERT_TRUE(end.setEnd(429, 300, 5, 1));
  Bytes body = bodyOf(end);
  // 300 is 0x012C, which makes the key 0x012C0501.
  EXPECT_EQ(body, bytesOf({0xAD, 0x01, 1, 0, 0x01, 0x05, 0x2C, 0x01}));

  MsgHugeDataCtrl back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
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
  // The count has 16 bits of the key, so 65536 would shift out and read as 0.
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

TEST(MsgSimButton, EntriesFollowTheCount) {
  MsgSimButton button;
  button.value_a = 0x0102;
  button.count = 2;
  button.values[1] = -5;
  EXPECT_EQ(bodyOf(button), bytesOf({2, 1, 2, 0, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}));
  button.count = 11;
  // Two bytes of value_a and the count byte: no entry is measured.
  EXPECT_EQ(button.getBodyLength(), 3u);  // measuring stops at the count too
}

TEST(MsgBasicTrainListReply, TenCharacterTextArrivesWithNine) {
  MsgBasicTrainListReply reply;
  // Ten characters leave no terminator; storing puts a zero in the tenth byte.
  std::memcpy(reply.text_a, "0123456789", 10);
  reply.value_a = 1;
  reply.value_h = -2;
  Bytes body = bodyOf(reply);
  ASSERT_EQ(body.size(), 32u);
  EXPECT_EQ(Bytes(body.begin() + 9, body.begin() + 11), bytesOf({0, 1}));
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), bytesOf({0xFE, 0xFF}));
  MsgBasicTrainListReply back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.text_a, "012345678");
  EXPECT_EQ(back.value_h, -2);
}

TEST(MsgGpcMsgEcho, LocalValueDoesNotTravel) {
  MsgGpcMsgEcho sent(99);
  sent.value_a = 1;
  sent.value_b = 2;
  MsgGpcMsgEcho back(7);
  ASSERT_TRUE(loadBody(back, bodyOf(sent)).isSucceeded());
  EXPECT_EQ(back.local_value, 7);
  EXPECT_EQ(back.value_b, 2);
  EXPECT_EQ(bodyOf(sent), bytesOf({1, 0, 0, 0, 2, 0, 0, 0}));
}

}  // namespace
