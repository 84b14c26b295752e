/*
 * Pins the bytes of the login, access and status messages. A typical test fills a message,
 * compares its stored body with bytes written out low byte first, and loads a body into a second
 * object to see what a receiver gets. The sizes and offsets expected here are the format itself,
 * so a moved or resized field has to change them too. Counts past their bound are expected to fail
 * with code 1.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "message/msg_login.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgLogin, LoginOfOneEntityOnTheFirstLink) {
  MsgLogin login;
  login.entity_count = 1;
  login.entities[0] = 1234;
  login.link_flag = MsgLogin::kFirstLink;
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << login).isSucceeded());
  // The length 14 covers the four head bytes and ten of body: two for the word count, two for the
  // entity count, four for 1234 (0x04D2, low byte first) and two at the end, the flag last.
  EXPECT_EQ(Bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            bytesOf({14, 0, 39, 0, 0, 0, 1, 0, 0xD2, 0x04, 0, 0, 0, 64}));

  MsgLogin back;
  ASSERT_TRUE(loadBody(back, bodyOf(login)).isSucceeded());
  EXPECT_EQ(back.entity_count, 1);
  EXPECT_EQ(back.entities[0], 1234);
  EXPECT_EQ(back.link_flag, 64);
}

TEST(MsgLogin, ReportsTheLargestBodyWhateverItsCounts) {
  MsgLogin login;
  EXPECT_EQ(bodyOf(login).size(), 6u);
  // This is the upper bound, not the six bytes just stored: 6 + 1024 * 2 + 2048 * 4 = 10246, and
  // the head adds four.
  EXPECT_EQ(login.getBodyLength(), 10246u);
  EXPECT_EQ(login.getObjectLength(), 10250u);
}

TEST(MsgLogin, EachCountIsRefusedRightBehindItself) {
  MsgLogin words;
  words.word_count = 1025;
  BodyStore stored = storeBody(words);
  EXPECT_TRUE(stored.status.isFailed());
  EXPECT_EQ(stored.status.code(), 1);
  EXPECT_EQ(stored.written, 2u);

  MsgLogin entities;
  entities.word_count = 3;
  entities.entity_count = 2049;
  stored = storeBody(entities);
  EXPECT_TRUE(stored.status.isFailed());
  // The three words go out before the entity count, so the refusal comes after ten bytes.
  EXPECT_EQ(stored.written, 2u + 6u + 2u);

  MsgLogin back;
  EXPECT_EQ(loadBody(back, bytesOf({0x01, 0x04, 0, 0, 0, 0})).code(), 1);          // 1025 words
  EXPECT_EQ(loadBody(back, bytesOf({0, 0, 0x01, 0x08, 0, 0})).code(), 1);          // 2049 entities
  EXPECT_TRUE(loadBody(back, Bytes(6, 0)).isSucceeded());                          // both counts 0
}

TEST(MsgEntityConnStatusOrder, AFullQueryComesBackWhole) {
  MsgEntityConnStatusOrder order;
  order.count = 2048;
  for (int i = 0; i < 2048; ++i) order.entities[i] = 100000 + i;
  order.value_a = -3;
  MsgEntityConnStatusOrder back;
  ASSERT_TRUE(loadBody(back, bodyOf(order)).isSucceeded());
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(back.entities[i], 100000 + i);
  EXPECT_EQ(back.value_a, -3);
}

TEST(MsgEntityConnStatusOrder, EntriesAlternateWordAndEntity) {
  MsgEntityConnStatusOrder order;
  order.count = 2;
  order.words[0] = 1;
  order.entities[0] = 0x0A0B0C0D;
  order.words[1] = -1;
  order.entities[1] = 7;
  EXPECT_EQ(bodyOf(order),
            bytesOf({2, 0, 1, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 7, 0, 0, 0, 0, 0}));
}

TEST(MsgGpcLogin, LoadRefusesCountsOnceTheFixedHeadIsRead) {
  Bytes body(26, 0);
  body[0] = 'k';
  body[22] = 0x01;
  body[23] = 0x04;  // 1025 words
  MsgGpcLogin back;
  // A refused load does not roll back: the text and the count 1025 stay in the object, so that
  // count must not be used to walk the words.
  EXPECT_EQ(loadBody(back, body).code(), 1);
  EXPECT_EQ(back.text_a[0], 'k');
  EXPECT_EQ(back.word_count, 1025);
}

TEST(MsgGpcLogin, EntitiesTravelWithTheirValues) {
  MsgGpcLogin login;
  std::memset(login.text_a, 'x', sizeof login.text_a);
  login.word_count = 1;
  login.words[0] = 9;
  login.entity_count = 2;
  login.entities[0] = 5;
  login.entity_values[0] = 65535;
  login.entities[1] = 6;
  login.entity_values[1] = 2;
  Bytes body = bodyOf(login);
  EXPECT_EQ(body.size(), 26u + 2 + 12);
  EXPECT_EQ(Bytes(body.begin() + 26, body.end()), bytesOf({9, 0, 5, 0, 0, 0, 0xFF, 0xFF, 6, 0, 0, 0, 2, 0}));
  MsgGpcLogin back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // 65535 left as FF FF and is read back as a signed 16-bit value.
  EXPECT_EQ(back.entity_values[0], -1);
  EXPECT_EQ(std::strlen(back.text_a), 19u);
}

TEST(MsgReportTime, FirstMemberTravelsLast) {
  MsgReportTime report;
  std::strcpy(report.text_a, "T1");
  report.value_b = 0x01020304;
  report.key_id = 0x0506;
  report.value_n = -2;
  report.value_a = 7;
  Bytes body = bodyOf(report);
  ASSERT_EQ(body.size(), 46u);
  EXPECT_EQ(body.front(), 'T');
  // The text takes bytes 0 to 9, so value_b starts at 10; value_a is the single last byte, which
  // is why patching body.back() below changes it alone.
  EXPECT_EQ(Bytes(body.begin() + 10, body.begin() + 14), bytesOf({4, 3, 2, 1}));
  EXPECT_EQ(Bytes(body.begin() + 25, body.begin() + 27), bytesOf({6, 5}));
  EXPECT_EQ(Bytes(body.end() - 5, body.end()), bytesOf({0xFE, 0xFF, 0xFF, 0xFF, 7}));

  body.back() = 9;
  MsgReportTime back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.value_a, 9);
  EXPECT_EQ(back.key_id, 0x0506);
}

TEST(MsgEntityConnStatus, StatusTravelsAsSixteenBits) {
  MsgEntityConnStatus status;
  status.entity = 77;
  status.status = 65535;
  Bytes body = bodyOf(status);
  EXPECT_EQ(body, bytesOf({0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
  MsgEntityConnStatus back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.status, -1);
}

TEST(MsgGpcAccessInfo, FullTextArrivesCut) {
  MsgGpcAccessInfo info;
  std::memcpy(info.text_a, "abcdefghijklmnopqrst", 20);
  Bytes body = bodyOf(info);
  ASSERT_EQ(body.size(), 26u);
  // The body already has a zero in place of the 't', so the cut happens on the storing side while
  // the field keeps its full width.
  EXPECT_EQ(body[18], 's');
  EXPECT_EQ(body[19], 0);
  MsgGpcAccessInfo back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.text_a, "abcdefghijklmnopqrs");
}

TEST(MsgGpcAccessReply, ValueTravelsBeforeTheRawBlocks) {
  MsgGpcAccessReply reply;
  reply.value_d = 0x1234;
  reply.raw_a[0] = 0xAA;
  reply.raw_b[15] = 0xBB;
  Bytes body = bodyOf(reply);
  ASSERT_EQ(body.size(), 86u);
  EXPECT_EQ(Bytes(body.begin() + 64, body.begin() + 67), bytesOf({0x34, 0x12, 0xAA}));
  EXPECT_EQ(body.back(), 0xBB);
}

TEST(MsgDataStyleReq, EntriesAreWordThenValue) {
  MsgDataStyleReq req;
  req.count = 1;
  req.words[0] = 0x0102;
  req.values[0] = -1;
  EXPECT_EQ(bodyOf(req), bytesOf({1, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  req.count = 255;
  // One count byte and 255 entries of 2 + 4 bytes give 1531.
  EXPECT_EQ(req.getBodyLength(), 1u + 6 * 255);
}

}  // namespace
