/*
 * Checks the wire form of the small server link messages: each is filled, encoded with bodyOf, or
 * with its head through an Archive, and compared with bytes written out by hand. The two train
 * route messages are also loaded back, because what arrives in the members can differ from what
 * was set, as with texts that had no NUL. Numbers are expected low byte first throughout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "message/msg_server_link.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgPeerDetect, IsItsHeadAlone) {
  MsgPeerDetect probe;
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << probe).isSucceeded());
  // The first word is the whole length with the head counted, 4 here, and the second is the id
  // 0x009F.
  EXPECT_EQ(Bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition()), bytesOf({4, 0, 0x9F, 0}));
}

TEST(MsgQueryTrainForRoute, RoutesTravelAsNumberAndFullText) {
  MsgQueryTrainForRoute query;
  query.queryKey = 1;
  query.queryWord = 2;
  query.routeCount = 2;
  query.routeNo[0] = -1;
  std::strcpy(query.routeText[0], "A");
  query.routeNo[1] = 3;
  std::memset(query.routeText[1], 'r', 20);  // 20 bytes, no NUL
  query.tailByte = 0x1FF;
  query.tailWord = 0x0405;
  Bytes body = bodyOf(query);
  ASSERT_EQ(body.size(), 7u + 44 + 3);
  // The length does not follow routeCount: 142 is 10 + 6 * 22, while the two routes stored here
  // take 7 + 2 * 22 + 3 = 54 bytes.
  EXPECT_EQ(query.getBodyLength(), 142u);
  Bytes route0 = bytesOf({0xFF, 0xFF, 'A'});
  route0.resize(22);
  EXPECT_EQ(Bytes(body.begin() + 7, body.begin() + 29), route0);
  EXPECT_EQ(Bytes(body.end() - 3, body.end()), bytesOf({0xFF, 5, 4}));

  MsgQueryTrainForRoute back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.routeNo[0], -1);
  // The store sent 20 characters as they were, and the load ends the text in its last byte, so 19
  // remain.
  EXPECT_EQ(std::string(back.routeText[1]), std::string(19, 'r'));
  EXPECT_EQ(back.tailByte, 255);
  EXPECT_EQ(back.tailWord, 0x0405);
}

TEST(MsgAnswerTrainForRoute, FullTrainNumberKeepsNine) {
  MsgAnswerTrainForRoute answer;
  answer.queryKey = 9;
  std::memcpy(answer.trainNo, "K123456789", 10);
  Bytes body = bodyOf(answer);
  ASSERT_EQ(body.size(), 18u);
  EXPECT_EQ(body.back(), '9');  // stored as it is
  MsgAnswerTrainForRoute back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.trainNo, "K12345678");
}

TEST(ServerLinkMessages, SmallRecords) {
  MsgServerProcessEcho echo;
  echo.kind = 0x0102;
  echo.code = -2;
  EXPECT_EQ(bodyOf(echo), bytesOf({2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
  MsgCommStatusReport report;
  report.value1 = 1;
  report.value2 = 2;
  EXPECT_EQ(bodyOf(report), bytesOf({1, 2}));
  MsgDataRequest request;
  request.kind = 0xABCD;
  EXPECT_EQ(bodyOf(request), bytesOf({0xCD, 0xAB}));
}

}  // namespace
