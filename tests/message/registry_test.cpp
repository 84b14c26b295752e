/*
 * Holds the message registry to the expected catalogue in both directions, then checks its answers
 * to unknown ids, to message heads in an archive and to a duplicate id. The tests share one class
 * map, already filled when they run, so none of them may leave an entry in it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "message/basemsg.h"
#include "tests/message/expected_catalogue.h"

namespace {

TEST(Registry, HoldsExactlyTheCatalogue) {
  std::set<uint16_t> ids;
  for (const ExpectedClass& c : kExpectedCatalogue) {
    SCOPED_TRACE(c.className);
    ASSERT_TRUE(ids.insert(c.id).second) << "listed twice";
    ASSERT_TRUE(BaseMsgFactory::hasClassID(c.id));
    EXPECT_STREQ(BaseMsgFactory::getClassName(c.id), c.className);
    EXPECT_STREQ(BaseMsgFactory::getMsgIdName(c.id), c.msgIdName);
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->getTypeIDVirtual(), c.id);
  }
  // The listed ids are distinct and present, so an equal count means that no unlisted class is
  // registered.
  EXPECT_EQ(BaseMsgFactory::getClassMap().GetCount(), int(ids.size()));
}

TEST(Registry, UnknownIdsAnswerNullAndAddNothing) {
  int before = BaseMsgFactory::getClassMap().GetCount();
  for (uint16_t id : {0, 10, 11, 500, 508, 65535}) {
    EXPECT_FALSE(BaseMsgFactory::hasClassID(id));
    EXPECT_EQ(BaseMsgFactory::createMsg(id), nullptr);
    EXPECT_EQ(BaseMsgFactory::getClassName(id), nullptr);
    EXPECT_EQ(BaseMsgFactory::getMsgIdName(id), nullptr);
    // Asked again because a lookup that inserted the missing id would have made it known.
    EXPECT_FALSE(BaseMsgFactory::hasClassID(id));
  }
  EXPECT_EQ(BaseMsgFactory::getClassMap().GetCount(), before);
}

TEST(Registry, CreateFromArchive) {
  // Two heads of length and id, low byte first: 4 and 1, then 4 and 500.
  uint8_t bytes[] = {4, 0, 1, 0, 4, 0, 0xF4, 0x01};
  Archive ar(Archive::load, sizeof bytes, bytes);
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->getTypeIDVirtual(), 1);
  EXPECT_EQ(ar.getPosition(), 4u);
  // A package head of length 4 does not decode: null, cursor at its head.
  EXPECT_EQ(BaseMsgFactory::createMsgFromArchive(ar), nullptr);
  EXPECT_EQ(ar.getPosition(), 4u);
}

BaseMsg* makeNothing() { return nullptr; }

TEST(RegistryDeathTest, ADuplicateIdEndsTheProcess) {
  static const MsgClassInfo twin(&makeNothing, nullptr, "Twin", "MSGID_Twin");
  // The statement runs in a child process, so the twin never enters this process's map.
  EXPECT_DEATH(MsgClassRegistrar(38, twin, BaseMsgFactory::getClassMap()),
               "Assertion failed: 0 == map.GetAt\\(nID\\)");
}

}  // namespace
