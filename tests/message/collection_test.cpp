/*
 * Checks the byte layout of several collection messages and what a refused load leaves behind. The
 * tests fill a message, turn it into body bytes with bodyOf, compare these with numbers at fixed
 * offsets and mostly load them into a fresh object. Offsets count from the start of the body, so
 * the four-byte head appears only where a whole message goes through an Archive or one message
 * nests another.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "message/desk/msg_desk_collection.h"
#include "message/msg_collection.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgCollector, RequestAndItsEcho) {
  MsgCollector request;
  request.source = 7;
  request.msg_id = 429;
  const uint8_t key[] = {0xE1, 1, 5, 1};
  std::memcpy(request.key, key, sizeof key);
  Bytes body = bodyOf(request);
  // Source takes eight bytes and msg_id two, low byte first: 429 is 0x01AD, hence AD 01. The key
  // starts at offset 10, and growing to 26 adds the zeros of its twelve unset bytes.
  Bytes expected = bytesOf({7, 0, 0, 0, 0, 0, 0, 0, 0xAD, 0x01, 0xE1, 1, 5, 1});
  expected.resize(26);
  EXPECT_EQ(body, expected);

  MsgCollectorEcho echo(request);
  EXPECT_EQ(bodyOf(echo), body);
  // Request and echo have equal bodies, so the type id in the head is what tells them apart;
  // bodyOf leaves the head out, hence the whole message here.
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << echo).isSucceeded());
  EXPECT_EQ(BaseMsg::getMsgHead(ar.getBuffer(), 4).id, 502);

  MsgCollectorEcho back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.msg_id, 429);
  EXPECT_EQ(std::memcmp(back.key, request.key, 16), 0);
}

TEST(MsgPackAnswer, LoadReadsTheFixedFieldsBeforeRefusingTheLength) {
  MsgPackAnswer answer;
  answer.value_i = 0x11223344;
  Bytes body = bodyOf(answer);
  // Bytes 30 and 31 hold the length, low byte first. All 4000 bytes are really present, so the
  // refusal comes from the length itself, not from a body that ends early.
  body[30] = 0xA0;
  body[31] = 0x0F;  // 4000
  body.resize(32 + 4000);
  MsgPackAnswer back;
  EXPECT_EQ(loadBody(back, body).code(), 1);
  EXPECT_EQ(back.value_i, 0x11223344);
  EXPECT_EQ(back.len, 4000);
}

TEST(MsgTgRelayCtrl, NewRecordsAndTheirItems) {
  MsgTgRelayCtrl ctrl;
  ctrl.count = 2;
  Bytes body = bodyOf(ctrl);
  EXPECT_EQ(Bytes(body.begin() + 4, body.begin() + 12), bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), bytesOf({255, 255}));

  MsgBstRelaySet bst;
  bst.count = 2;
  body = bodyOf(bst);
  // 41 fixed bytes, two items of one byte each, then 89 bytes of its own. Fresh records and items
  // are zero here, where the base has 0xFF.
  ASSERT_EQ(body.size(), 41u + 2 + 89);
  EXPECT_EQ(Bytes(body.begin() + 4, body.begin() + 12), Bytes(8, 0));
  EXPECT_EQ(Bytes(body.begin() + 41, body.begin() + 43), bytesOf({0, 0}));
}

TEST(MsgSubaoRelaySet, NestsAWholeReport) {
  MsgSubaoRelaySet relay;
  relay.count = 1;
  relay.items[0] = 3;
  relay.format.conid = 2;
  relay.format.schd_type = 1;
  relay.format.opt_bytes[0] = 8;
  Bytes body = bodyOf(relay);
  ASSERT_EQ(body.size(), 42u + 4 + 32);
  // The single item ends at 42, where the nested report starts with its own head: length 36, which
  // counts the four head bytes, then id 121. getBodyLength gives 390 although 78 bytes are stored.
  EXPECT_EQ(Bytes(body.begin() + 42, body.begin() + 46), bytesOf({36, 0, 121, 0}));
  EXPECT_EQ(relay.getBodyLength(), 42u + 348);

  MsgSubaoRelaySet back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.items[0], 3);
  EXPECT_EQ(back.format.conid, 2);
  EXPECT_EQ(back.format.opt_bytes[0], 8);
}

// A nested report that does not decode fails the relay message with the
// report's status; nothing aborts.
TEST(MsgSubaoRelaySet, BadNestedHeadsFailTheRelay) {
  MsgSubaoRelaySet relay;
  const Bytes good = bodyOf(relay);
  ASSERT_EQ(good.size(), 41u + 35);
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // Without items the nested head starts at 41, with its length first and its id from 43. The good
  // length is 35, so 34 cuts off the last byte and 3 is less than the head itself.
  for (const Case& c : {Case{"other class", 43, 122}, Case{"reserved id", 43, 0}, Case{"length 0", 41, 0},
                        Case{"length 3", 41, 3}, Case{"length past the body", 41, 200},
                        Case{"length short of the report", 41, 34}, Case{"bad list counts", 41 + 4 + 22, 0x99}}) {
    Bytes body = good;
    body[c.at] = c.value;
    MsgSubaoRelaySet back;
    EXPECT_TRUE(loadBody(back, body).isFailed()) << c.name;
  }
  MsgSubaoRelaySet truncated;
  EXPECT_TRUE(loadBody(truncated, Bytes(good.begin(), good.begin() + 43)).isFailed());

  relay.format.list_counts = 0x90;  // a report that cannot be stored
  BodyStore stored = storeBody(relay);
  EXPECT_TRUE(stored.status.isFailed());
}

TEST(MsgStringMessageWithKey, KeyTravelsBehindTheText) {
  MsgStringMessageWithKey msg(MsgStringMessageWithKey::kScheduleKey);
  msg.key_value = 0x0201;  // console 1, schedule type 2
  ASSERT_TRUE(msg.setString("n", "hi", 2));
  Bytes body = bodyOf(msg);
  // Name and text each follow a four-byte length; then come the key kind in one byte and the key
  // value in four, low byte first.
  EXPECT_EQ(body, bytesOf({1, 0, 0, 0, 'n', 2, 0, 0, 0, 'h', 'i', 3, 1, 2, 0, 0}));
  EXPECT_EQ(msg.getBodyLength(), body.size());

  MsgStringMessageWithKey back;
  EXPECT_EQ(back.key_kind, 0);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.key_kind, 3);
  EXPECT_EQ(back.key_value & 0xFF, 1);
  EXPECT_EQ(back.key_value >> 8 & 0xFF, 2);
  EXPECT_STREQ(back.getText(), "hi");

  body[0] = 200;  // a name too long: the key is not read
  // 5 differs from the key in the body, so a load that still read it would show.
  back.key_value = 5;
  EXPECT_TRUE(loadBody(back, body).isFailed());
  EXPECT_EQ(back.key_value, 5);
}

}  // namespace
