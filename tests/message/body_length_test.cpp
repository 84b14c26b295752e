// Every service message class as the registry creates it: the body it
// stores and the length it reports, which some classes fix at their
// largest body.
#include <gtest/gtest.h>

#include <memory>

#include "message/basemsg.h"
#include "tests/message/wire_bytes.h"

namespace {

struct LengthCase {
  uint16_t id;
  uint32_t stored;
  uint32_t reported;
};

class FreshBody : public testing::TestWithParam<LengthCase> {};

TEST_P(FreshBody, StoredAndReportedLengths) {
  const LengthCase& c = GetParam();
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->getTypeIDVirtual(), c.id);
  EXPECT_EQ(bodyOf(*msg).size(), c.stored);
  EXPECT_EQ(msg->getBodyLength(), c.reported);
  EXPECT_EQ(msg->getObjectLength(), c.reported + 4);

  // What it stored decodes into a fresh message of its class, whole.
  Bytes bytes = withHead(c.id, bodyOf(*msg));
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsgFromArchive(ar));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(ar.isEOF());
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMessages, FreshBody,
    testing::Values(
        LengthCase{39, 6, 10246},   // MsgLogin
        LengthCase{40, 1, 1},       // MsgLoginReply
        LengthCase{41, 13, 13},     // MsgEntityConnStatus
        LengthCase{42, 26, 26},     // MsgGpcAccessInfo
        LengthCase{43, 86, 86},     // MsgGpcAccessReply
        LengthCase{44, 26, 26},     // MsgGpcLogin
        LengthCase{45, 46, 46},     // MsgReportTime
        LengthCase{46, 28, 28},     // MsgReportTrainId
        LengthCase{79, 4, 4},       // MsgEntityConnStatusOrder
        LengthCase{151, 1, 1},      // MsgDataStyleReq
        LengthCase{74, 8, 8},       // MsgGpcMsgEcho
        LengthCase{75, 8, 8},       // MsgHugeDataCtrl
        LengthCase{76, 31, 31},     // MsgBasicTrainListInit
        LengthCase{77, 32, 32},     // MsgBasicTrainListReply
        LengthCase{78, 4, 4},       // MsgDssDisplayOrder
        LengthCase{80, 4, 4},       // MsgTimeSync
        LengthCase{81, 3, 3},       // MsgSimButton
        LengthCase{323, 4, 4},      // MsgPackRequest
        LengthCase{324, 26, 26},    // MsgCollector
        LengthCase{325, 32, 32},    // MsgPackAnswer
        LengthCase{502, 26, 26},    // MsgCollectorEcho
        LengthCase{503, 41, 41},    // MsgTgRelayCtrl
        LengthCase{504, 130, 130},  // MsgBstRelaySet
        LengthCase{505, 76, 389},   // MsgSubaoRelaySet: the report's allowance
        LengthCase{506, 13, 13},    // MsgStringMessageWithKey
        LengthCase{154, 2, 2},      // MsgDataRequest
        LengthCase{155, 6, 6},      // MsgServerProcessEcho
        LengthCase{156, 10, 142},   // MsgQueryTrainForRoute: six routes
        LengthCase{157, 18, 18},    // MsgAnswerTrainForRoute
        LengthCase{158, 2, 2},      // MsgCommStatusReport
        LengthCase{159, 0, 0},      // MsgPeerDetect
        LengthCase{121, 31, 31},    // MsgSubaoFormat
        LengthCase{122, 12, 12},    // MsgSubaoQuery
        LengthCase{497, 24, 24},    // MsgStringMessage2
        LengthCase{498, 48, 48},    // MsgReportTimeTransfer
        LengthCase{499, 8, 8}),     // MsgStringMessage
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

}  // namespace
