// One message of each station family in one frame, walked with the frame
// reader and decoded by its id through the registry, on the heap and on the
// stack; a message whose count is out of bounds is refused in the middle
// while the messages around it decode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_frame.h"
#include "message/station/msg_control_mode.h"
#include "message/station/msg_field_equipment.h"
#include "message/station/msg_manual.h"
#include "message/station/msg_rbc.h"
#include "message/station/msg_rm.h"
#include "message/station/msg_route_info.h"
#include "message/station/msg_route_oper.h"
#include "message/station/msg_route_update.h"
#include "message/station/msg_shunt.h"
#include "message/station/msg_station_status.h"
#include "tests/message/route_fields_bytes.h"
#include "tests/message/wire_bytes.h"

namespace {

// The messages of the frame, each with what sets it apart.
struct FamilyMessages {
  MsgManualRouteSet routeSet;
  MsgStationModeResult modeResult;
  MsgRouteGroupUpdate groupUpdate;
  MsgRouteInsert insert;
  MsgRouteCompare compare;
  MsgCTCOutput ctc;
  MsgRBCAlarm alarm;
  MsgDestEntityUpdate dest;
  MsgShuntLocoNoOper loco;
  MsgRMOperPack pack;

  FamilyMessages() {
    fillButtons(routeSet, 6);
    std::strcpy(routeSet.szChars1, "set");
    modeResult.nTextLen = 4;
    std::memcpy(modeResult.szText, "done", 4);
    groupUpdate.nEntryCount = 3;
    groupUpdate.nEntries[2] = 0x0302;
    fillButtons(insert, 1);
    compare.nRowCount = 2;
    std::strcpy(compare.rows[0].szText, "first row");
    std::strcpy(compare.rows[1].szChars1, "T2");
    compare.nRowBytes[1] = 0x77;
    ctc.nPairCount = 2;
    ctc.nPairFirst[1] = 12;
    std::strcpy(alarm.szText1, "one");
    std::strcpy(alarm.szText2, "two");
    std::strcpy(alarm.szText3, "three");
    dest.nValueCount1 = 1;
    dest.nValues1[0] = 100;
    dest.nValueCount2 = 2;
    dest.nValues2[1] = -200;
    loco.setText("loco 3001", 9);
    pack.nDataLen = 5;
    std::memcpy(pack.byData, "bytes", 5);
  }

  std::vector<BaseMsg*> all() {
    return {&routeSet, &modeResult, &groupUpdate, &insert, &compare, &ctc, &alarm, &dest, &loco, &pack};
  }
};

Bytes encoded(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_TRUE((ar << msg).isSucceeded());
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// A route update that announces 7 buttons and carries them.
Bytes routeUpdateWithSevenButtons() {
  WireBytes body;
  body.zeros(10).u8(7);
  for (int i = 0; i < 7; ++i) body.u16(i).fill(20, 'b');
  body.zeros(10);
  return withHead(MsgRouteUpdate::kTypeId, body);
}

// What the handler saw: the class of each message and whether it encodes
// to the bytes it was decoded from.
struct Seen {
  std::vector<std::string> classes;
  std::vector<bool> sameBytes;
};
Seen g_seen;

MsgResult reencode(MsgDispatchContext* ctx) {
  g_seen.classes.push_back(BaseMsgFactory::getClassName(ctx->msg->getTypeIDVirtual()));
  g_seen.sameBytes.push_back(encoded(*ctx->msg) == Bytes(ctx->start, ctx->start + ctx->len));
  return MsgResult::success();
}

// Walks the frames: each message is decoded through the registry, and
// dispatched on the heap and on the stack. Returns the status of each.
std::vector<MsgResult> walk(const Bytes& frames, std::vector<std::string>& classes) {
  MapWordToPtr handlers;
  setMsgHandler(handlers, 0, &reencode);
  std::vector<MsgResult> statuses;
  FrameReader reader(frames.data(), uint32_t(frames.size()));
  for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
    EXPECT_LE(step, FrameReader::kEnd);
    if (step == FrameReader::kFrameEnd) EXPECT_EQ(int32_t(reader.consumed()), reader.package().getPackageLen());
    if (step != FrameReader::kMessage) continue;
    Bytes bytes(reader.messageBytes(), reader.messageBytes() + reader.messageHead().len);
    SCOPED_TRACE(BaseMsgFactory::getClassName(reader.messageHead().id));

    Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
    if (msg) {
      EXPECT_TRUE(ar.isEOF());
      EXPECT_EQ(encoded(*msg), bytes);
      classes.push_back(BaseMsgFactory::getClassName(msg->getTypeIDVirtual()));
    } else {
      EXPECT_EQ(ar.getPosition(), 0u);
    }

    Archive heap(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgResult onHeap = dispatchMsgByMap(heap, handlers, 0);
    Archive stack(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgResult onStack = dispatchMsgOnStack(stack, handlers, 0);
    EXPECT_EQ(onHeap.word(), onStack.word());
    EXPECT_EQ(msg != nullptr, onHeap.isSucceeded());
    statuses.push_back(onStack);
  }
  return statuses;
}

const std::vector<std::string> kClasses = {
    "MsgManualRouteSet", "MsgStationModeResult", "MsgRouteGroupUpdate", "MsgRouteInsert", "MsgRouteCompare",
    "MsgCTCOutput",      "MsgRBCAlarm",          "MsgDestEntityUpdate", "MsgShuntLocoNoOper", "MsgRMOperPack"};

TEST(StationFrame, EachFamilyDecodesByItsIdAndEncodesAlike) {
  g_seen = Seen{};
  FamilyMessages messages;
  std::vector<BaseMsg*> all = messages.all();
  Archive frame(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrame(frame, zeroDescriptor(), all.data(), int(all.size())).isSucceeded());
  Bytes frames(frame.getBuffer(), frame.getBuffer() + frame.getPosition());
  EXPECT_EQ(encoded(messages.routeSet).size(), 4u + 159u);

  std::vector<std::string> classes;
  std::vector<MsgResult> statuses = walk(frames, classes);
  EXPECT_EQ(classes, kClasses);
  ASSERT_EQ(statuses.size(), kClasses.size());
  for (const MsgResult& status : statuses) EXPECT_TRUE(status.isSucceeded());
  // Each message reached the handler twice, as its own class, and encoded
  // to its bytes.
  ASSERT_EQ(g_seen.classes.size(), 2 * kClasses.size());
  for (size_t i = 0; i < kClasses.size(); ++i) {
    EXPECT_EQ(g_seen.classes[2 * i], kClasses[i]);
    EXPECT_EQ(g_seen.classes[2 * i + 1], kClasses[i]);
  }
  EXPECT_EQ(g_seen.sameBytes, std::vector<bool>(2 * kClasses.size(), true));
}

TEST(StationFrame, AMessageOutOfBoundsIsRefusedAmongOthers) {
  g_seen = Seen{};
  FamilyMessages messages;
  std::vector<BaseMsg*> all = messages.all();
  Bytes data;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == 5) {
      Bytes bad = routeUpdateWithSevenButtons();
      data.insert(data.end(), bad.begin(), bad.end());
    }
    Bytes bytes = encoded(*all[i]);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  Archive frame(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrameBytes(frame, zeroDescriptor(), data.data(), uint32_t(data.size())).isSucceeded());
  Bytes frames(frame.getBuffer(), frame.getBuffer() + frame.getPosition());

  std::vector<std::string> classes;
  std::vector<MsgResult> statuses = walk(frames, classes);
  EXPECT_EQ(classes, kClasses);
  ASSERT_EQ(statuses.size(), kClasses.size() + 1);
  for (size_t i = 0; i < statuses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(statuses[i].word(), i == 5 ? MsgResult::failure(1).word() : MsgResult::success().word());
  }
  EXPECT_EQ(g_seen.classes.size(), 2 * kClasses.size());

  // Decoded into its own class, the refusal is the count's.
  Bytes bad = routeUpdateWithSevenButtons();
  Archive ar(Archive::load, uint32_t(bad.size()), bad.data());
  MsgRouteUpdate update;
  EXPECT_EQ((ar >> update).word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 0u);
}

}  // namespace
