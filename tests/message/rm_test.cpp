// RM messages: the fixed fields, and the registration's and the operation
// package's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_rm.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

class RmWire : public testing::TestWithParam<WireCase> {};
TEST_P(RmWire, StoreAndLoad) { expectWireCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Station, RmWire,
    testing::Values(
        arrives<MsgRMRequest>("RequestFixedFieldsKeep31",
                              WireBytes{}.u32(1).u32(2).bytes("first").zeros(27).fill(32, 'r').fill(32, 's'),
                              MsgResult::success(),
                              [](const MsgRMRequest& m) {
                                // The first text is padded with zeros and stays whole; the other
                                // two arrive with all 32 bytes in use and lose the last one to the
                                // end zero.
                                EXPECT_STREQ(m.szChars1, "first");
                                EXPECT_EQ(std::string(m.szChars2), std::string(31, 'r'));
                                EXPECT_EQ(std::string(m.szChars3), std::string(31, 's'));
                              }),
        sent<MsgRMResult>(
            "ResultNineBytes",
            [](MsgRMResult& m) {
              m.nInt1 = 1;
              m.nInt2 = 2;
              m.nByte1 = 3;
            },
            WireBytes{}.u32(1).u32(2).u8(3)),
        sent<MsgRMReport>(
            "ReportDefaults",
            [](MsgRMReport& m) {
              // Only these two fields are set, so the 72 zeros in the expected body show that
              // everything before them starts out cleared.
              m.nInt3 = 7;
              m.nByte1 = 8;
            },
            WireBytes{}.zeros(72).u32(7).u8(8)),
        sent<MsgRMRegister>(
            "RegisterThreeValues",
            [](MsgRMRegister& m) {
              // The count goes first, then nInt1, then just the counted values: 8 + 3 * 4 = 20
              // bytes. The -2 travels as 0xFFFFFFFE and must come back with its sign.
              m.nValueCount = 3;
              m.nInt1 = 9;
              m.nValues[0] = 1;
              m.nValues[1] = -2;
              m.nValues[2] = 3;
            },
            WireBytes{}.u32(3).u32(9).u32(1).u32(uint32_t(-2)).u32(3),
            [](const MsgRMRegister& m) { EXPECT_EQ(m.nValues[1], -2); }),
        sent<MsgRMOperPack>(
            "OperPack4096",
            [](MsgRMOperPack& m) {
              // 4096 is the most the package accepts; the check of index 4095 shows that the data
              // arrives up to its last byte.
              m.nDataLen = 4096;
              m.nInt1 = 5;
              std::memset(m.byData, 0x5A, 4096);
            },
            WireBytes{}.u32(4096).u32(5).fill(4096, 0x5A),
            [](const MsgRMOperPack& m) { EXPECT_EQ(m.byData[4095], 0x5A); })),
    [](const auto& info) { return std::string(info.param.name); });

class RmBounds : public testing::TestWithParam<CountCase> {};
TEST_P(RmBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Register = MsgRMRegister;
using Pack = MsgRMOperPack;

// Both messages begin with 8 bytes of numbers, which are already written when too high a count is
// refused. 256 values make 8 + 256 * 4 = 1032 bytes. The two differ on -1: the registration takes
// it as no values and succeeds, the package fails.
INSTANTIATE_TEST_SUITE_P(
    Station, RmBounds,
    testing::Values(
        CountCase{"Register256", withCount<Register, int32_t, &Register::nValueCount>, 256, true, 1032, 0, 0, 4},
        CountCase{"Register257", withCount<Register, int32_t, &Register::nValueCount>, 257, false, 8, 0, 0, 4},
        CountCase{"RegisterMinus1", withCount<Register, int32_t, &Register::nValueCount>, -1, true, 8, 0, 0, 4},
        CountCase{"Pack0", withCount<Pack, int32_t, &Pack::nDataLen>, 0, true, 8, 0, 0, 4},
        CountCase{"Pack4097", withCount<Pack, int32_t, &Pack::nDataLen>, 4097, false, 8, 0, 0, 4},
        CountCase{"PackMinus1", withCount<Pack, int32_t, &Pack::nDataLen>, -1, false, 8, 0, 0, 4}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
