// Station status messages: bit blocks, indications, the LiRC reports, the
// CTC output pairs and the byte blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_station_status.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// n bytes counting up from `first`.
Bytes pattern(size_t n, uint8_t first) {
  // The values wrap at 256: with `first` 1, index 254 holds 255 and index 255 holds 0.
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + i);
  return b;
}

// Takes the array by reference so that it cannot be handed a bare pointer; n must not exceed N,
// and bytes from n on stay as they were.
template <size_t N>
void setPattern(uint8_t (&data)[N], size_t n, uint8_t first) {
  Bytes b = pattern(n, first);
  std::memcpy(data, b.data(), n);
}

// Returns the builder it was given. The cases below pass a temporary, so the result has to be used
// within the same full expression.
WireBytes& append(WireBytes& w, const Bytes& b) {
  w.v.insert(w.v.end(), b.begin(), b.end());
  return w;
}

// Adds no state of its own; a case brings everything it needs. A `sent` case fills a message and
// names the bytes it must give, with an optional check of the loaded message, while an `arrives`
// case starts from bytes and names the result of the load.
class StationStatusWire : public testing::TestWithParam<WireCase> {};
TEST_P(StationStatusWire, StoreAndLoad) { expectWireCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Station, StationStatusWire,
    testing::Values(
        sent<MsgBitblock>(
            "Bitblock1000Bytes",
            [](MsgBitblock& m) {
              m.nWord1 = 7;
              // The largest count accepted: the bounds cases below refuse 1001.
              m.nDataLen = 1000;
              setPattern(m.byData, 1000, 1);
            },
            append(WireBytes{}.u16(7).u16(1000), pattern(1000, 1)),
            [](const MsgBitblock& m) { EXPECT_EQ(Bytes(m.byData, m.byData + 1000), pattern(1000, 1)); }),
        sent<MsgIndiChange>("IndiChangeNoEntries", [](MsgIndiChange& m) { m.nWord1 = 3; }, WireBytes{}.u16(3).u16(0),
                            [](const MsgIndiChange& m) { EXPECT_EQ(m.nEntryCount, 0); }),
        sent<MsgIndiChange>(
            "IndiChangeTwoEntries",
            [](MsgIndiChange& m) {
              // Only the counted entries travel, so the body is 4 + 2 * 2 = 8 bytes.
              m.nEntryCount = 2;
              m.nEntries[0] = 0x0102;
              m.nEntries[1] = 0x0304;
            },
            WireBytes{}.u16(0).u16(2).u16(0x0102).u16(0x0304)),
        sent<MsgMasterStatus>(
            "MasterStatusFourBytes",
            [](MsgMasterStatus& m) {
              m.nWord1 = 1;
              m.nByte1 = 2;
              m.nByte2 = 3;
            },
            WireBytes{}.u16(1).u8(2).u8(3)),
        sent<MsgLiRCStatusReport>(
            "LiRCReportDefaults",
            [](MsgLiRCStatusReport& m) {
              // The two bytes of 1 expected on the wire, one right behind nWord1 and one at the
              // very end, are not set here; they are defaults of a fresh message.
              m.nWord1 = 0x0A0B;
              m.nByte5 = 5;
              m.nByte6 = 6;
              m.nInt1 = 11;
              m.nInt2 = 12;
              m.nInt3 = 13;
              m.nInt4 = 14;
              m.nByte7 = 7;
            },
            WireBytes{}.u16(0x0A0B).u8(1).zeros(3).u8(5).u8(6).u32(11).u32(12).u32(13).u32(14).zeros(8).u8(7).u8(1)),
        sent<MsgLiRCStatusReportNew>(
            "LiRCReportNewThirtyBytes",
            [](MsgLiRCStatusReportNew& m) {
              // The arrays are set at one index each, so a swapped element or a shifted field
              // shows up among the zeros. The fields add up to 2 + 4 + 1 + 2 + 2 + 1 + 2 + 8 + 8 =
              // 30 bytes.
              m.nWord1 = 1;
              m.nByte5 = 5;
              m.byArray1[1] = 6;
              m.byArray2[0] = 7;
              m.nByte6 = 8;
              m.nWord2 = 9;
              m.nIntArray[1] = -1;
              m.byArray3[7] = 10;
            },
            WireBytes{}.u16(1).zeros(4).u8(5).u8(0).u8(6).u8(7).u8(0).u8(8).u16(9).u32(0).u32(0xFFFFFFFF).zeros(7).u8(10),
            [](const MsgLiRCStatusReportNew& m) {
              EXPECT_EQ(m.nIntArray[1], -1);
              EXPECT_EQ(m.byArray3[7], 10);
            }),
        arrives<MsgCTCOutput>("CtcPairsBeyondTheCountKeepMinusOne",
                              WireBytes{}.u16(1).u32(2).u8(3).u8(2).u16(10).u16(11).u16(20).u16(0xFFFE),
                              MsgResult::success(),
                              [](const MsgCTCOutput& m) {
                                // The wire alternates first and second, pair by pair, while the
                                // message keeps two separate arrays.
                                EXPECT_EQ(m.nPairFirst[0], 10);
                                EXPECT_EQ(m.nPairSecond[0], 11);
                                EXPECT_EQ(m.nPairFirst[1], 20);
                                // 0xFFFE is read as a signed 16-bit value, hence -2.
                                EXPECT_EQ(m.nPairSecond[1], -2);
                                // The load writes just the two counted pairs; the rest keep the -1
                                // a fresh message starts with.
                                for (uint32_t i = 2; i < MsgCTCOutput::kMaxPairs; ++i) {
                                  EXPECT_EQ(m.nPairFirst[i], -1);
                                  EXPECT_EQ(m.nPairSecond[i], -1);
                                }
                              }),
        arrives<MsgTrainDepartTime>("DepartTimeTenBytesArriveAsNine",
                                    WireBytes{}.u16(1).u32(2).bytes("K123456789").u32(3).u8(4), MsgResult::success(),
                                    [](const MsgTrainDepartTime& m) {
                                      // The tenth character gives way to the closing NUL, yet ten
                                      // bytes are consumed: otherwise nInt2 behind the text would
                                      // not read as 3.
                                      EXPECT_STREQ(m.szChars1, "K12345678");
                                      EXPECT_EQ(m.nInt2, 3);
                                    }),
        sent<MsgIPTrainOper>(
            "IPTrainOperByte300Sends44",
            [](MsgIPTrainOper& m) {
              // The member holds more than the single byte it travels in: 300 - 256 = 44 is sent
              // and loaded back.
              m.nByte1 = 300;
              m.nDataLen = 128;
              setPattern(m.byData, 128, 9);
            },
            append(WireBytes{}.u8(44).u16(128), pattern(128, 9)),
            [](const MsgIPTrainOper& m) {
              EXPECT_EQ(m.nByte1, 44);
              EXPECT_EQ(Bytes(m.byData, m.byData + 128), pattern(128, 9));
            }),
        sent<MsgIconCTCStatus>(
            "IconStatus128Bytes",
            [](MsgIconCTCStatus& m) {
              m.nDataLen = 128;
              setPattern(m.byData, 128, 3);
            },
            append(WireBytes{}.u16(128), pattern(128, 3)),
            [](const MsgIconCTCStatus& m) { EXPECT_EQ(Bytes(m.byData, m.byData + 128), pattern(128, 3)); })),
    [](const auto& info) { return std::string(info.param.name); });

class StationStatusBounds : public testing::TestWithParam<CountCase> {};
TEST_P(StationStatusBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

// The count stands after the message builder, followed by whether it is accepted and how many
// bytes a store writes; the last two numbers are the count's offset and width in the body. For 300
// indications that is 4 + 2 * 300 = 604, and for 64 pairs 8 + 4 * 64 = 264. A refused count has
// itself been written already: 301 indications leave 4 bytes, nWord1 and the count, and no entry.
INSTANTIATE_TEST_SUITE_P(
    Station, StationStatusBounds,
    testing::Values(
        CountCase{"Bitblock1001", withCount<MsgBitblock, uint16_t, &MsgBitblock::nDataLen>, 1001, false, 4, 0, 2, 2},
        CountCase{"IndiChange300", withCount<MsgIndiChange, uint16_t, &MsgIndiChange::nEntryCount>, 300, true, 604, 0,
                  2, 2},
        CountCase{"IndiChange301", withCount<MsgIndiChange, uint16_t, &MsgIndiChange::nEntryCount>, 301, false, 4, 0,
                  2, 2},
        CountCase{"CtcOutput64", withCount<MsgCTCOutput, uint8_t, &MsgCTCOutput::nPairCount>, 64, true, 264, 0, 7, 1},
        CountCase{"CtcOutput65", withCount<MsgCTCOutput, uint8_t, &MsgCTCOutput::nPairCount>, 65, false, 8, 0, 7, 1},
        CountCase{"IPTrainOper129", withCount<MsgIPTrainOper, uint16_t, &MsgIPTrainOper::nDataLen>, 129, false, 3, 0,
                  1, 2},
        CountCase{"IconStatus129", withCount<MsgIconCTCStatus, uint16_t, &MsgIconCTCStatus::nDataLen>, 129, false, 2,
                  0, 0, 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
