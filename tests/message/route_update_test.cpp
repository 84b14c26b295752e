// Route list and route update messages: their bodies, the buttons and the
// group's entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_route_update.h"
#include "tests/message/count_bounds.h"
#include "tests/message/route_fields_bytes.h"
#include "tests/message/wire_case.h"

namespace {

// Sets the fields that the request, the release and the result have in common. The bytes of the
// values run from 1 to 7 without a repeat, so a swapped field or byte order shows up in the
// comparison.
void fillList(RouteListMsg& m) {
  m.nWord1 = 0x0102;
  m.nByte1 = 3;
  m.nInt1 = 0x04050607;
}

// Seven bytes, 2 + 1 + 4, with the low byte of a number first. The result message appends its own
// byte to the same body.
const Bytes kListBody = WireBytes{}.u16(0x0102).u8(3).u32(0x04050607);

// Fills what MsgRouteUpdate and MsgRouteButtonUpdate share. It must stay in step with
// buttonsBody(), which spells out the same values as bytes.
void fillButtonsMsg(RouteButtonsMsg& m, int buttons) {
  m.nWord1 = 1;
  m.nInt1 = 2;
  m.nInt2 = 3;
  fillButtons(m, buttons);
  m.nByte1 = 300;
  m.nWord2 = 4;
}

// The bytes for fillButtonsMsg(): ten ahead of the button count, then the count and the buttons,
// then three more. The 44 is what a byte keeps of 300. The result is returned by value because w
// ends with this function.
WireBytes buttonsBody(int buttons) {
  WireBytes w;
  w.u16(1).u32(2).u32(3);
  return buttonBytes(w, buttons).u8(44).u16(4);
}

class RouteUpdateWire : public testing::TestWithParam<WireCase> {};
TEST_P(RouteUpdateWire, StoreAndLoad) { expectWireCase(GetParam()); }

// sent cases begin with a filled message, arrives cases with bytes alone. The latter cover input
// that a fill function does not produce here, such as a button name of 20 characters without a
// NUL, which is loaded as 19.
INSTANTIATE_TEST_SUITE_P(
    Station, RouteUpdateWire,
    testing::Values(
        sent<MsgRouteListRequest>("ListRequestSevenBytes", fillList, kListBody),
        sent<MsgRouteListRelease>("ListReleaseTheSameSeven", fillList, kListBody),
        sent<MsgRouteListResult>(
            "ListResultAddsAByte",
            [](MsgRouteListResult& m) {
              fillList(m);
              m.nResult = 8;
            },
            WireBytes{}.bytes(std::string(kListBody.begin(), kListBody.end())).u8(8), [](const MsgRouteListResult& m) { EXPECT_EQ(m.nResult, 8); }),
        sent<MsgRouteUpdate>(
            "UpdateByte300TravelsAs44",
            [](MsgRouteUpdate& m) {
              fillButtonsMsg(m, 1);
              m.nInt3 = 5;
              m.nByte2 = 6;
              // Negative on purpose: it travels as 0xFFF9 and must come back as -7, so the load
              // has to restore the sign.
              m.nShort1 = -7;
            },
            buttonsBody(1).u32(5).u8(6).u16(0xFFF9),
            [](const MsgRouteUpdate& m) {
              expectButtons(m, 1);
              // A plain byte value, in contrast to nShort1: 44 here, and the case with 200 on the
              // wire expects 200 rather than -56.
              EXPECT_EQ(m.nByte1, 44);
              EXPECT_EQ(m.nShort1, -7);
            }),
        arrives<MsgRouteUpdate>("UpdateByte200LoadsAs200", WireBytes{}.zeros(11).u8(200).zeros(9),
                                MsgResult::success(), [](const MsgRouteUpdate& m) { EXPECT_EQ(m.nByte1, 200); }),
        sent<MsgRouteButtonUpdate>(
            "ButtonUpdateTwoButtons", [](MsgRouteButtonUpdate& m) { fillButtonsMsg(m, 2); }, buttonsBody(2),
            [](const MsgRouteButtonUpdate& m) { expectButtons(m, 2); }),
        arrives<MsgRouteButtonUpdate>(
            "ButtonNameOf20ArrivesWith19", WireBytes{}.zeros(10).u8(1).u16(5).fill(20, 'n').u8(0).u16(0),
            MsgResult::success(),
            [](const MsgRouteButtonUpdate& m) { EXPECT_EQ(std::string(m.szButtonName[0]), std::string(19, 'n')); }),
        sent<MsgRouteSideUpdate>("FreshSideIsMinusOne", [](MsgRouteSideUpdate&) {},
                                 WireBytes{}.zeros(10).u16(0xFFFF),
                                 [](const MsgRouteSideUpdate& m) { EXPECT_EQ(m.nSide, -1); }),
        sent<MsgRouteGiveWayUpdate>("GiveWayFourteenBytes", [](MsgRouteGiveWayUpdate& m) { m.nGiveWay = -2; },
                                    WireBytes{}.zeros(10).u32(0xFFFFFFFE)),
        sent<MsgRouteTrigFlagUpdate>("TrigFlagElevenBytes", [](MsgRouteTrigFlagUpdate& m) { m.nTrigFlag = 0xAB; },
                                     WireBytes{}.zeros(10).u8(0xAB)),
        sent<MsgRouteGroupUpdate>(
            "GroupTwoEntries",
            [](MsgRouteGroupUpdate& m) {
              m.nWord2 = 9;
              m.nEntryCount = 2;
              m.nEntries[0] = 0x0102;
              // Entries are unsigned, so 0xFFFF must come back as it is. The case with a count of
              // 0xFFFF has 64 bytes of 0x11 behind it: a load that read even one entry before
              // refusing would leave 0x1111 in the first instead of 0.
              m.nEntries[1] = 0xFFFF;
            },
            WireBytes{}.zeros(10).u16(9).u16(2).u16(0x0102).u16(0xFFFF),
            [](const MsgRouteGroupUpdate& m) { EXPECT_EQ(m.nEntries[1], 0xFFFF); }),
        arrives<MsgRouteGroupUpdate>("GroupCount0xFFFFReadsNoEntry", WireBytes{}.zeros(12).u16(0xFFFF).fill(64, 0x11),
                                     MsgResult::failure(1),
                                     [](const MsgRouteGroupUpdate& m) { EXPECT_EQ(m.nEntries[0], 0); })),
    [](const auto& info) { return std::string(info.param.name); });

using Buttons = RouteButtons;

class RouteUpdateBounds : public testing::TestWithParam<CountCase> {};
TEST_P(RouteUpdateBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

// An update has 21 bytes without buttons and 21 + 6 * 22 = 153 with six; a seventh is refused, and
// 11 bytes remain, up to and including the count at offset 10. A group's count takes two bytes at
// offset 12, so 16 entries make 14 + 16 * 2 = 46. The count 0xFFFF is tried as well as 17 because,
// taken as a signed number, it would be -1 and slip under the limit.
INSTANTIATE_TEST_SUITE_P(
    Station, RouteUpdateBounds,
    testing::Values(
        CountCase{"Update0", countIn<MsgRouteUpdate, &Buttons::nButtonCount>, 0, true, 21, 0, 10, 1},
        CountCase{"Update6", countIn<MsgRouteUpdate, &Buttons::nButtonCount>, 6, true, 153, 0, 10, 1},
        CountCase{"Update7", countIn<MsgRouteUpdate, &Buttons::nButtonCount>, 7, false, 11, 0, 10, 1},
        CountCase{"ButtonUpdate7", countIn<MsgRouteButtonUpdate, &Buttons::nButtonCount>, 7, false, 11, 0, 10, 1},
        CountCase{"Group16", countIn<MsgRouteGroupUpdate, &MsgRouteGroupUpdate::nEntryCount>, 16, true, 46, 0, 12, 2},
        CountCase{"Group17", countIn<MsgRouteGroupUpdate, &MsgRouteGroupUpdate::nEntryCount>, 17, false, 14, 0, 12,
                  2},
        CountCase{"Group0xFFFF", countIn<MsgRouteGroupUpdate, &MsgRouteGroupUpdate::nEntryCount>, 0xFFFF, false, 14,
                  0, 12, 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
