// One message of each station family in one frame, walked with the frame
// reader and decoded by its id through the registry, on the heap and on the
// stack; a message whose count is out of bounds is refused in the middle
// while the messages around it decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
#include "tests/message/frame_walk.h"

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

// A route update that announces 7 buttons and carries them.
Bytes routeUpdateWithSevenButtons() {
  WireBytes body;
  body.zeros(10).u8(7);
  for (int i = 0; i < 7; ++i) body.u16(i).fill(20, 'b');
  body.zeros(10);
  return withHead(MsgRouteUpdate::kTypeId, body);
}

const std::vector<std::string> kStationClasses = {
    "MsgManualRouteSet", "MsgStationModeResult", "MsgRouteGroupUpdate", "MsgRouteInsert", "MsgRouteCompare",
    "MsgCTCOutput",      "MsgRBCAlarm",          "MsgDestEntityUpdate", "MsgShuntLocoNoOper", "MsgRMOperPack"};

TEST(StationFrame, EachFamilyDecodesByItsIdAndEncodesAlike) {
  FamilyMessages messages;
  EXPECT_EQ(encoded(messages.routeSet).size(), 4u + 159u);
  expectFrameDecodes(frameOf(messages.all()), kStationClasses);
}

TEST(StationFrame, AMessageOutOfBoundsIsRefusedAmongOthers) {
  FamilyMessages messages;
  expectFrameDecodes(frameWith(messages.all(), 5, routeUpdateWithSevenButtons()), kStationClasses, 5);

  // Decoded into its own class, the refusal is the count's.
  Bytes bad = routeUpdateWithSevenButtons();
  Archive ar(Archive::load, uint32_t(bad.size()), bad.data());
  MsgRouteUpdate update;
  EXPECT_EQ((ar >> update).word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 0u);
}

}  // namespace
