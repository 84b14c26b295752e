// Route information messages: the long record and its extended form with a
// text, the short ones, and the comparison rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_route_info.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// A long record with distinct values and `entries` entries.
void fillLong(MsgRouteLongInfo& m, int entries) {
  // nEntries is written without a check, so entries must not exceed 6, the most a store accepts.
  // The extended class derives from this one and has its long part filled here too.
  m.nWord1 = 1;
  m.nInt1 = 2;
  m.nInt2 = 3;
  m.nInt3 = 4;
  std::strcpy(m.szChars1, "G1234");
  m.nEntryCount = uint8_t(entries);
  // Six entries run from -1 to -6, so each place has a value of its own and a shifted entry would
  // show.
  for (int i = 0; i < entries; ++i) m.nEntries[i] = int16_t(-1 - i);
  m.nWord2 = 5;
  m.nWord3 = 6;
  m.nShort1 = 7;
  m.nShort2 = 8;
  m.nShort3 = 9;
  m.nByte1 = 10;
  m.nWord4 = 11;
  m.nInt4 = 12;
  m.nWord5 = 13;
  m.nInt5 = 14;
  m.nWord6 = 15;
  m.nWord7 = 16;
}

// 25 bytes up to and including the count, 2 for each entry and 27 behind them: 52 for no entries,
// 64 for six. Order and values must stay in step with fillLong.
WireBytes longBody(int entries) {
  WireBytes w;
  w.u16(1).u32(2).u32(3).u32(4).bytes("G1234").zeros(5).u8(uint32_t(entries));
  // u16 sends the low half of the number, so -1 goes out as FF FF and -2 as FE FF.
  for (int i = 0; i < entries; ++i) w.u16(uint32_t(-1 - i));
  return w.u16(5).u16(6).u16(7).u16(8).u16(9).u8(10).u16(11).u32(12).u16(13).u32(14).u16(15).u16(16);
}

// A new extended record's 61 bytes up to its text length, the length, and
// `bytes` text bytes.
Bytes newWithText(uint16_t length, size_t bytes) { return WireBytes{}.zeros(61).u16(length).fill(bytes, 'y'); }

// A comparison with one row whose text is `text`.
WireBytes oneRow(const std::string& text, uint16_t length) {
  // The announced length is given apart from the text. A row without text takes 10 + 1 + 4 + 2 + 1
  // = 18 bytes, its closing byte included; the message itself adds 6.
  return WireBytes{}.u16(1).u8(1).u16(2).bytes("T10").zeros(7).u8(3).u32(4).u16(length).bytes(text).u8(5).u8(6);
}

void fillOneRow(MsgRouteCompare& m, const char* text, size_t n) {
  m.nWord1 = 1;
  m.nRowCount = 1;
  m.nWord2 = 2;
  std::strcpy(m.rows[0].szChars1, "T10");
  m.rows[0].nByte1 = 3;
  m.rows[0].nInt1 = 4;
  // n counts raw bytes: 6 for "abcde" takes the end zero along, while 64 fills the buffer without
  // one, so that the store has to cut the text to 63.
  std::memcpy(m.rows[0].szText, text, n);
  // This byte is kept beside the rows, not inside them, yet it travels behind the row's text.
  m.nRowBytes[0] = 5;
  m.nByte1 = 6;
}

class RouteInfoWire : public testing::TestWithParam<WireCase> {};
TEST_P(RouteInfoWire, StoreAndLoad) { expectWireCase(GetParam()); }

// In the extended record 61 bytes precede the text length: 52 of an empty long record and 9 for
// two numbers and a byte. Text length 256 fails with 300 bytes at hand, so it is the bound that
// refuses it. 0x8000 and 0xFFFF would be negative as signed words and could then slip under an
// upper limit.
INSTANTIATE_TEST_SUITE_P(
    Station, RouteInfoWire,
    testing::Values(
        sent<MsgRouteLongInfo>(
            "LongTwoEntries", [](MsgRouteLongInfo& m) { fillLong(m, 2); }, longBody(2),
            [](const MsgRouteLongInfo& m) {
              EXPECT_EQ(m.nEntries[1], -2);
              EXPECT_EQ(m.nWord7, 16);
            }),
        sent<MsgRouteLongInfoNew>(
            "NewSixEntriesTenByteText",
            [](MsgRouteLongInfoNew& m) {
              // The base part is filled first; the fields of the extended class follow it on the
              // wire, behind the last entry and the fixed fields.
              fillLong(m, 6);
              m.nInt6 = 17;
              m.nInt7 = 18;
              m.nByte2 = 19;
              std::strcpy(m.szText, "0123456789");
            },
            longBody(6).u32(17).u32(18).u8(19).u16(10).bytes("0123456789"),
            [](const MsgRouteLongInfoNew& m) {
              EXPECT_STREQ(m.szText, "0123456789");
              EXPECT_EQ(m.nEntries[5], -6);
            }),
        sent<MsgRouteLongInfoNew>(
            "NewFullBufferSends255", [](MsgRouteLongInfoNew& m) { std::memset(m.szText, 'x', 256); },
            WireBytes{}.zeros(61).u16(255).fill(255, 'x'),
            [](const MsgRouteLongInfoNew& m) { EXPECT_EQ(std::strlen(m.szText), 255u); },
            [](const MsgRouteLongInfoNew& m) { EXPECT_EQ(m.szText[255], 0); }),
        arrives<MsgRouteLongInfoNew>("NewText255Loads", newWithText(255, 255), MsgResult::success(),
                                     [](const MsgRouteLongInfoNew& m) { EXPECT_EQ(std::strlen(m.szText), 255u); }),
        arrives<MsgRouteLongInfoNew>("NewText256Fails", newWithText(256, 300), MsgResult::failure(1),
                                     [](const MsgRouteLongInfoNew& m) { EXPECT_EQ(m.szText[0], 0); }),
        arrives<MsgRouteLongInfoNew>("NewText0x8000Fails", newWithText(0x8000, 300), MsgResult::failure(1),
                                     [](const MsgRouteLongInfoNew& m) { EXPECT_EQ(m.szText[0], 0); }),
        arrives<MsgRouteLongInfoNew>("NewText0xFFFFFails", newWithText(0xFFFF, 300), MsgResult::failure(1),
                                     [](const MsgRouteLongInfoNew& m) { EXPECT_EQ(m.szText[0], 0); }),
        sent<MsgRouteShortInfo>("ShortTwelveBytes", [](MsgRouteShortInfo& m) { m.nWord2 = 7; },
                                WireBytes{}.zeros(10).u16(7)),
        sent<MsgRouteInfoDel>(
            "DelTenBytes",
            [](MsgRouteInfoDel& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
              m.nInt2 = 3;
            },
            WireBytes{}.u16(1).u32(2).u32(3)),
        sent<MsgRouteInfoMove>("MoveFourteenBytes", [](MsgRouteInfoMove& m) { m.nInt3 = -1; },
                               WireBytes{}.zeros(10).u32(0xFFFFFFFF)),
        sent<MsgRouteInfoRefresh>(
            "RefreshSixBytes",
            [](MsgRouteInfoRefresh& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
            },
            WireBytes{}.u16(1).u32(2)),
        sent<MsgRouteCompare>(
            "CompareOneRow", [](MsgRouteCompare& m) { fillOneRow(m, "abcde", 6); }, oneRow("abcde", 5),
            [](const MsgRouteCompare& m) {
              EXPECT_STREQ(m.rows[0].szText, "abcde");
              EXPECT_STREQ(m.rows[0].szChars1, "T10");
              EXPECT_EQ(m.nRowBytes[0], 5);
              EXPECT_EQ(m.nByte1, 6);
            }),
        sent<MsgRouteCompare>(
            "CompareRowTextCutTo63", [](MsgRouteCompare& m) { fillOneRow(m, std::string(64, 'z').data(), 64); },
            oneRow(std::string(63, 'z'), 63),
            [](const MsgRouteCompare& m) { EXPECT_EQ(std::strlen(m.rows[0].szText), 63u); },
            [](const MsgRouteCompare& m) { EXPECT_EQ(m.rows[0].szText[63], 0); }),
        arrives<MsgRouteCompare>("CompareRowText64Fails", oneRow(std::string(64, 'z'), 64), MsgResult::failure(1),
                                 [](const MsgRouteCompare& m) { EXPECT_EQ(m.rows[0].szText[0], 0); })),
    [](const auto& info) { return std::string(info.param.name); });

class RouteInfoBounds : public testing::TestWithParam<CountCase> {};
TEST_P(RouteInfoBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

// The count lies at offset 24 in a long record and at 2 in a comparison. A refusal comes after the
// bytes before the entries are written: 25 for the record, ending with the count, and 5 for the
// comparison, where nWord2 stands between count and rows. The extended cases go through countIn
// because nEntryCount is a member of the base. Sixteen rows without text make 6 + 16 * 18 = 294
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Station, RouteInfoBounds,
    testing::Values(
        CountCase{"Long0", withCount<MsgRouteLongInfo, uint8_t, &MsgRouteLongInfo::nEntryCount>, 0, true, 52, 0, 24,
                  1},
        CountCase{"Long6", withCount<MsgRouteLongInfo, uint8_t, &MsgRouteLongInfo::nEntryCount>, 6, true, 64, 0, 24,
                  1},
        CountCase{"Long7", withCount<MsgRouteLongInfo, uint8_t, &MsgRouteLongInfo::nEntryCount>, 7, false, 25, 0, 24,
                  1},
        // The base's failure: none of the extended fields is written.
        CountCase{"New7", countIn<MsgRouteLongInfoNew, &MsgRouteLongInfo::nEntryCount>, 7, false, 25, 0, 24, 1},
        CountCase{"New0", countIn<MsgRouteLongInfoNew, &MsgRouteLongInfo::nEntryCount>, 0, true, 63, 0, 24, 1},
        CountCase{"Compare16", withCount<MsgRouteCompare, uint8_t, &MsgRouteCompare::nRowCount>, 16, true,
                  6 + 16 * 18, 0, 2, 1},
        CountCase{"Compare17", withCount<MsgRouteCompare, uint8_t, &MsgRouteCompare::nRowCount>, 17, false, 5, 0, 2,
                  1}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
