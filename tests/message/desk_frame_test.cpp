// Desk messages in one frame, walked with the frame reader and decoded by
// their ids through the registry, on the heap and on the stack; a note pad
// whose text length is out of bounds is refused in the middle while its
// neighbours decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/desk/msg_adjust_sequence.h"
#include "message/desk/msg_desk_record.h"
#include "message/desk/msg_direct_output.h"
#include "message/desk/msg_locomotive.h"
#include "message/desk/msg_parameter.h"
#include "tests/message/frame_walk.h"

namespace {

struct DeskMessages {
  MsgUserManager users;
  MsgAdjustSequenceData sequence;
  MsgShuntNoteSend2LocoMotive note;
  MsgLocomotiveInfo info;
  MsgParamentReply reply;
  MsgDirectOutput output;

  DeskMessages() {
    users.userCount = 3;
    std::strcpy(users.users[0].text1, "first");
    std::strcpy(users.users[2].text3, "third");
    users.users[1].listCount = 4;
    std::memcpy(users.users[1].list, "\x01\x02\x03\x04", 4);
    users.value = -5;
    sequence.entryCount = 3;
    sequence.entries[2] = {-2, 0xFFFE};
    std::strcpy(note.text3, "loco");
    note.value6 = -6;
    info.rowCount = 2;
    std::strcpy(info.rows[1].text, "HXD1");
    info.rows[1].value = 1001;
    reply.allocRows(3);
    std::strcpy(reply.getRows()[2].text, "a parameter");
    reply.getRows()[0].value = 40;
    output.addOutput(1, 0);
    output.addOutput(0x123, 1);
    output.addOutput(0x7FFF, 1);
  }

  std::vector<BaseMsg*> all() { return {&users, &sequence, &note, &info, &reply, &output}; }
};

const std::vector<std::string> kDeskClasses = {"MsgUserManager",    "MsgAdjustSequenceData", "MsgShuntNoteSend2LocoMotive",
                                           "MsgLocomotiveInfo", "MsgParamentReply",      "MsgDirectOutput"};

// The outputs that a decoded direct output answers, in order.
std::vector<std::pair<uint16_t, uint16_t>> outputsOf(const BaseMsg& msg) {
  std::vector<std::pair<uint16_t, uint16_t>> outputs;
  if (msg.getTypeIDVirtual() != MsgDirectOutput::kTypeId) return outputs;
  const auto& output = static_cast<const MsgDirectOutput&>(msg);
  for (int32_t i = 0; i < output.count; ++i) {
    uint16_t code = 0, flag = 0;
    EXPECT_TRUE(output.getOutput(i, code, flag));
    outputs.emplace_back(code, flag);
  }
  return outputs;
}

const std::vector<std::pair<uint16_t, uint16_t>> kOutputs = {{1, 0}, {0x123, 1}, {0x7FFF, 1}};

TEST(DeskFrame, EachFamilyDecodesByItsIdAndEncodesAlike) {
  DeskMessages messages;
  std::vector<std::pair<uint16_t, uint16_t>> outputs;
  expectFrameDecodes(frameOf(messages.all()), kDeskClasses, kNoneRefused, [&](const BaseMsg& msg) {
    for (const auto& output : outputsOf(msg)) outputs.push_back(output);
  });
  EXPECT_EQ(outputs, kOutputs);
}

// A note pad announcing 4001 bytes of text and carrying them.
Bytes notePadOf4001() {
  return withHead(MsgNotePadFormat::kTypeId, WireBytes{}.u32(1).u8(2).u8(3).u16(4001).fill(4001, 'n'));
}

TEST(DeskFrame, ANotePadOutOfBoundsIsRefusedAmongOthers) {
  DeskMessages messages;
  expectFrameDecodes(frameWith(messages.all(), 3, notePadOf4001()), kDeskClasses, 3);
}

}  // namespace
