// The terminal message's block, and the direct output list: entries with
// their complements, the three list operations and a received list whose
// complement was altered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/desk/msg_direct_output.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// A direct output body: the count, then the code and complement slots, each
// list filled up to 16 with unwritten slots.
Bytes outputBody(uint32_t count, std::vector<uint32_t> codes, std::vector<uint32_t> complements) {
  // The size does not depend on the count: 4 bytes, then 16 codes and 16 complements of 4 bytes
  // each, 132 in all.
  WireBytes body;
  body.u32(count);
  // An unwritten slot holds 0xFFFF in both lists. That is no valid pair, because the 32-bit
  // complement of 0xFFFF is 0xFFFF0000.
  codes.resize(16, 0xFFFF);
  complements.resize(16, 0xFFFF);
  for (uint32_t code : codes) body.u32(code);
  for (uint32_t complement : complements) body.u32(complement);
  return body;
}

class DirectOutputWire : public testing::TestWithParam<WireCase> {};
TEST_P(DirectOutputWire, StoreAndLoad) { expectWireCase(GetParam()); }

// Cases that add an output expect its slot pair in the body: code and flag merged into one word,
// and that word's 32-bit complement at the same place in the second list.
INSTANTIATE_TEST_SUITE_P(
    Desk, DirectOutputWire,
    testing::Values(
        sent<MsgDirectOutput>("FreshHasNoValidEntry",
                              [](MsgDirectOutput& m) { EXPECT_EQ(m.checkOutputs(), 0); }, outputBody(0, {}, {})),
        sent<MsgDirectOutput>("Code5Flag1",
                              [](MsgDirectOutput& m) { ASSERT_TRUE(m.addOutput(5, 1)); },
                              outputBody(1, {0x8005}, {~0x8005u}),
                              [](const MsgDirectOutput& m) {
                                // The flag travels in bit 15: 5 with flag 1 becomes 0x8005, and
                                // reading splits it into 5 and 1 again.
                                uint16_t code = 0, flag = 0;
                                ASSERT_TRUE(m.getOutput(0, code, flag));
                                EXPECT_EQ(code, 5);
                                EXPECT_EQ(flag, 1);
                                EXPECT_EQ(m.checkOutputs(), 1);
                              }),
        // Bit 15 of the code is the flag whatever the flag says.
        sent<MsgDirectOutput>("CodeCarryingItsFlag", [](MsgDirectOutput& m) { ASSERT_TRUE(m.addOutput(0x8005, 0)); },
                              outputBody(1, {0x8005}, {~0x8005u}),
                              [](const MsgDirectOutput& m) {
                                // Same bytes as the case before, although the flag passed was 0:
                                // the bit already in the code is not cleared, so 1 comes back.
                                uint16_t code = 0, flag = 0;
                                ASSERT_TRUE(m.getOutput(0, code, flag));
                                EXPECT_EQ(code, 5);
                                EXPECT_EQ(flag, 1);
                              }),
        arrives<MsgDirectOutput>(
            "ThirdComplementAltered", outputBody(3, {1, 2, 3}, {~1u, ~2u, ~3u ^ 0x10000}), MsgResult::success(),
            [](const MsgDirectOutput& m) {
              // The altered bit 16 lies above the code's own 16 bits, so only a comparison of all
              // 32 bits notices it. The load succeeds all the same; complements are tested when an
              // entry is read or the list is checked.
              uint16_t code = 0, flag = 0;
              EXPECT_FALSE(m.getOutput(2, code, flag));
              // One bad entry makes the answer 0 for the whole list, not 2 for the entries that
              // still match. Reading a single entry tests just that one, so index 1 still answers.
              EXPECT_EQ(m.checkOutputs(), 0);
              EXPECT_TRUE(m.getOutput(1, code, flag));
              EXPECT_EQ(code, 2);
              EXPECT_EQ(flag, 0);
            }),
        sent<MsgGpcMessage>(
            "GpcMessageNumbersAndBlock",
            [](MsgGpcMessage& m) {
              m.value1 = 1;
              m.value4 = 4;
              m.value5 = 5;
              m.value8 = -8;
              m.blockLength = 3;
              // The block begins and ends with a zero byte, so its extent can come only from
              // blockLength.
              std::memcpy(m.block, "\0b\0", 3);
            },
            WireBytes{}.u32(1).u32(0).u32(0).u8(4).u8(5).u32(0).u32(0).u32(0xFFFFFFF8).u16(3).bytes(std::string("\0b\0", 3)),
            [](const MsgGpcMessage& m) { EXPECT_EQ(m.block[1], 'b'); })),
    [](const auto& info) { return std::string(info.param.name); });

class DirectOutputBounds : public testing::TestWithParam<CountCase> {};
TEST_P(DirectOutputBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Output = MsgDirectOutput;
using Gpc = MsgGpcMessage;

// All 16 slots are written whatever the count, hence 132 bytes for an accepted one and just the 4
// of the count for a refused one. The block length sits behind 26 bytes of numbers, so a full
// block gives 26 + 2 + 1023 = 1051.
INSTANTIATE_TEST_SUITE_P(
    Desk, DirectOutputBounds,
    testing::Values(
        CountCase{"Outputs16", withCount<Output, int32_t, &Output::count>, 16, true, 132, 0, 0, 4},
        CountCase{"Outputs17", withCount<Output, int32_t, &Output::count>, 17, false, 4, 0, 0, 4},
        CountCase{"OutputsMinus1", withCount<Output, int32_t, &Output::count>, -1, false, 4, 0, 0, 4},
        // A store tests the block length before it writes anything.
        CountCase{"GpcBlock1023", withCount<Gpc, int16_t, &Gpc::blockLength>, 1023, true, 1051, 0, 26, 2},
        CountCase{"GpcBlock1024", withCount<Gpc, int16_t, &Gpc::blockLength>, 1024, false, 0, 0, 26, 2},
        CountCase{"GpcBlockMinus1", withCount<Gpc, int16_t, &Gpc::blockLength>, -1, false, 0, 0, 26, 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(MsgDirectOutput, TheSeventeenthOutputIsRefused) {
  MsgDirectOutput output;
  // Alternating flags let the last entry be told apart: index 15 is odd and must answer flag 1.
  for (uint16_t i = 0; i < 16; ++i) ASSERT_TRUE(output.addOutput(i, i % 2));
  EXPECT_FALSE(output.addOutput(99, 1));
  // A refused add must leave the count alone, or the list would claim an entry without a slot.
  EXPECT_EQ(output.count, 16);
  EXPECT_EQ(output.checkOutputs(), 16);
  uint16_t code = 0, flag = 0;
  ASSERT_TRUE(output.getOutput(15, code, flag));
  EXPECT_EQ(code, 15);
  EXPECT_EQ(flag, 1);
}

// An index outside the entries, or a count outside its range (as a refused
// load leaves it), reads no slot and writes no result.
TEST(MsgDirectOutput, OutsideTheEntriesNothingIsRead) {
  MsgDirectOutput output;
  ASSERT_TRUE(output.addOutput(7, 0));
  ASSERT_TRUE(output.addOutput(8, 0));
  // Marker values that no entry here holds, so a write by a refused read would show.
  uint16_t code = 0xAAAA, flag = 0xBBBB;
  // One index below the range, one equal to the count of 2, and one just past the 16 slots.
  for (int32_t index : {-1, 2, 16}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(output.getOutput(index, code, flag));
    EXPECT_EQ(code, 0xAAAA);
    EXPECT_EQ(flag, 0xBBBB);
  }

  MsgDirectOutput received;
  EXPECT_EQ(loadBody(received, outputBody(17, {}, {})).word(), MsgResult::failure(1).word());
  EXPECT_EQ(received.count, 17);
  EXPECT_EQ(received.checkOutputs(), 0);
  // Index 16 is below the received count of 17 yet has no slot, so comparing the index with the
  // count alone would read past the array.
  EXPECT_FALSE(received.getOutput(16, code, flag));
  EXPECT_FALSE(received.addOutput(1, 1));
  // An add takes the count as its next slot, so a negative one has to be refused as well; testing
  // for a full list would let -3 through.
  received.count = -3;
  EXPECT_FALSE(received.addOutput(1, 1));
  EXPECT_EQ(received.checkOutputs(), 0);
}

}  // namespace
