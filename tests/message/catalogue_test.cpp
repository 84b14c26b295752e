// The catalogue as peers see it: the names of a few classes and of ids that
// name none, every class's own creation, and the class tree, where a
// derived class stores its base's body, whole or in front of its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "message/desk/msg_dcmd.h"
#include "message/desk/msg_desk_collection.h"
#include "message/desk/msg_locomotive.h"
#include "message/desk/msg_text.h"
#include "message/msg_alarm.h"
#include "message/msg_collection.h"
#include "message/msg_login.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"
#include "message/schedule/msg_train_number.h"
#include "message/station/msg_manual.h"
#include "message/station/msg_route_info.h"
#include "message/station/msg_tcc.h"
#include "tests/message/expected_catalogue.h"
#include "tests/message/filled_message.h"

namespace {

struct NameCase {
  uint16_t id;
  const char* msgIdName;  // null: the id names no class
  const char* className;
};

TEST(Catalogue, NamesByTypeId) {
  for (const NameCase& c : {NameCase{38, "MSGID_MsgAlarm", "MsgAlarm"},
                            NameCase{290, "MSGID_GSMR_RADIOTRAINID", "MsgRadioTrainInfo"},
                            NameCase{487, "MSGID_QueryTrainByID", "MsgQueryTrainByID"},
                            NameCase{501, "MSGID_MsgPackage", "MsgPackage"},
                            NameCase{507, "MSGID_MsgDSSDisplayPackage", "MsgDSSDisplayPackage"},
                            NameCase{500, nullptr, nullptr}, NameCase{10, nullptr, nullptr},
                            NameCase{11, nullptr, nullptr}}) {
    SCOPED_TRACE(c.id);
    if (c.msgIdName == nullptr) {
      EXPECT_EQ(BaseMsgFactory::getMsgIdName(c.id), nullptr);
      EXPECT_EQ(BaseMsgFactory::getClassName(c.id), nullptr);
      EXPECT_EQ(BaseMsgFactory::getClassInfo(c.id), nullptr);
      continue;
    }
    EXPECT_STREQ(BaseMsgFactory::getMsgIdName(c.id), c.msgIdName);
    EXPECT_STREQ(BaseMsgFactory::getClassName(c.id), c.className);
  }
}

// Each class's own create callback, as registered, makes an object of the
// id it was registered under.
TEST(Catalogue, EveryCreateObjectMakesItsOwnClass) {
  for (const ExpectedClass& c : kExpectedCatalogue) {
    SCOPED_TRACE(c.className);
    const MsgClassInfo* info = BaseMsgFactory::getClassInfo(c.id);
    ASSERT_NE(info, nullptr);
    std::unique_ptr<BaseMsg> msg(info->create());
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->getTypeIDVirtual(), c.id);
    char name[64] = {};
    EXPECT_EQ(msg->getClassName(name, sizeof name), int(std::strlen(c.className)));
    EXPECT_STREQ(name, c.className);
  }
}

// The classes that derive from another message class, but MsgAlarmExd,
// whose body is its own.
enum class Body { kBase, kBaseFirst };
struct Derived {
  uint16_t id;
  uint16_t base;
  Body body;  // kBase: the base's body whole, also where a class adds nothing to it
  // The body that the base's own serialize stores from the derived
  // message's members: a base with equal members.
  Bytes (*baseBody)(BaseMsg&);
  // Before the fresh message is stored: what makes its own fields travel
  // (an entry of a request), or what a load needs (a train's one record).
  void (*prepare)(BaseMsg&);
};

template <class D, class B>
Derived derived(Body body, void (*prepare)(BaseMsg&) = nullptr) {
  return {D::kTypeId, B::kTypeId, body,
          [](BaseMsg& m) {
            Archive ar(Archive::store, 256, 32, 10);
            if (static_cast<D&>(m).B::serialize(ar).isFailed()) return Bytes{};
            return Bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
          },
          prepare};
}

void oneStyleEntry(BaseMsg& m) { static_cast<MsgDataStyleReq2&>(m).count = 1; }
void oneTrainRecord(BaseMsg& m) {
  auto& train = static_cast<MsgTrain&>(m);
  ASSERT_TRUE(train.records.allocate(1));
  train.record_count = 1;
}

class ClassTree : public testing::TestWithParam<Derived> {};

// The derived class, filled where its bytes allow, stores a body that is,
// or begins with, what its base stores for the same members.
TEST_P(ClassTree, StoresItsBasesBody) {
  const Derived& d = GetParam();
  std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(d.id));
  ASSERT_NE(fresh, nullptr);
  if (d.prepare) d.prepare(*fresh);
  Archive ar(Archive::store, 256, 32, 10);
  Bytes freshBytes;
  if ((ar << *fresh).isSucceeded()) freshBytes.assign(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  std::unique_ptr<BaseMsg> msg = filled(startOf(d.id, freshBytes));
  ASSERT_NE(msg, nullptr);
  const Bytes body = bodyOf(*msg);
  const Bytes base = d.baseBody(*msg);
  ASSERT_FALSE(base.empty() && !body.empty());
  if (d.body == Body::kBase) {
    EXPECT_EQ(body, base);
  } else {
    ASSERT_LE(base.size(), body.size());
    EXPECT_EQ(Bytes(body.begin(), body.begin() + std::ptrdiff_t(base.size())), base);
  }
  // The base's own class reads those bytes as they are.
  std::unique_ptr<BaseMsg> asBase = decode(withHead(d.base, base));
  ASSERT_NE(asBase, nullptr);
  EXPECT_EQ(bodyOf(*asBase), base);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, ClassTree,
    testing::Values(derived<MsgAlarmEx, MsgAlarm>(Body::kBase),
                    derived<MsgManualDeviceOperEx, MsgManualDeviceOper>(Body::kBaseFirst),
                    derived<MsgDataStyleReq3, MsgDataStyleReq2>(Body::kBaseFirst, oneStyleEntry),
                    derived<MsgDataStyleReq4, MsgDataStyleReq2>(Body::kBaseFirst, oneStyleEntry),
                    derived<MsgTccCommandAdd, MsgTccCommand>(Body::kBase),
                    derived<MsgStccCommandSendResult, MsgStccCommandSend>(Body::kBaseFirst),
                    derived<MsgElecArmAnswer, MsgElecArmSet>(Body::kBase),
                    derived<MsgRouteLongInfoNew, MsgRouteLongInfo>(Body::kBaseFirst),
                    derived<MsgDCmdInsert, MsgDCmdData>(Body::kBase),  // adds nothing: the whole body
                    derived<MsgDCmdSend, MsgDCmdData>(Body::kBase),
                    derived<MsgDCmdCurrentNo, MsgDCmdCurrentNoRequest>(Body::kBaseFirst),
                    derived<MsgStccCommandSendResult2, MsgStccCommandSend2>(Body::kBaseFirst),
                    derived<MsgTccCommandAdd2, MsgTccCommand2>(Body::kBase),
                    derived<MsgTccCommandData2, MsgTccCommand2>(Body::kBaseFirst),
                    derived<MsgDCmdTitleClose, MsgDCmdTitleLoad>(Body::kBase),
                    derived<MsgNeibTrainUpdate, MsgTrain>(Body::kBaseFirst, oneTrainRecord),
                    derived<MsgTrainAdd, MsgTrain>(Body::kBaseFirst, oneTrainRecord),
                    derived<MsgTrainDelete, MsgTrain>(Body::kBaseFirst, oneTrainRecord),
                    derived<MsgTrainUpdate, MsgTrain>(Body::kBaseFirst, oneTrainRecord),
                    derived<MsgTrainUpdateInfo, MsgTrainInfo>(Body::kBaseFirst),
                    derived<MsgTrainData, MsgTrain>(Body::kBaseFirst, oneTrainRecord),
                    derived<MsgSchdBlockAdd, MsgSchdBlock>(Body::kBaseFirst),
                    derived<MsgSchdBlockUpdate, MsgSchdBlock>(Body::kBaseFirst),
                    derived<MsgSchdBlockDelete, MsgSchdBlock>(Body::kBaseFirst),
                    derived<MsgSchdBlockData, MsgSchdBlock>(Body::kBaseFirst),
                    derived<MsgTrainRecordData, MsgTrainUpdateRecord>(Body::kBaseFirst),
                    derived<MsgTSRCmdDisplay, MsgTSRCmdStatus>(Body::kBaseFirst),
                    derived<MsgCheckDupilicateTrainIDResult, MsgCheckDupilicateTrainID>(Body::kBaseFirst),
                    derived<MsgFindUniqeTrainIDResult, MsgFindUniqeTrainID>(Body::kBaseFirst),
                    derived<MsgReportTimeTransfer, MsgReportTime>(Body::kBaseFirst),
                    derived<MsgCollectorEcho, MsgCollector>(Body::kBase),
                    derived<MsgBstRelaySet, MsgTgRelayCtrl>(Body::kBaseFirst),
                    derived<MsgSubaoRelaySet, MsgTgRelayCtrl>(Body::kBaseFirst),
                    derived<MsgStringMessageWithKey, MsgStringMessage>(Body::kBaseFirst)),
    [](const testing::TestParamInfo<Derived>& info) { return std::to_string(info.param.id); });

}  // namespace
