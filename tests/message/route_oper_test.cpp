// Route operation messages: their bodies, the buttons of an insertion and
// the results' texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_route_oper.h"
#include "tests/message/count_bounds.h"
#include "tests/message/route_fields_bytes.h"
#include "tests/message/wire_case.h"

namespace {

// An empty fixture that lets the wire cases run as parameterized tests: a case holds a name, a
// function that fills the message, the expected bytes and, for some, a check on the loaded
// message.
class RouteOperWire : public testing::TestWithParam<WireCase> {};
TEST_P(RouteOperWire, StoreAndLoad) { expectWireCase(GetParam()); }

// The lambda that closes the list turns a case's name into the test's name. GoogleTest wants these
// names unique within the suite and made of letters, digits and underscores, so a new case must
// keep to that.
INSTANTIATE_TEST_SUITE_P(
    Station, RouteOperWire,
    testing::Values(
        sent<MsgRouteInsert>(
            "InsertTenCharactersArriveAsNine",
            [](MsgRouteInsert& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
              // Ten characters without a NUL. The expected body carries the tenth, J, but the
              // loaded text ends after I, because its last place must hold the terminator.
              std::memcpy(m.szChars1, "ABCDEFGHIJ", 10);
              fillButtons(m, 2);
              // One byte travels, so the low eight bits of 0x1FF remain: 0xFF.
              m.nByte1 = 0x1FF;
              m.nWord2 = 3;
              m.nInt2 = 4;
              m.nByte2 = 5;
              m.nInt3 = 6;
              m.nByte3 = 7;
              m.nWord3 = 8;
            },
            buttonBytes(WireBytes{}.u16(1).u32(2).bytes("ABCDEFGHIJ"), 2).u8(0xFF).u16(3).u32(4).u8(5).u32(6).u8(7).u16(8),
            [](const MsgRouteInsert& m) {
              EXPECT_STREQ(m.szChars1, "ABCDEFGHI");
              expectButtons(m, 2);
              EXPECT_EQ(m.nByte1, 0xFF);
              EXPECT_EQ(m.nWord3, 8);
            }),
        sent<MsgRouteDelete>(
            "DeleteTenBytes",
            [](MsgRouteDelete& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
              m.nInt2 = 3;
            },
            WireBytes{}.u16(1).u32(2).u32(3)),
        sent<MsgRouteMove>("MoveFourteenBytes", [](MsgRouteMove& m) { m.nInt3 = 4; }, WireBytes{}.zeros(10).u32(4)),
        sent<MsgRouteTrig>(
            "TrigFifteenBytes",
            [](MsgRouteTrig& m) {
              // The ten zero bytes expected ahead of this value are the fields left unset: 2 + 4 +
              // 4.
              m.nInt3 = 4;
              m.nByte1 = 5;
            },
            WireBytes{}.zeros(10).u32(4).u8(5)),
        sent<MsgRouteGroupTrig>(
            "GroupTrigThirteenBytes",
            [](MsgRouteGroupTrig& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
              m.nWord2 = 3;
              m.nInt2 = 4;
              m.nByte1 = 5;
            },
            WireBytes{}.u16(1).u32(2).u16(3).u32(4).u8(5)),
        sent<MsgRouteOperResult>(
            "OperResultFullText",
            [](MsgRouteOperResult& m) {
              // 300 is more than a byte holds and arrives as 300 - 256 = 44.
              m.nByte1 = 300;
              m.nResult = 0x81;
              m.nTextLen = 200;
              // No NUL is written behind the 200 characters, so getText() must take the length
              // from nTextLen.
              std::memset(m.szText, 't', 200);
            },
            WireBytes{}.zeros(10).u8(44).u8(0x81).u8(200).fill(200, 't'),
            [](const MsgRouteOperResult& m) {
              EXPECT_EQ(m.getText(), std::string(200, 't'));
              EXPECT_EQ(m.nByte1, 44);
              // The flag is a part of nResult, not the whole byte: 0x81 reads as 1.
              EXPECT_EQ(m.getResultFlag(), 1);
            }),
        sent<MsgRouteGroupOperResult>(
            "GroupResultEmptyText",
            [](MsgRouteGroupOperResult& m) {
              m.nWord2 = 1;
              m.nByte1 = 2;
              m.nResult = 3;
              m.nByte2 = 4;
            },
            WireBytes{}.zeros(6).u16(1).u8(2).u8(3).u8(4).u8(0)),
        sent<MsgRouteGroupOperResult>(
            "GroupResultTextBehindItsByte",
            [](MsgRouteGroupOperResult& m) {
              // nByte2 lies at offset 10 and the text length at 11, directly before the
              // characters. Swapping the two would read 4 as the length.
              m.nByte2 = 4;
              m.nTextLen = 3;
              std::memcpy(m.szText, "abc", 3);
            },
            WireBytes{}.zeros(10).u8(4).u8(3).bytes("abc"),
            [](const MsgRouteGroupOperResult& m) { EXPECT_EQ(m.getText(), "abc"); })),
    [](const auto& info) { return std::string(info.param.name); });

class RouteOperBounds : public testing::TestWithParam<CountCase> {};
TEST_P(RouteOperBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

// The body sizes follow from the layout. An insertion without buttons has 32 bytes and a button
// adds 22, so six give 32 + 6 * 22 = 164. The count stands at offset 16, and a refused count of 7
// goes with 17 bytes, which end right behind it. The results do the same: 13 + 200 = 213 at the
// limit, then 13 or 12 bytes for a length of 201.
INSTANTIATE_TEST_SUITE_P(
    Station, RouteOperBounds,
    testing::Values(
        CountCase{"Insert0", countIn<MsgRouteInsert, &RouteButtons::nButtonCount>, 0, true, 32, 0, 16, 1},
        CountCase{"Insert6", countIn<MsgRouteInsert, &RouteButtons::nButtonCount>, 6, true, 164, 0, 16, 1},
        CountCase{"Insert7", countIn<MsgRouteInsert, &RouteButtons::nButtonCount>, 7, false, 17, 0, 16, 1},
        CountCase{"OperResult200", countIn<MsgRouteOperResult, &OperResultText::nTextLen>, 200, true, 213, 0, 12, 1},
        CountCase{"OperResult201", countIn<MsgRouteOperResult, &OperResultText::nTextLen>, 201, false, 13, 0, 12, 1},
        CountCase{"GroupResult201", countIn<MsgRouteGroupOperResult, &OperResultText::nTextLen>, 201, false, 12, 0,
                  11, 1}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
