// Manual operation messages: their bodies, their bounds, the device name,
// the extended device operation and the result byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/station/msg_manual.h"
#include "message/station/msg_route_oper.h"
#include "tests/message/count_bounds.h"
#include "tests/message/route_fields_bytes.h"
#include "tests/message/wire_case.h"

namespace {

// Twenty characters and a NUL, so copying only the first 20 bytes leaves a name field full and
// without a terminator.
const char kName20[] = "ABCDEFGHIJKLMNOPQRST";

void fillButton(ManualButtonMsg& m) {
  m.nInt1 = 0x01020304;
  m.nWord1 = 0x0506;
  m.nByte1 = 7;
  m.nButtonId = 0x0809;
  // The copy is bounded to 20 bytes on purpose: strcpy would also write the NUL as a 21st byte.
  std::memcpy(m.szButtonName, kName20, 20);
  m.nByte2 = 9;
}

// 4 + 2 + 1 + 2 + 20 + 1 = 30 bytes. All twenty characters travel; the name is cut to 19 only in
// the loaded message, as nameArrivesWith19 checks.
const Bytes kButtonBody = WireBytes{}.u32(0x01020304).u16(0x0506).u8(7).u16(0x0809).bytes(kName20).u8(9);

void nameArrivesWith19(const ManualButtonMsg& m) { EXPECT_EQ(std::string(m.szButtonName), std::string(kName20, 19)); }

// A manual route body around its buttons, nByte1 already as its byte.
WireBytes routeBody(int buttons, uint8_t byte1) {
  // Without buttons this gives 17 bytes: six in front, one for the button count and ten behind. A
  // route set adds ten characters of its own, which the callers append.
  WireBytes w;
  w.u32(0x11).u16(0x22);
  buttonBytes(w, buttons);
  return w.u8(byte1).u16(0x33).u32(0x44).u16(0x55).u8(0x66);
}

// Leaves nByte1 alone, so each case can pick it; the try-lock case relies on its initial 0.
void fillRoute(ManualRouteMsg& m, int buttons) {
  m.nInt1 = 0x11;
  m.nWord1 = 0x22;
  fillButtons(m, buttons);
  m.nWord2 = 0x33;
  m.nInt2 = 0x44;
  m.nWord3 = 0x55;
  m.nByte2 = 0x66;
}

// The body of a device operation with only its name set, 37 bytes in all. The 0xFFFF is a 16-bit
// member that starts at -1 rather than 0. The name passed in must be exactly 20 bytes long, or
// what follows it shifts.
Bytes deviceBody(const std::string& name20) {
  return WireBytes{}.u32(0).u16(0).u8(0).u8(0).u16(0xFFFF).u32(0).bytes(name20).u16(0).u8(0);
}

class ManualWire : public testing::TestWithParam<WireCase> {};
TEST_P(ManualWire, StoreAndLoad) { expectWireCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Station, ManualWire,
    testing::Values(
        sent<MsgManualButtonPress>("PressThirtyBytes", fillButton, kButtonBody, nameArrivesWith19),
        sent<MsgManualButtonCancel>("CancelTheSameThirty", fillButton, kButtonBody, nameArrivesWith19),
        sent<MsgManualRouteSet>(
            "RouteSetNoButtonsByte300",
            [](MsgManualRouteSet& m) {
              fillRoute(m, 0);
              // The member is wider than the byte it travels in: 300 is 0x12C, so only 0x2C, 44,
              // arrives.
              m.nByte1 = 300;
            },
            routeBody(0, 44).zeros(10),
            [](const MsgManualRouteSet& m) { EXPECT_EQ(m.nByte1, 44); }),
        sent<MsgManualRouteSet>(
            "RouteSetSixButtons",
            [](MsgManualRouteSet& m) {
              fillRoute(m, 6);
              m.nByte1 = 200;
              // Fills the ten characters with no NUL. The body carries all ten, and the load gives
              // up the '9' for a terminator.
              std::memcpy(m.szChars1, "0123456789", 10);
            },
            routeBody(6, 200).bytes("0123456789"),
            [](const MsgManualRouteSet& m) {
              expectButtons(m, 6);
              EXPECT_EQ(m.nByte1, 200);
              EXPECT_STREQ(m.szChars1, "012345678");
            }),
        sent<MsgManualRouteTryLock>("TryLockTwoButtons", [](MsgManualRouteTryLock& m) { fillRoute(m, 2); },
                                    routeBody(2, 0), [](const MsgManualRouteTryLock& m) { expectButtons(m, 2); }),
        sent<MsgManualDeviceOper>(
            "NullDeviceNameZeroes",
            [](MsgManualDeviceOper& m) {
              // The old text is there so that the case fails if a null name merely ends the string
              // instead of zeroing all twenty bytes.
              std::strcpy(m.szDeviceName, "old name");
              m.setDeviceName(nullptr);
            },
            deviceBody(std::string(20, '\0'))),
        sent<MsgManualDeviceOper>(
            "ShortDeviceNameWithItsNul", [](MsgManualDeviceOper& m) {
              // With 'x' in every byte first, the seventeen zeros expected behind "P12" prove that
              // setDeviceName clears the rest of the field.
              std::memset(m.szDeviceName, 'x', 20);
              m.setDeviceName("P12");
            },
            deviceBody(std::string("P12") + std::string(17, '\0')),
            [](const MsgManualDeviceOper& m) { EXPECT_STREQ(m.szDeviceName, "P12"); }),
        sent<MsgManualDeviceOper>(
            "LongDeviceNameFillsTwenty", [](MsgManualDeviceOper& m) { m.setDeviceName("ABCDEFGHIJKLMNOPQRSTUVWXY"); },
            deviceBody(kName20),
            [](const MsgManualDeviceOper& m) { EXPECT_EQ(std::string(m.szDeviceName), std::string(kName20, 19)); }),
        sent<MsgManualDeviceOperEnable>(
            "EnableElevenBytes",
            [](MsgManualDeviceOperEnable& m) {
              m.nWord1 = 1;
              m.nByte1 = 2;
              m.nInt1 = -3;
              m.nInt2 = 4;
            },
            WireBytes{}.u16(1).u8(2).u32(0xFFFFFFFD).u32(4)),
        sent<MsgManualOperResult>(
            "ResultTextOf200HasNoNul",
            [](MsgManualOperResult& m) {
              m.nInt1 = 5;
              m.nResult = 0x85;
              m.nTextLen = 200;
              // The text fills its 200 bytes with no terminator, so getText has to take its end
              // from the length and not from a NUL.
              std::memset(m.szText, 'r', 200);
            },
            WireBytes{}.u32(5).u8(0x85).u8(200).fill(200, 'r'),
            [](const MsgManualOperResult& m) {
              EXPECT_EQ(m.getText(), std::string(200, 'r'));
              EXPECT_EQ(m.getResultCode(), 5);
            })),
    [](const auto& info) { return std::string(info.param.name); });

class ManualBounds : public testing::TestWithParam<CountCase> {};
TEST_P(ManualBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

// A refused case ends right behind its count: the button count is one byte at offset 6, giving 7
// bytes, and the text length one byte at offset 5, giving 6. Accepted cases add their entries: 27
// + 6 * 22 = 159 for six buttons, 6 + 200 = 206 for the text.
INSTANTIATE_TEST_SUITE_P(
    Station, ManualBounds,
    testing::Values(
        CountCase{"RouteSet0", countIn<MsgManualRouteSet, &RouteButtons::nButtonCount>, 0, true, 27, 0, 6, 1},
        CountCase{"RouteSet6", countIn<MsgManualRouteSet, &RouteButtons::nButtonCount>, 6, true, 159, 0, 6, 1},
        CountCase{"RouteSet7", countIn<MsgManualRouteSet, &RouteButtons::nButtonCount>, 7, false, 7, 0, 6, 1},
        CountCase{"TryLock7", countIn<MsgManualRouteTryLock, &RouteButtons::nButtonCount>, 7, false, 7, 0, 6, 1},
        CountCase{"TryLock255", countIn<MsgManualRouteTryLock, &RouteButtons::nButtonCount>, 255, false, 7, 0, 6,
                  1},
        CountCase{"ResultText200", countIn<MsgManualOperResult, &OperResultText::nTextLen>, 200, true, 206, 0, 5, 1},
        CountCase{"ResultText201", countIn<MsgManualOperResult, &OperResultText::nTextLen>, 201, false, 6, 0, 5, 1}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(MsgManualDeviceOperEx, TheDeviceOperationsBodyThenItsOwnInt) {
  MsgManualDeviceOperEx ex;
  ex.nInt1 = 1;
  ex.nWord1 = 2;
  ex.nByte1 = 3;
  ex.nByte2 = 4;
  ex.nShort1 = 5;
  ex.nInt2 = 6;
  ex.setDeviceName("switch 7");
  ex.nShort2 = 8;
  ex.nByte3 = 9;
  ex.nInt3 = 0x0A0B0C0D;
  Bytes body = bodyOf(ex);
  ASSERT_EQ(body.size(), 41u);

  MsgManualDeviceOper oper;
  // Copying the shared members into a plain operation and storing that gives the reference for the
  // first 37 bytes, so the two layouts cannot drift apart unnoticed.
  ex.copyOperTo(oper);
  Bytes operBody = bodyOf(oper);
  ASSERT_EQ(operBody.size(), 37u);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 37), operBody);
  EXPECT_EQ(Bytes(body.begin() + 37, body.end()), WireBytes{}.u32(0x0A0B0C0D).v);

  MsgManualDeviceOperEx back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.nInt3, 0x0A0B0C0D);
  EXPECT_STREQ(back.szDeviceName, "switch 7");
}

// The manual and the route operation results share the result byte.
template <class Msg>
void expectResultByte() {
  // 0x85 is 1000 0101 in binary: flag 1 on top, code 5 in the lower seven bits. Changing the flag
  // must leave the code as it was.
  Msg result;
  result.nResult = 0x85;
  EXPECT_EQ(result.getResultFlag(), 1);
  EXPECT_EQ(result.getResultCode(), 5);
  result.setResultFlag(0);
  EXPECT_EQ(result.nResult, 0x05);
  EXPECT_EQ(result.getResultFlag(), 0);
  // A flag of 2 has to set the bit like 1 does; masking it with 1 or shifting it up by seven would
  // lose it.
  result.setResultFlag(2);
  EXPECT_EQ(result.nResult, 0x85);
  result.nResult = 0x7F;
  EXPECT_EQ(result.getResultCode(), 127);
}

TEST(OperResultByte, FlagInBitSevenCodeBelow) {
  expectResultByte<MsgManualOperResult>();
  expectResultByte<MsgRouteOperResult>();
}

}  // namespace
