// Plan, shunting and form messages in one frame, walked with the frame
// reader and decoded by their ids through the registry, once more through
// the dispatch that builds each on its own stack; a hook whose first text
// is too long is refused in the middle while its neighbours decode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/plan/msg_next_plan.h"
#include "message/plan/msg_shunt_note.h"
#include "message/plan/msg_ssc.h"
#include "message/plan/msg_station_plan.h"
#include "message/plan/msg_train_form.h"
#include "tests/message/frame_walk.h"

namespace {

struct PlanMessages {
  MsgStPlanInsert insert;
  std::unique_ptr<MsgNextPlanSendOrder> order = std::make_unique<MsgNextPlanSendOrder>();
  MsgShuntNoteHead head;
  MsgShuntNoteStoreCar car;
  MsgLoadAsmTrainForm form;
  MsgUpdateSscCarriage carriage;

  PlanMessages() {
    insert.listA.nCount = 2;
    insert.listA.nCol5[1] = 0x01020304;
    insert.listB.nCount = 1;
    insert.listB.nCol2[0] = -7;
    std::strcpy(insert.szText1, "old");
    std::strcpy(insert.szText2, "new");
    insert.nTextCount = 3;
    std::strcpy(insert.szTexts[2], "third");
    std::strcpy(insert.szLongText, "a longer text");
    insert.nCountC = 4;
    insert.nColC3[3] = -2;
    order->nRowCount = 3;
    for (int i = 0; i < 3; ++i) {
      order->rows[i].nCount = int16_t(i * 40);
      std::memset(order->rows[i].nCol2, 0x50 + i, 100);
    }
    std::strcpy(head.szText1, "head");
    std::strcpy(head.szText6, "picture");
    car.nRowCount = 2;
    car.nRowLen[1] = 4;
    std::memcpy(car.szRows[1], "car2", 4);
    std::strcpy(form.szText9, "form");
    std::strcpy(form.szCodes1[6], "c31");
    std::strcpy(carriage.szText5, "carriage");
    std::strcpy(carriage.szCodes1[0], "c25");
  }

  std::vector<BaseMsg*> all() { return {&insert, order.get(), &head, &car, &form, &carriage}; }
};

const std::vector<std::string> kPlanClasses = {"MsgStPlanInsert",  "MsgNextPlanSendOrder", "MsgShuntNoteHead",
                                           "MsgShuntNoteStoreCar", "MsgLoadAsmTrainForm", "MsgUpdateSscCarriage"};

TEST(PlanFrame, EachMessageDecodesByItsIdAndEncodesAlike) {
  PlanMessages messages;
  expectFrameDecodes(frameOf(messages.all()), kPlanClasses);
}

TEST(PlanFrame, AHookWithATextTooLongIsRefusedAmongOthers) {
  PlanMessages messages;
  // A hook whose first text announces 30 characters, and carries them.
  Bytes bad = withHead(MsgShuntNoteGou::kTypeId, withTextAt(WireBytes{}.zeros(20).u8(0).u8(0), 20, 1, 30));
  expectFrameDecodes(frameWith(messages.all(), 3, bad), kPlanClasses, 3);

  // Decoded into its own class, the refusal is the text's.
  MsgShuntNoteGou gou;
  Archive ar(Archive::load, uint32_t(bad.size()), bad.data());
  EXPECT_EQ((ar >> gou).word(), MsgResult::failure(1).word());
  EXPECT_EQ(ar.getPosition(), 0u);
}

}  // namespace
