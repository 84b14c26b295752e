// Plan, shunting and form messages in one frame, walked with the frame
// reader and decoded by their ids through the registry, once more through
// the dispatch that builds each on its own stack; a hook whose first text
// is too long is refused in the middle while its neighbours decode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_frame.h"
#include "message/plan/msg_next_plan.h"
#include "message/plan/msg_shunt_note.h"
#include "message/plan/msg_ssc.h"
#include "message/plan/msg_station_plan.h"
#include "message/plan/msg_train_form.h"
#include "tests/message/wire_bytes.h"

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

const std::vector<std::string> kClasses = {"MsgStPlanInsert",  "MsgNextPlanSendOrder", "MsgShuntNoteHead",
                                           "MsgShuntNoteStoreCar", "MsgLoadAsmTrainForm", "MsgUpdateSscCarriage"};

std::vector<std::string> twice(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) out.insert(out.end(), 2, name);
  return out;
}

Bytes encoded(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_TRUE((ar << msg).isSucceeded());
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// The classes that reached the handler, and whether each encoded to the
// bytes it came from.
std::vector<std::string> g_handled;
std::vector<bool> g_sameBytes;

MsgResult reencode(MsgDispatchContext* ctx) {
  g_handled.push_back(BaseMsgFactory::getClassName(ctx->msg->getTypeIDVirtual()));
  g_sameBytes.push_back(encoded(*ctx->msg) == Bytes(ctx->start, ctx->start + ctx->len));
  return MsgResult::success();
}

// Each message of the frames decoded through the registry and re-encoded,
// and dispatched twice; the classes decoded and the dispatch statuses.
std::vector<MsgResult> walk(const Bytes& frames, std::vector<std::string>& decoded) {
  g_handled.clear();
  g_sameBytes.clear();
  MapWordToPtr handlers;
  setMsgHandler(handlers, 0, &reencode);
  std::vector<MsgResult> statuses;
  FrameReader reader(frames.data(), uint32_t(frames.size()));
  for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
    EXPECT_LE(step, FrameReader::kEnd);
    if (step == FrameReader::kFrameEnd) {
      EXPECT_EQ(int32_t(reader.consumed()), reader.package().getPackageLen());
    }
    if (step != FrameReader::kMessage) continue;
    Bytes bytes(reader.messageBytes(), reader.messageBytes() + reader.messageHead().len);
    Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(ar));
    if (msg != nullptr) {
      EXPECT_TRUE(ar.isEOF());
      EXPECT_EQ(encoded(*msg), bytes);
      decoded.push_back(BaseMsgFactory::getClassName(msg->getTypeIDVirtual()));
    } else {
      EXPECT_EQ(ar.getPosition(), 0u);
    }
    // Built on the heap, and by the class's loadAndCall on its own stack.
    Archive heap(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgResult onHeap = dispatchMsgByMap(heap, handlers, 0);
    Archive stack(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgResult onStack = dispatchMsgOnStack(stack, handlers, 0);
    EXPECT_EQ(onHeap.word(), onStack.word());
    statuses.push_back(onStack);
  }
  return statuses;
}

TEST(PlanFrame, EachMessageDecodesByItsIdAndEncodesAlike) {
  PlanMessages messages;
  std::vector<BaseMsg*> all = messages.all();
  Archive frame(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrame(frame, zeroDescriptor(), all.data(), int(all.size())).isSucceeded());
  Bytes frames(frame.getBuffer(), frame.getBuffer() + frame.getPosition());

  std::vector<std::string> decoded;
  std::vector<MsgResult> statuses = walk(frames, decoded);
  EXPECT_EQ(decoded, kClasses);
  EXPECT_EQ(g_handled, twice(kClasses));
  EXPECT_EQ(g_sameBytes, std::vector<bool>(2 * kClasses.size(), true));
  for (const MsgResult& status : statuses) EXPECT_TRUE(status.isSucceeded());
}

TEST(PlanFrame, AHookWithATextTooLongIsRefusedAmongOthers) {
  PlanMessages messages;
  std::vector<BaseMsg*> all = messages.all();
  // A hook whose first text announces 30 characters, and carries them.
  Bytes bad = withHead(MsgShuntNoteGou::kTypeId, withTextAt(WireBytes{}.zeros(20).u8(0).u8(0), 20, 1, 30));
  Bytes data;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i == 3) data.insert(data.end(), bad.begin(), bad.end());
    Bytes bytes = encoded(*all[i]);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  Archive frame(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrameBytes(frame, zeroDescriptor(), data.data(), uint32_t(data.size())).isSucceeded());
  Bytes frames(frame.getBuffer(), frame.getBuffer() + frame.getPosition());

  std::vector<std::string> decoded;
  std::vector<MsgResult> statuses = walk(frames, decoded);
  EXPECT_EQ(decoded, kClasses);
  EXPECT_EQ(g_handled, twice(kClasses));
  ASSERT_EQ(statuses.size(), kClasses.size() + 1);
  for (size_t i = 0; i < statuses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(statuses[i].word(), i == 3 ? MsgResult::failure(1).word() : MsgResult::success().word());
  }
}

}  // namespace
