// Adjust sequence messages: the counted sequence, its narrow third member,
// and the fixed notices.
#include <gtest/gtest.h>

#include <string>

#include "message/desk/msg_adjust_sequence.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

class AdjustSequenceWire : public testing::TestWithParam<WireCase> {};
TEST_P(AdjustSequenceWire, StoreAndLoad) { expectWireCase(GetParam()); }

// A case fills a message and gives the bytes it must store to. Some add a check of the loaded
// message, which matters where 16 bits on the wire change the value.
INSTANTIATE_TEST_SUITE_P(
    Desk, AdjustSequenceWire,
    testing::Values(
        sent<MsgAdjustSequenceData>(
            "EntryOfMinus2And65535",
            [](MsgAdjustSequenceData& m) {
              // value3 is left at 0 and still takes two bytes. The entry takes six: -2 in four,
              // low byte first, then 65535 in two.
              m.value1 = 4;
              m.entryCount = 1;
              m.entries[0] = {-2, 65535};
            },
            WireBytes{}.u8(4).u16(1).u16(0).u8(0xFE).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF),
            [](const MsgAdjustSequenceData& m) {
              EXPECT_EQ(m.entries[0].value1, -2);
              EXPECT_EQ(m.entries[0].value2, 65535);
            }),
        sent<MsgAdjustSequenceData>(
            "ThirdMemberMinus1", [](MsgAdjustSequenceData& m) { m.value3 = -1; }, WireBytes{}.u8(0).u16(0).u16(0xFFFF),
            [](const MsgAdjustSequenceData& m) { EXPECT_EQ(m.value3, -1); }),
        sent<MsgAdjustSequenceData>(
            "ThirdMember70000", [](MsgAdjustSequenceData& m) { m.value3 = 70000; }, WireBytes{}.u8(0).u16(0).u16(4464),
            [](const MsgAdjustSequenceData& m) { EXPECT_EQ(m.value3, 4464); }),
        sent<MsgAdjustSequenceLoad>("LoadOneByte", [](MsgAdjustSequenceLoad& m) { m.value1 = 7; }, WireBytes{}.u8(7)),
        sent<MsgAutoAdjustInform>(
            "InformElevenBytes",
            [](MsgAutoAdjustInform& m) {
              m.value1 = 1;
              m.value2 = 2;
              m.value3 = 3;
              // -4 goes out as the 16-bit 0xFFFC and is loaded with its sign. The sizes 1 + 4 + 4
              // + 2 make 11.
              m.value4 = -4;
            },
            WireBytes{}.u8(1).u32(2).u32(3).u16(0xFFFC), [](const MsgAutoAdjustInform& m) { EXPECT_EQ(m.value4, -4); }),
        sent<MsgAutoAdjustSingleInform>(
            "SingleInformElevenBytes",
            [](MsgAutoAdjustSingleInform& m) {
              m.value2 = 2;
              m.value3 = -3;
              m.value4 = 4;
              // Two bytes hold the low part alone, 70000 - 65536 = 4464, and the store does not
              // refuse the value.
              m.value5 = 70000;
            },
            WireBytes{}.u8(0).u32(2).u16(0xFFFD).u16(4).u16(4464)),
        sent<MsgAutoAdjustUndo>("UndoOneByte", [](MsgAutoAdjustUndo& m) { m.value1 = 9; }, WireBytes{}.u8(9))),
    [](const auto& info) { return std::string(info.param.name); });

// 600 is the highest count accepted: 5 bytes in front and 600 entries of 6 bytes make 3605. Counts
// of 601 and -1 are refused with nothing written.
class AdjustSequenceBounds : public testing::TestWithParam<CountCase> {};
TEST_P(AdjustSequenceBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Data = MsgAdjustSequenceData;

// A store tests the count before it writes anything.
INSTANTIATE_TEST_SUITE_P(
    Desk, AdjustSequenceBounds,
    testing::Values(CountCase{"Entries600", withCount<Data, int16_t, &Data::entryCount>, 600, true, 3605, 0, 1, 2},
                    CountCase{"Entries601", withCount<Data, int16_t, &Data::entryCount>, 601, false, 0, 0, 1, 2},
                    CountCase{"EntriesMinus1", withCount<Data, int16_t, &Data::entryCount>, -1, false, 0, 0, 1, 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// A load refused on its count keeps the three fields in front of the
// entries, and the entries it did not reach.
TEST(MsgAdjustSequenceData, ARefusedCountKeepsTheHeaderAndTheEntries) {
  MsgAdjustSequenceData data;
  data.entries[0] = {11, 12};
  Bytes body = WireBytes{}.u8(3).u16(601).u16(0xFFFE);
  // The body is long enough for all 601 entries, so the load fails on the count and not for lack
  // of bytes. Had it read an entry, the 0x55 fill would have replaced 11 and 12.
  body.resize(5 + 601 * 6, 0x55);
  EXPECT_EQ(loadBody(data, body).word(), MsgResult::failure(1).word());
  EXPECT_EQ(data.value1, 3);
  EXPECT_EQ(data.entryCount, 601);
  // 0xFFFE is read as a signed 16-bit value, which gives -2.
  EXPECT_EQ(data.value3, -2);
  EXPECT_EQ(data.entries[0].value1, 11);
  EXPECT_EQ(data.entries[0].value2, 12);
}

}  // namespace
