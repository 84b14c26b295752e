/*
 * Checks how messages gather in an archive and leave it in sends of limited size. Before a message
 * is added, a flush posts what the archive holds if the addition would pass the maximum; a final
 * send takes the rest. The link's fake comm task records the posts and cLinkEnv the log lines, so
 * the tests compare sizes, receivers and wording without a real connection.
 */
#include "framework/link/connect_inf.h"
#include "framework/link/ordered_sends.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/msg_login.h"
#include "tests/framework/link_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// An archive holding n bytes.
void Fill(Archive& ar, int32_t n) {
  const std::vector<uint8_t> bytes(size_t(n), 0x5A);
  ar.writeBytes(bytes.data(), uint32_t(n));
}

// The result is 0 when no flush was due, 1 when the held bytes were posted and -1 when the post
// was refused. With a maximum of 1000 and 900 held, 100 more still fit while 101 force a flush. An
// empty archive has nothing to flush, even if the next message alone exceeds the maximum.
TEST(ConnectInf, FlushIfFull) {
  struct Case {
    const char* name;
    int32_t maximum;
    int32_t held;
    int32_t receivers;
    bool refused;
    int32_t next;
    int16_t result;
    int32_t posted;  // bytes posted, -1 none
    const char* line;
  };
  const Case cases[] = {
      {"no limit", -1, 5000, 1, false, 9000, 0, -1, nullptr},
      {"fits exactly", 1000, 900, 1, false, 100, 0, -1, nullptr},
      {"one byte more", 1000, 900, 1, false, 101, 1, 900, nullptr},
      {"post refused", 1000, 900, 1, true, 101, -1, -1, "send e2001 len 900 err"},
      {"empty archive", 1000, 0, 1, false, 1500, 0, -1, nullptr},
      {"already above", 1000, 1200, 1, false, 10, 1, 1200, "expand in send message 1000 1200 to e2001"},
      {"already above, three receivers", 1000, 1200, 3, false, 10, 1, 1200,
       "expand in send message 1000 1200 to entity list count 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cLinkEnv env;
    cLink link;
    cCommConnectInf inf(&link.Task(), c.maximum);
    if (c.refused) {
      link.Fake().postScript = {0, 0, 0};
      link.Fake().sendFree = 1 << 20;  // refused with room, each time it is tried: the link is down
    }
    const int32_t entities[] = {kPeer, 2002, 2003};
    Archive ar(Archive::store, 256, 32, 10);
    Fill(ar, c.held);
    // Drops the lines logged during the setup, so that the checks below see those of the flush
    // alone.
    env.NewLines();
    EXPECT_EQ(cOrderedSends(inf).FlushIfFull(&link.Task(), c.receivers, entities, ar, c.next), c.result);
    const std::vector<cFakeCommTask::Post> posts = link.Fake().Posts();
    if (c.posted < 0) {
      EXPECT_THAT(posts, IsEmpty());
    } else {
      ASSERT_EQ(posts.size(), 1u);
      EXPECT_EQ(int32_t(posts[0].bytes.size()), c.posted);
      // The descriptor holds the number of receivers less one: 0 for a single receiver, 2 for
      // three.
      EXPECT_EQ(posts[0].desc.entity_count, c.receivers - 1);
    }
    // Flushed or not, a flush that was due empties the archive.
    EXPECT_EQ(ar.getPosition(), c.result == 0 ? uint32_t(c.held) : 0u);
    if (c.line)
      EXPECT_THAT(env.NewLines(), ElementsAre(c.line));
    else
      EXPECT_THAT(env.NewLines(), IsEmpty());
  }
}

// Ten statuses make 10 * 17 = 170 bytes; 1208 more would pass 1000, so they are posted before the
// order is added. The next status finds 1208 bytes held and pushes the order out alone, with a log
// line. After two such rounds five statuses are left, 85 bytes, which only the closing
// SendDataTo() posts.
TEST(ConnectInf, BulkAnswersTravelInSendsOfAtMostTheMaximum) {
  cLinkEnv env;
  cLink link;
  cCommConnectInf inf(&link.Task(), 1000);
  Archive pack(Archive::store, 256, 32, 10);
  MsgEntityConnStatusOrder order;  // 1208 bytes with its head
  order.count = 200;
  for (int i = 0; i < 25; ++i) {
    MsgEntityConnStatus msg;  // 17 bytes with its head
    msg.entity = i;
    ASSERT_GE(cOrderedSends(inf).FlushBeforeMsgTo(&link.Task(), kPeer, pack, msg), 0);
    ASSERT_TRUE(msg.serializeWithHead(pack).isSucceeded());
    if (i % 10 == 9) {
      ASSERT_EQ(cOrderedSends(inf).FlushBeforeMsgTo(&link.Task(), kPeer, pack, order), 1);
      ASSERT_TRUE(order.serializeWithHead(pack).isSucceeded());
    }
  }
  ASSERT_EQ(cOrderedSends(inf).SendDataTo(&link.Task(), kPeer, pack), 0);
  std::vector<size_t> sizes;
  for (const cFakeCommTask::Post& post : link.Fake().Posts()) sizes.push_back(post.bytes.size());
  // A message longer than the maximum travels alone.
  EXPECT_THAT(sizes, ElementsAre(170, 1208, 170, 1208, 85));
  EXPECT_EQ(env.Count("expand in send message 1000 1208 to e2001"), 2);
}

// The length that triggers the warning comes from CommLength in the configuration, not from the -1
// given to cCommConnectInf; a CommLength of -1 turns the warning off. Either way both sends are
// posted.
TEST(ConnectInf, SendRawWarnsAboutLongSendsAndSendsThem) {
  for (const bool limited : {true, false}) {
    SCOPED_TRACE(limited);
    cLinkEnv env(limited ? "CommLength = 4096\n" : "CommLength = -1\n");
    cLink link;
    cCommConnectInf inf(&link.Task(), -1);
    const std::vector<uint8_t> data(5000, 1);
    const int32_t two[] = {kPeer, 2002};
    env.NewLines();
    EXPECT_EQ(cOrderedSends(inf).SendRawTo(&link.Task(), kPeer, 5000, data.data()), 0);
    EXPECT_EQ(inf.SendRaw(&link.Task(), 2, two, 5000, data.data(), 0), 0);
    EXPECT_EQ(link.Fake().Posts().size(), 2u);
    if (limited)
      EXPECT_THAT(env.NewLines(), ElementsAre("send msg expand to len 5000 max 4096 to e2001",
                                              "send msg expand to len 5000 max 4096 to entity list count 2"));
    else
      EXPECT_THAT(env.NewLines(), IsEmpty());
  }
}

// Encoding comes before the receivers are looked at: with none, a message that does not encode
// still fails with -1, while one that does encode returns 0 and posts nothing. A count of 2049 is
// what makes the order fail.
TEST(ConnectInf, AMessageThatDoesNotEncodeIsNotSent) {
  cLinkEnv env;
  cLink link;
  cCommConnectInf inf(&link.Task(), 4096);
  MsgEntityConnStatusOrder order;
  order.count = 2049;
  const int32_t two[] = {kPeer, 2002};
  env.NewLines();
  EXPECT_EQ(cOrderedSends(inf).SendMsg(&link.Task(), 2, two, order), -1);
  // With no receiver the lines name entity 0 and the list is not read.
  EXPECT_EQ(cOrderedSends(inf).SendMsg(&link.Task(), 0, nullptr, order), -1);
  EXPECT_THAT(env.NewLines(),
              ElementsAre("msg serialize err to entity count 2 e2001", "msg serialize err to entity count 0 e0"));
  MsgEntityConnStatus status;
  EXPECT_EQ(cOrderedSends(inf).SendMsg(&link.Task(), 0, nullptr, status), 0);
  EXPECT_THAT(link.Fake().Posts(), IsEmpty());
  EXPECT_EQ(cOrderedSends(inf).SendMsgTo(&link.Task(), kPeer, status), 0);
  ASSERT_EQ(link.Fake().Posts().size(), 1u);
  EXPECT_EQ(link.Fake().Posts()[0].bytes, encoded(status));
  EXPECT_EQ(inf.SendRecord(&link.Task(), nullptr), -1);
}

}  // namespace
