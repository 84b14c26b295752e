// Control mode messages: their bodies and the result texts' bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_control_mode.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// Runs one wire case per message: a function fills the fields, WireBytes spells out the expected
// body field by field, and an optional last function checks what the plain bytes do not show.
class ControlModeWire : public testing::TestWithParam<WireCase> {};
TEST_P(ControlModeWire, StoreAndLoad) { expectWireCase(GetParam()); }

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters and digits, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Station, ControlModeWire,
    testing::Values(
        sent<MsgStationModeRequest>(
            "StationRequestNineBytes",
            [](MsgStationModeRequest& m) {
              // Every byte from 1 to 9 occurs once, so swapped fields or a wrong byte order cannot
              // go unnoticed.
              m.nInt1 = 0x01020304;
              m.nWord1 = 0x0506;
              m.nWord2 = 0x0708;
              m.nByte1 = 9;
            },
            WireBytes{}.u32(0x01020304).u16(0x0506).u16(0x0708).u8(9)),
        sent<MsgStationModeResult>(
            "StationResultEmptyText",
            [](MsgStationModeResult& m) {
              // Fields left alone are expected as zeros, and an empty text still sends its length
              // byte: 4 + 2 + 2 + 1 + 1 + 1 makes 11 bytes.
              m.nWord2 = 3;
              m.nByte2 = 4;
            },
            WireBytes{}.u32(0).u16(0).u16(3).u8(0).u8(4).u8(0),
            [](const MsgStationModeResult& m) { EXPECT_EQ(m.getText(), ""); }),
        sent<MsgStationModeResult>(
            "StationResultFullText",
            [](MsgStationModeResult& m) {
              // 200 is the longest text used here as a valid one; 201 is a case of the bounds
              // below. The text fills the buffer up to index 199, so getText must go by the length
              // and not look for a terminator.
              m.nTextLen = 200;
              std::memset(m.szText, 's', 200);
            },
            WireBytes{}.u32(0).u16(0).u16(0).u8(0).u8(0).u8(200).fill(200, 's'),
            [](const MsgStationModeResult& m) {
              EXPECT_EQ(m.getText(), std::string(200, 's'));
              EXPECT_EQ(m.szText[199], 's');  // no room for a NUL
            }),
        sent<MsgRouteModeRequest>(
            "RouteRequestThreeBytes",
            [](MsgRouteModeRequest& m) {
              m.nWord1 = 0x0102;
              m.nByte1 = 3;
            },
            WireBytes{}.u16(0x0102).u8(3)),
        sent<MsgRouteModeResult>(
            "RouteResultTenByteText",
            [](MsgRouteModeResult& m) {
              // The buffer gets 13 characters but the length says 10, so "abc" must stay behind.
              // The check reads szText as a C string, which needs a NUL right after the tenth
              // character.
              m.nWord1 = 1;
              m.nByte1 = 2;
              m.nByte2 = 3;
              m.nTextLen = 10;
              std::memcpy(m.szText, "0123456789abc", 13);
            },
            WireBytes{}.u16(1).u8(2).u8(3).u8(10).bytes("0123456789"),
            [](const MsgRouteModeResult& m) { EXPECT_STREQ(m.szText, "0123456789"); }),
        sent<MsgStationModeReport>(
            "ReportTwelveBytes",
            [](MsgStationModeReport& m) {
              // The long follows two words and two bytes, so it starts at offset 6, with no
              // padding to align it: 2 + 2 + 1 + 1 + 4 + 2 makes 12.
              m.nWord1 = 1;
              m.nWord2 = 2;
              m.nByte1 = 3;
              m.nByte2 = 4;
              m.nInt1 = 5;
              m.nWord3 = 6;
            },
            WireBytes{}.u16(1).u16(2).u8(3).u8(4).u32(5).u16(6)),
        sent<MsgStationCTCFlagSet>(
            "CtcFlagSixBytes",
            [](MsgStationCTCFlagSet& m) {
              m.nWord1 = 1;
              m.nWord2 = 2;
              m.nWord3 = 3;
            },
            WireBytes{}.u16(1).u16(2).u16(3)),
        sent<MsgStationModeQuery>("QueryTheStation", [](MsgStationModeQuery& m) { m.nStation = 0x0A0B; },
                                  WireBytes{}.u16(0x0A0B))),
    [](const auto& info) { return std::string(info.param.name); });

// Covers text lengths beyond the limit, which the wire cases above leave out.
class ControlModeBounds : public testing::TestWithParam<CountCase> {};
TEST_P(ControlModeBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

// The numbers follow from the layouts above: the length byte comes after 10 bytes in the station
// result and after 4 in the route result, so the bodies without text take 11 and 5. 201 is the
// first length past the limit, 255 the largest that one byte can hold.
INSTANTIATE_TEST_SUITE_P(
    Station, ControlModeBounds,
    testing::Values(
        CountCase{"StationResultText201", countIn<MsgStationModeResult, &OperResultText::nTextLen>, 201, false, 11,
                  0, 10, 1},
        CountCase{"RouteResultText201", countIn<MsgRouteModeResult, &OperResultText::nTextLen>, 201, false, 5, 0, 4,
                  1},
        CountCase{"RouteResultText255", countIn<MsgRouteModeResult, &OperResultText::nTextLen>, 255, false, 5, 0, 4,
                  1}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
