// A body cut short inside a fixed byte field (raw bytes or a fixed text of
// any TextEnds) is a failed decode with code 2: nothing of the field is
// copied, and the cursor goes back to the message's head.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/message/wire_bytes.h"

namespace {

struct ShortBodyCase {
  const char* name;
  Bytes bytes;           // head and the cut body
  uint32_t fieldAt;      // the cut field's body offset
  uint32_t fieldSize;
  friend void PrintTo(const ShortBodyCase& c, std::ostream* os) { *os << c.name; }
};

class ShortBody : public ::testing::TestWithParam<ShortBodyCase> {};

TEST_P(ShortBody, FailsWithoutCopyingTheField) {
  const ShortBodyCase& c = GetParam();
  Bytes bytes = c.bytes;
  MsgHead head = BaseMsg::getMsgHead(bytes.data(), bytes.size());
  ASSERT_EQ(head.len, bytes.size());
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(head.id));
  ASSERT_NE(msg, nullptr);

  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  EXPECT_EQ(msg->serializeWithHead(ar).word(), MsgResult::failure(2).word());
  EXPECT_EQ(ar.getPosition(), 0u);
  EXPECT_TRUE(ar.isValid());

  // Every fixture's field starts as zeros: any wire byte in it was copied.
  Bytes body = bodyOf(*msg);
  ASSERT_GE(body.size(), c.fieldAt + c.fieldSize);
  EXPECT_EQ(Bytes(body.begin() + c.fieldAt, body.begin() + c.fieldAt + c.fieldSize), Bytes(c.fieldSize, 0));
}

Bytes textCut(uint16_t id) { return withHead(id, WireBytes{}.bytes("ABCDE")); }

INSTANTIATE_TEST_SUITE_P(
    Table, ShortBody,
    ::testing::Values(
        // 23 body bytes where the class has 278: 1 of the name's 256.
        ShortBodyCase{"ScheduleSetName",
                      WireBytes{}.u8(0x1B).u8(0).u8(0xB8).u8(0).u8(3).u8(1).zeros(20).u8(0x4E), 22, 256},
        // 2 of the 16 key bytes: a broader subscription if it were taken.
        ShortBodyCase{"CollectorKey",
                      bytesOf({0x10, 0, 0x44, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xA8, 0x01, 0xE1, 0x01}), 10, 16},
        // Length 10 with 3 payload bytes behind it.
        ShortBodyCase{"PackAnswerPayload",
                      withHead(325, WireBytes{}.zeros(30).u16(10).bytes("xyz")), 32, 10},
        // Its 12 number bytes and 5 of the 20 name bytes (ends on load).
        ShortBodyCase{"ManualDeviceOperName", withHead(326, WireBytes{}.zeros(12).bytes("ABCDE")), 12, 20},
        ShortBodyCase{"RawText", textCut(303), 0, 24},
        ShortBodyCase{"TextEndedOnStore", textCut(42), 0, 20},
        ShortBodyCase{"TextEndedBothWays", textCut(45), 0, 10},
        // The locomotive information query and a train's delay time end in
        // a 10-byte text.
        ShortBodyCase{"LocomotiveQueryText", withHead(318, WireBytes{}.zeros(2).bytes("ABCDE")), 2, 10},
        ShortBodyCase{"TrainDelayTimeText", withHead(327, WireBytes{}.zeros(6).bytes("ABCDE")), 6, 10},
        // Cut inside the last fixed field of a body: 4 of the route set's 10
        // closing bytes, 5 of the 16 of the train information's last field,
        // 5 of the 32 of the RM request's third.
        ShortBodyCase{"ManualRouteSetClosingField", withHead(9, WireBytes{}.zeros(17).bytes("ABCD")), 17, 10},
        ShortBodyCase{"RbcTrainInfoLastField", withHead(451, WireBytes{}.zeros(63).bytes("ABCDE")), 63, 16},
        ShortBodyCase{"RmRequestThirdField", withHead(460, WireBytes{}.zeros(72).bytes("ABCDE")), 72, 32},
        // A train-control command set ends in its 16-byte text; a report in
        // its 44 bytes.
        ShortBodyCase{"TccCommandSetText", withHead(358, WireBytes{}.zeros(20).bytes("ABCDE")), 20, 16},
        ShortBodyCase{"StccReportBytes", withHead(306, WireBytes{}.zeros(2).bytes("ABCDE")), 2, 44},
        // Station plan bodies that end in a fixed text of 20: 5 of its bytes.
        ShortBodyCase{"StPlanStatusAnswerText", withHead(49, WireBytes{}.zeros(45).bytes("ABCDE")), 45, 20},
        ShortBodyCase{"StPlanSendInitText", withHead(50, WireBytes{}.zeros(14).bytes("ABCDE")), 14, 20},
        ShortBodyCase{"StPlanRecvALLText", withHead(55, WireBytes{}.zeros(21).bytes("ABCDE")), 21, 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
