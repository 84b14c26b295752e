// Field equipment and departure messages: the departure prediction's fixed
// field, the byte blocks and the destination lists' signed counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_field_equipment.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// Each case pairs a message with its exact body. Those built with sent fill a message and state
// the bytes it must give, while those built with arrives start from bytes and state the status of
// the load.
class FieldEquipmentWire : public testing::TestWithParam<WireCase> {};
TEST_P(FieldEquipmentWire, StoreAndLoad) { expectWireCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Station, FieldEquipmentWire,
    testing::Values(
        sent<MsgTrainDepartPredict>("DepartPredictFreshIsZeros", [](MsgTrainDepartPredict&) {},
                                    WireBytes{}.zeros(31)),
        sent<MsgTrainDepartPredict>(
            "DepartPredictTextCarriedWhole",
            [](MsgTrainDepartPredict& m) {
              m.nWord1 = 1;
              m.nWord2 = 2;
              // A negative 16-bit value, expected as 0xFFFD.
              m.nShort1 = -3;
              m.nInt1 = 4;
              m.nByte1 = 5;
              // Ten characters fill the field and leave no NUL. It travels as ten plain bytes
              // without a length, so the check builds its string with an explicit size of 10. The
              // fresh case's 31 bytes include these ten.
              std::memcpy(m.szChars1, "ABCDEFGHIJ", 10);
              m.nInt2 = 6;
              m.nByte2 = 7;
              m.nByte3 = 8;
              m.nInt3 = 9;
            },
            WireBytes{}.u16(1).u16(2).u16(0xFFFD).u32(4).u8(5).bytes("ABCDEFGHIJ").u32(6).u8(7).u8(8).u32(9),
            [](const MsgTrainDepartPredict& m) { EXPECT_EQ(std::string(m.szChars1, 10), "ABCDEFGHIJ"); }),
        sent<MsgCISFIRAlarm>(
            "FirAlarm512Bytes",
            [](MsgCISFIRAlarm& m) {
              m.nWord1 = 3;
              // The largest block accepted; the bounds below refuse 513.
              m.nDataLen = 512;
              std::memset(m.byData, 0xA5, 512);
            },
            WireBytes{}.u16(3).u16(512).fill(512, 0xA5),
            [](const MsgCISFIRAlarm& m) { EXPECT_EQ(m.byData[511], 0xA5); }),
        sent<MsgTrackCircuit>(
            "TrackCircuitThirtyBytes",
            [](MsgTrackCircuit& m) {
              // Also the upper limit: 31 is refused below.
              m.nDataLen = 30;
              std::memset(m.byData, 0x3C, 30);
            },
            WireBytes{}.u16(30).fill(30, 0x3C)),
        sent<MsgStPlanAutoTrigUpdate>(
            "AutoTrigDefaults",
            [](MsgStPlanAutoTrigUpdate& m) {
              // Members that are not set here still travel, as zeros, between nInt1 and nByte3;
              // the body is 14 bytes long.
              m.nByte1 = 1;
              m.nInt1 = 2;
              m.nByte3 = 3;
              m.nByte4 = 4;
            },
            WireBytes{}.u8(1).u32(2).u32(0).u8(0).u16(0).u8(3).u8(4)),
        sent<MsgStPlanAutoTrigUpdateResult>(
            "AutoTrigResultTwelveBytes",
            [](MsgStPlanAutoTrigUpdateResult& m) {
              m.nByte1 = 1;
              m.nInt1 = 2;
              m.nByte2 = 3;
              m.nWord1 = 4;
              // Set so that the last byte differs from the three zero bytes before it, which shows
              // its place in the body.
              m.nByte6 = 6;
            },
            WireBytes{}.u8(1).u32(2).u8(3).u16(4).zeros(3).u8(6)),
        sent<MsgDestEntityUpdate>(
            "DestListsInTurn",
            [](MsgDestEntityUpdate& m) {
              // Both counts go first, then the values of the first list, then those of the second:
              // 2, 1, 10, 11, -20. With both counts known before any value, a bad second count
              // stops the load before the first list is filled.
              m.nValueCount1 = 2;
              m.nValues1[0] = 10;
              m.nValues1[1] = 11;
              m.nValueCount2 = 1;
              m.nValues2[0] = -20;
            },
            WireBytes{}.u32(2).u32(1).u32(10).u32(11).u32(uint32_t(-20)),
            [](const MsgDestEntityUpdate& m) { EXPECT_EQ(m.nValues2[0], -20); }),
        arrives<MsgDestEntityUpdate>("DestSecondCount257ReadsNoValue", WireBytes{}.u32(1).u32(257).u32(0x55).zeros(1028),
                                     MsgResult::failure(1),
                                     [](const MsgDestEntityUpdate& m) { EXPECT_EQ(m.nValues1[0], 0); }),
        arrives<MsgDestEntityUpdate>("DestFirstCountMinus1LoadsNoValue", WireBytes{}.u32(0xFFFFFFFF).u32(0),
                                     MsgResult::success(), [](const MsgDestEntityUpdate& m) {
                                       // A negative count is accepted as an empty list and stays
                                       // in the member as -1, so code that walks the list must
                                       // treat the count as signed.
                                       EXPECT_EQ(m.nValueCount1, -1);
                                       EXPECT_EQ(m.nValues1[0], 0);
                                     })),
    [](const auto& info) { return std::string(info.param.name); });

class FieldEquipmentBounds : public testing::TestWithParam<CountCase> {};
TEST_P(FieldEquipmentBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Dest = MsgDestEntityUpdate;

// Limits on both sides of each count. 256 destinations are accepted and take 8 + 256 * 4 = 1032
// bytes, while 257 is refused with just the two counts measured, 8 bytes. A count of -1 also
// measures 8 but succeeds. The last two numbers of a row are the offset and width of the count in
// the body: the second destination count sits at 4, behind the first.
INSTANTIATE_TEST_SUITE_P(
    Station, FieldEquipmentBounds,
    testing::Values(
        CountCase{"FirAlarm513", withCount<MsgCISFIRAlarm, uint16_t, &MsgCISFIRAlarm::nDataLen>, 513, false, 4, 0, 2,
                  2},
        CountCase{"TrackCircuit0", withCount<MsgTrackCircuit, uint16_t, &MsgTrackCircuit::nDataLen>, 0, true, 2, 0, 0,
                  2},
        CountCase{"TrackCircuit31", withCount<MsgTrackCircuit, uint16_t, &MsgTrackCircuit::nDataLen>, 31, false, 2, 0,
                  0, 2},
        CountCase{"DestFirst256", withCount<Dest, int32_t, &Dest::nValueCount1>, 256, true, 1032, 0, 0, 4},
        CountCase{"DestFirst257", withCount<Dest, int32_t, &Dest::nValueCount1>, 257, false, 8, 0, 0, 4},
        CountCase{"DestSecond257", withCount<Dest, int32_t, &Dest::nValueCount2>, 257, false, 8, 0, 4, 4},
        CountCase{"DestSecondMinus1", withCount<Dest, int32_t, &Dest::nValueCount2>, -1, true, 8, 0, 4, 4}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
