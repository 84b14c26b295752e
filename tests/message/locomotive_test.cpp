// Locomotive messages: the LiRC block, the shunting note for a locomotive
// and its status, locomotive information, electric arms and a train's delay
// time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "message/desk/msg_locomotive.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// A shunting-note status whose text arrives with `length` characters.
Bytes statusWithText(uint8_t length) {
  // The fixed part is 16 bytes, so the text length is at offset 16. 0xFFFF is there to arrive as
  // -1 in value3, and the characters are all present, which leaves the length as the one reason to
  // refuse.
  return WireBytes{}.u32(1).u16(2).u16(0xFFFF).u32(4).u32(5).u8(length).fill(length, 's');
}

class LocomotiveWire : public testing::TestWithParam<WireCase> {};
TEST_P(LocomotiveWire, StoreAndLoad) { expectWireCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Desk, LocomotiveWire,
    testing::Values(
        sent<MsgLiRCToGpc>(
            "LiRCBlockWithNuls",
            [](MsgLiRCToGpc& m) {
              m.value1 = 0x0102;
              m.blockLength = 5;
              // memcpy, since a string copy would stop at the first NUL after "a"; blockLength
              // alone decides how many bytes travel.
              std::memcpy(m.block, "a\0b\0c", 5);
            },
            WireBytes{}.u16(0x0102).u16(5).bytes(std::string("a\0b\0c", 5)),
            [](const MsgLiRCToGpc& m) { EXPECT_EQ(std::string(m.block, 6), std::string("a\0b\0c\0", 6)); }),
        sent<MsgShuntNoteSend2LocoMotive>(
            "ShuntNoteTextWithTheBytesBehindItsNul",
            [](MsgShuntNoteSend2LocoMotive& m) {
              m.value1 = 1;
              m.value2 = 2;
              // The text fills all ten bytes. It travels at fixed width, including what lies
              // behind its NUL, but the tenth byte goes out as NUL, so the Z is lost while UVWXY
              // arrives.
              std::memcpy(m.text3, "abc\0UVWXYZ", 10);
              m.value5 = 5;
              // Too large for the 16 bits it travels in: 70000 - 65536 = 4464 is what arrives.
              m.value6 = 70000;
              m.value7 = -7;
            },
            WireBytes{}.u32(1).u16(2).bytes(std::string("abc\0UVWXY\0", 10)).zeros(10).u32(5).u16(4464).u16(0xFFF9),
            [](const MsgShuntNoteSend2LocoMotive& m) {
              EXPECT_EQ(std::string(m.text3, 10), std::string("abc\0UVWXY\0", 10));
              EXPECT_EQ(m.value6, 4464);
              EXPECT_EQ(m.value7, -7);
            }),
        arrives<MsgShuntNoteSend2LocoMotive>(
            "ShuntNoteTextsEndedOnLoad", WireBytes{}.zeros(6).fill(10, 'x').fill(10, 'y').zeros(4).u16(0xFFFF).u16(0),
            MsgResult::success(),
            [](const MsgShuntNoteSend2LocoMotive& m) {
              // Ten characters came without a NUL; the load puts one over the tenth, which leaves
              // nine.
              EXPECT_EQ(std::string(m.text3), std::string(9, 'x'));
              EXPECT_EQ(std::string(m.text4), std::string(9, 'y'));
              // The 16 bits are read as signed, so 0xFFFF becomes -1 and not 65535.
              EXPECT_EQ(m.value6, -1);
            }),
        sent<MsgShuntNote2LocoMotiveStatus>(
            "StatusWith19Characters", [](MsgShuntNote2LocoMotiveStatus& m) { std::memset(m.text6, 'q', 19); },
            WireBytes{}.zeros(16).u8(19).fill(19, 'q')),
        arrives<MsgShuntNote2LocoMotiveStatus>(
            "StatusTextOf20", statusWithText(20), MsgResult::failure(1),
            [](const MsgShuntNote2LocoMotiveStatus& m) {
              // A text of 20 is one above the longest accepted, 19, and its length is tested only
              // after the numbers have been loaded, so a failed load leaves the message partly
              // changed.
              EXPECT_EQ(m.value3, -1);  // the five values are in
              EXPECT_EQ(m.value5, 5);
            }),
        arrives<MsgQueryLocomotiveInfo>("QueryTextEndedOnLoad", WireBytes{}.u16(3).fill(10, 'L'), MsgResult::success(),
                                        [](const MsgQueryLocomotiveInfo& m) {
                                          EXPECT_EQ(std::string(m.text2), std::string(9, 'L'));
                                        }),
        arrives<MsgLocomotiveInfo>("InfoKeepsItsTextWholeAndEndsRowTexts",
                                   WireBytes{}.u16(1).fill(10, 'M').u16(1).fill(10, 'R').u32(0x01020304),
                                   MsgResult::success(),
                                   [](const MsgLocomotiveInfo& m) {
                                     // All ten bytes are kept and no NUL is added, so text2 has to
                                     // be read with an explicit length, unlike the text of a row.
                                     EXPECT_EQ(std::string(m.text2, 10), std::string(10, 'M'));
                                     EXPECT_EQ(std::string(m.rows[0].text, 10), std::string(9, 'R') + '\0');
                                     EXPECT_EQ(m.rows[0].value, 0x01020304);
                                   }),
        sent<MsgLocomotiveInfo>(
            "InfoCountMinus1CarriesNoRow",
            [](MsgLocomotiveInfo& m) {
              // A negative count is stored as it is and counts as no rows, whereas MsgElecArmQuery
              // refuses -1. The row value set below must therefore not reach the bytes.
              m.rowCount = -1;
              m.rows[0].value = 5;
            },
            WireBytes{}.zeros(12).u16(0xFFFF), [](const MsgLocomotiveInfo& m) { EXPECT_EQ(m.rowCount, -1); }),
        sent<MsgElecArmSet>(
            "ElecArmSetText",
            [](MsgElecArmSet& m) {
              m.value1 = -1;
              m.value5 = 5;
              // The text goes last, behind 16 bytes of numbers and a 16-bit length, and without
              // its NUL.
              std::strcpy(m.text6, "arm 3");
            },
            WireBytes{}.u16(0xFFFF).u16(0).u32(0).u32(0).u32(5).u16(5).bytes("arm 3"),
            [](const MsgElecArmSet& m) { EXPECT_STREQ(m.text6, "arm 3"); }),
        sent<MsgElecArmAnswer>(
            "ElecArmAnswerIsTheSetBody", [](MsgElecArmAnswer& m) { std::memset(m.text6, 'a', 127); },
            WireBytes{}.zeros(16).u16(127).fill(127, 'a')),
        sent<MsgElecArmQuery>(
            "ElecArmQueryFourthMemberFirst",
            [](MsgElecArmQuery& m) {
              // value4 leads the body, ahead of value3, and keeps only its low 16 bits: 70000
              // arrives as 4464.
              m.value4 = 70000;
              m.value3 = 3;
              m.valueCount = 2;
              m.values[0] = -1;
              m.values[1] = 0x0102;
            },
            WireBytes{}.u16(4464).u16(3).u16(2).u16(0xFFFF).u16(0x0102),
            [](const MsgElecArmQuery& m) {
              EXPECT_EQ(m.value4, 4464);
              EXPECT_EQ(m.values[0], -1);
            }),
        sent<MsgTrainDelayTime>(
            "DelayNumberBeforeText",
            [](MsgTrainDelayTime& m) {
              m.value1 = 1;
              // Ten characters with no NUL, and no length in front of them on the wire, so the
              // check after the load has to name the length 10 too.
              std::memcpy(m.text2, "T123456789", 10);
              m.value3 = 0x01020304;
            },
            WireBytes{}.u16(1).u32(0x01020304).bytes("T123456789"),
            [](const MsgTrainDelayTime& m) { EXPECT_EQ(std::string(m.text2, 10), "T123456789"); })),
    [](const auto& info) { return std::string(info.param.name); });

class LocomotiveBounds : public testing::TestWithParam<CountCase> {};
TEST_P(LocomotiveBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using LiRC = MsgLiRCToGpc;
using Info = MsgLocomotiveInfo;
using Query = MsgElecArmQuery;

// Block: 2 + 2 + 2048 = 2052 bytes, and a refused length leaves the first 4 written. Rows: 2 + 10
// + 2 = 14 bytes in front, then 14 for each row, so six rows make 98. Arm values: 6 bytes in front
// and 127 * 2 behind make 260.
INSTANTIATE_TEST_SUITE_P(
    Desk, LocomotiveBounds,
    testing::Values(
        CountCase{"LiRCBlock2048", withCount<LiRC, uint16_t, &LiRC::blockLength>, 2048, true, 2052, 0, 2, 2},
        CountCase{"LiRCBlock2049", withCount<LiRC, uint16_t, &LiRC::blockLength>, 2049, false, 4, 0, 2, 2},
        CountCase{"InfoRows6", withCount<Info, int16_t, &Info::rowCount>, 6, true, 98, 0, 12, 2},
        CountCase{"InfoRows7", withCount<Info, int16_t, &Info::rowCount>, 7, false, 14, 0, 12, 2},
        // Stores test the count before anything is written.
        CountCase{"ArmValues127", withCount<Query, int16_t, &Query::valueCount>, 127, true, 260, 0, 4, 2},
        CountCase{"ArmValues128", withCount<Query, int16_t, &Query::valueCount>, 128, false, 0, 0, 4, 2},
        CountCase{"ArmValuesMinus1", withCount<Query, int16_t, &Query::valueCount>, -1, false, 0, 0, 4, 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// The electric arm's text is at most 127 bytes: 128 without a NUL is
// refused before anything is written, and a received length of 128 too.
class ElecArmText : public testing::TestWithParam<uint16_t> {};

TEST_P(ElecArmText, A128ByteTextFailsBothWays) {
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(GetParam()));
  ASSERT_NE(msg, nullptr);
  // The cast holds for both ids only as long as the message made for MsgElecArmAnswer is also a
  // MsgElecArmSet.
  auto& arm = static_cast<MsgElecArmSet&>(*msg);
  // 16 bytes of numbers and a 16-bit length of zero.
  EXPECT_EQ(bodyOf(arm), Bytes(18, 0));
  std::memset(arm.text6, 'z', sizeof arm.text6);
  BodyStore stored = storeBody(arm);
  EXPECT_EQ(stored.status.word(), MsgResult::failure(1).word());
  EXPECT_EQ(stored.written, 0u);

  std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsg(GetParam()));
  // The 128 characters are really there, so the refusal comes from the length and not from a body
  // that ends early.
  Bytes body = WireBytes{}.u16(7).zeros(14).u16(128).fill(128, 'z');
  EXPECT_EQ(loadBody(*back, body).word(), MsgResult::failure(1).word());
  EXPECT_EQ(static_cast<MsgElecArmSet&>(*back).value1, 7);  // read before the length
  // The length is tested before any character is copied, so the text stays empty.
  EXPECT_EQ(static_cast<MsgElecArmSet&>(*back).text6[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Desk, ElecArmText,
                         testing::Values(MsgElecArmSet::kTypeId, MsgElecArmAnswer::kTypeId));

// A loaded block of 3 bytes leaves the rest of the array as it was.
TEST(MsgLiRCToGpc, ALoadedBlockLeavesTheRest) {
  // Filling the block with a known character first shows what the load touches: three bytes
  // change, no NUL is put behind them, and the last byte, 2047, is still an 'o'. Readers must go
  // by blockLength, or they run into bytes of an earlier block.
  MsgLiRCToGpc lirc;
  std::memset(lirc.block, 'o', sizeof lirc.block);
  ASSERT_TRUE(loadBody(lirc, WireBytes{}.u16(0).u16(3).bytes("new")).isSucceeded());
  EXPECT_EQ(std::string(lirc.block, 5), "newoo");
  EXPECT_EQ(lirc.block[2047], 'o');
}

}  // namespace
