// The counts and text lengths that the plan, shunting and form messages
// test: how far a store gets with each count, that a load of a count or a
// length out of bounds is refused with code 1, and the counts that a
// refused load forgets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "message/plan/msg_next_plan.h"
#include "message/plan/msg_shunt_note.h"
#include "message/plan/msg_simple_station_car.h"
#include "message/plan/msg_station_plan.h"
#include "tests/message/count_bounds.h"

namespace {

// Holds no state of its own; it ties the cases in the table below to the test.
class PlanCounts : public testing::TestWithParam<CountCase> {};

// Every case is used in both directions: its maker builds the message to store, and its offset and
// width say where the count goes in the body to load.
TEST_P(PlanCounts, StoreAndLoad) { expectCountBounds(GetParam()); }

using Insert = MsgStPlanInsert;
using NextOrder = MsgNextPlanSendOrder;
using Sign = MsgNextPlanSignStatus;
using Phase = MsgWordPhasePlanSend;
using StoreCar = MsgShuntNoteStoreCar;

// The count sits inside a nested list, which a pointer to member cannot name, so withCount does
// not serve here. An empty insert body has 66 bytes and a row of this list 18, so 8 rows give 66 +
// 8 * 18 = 210.
BaseMsg* insertListA(int n) {
  auto* msg = new Insert;
  msg->listA.nCount = int16_t(n);
  return msg;
}
// The counts of both lists stand ahead of the rows, at 38 and 40, so a store that refuses either
// one has already written 42 bytes.
BaseMsg* insertListB(int n) {
  auto* msg = new Insert;
  msg->listB.nCount = int16_t(n);
  return msg;
}
// One row of n entries.
BaseMsg* nextOrderEntries(int n) {
  auto* msg = new NextOrder;
  // With the row count at 1, only the entry count in row 0 is under test. The 25 bytes up to the
  // rows, 4 for the row itself and 100 entries of 4 bytes make the 429 of the largest case.
  msg->nRowCount = 1;
  msg->rows[0].nCount = int16_t(n);
  return msg;
}
// n rows of no entries.
BaseMsg* nextOrderRows(int n) { return withCount<NextOrder, int16_t, &NextOrder::nRowCount>(n); }
// n rows of 10 bytes.
BaseMsg* storeCarRows(int n) {
  auto* msg = new StoreCar;
  // Ten rows, each a 2-byte length and 10 bytes of data, follow 8 leading bytes: 8 + 10 * 12 =
  // 128.
  msg->nRowCount = uint16_t(n);
  // Runs over the array and not up to n, so that a count above the bound, such as 11, sets no
  // element outside it.
  for (uint16_t& len : msg->nRowLen) len = 10;
  return msg;
}
// One row of n bytes.
BaseMsg* storeCarRowLength(int n) {
  auto* msg = new StoreCar;
  // The row count stays valid, so a refusal can come only from the row's length. That is why a
  // length of 11 stops the store at 8 bytes, behind the row count, and not at 0.
  msg->nRowCount = 1;
  msg->nRowLen[0] = uint16_t(n);
  return msg;
}

// A case gives the maker, the count, whether it is accepted and how many bytes the store writes;
// the last two numbers are the count's offset in the body and its width. StPlanSendOrder has its
// 2-byte count at 47, so no rows give 49 bytes and 100 rows of 4 bytes give 449. Bounds come in
// pairs, the largest count and the next one, and signed counts often get -1 as well. A refused
// count with 0 bytes was tested before the first write.
INSTANTIATE_TEST_SUITE_P(
    PlanMessages, PlanCounts,
    testing::Values(
        // Counts tested before anything is written.
        CountCase{"StPlanSendOrder0", withCount<MsgStPlanSendOrder, int16_t, &MsgStPlanSendOrder::nRowCount>, 0,
                  true, 49, 0, 47, 2},
        CountCase{"StPlanSendOrder100", withCount<MsgStPlanSendOrder, int16_t, &MsgStPlanSendOrder::nRowCount>, 100,
                  true, 449, 0, 47, 2},
        CountCase{"StPlanSendOrder101", withCount<MsgStPlanSendOrder, int16_t, &MsgStPlanSendOrder::nRowCount>, 101,
                  false, 0, 0, 47, 2},
        CountCase{"StPlanSendOrderMinus1",
                  withCount<MsgStPlanSendOrder, int16_t, &MsgStPlanSendOrder::nRowCount>, -1, false, 0, 0, 47, 2},
        CountCase{"StPlanStatusRequest100",
                  withCount<MsgStPlanStatusRequest, uint8_t, &MsgStPlanStatusRequest::nCount>, 100, true, 404, 0, 3,
                  1},
        CountCase{"StPlanStatusRequest101",
                  withCount<MsgStPlanStatusRequest, uint8_t, &MsgStPlanStatusRequest::nCount>, 101, false, 0, 0, 3,
                  1},
        CountCase{"StPlanInsertTexts4", withCount<Insert, uint8_t, &Insert::nTextCount>, 4, true, 74, 0, 44, 1},
        CountCase{"StPlanInsertTexts5", withCount<Insert, uint8_t, &Insert::nTextCount>, 5, false, 0, 0, 44, 1},
        CountCase{"StPlanInsertListC16", withCount<Insert, uint8_t, &Insert::nCountC>, 16, true, 178, 0, 65, 1},
        CountCase{"StPlanInsertListC17", withCount<Insert, uint8_t, &Insert::nCountC>, 17, false, 0, 0, 65, 1},
        // Lists A and B are refused where their rows begin.
        CountCase{"StPlanInsertListA8", insertListA, 8, true, 210, 0, 38, 2},
        CountCase{"StPlanInsertListA9", insertListA, 9, false, 42, 0, 38, 2},
        CountCase{"StPlanInsertListB8", insertListB, 8, true, 210, 0, 40, 2},
        CountCase{"StPlanInsertListB9", insertListB, 9, false, 42, 0, 40, 2},
        CountCase{"StPlanInsertListBMinus1", insertListB, -1, false, 42, 0, 40, 2},
        CountCase{"NextPlanRows100", nextOrderRows, 100, true, 425, 0, 23, 2},
        CountCase{"NextPlanRows101", nextOrderRows, 101, false, 0, 0, 23, 2},
        CountCase{"NextPlanEntries100", nextOrderEntries, 100, true, 429, 0, 27, 2},
        CountCase{"NextPlanEntries101", nextOrderEntries, 101, false, 0, 0, 27, 2},
        CountCase{"NextPlanEntriesMinus1", nextOrderEntries, -1, false, 0, 0, 27, 2},
        CountCase{"SignStatusP100", withCount<Sign, int16_t, &Sign::nCountP>, 100, true, 132, 0, 28, 2},
        CountCase{"SignStatusP101", withCount<Sign, int16_t, &Sign::nCountP>, 101, false, 0, 0, 28, 2},
        CountCase{"SignStatusQ101", withCount<Sign, int16_t, &Sign::nCountQ>, 101, false, 0, 0, 30, 2},
        CountCase{"WordPhaseEntries128", withCount<Phase, int16_t, &Phase::nCount>, 128, true, 543, 0, 7, 2},
        CountCase{"WordPhaseEntries129", withCount<Phase, int16_t, &Phase::nCount>, 129, false, 0, 0, 7, 2},
        // The block length is tested behind the texts.
        CountCase{"WordPhaseBlock2048", withCount<Phase, int16_t, &Phase::nBlockLen>, 2048, true, 2079, 0, 27, 2},
        CountCase{"WordPhaseBlock2049", withCount<Phase, int16_t, &Phase::nBlockLen>, 2049, false, 27, 0, 27, 2},
        CountCase{"WordPhaseBlockMinus1", withCount<Phase, int16_t, &Phase::nBlockLen>, -1, false, 27, 0, 27, 2},
        CountCase{"WordPhaseQuery5", withCount<MsgWordPhasePlanQuery, uint8_t, &MsgWordPhasePlanQuery::nCount>, 5,
                  true, 12, 0, 6, 1},
        CountCase{"WordPhaseQuery6", withCount<MsgWordPhasePlanQuery, uint8_t, &MsgWordPhasePlanQuery::nCount>, 6,
                  false, 0, 0, 6, 1},
        CountCase{"ShuntSendOrder100", withCount<MsgShuntNoteSendOrder, uint8_t, &MsgShuntNoteSendOrder::nCount>,
                  100, true, 431, 0, 10, 1},
        CountCase{"ShuntSendOrder101", withCount<MsgShuntNoteSendOrder, uint8_t, &MsgShuntNoteSendOrder::nCount>,
                  101, false, 0, 0, 10, 1},
        CountCase{"StoreCar10", storeCarRows, 10, true, 128, 0, 6, 2},
        CountCase{"StoreCar11", storeCarRows, 11, false, 0, 0, 6, 2},
        // A row's length is tested before its row is written.
        CountCase{"StoreCarRow10", storeCarRowLength, 10, true, 20, 0, 8, 2},
        CountCase{"StoreCarRow11", storeCarRowLength, 11, false, 8, 0, 8, 2},
        CountCase{"Picture10", withCount<MsgShuntNotePicture, uint16_t, &MsgShuntNotePicture::nLen>, 10, true, 22, 0,
                  6, 2},
        CountCase{"Picture11", withCount<MsgShuntNotePicture, uint16_t, &MsgShuntNotePicture::nLen>, 11, false, 0, 0,
                  6, 2},
        CountCase{"CarQuery64", withCount<MsgSimpleStationCarQuery, int16_t, &MsgSimpleStationCarQuery::nCount>, 64,
                  true, 140, 0, 8, 2},
        CountCase{"CarQuery65", withCount<MsgSimpleStationCarQuery, int16_t, &MsgSimpleStationCarQuery::nCount>, 65,
                  false, 0, 0, 8, 2},
        CountCase{"CarQueryMinus1",
                  withCount<MsgSimpleStationCarQuery, int16_t, &MsgSimpleStationCarQuery::nCount>, -1, false, 0, 0, 8,
                  2},
        CountCase{"CarConvert64",
                  withCount<MsgSimpleStationCarConvert, int16_t, &MsgSimpleStationCarConvert::nCount>, 64, true, 142,
                  0, 12, 2},
        CountCase{"CarConvert65",
                  withCount<MsgSimpleStationCarConvert, int16_t, &MsgSimpleStationCarConvert::nCount>, 65, false, 0,
                  0, 12, 2},
        CountCase{"CarConvertMinus1",
                  withCount<MsgSimpleStationCarConvert, int16_t, &MsgSimpleStationCarConvert::nCount>, -1, false, 0,
                  0, 12, 2}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// A count that a load refuses and sets to 0.
struct ForgottenCount {
  // Becomes part of the test's name, so it must be unique in its suite and made of letters, digits
  // or underscores.
  const char* name;
  uint16_t id;
  // Counted from the start of the body, in a message whose lists and texts are still empty.
  size_t countAt;
  int countBytes;
  int count;  // out of bounds
  // Reads the count back from the loaded message, whose class the test itself does not know.
  std::function<int(const BaseMsg&)> held;
  // Googletest finds this by argument lookup and prints the name for a failing case; without it
  // the raw bytes of the struct would be printed.
  friend void PrintTo(const ForgottenCount& c, std::ostream* os) { *os << c.name; }
};

class RefusedCount : public testing::TestWithParam<ForgottenCount> {};

// A count left standing after a refused load could send a later reader over rows that were never
// filled, so the message must hold 0 afterwards.
TEST_P(RefusedCount, ReadsZero) {
  const ForgottenCount& c = GetParam();
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
  ASSERT_NE(msg, nullptr);
  Bytes body = bodyOf(*msg);
  // Writes the count low byte first: 101 in two bytes becomes 65 00 in hex, and -1 becomes FF FF.
  for (int i = 0; i < c.countBytes; ++i) body[c.countAt + i] = uint8_t(c.count >> (8 * i));
  // Adds zeros enough for the rows that the count announces, 404 bytes for 101 rows of 4, so that
  // the bound and not a lack of bytes is what refuses the load.
  body.resize(body.size() + 2000);
  EXPECT_EQ(loadBody(*msg, body).word(), MsgResult::failure(1).word());
  EXPECT_EQ(c.held(*msg), 0);
}

// Hides the message class and the count's type behind one signature, so that cases of different
// messages fit in one table.
template <class Msg, class Count, Count Msg::*member>
std::function<int(const BaseMsg&)> countOf() {
  // The cast is unchecked, so the class named in a case must be the one that the factory makes for
  // the id in the same case.
  return [](const BaseMsg& m) { return int(static_cast<const Msg&>(m).*member); };
}

// The numbers are the id, the offset, the width and the refused count; in the first case id and
// offset both happen to be 47. Offsets and widths agree with those in the count table above, so a
// change to a message's layout has to be made in both.
INSTANTIATE_TEST_SUITE_P(
    PlanMessages, RefusedCount,
    testing::Values(
        ForgottenCount{"StPlanSendOrder", 47, 47, 2, 101,
                       countOf<MsgStPlanSendOrder, int16_t, &MsgStPlanSendOrder::nRowCount>()},
        ForgottenCount{"StPlanStatusRequest", 48, 3, 1, 101,
                       countOf<MsgStPlanStatusRequest, uint8_t, &MsgStPlanStatusRequest::nCount>()},
        ForgottenCount{"StPlanInsertTexts", 51, 44, 1, 5, countOf<Insert, uint8_t, &Insert::nTextCount>()},
        ForgottenCount{"ShuntSendOrder", 58, 10, 1, 101,
                       countOf<MsgShuntNoteSendOrder, uint8_t, &MsgShuntNoteSendOrder::nCount>()},
        ForgottenCount{"CarQuery", 125, 8, 2, -1,
                       countOf<MsgSimpleStationCarQuery, int16_t, &MsgSimpleStationCarQuery::nCount>()}),
    [](const auto& info) { return std::string(info.param.name); });

// A counted text in a new message's body: its count of `width` bytes at
// `at`, whose largest length loads and the next one is refused with code 1.
struct TextBound {
  const char* name;
  uint16_t id;
  // Valid only while the texts ahead are empty, since an empty text takes up just its count.
  size_t at;
  int width;
  // The largest length that loads, in bytes, without the count itself.
  uint32_t maxLen;
  friend void PrintTo(const TextBound& c, std::ostream* os) { *os << c.name; }
};

class PlanTextBounds : public testing::TestWithParam<TextBound> {};

// Tests both sides of the bound: the longest text must survive a load and a store unchanged, and
// one byte more must leave the message as new.
TEST_P(PlanTextBounds, LongestLoadsAndOneMoreIsRefused) {
  const TextBound& c = GetParam();
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
  ASSERT_NE(msg, nullptr);
  // Serves as the template for both bodies and as the expected state after the refusal, so it is
  // taken before anything is loaded.
  const Bytes fresh = bodyOf(*msg);

  // The longest text travels back exactly as it came.
  Bytes longest = withTextAt(fresh, c.at, c.width, c.maxLen);
  ASSERT_TRUE(loadBody(*msg, longest).isSucceeded());
  EXPECT_EQ(bodyOf(*msg), longest);

  // One more can be tested only if the count can express it. A 1-byte count with a largest length
  // of 255 would need 256, which is not below 1 << 8, so CarFormatLongText skips this half.
  if (c.maxLen + 1 < (1u << (8 * c.width))) {
    // A second new message is needed because the first now holds the longest text and could no
    // longer match the fresh body.
    std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsg(c.id));
    EXPECT_EQ(loadBody(*back, withTextAt(fresh, c.at, c.width, c.maxLen + 1)).word(), MsgResult::failure(1).word());
    EXPECT_EQ(bodyOf(*back), fresh);  // nothing of the text was copied
  }
}

// Each case gives the id, the offset of the text's count, its width and the largest length.
// Neighbouring texts lie one byte apart while empty, as ShuntHead1 to ShuntHead6 do at 27 to 32,
// so a member added ahead of a text moves the offsets of all cases behind it. The bounds differ
// even within one message: those six run from 9 to 63.
INSTANTIATE_TEST_SUITE_P(
    PlanMessages, PlanTextBounds,
    testing::Values(
        TextBound{"StPlanInsertText1", 51, 42, 1, 9}, TextBound{"StPlanInsertLongText", 51, 63, 2, 63},
        TextBound{"StPlanDeleteText1", 52, 20, 1, 9}, TextBound{"NextPlanSendOrder", 110, 22, 1, 19},
        TextBound{"NextPlanRequest", 111, 18, 1, 19}, TextBound{"NextPlanInsert1", 114, 22, 1, 19},
        TextBound{"NextPlanInsert2", 114, 23, 1, 9}, TextBound{"NextPlanInsert3", 114, 24, 1, 9},
        TextBound{"NextPlanTrainRecv", 115, 23, 1, 9}, TextBound{"NextPlanRecvStatus2", 116, 27, 1, 19},
        TextBound{"NextPlanSignStatus1", 117, 26, 1, 19}, TextBound{"WordPhaseSend2", 118, 26, 1, 19},
        TextBound{"WordPhaseStatus3", 119, 29, 1, 19}, TextBound{"ShuntInit", 56, 15, 1, 19},
        TextBound{"ShuntComplete", 57, 15, 1, 19}, TextBound{"ShuntSingleGouInit", 170, 17, 1, 19},
        TextBound{"ShuntRecvAllA", 59, 24, 1, 19}, TextBound{"ShuntRecvAllB", 59, 25, 1, 19},
        TextBound{"ShuntSingleGouRecvAllB", 172, 27, 1, 19}, TextBound{"ShuntStatusA", 67, 20, 1, 19},
        TextBound{"ShuntHead1", 68, 27, 1, 9}, TextBound{"ShuntHead2", 68, 28, 1, 9},
        TextBound{"ShuntHead3", 68, 29, 1, 19}, TextBound{"ShuntHead4", 68, 30, 1, 19},
        TextBound{"ShuntHead5", 68, 31, 1, 23}, TextBound{"ShuntHead6", 68, 32, 1, 63},
        TextBound{"ShuntGou1", 69, 20, 1, 29}, TextBound{"ShuntGou2", 69, 21, 1, 19},
        TextBound{"CarFormatText", 123, 10, 1, 19}, TextBound{"CarFormatLongText", 123, 16, 1, 255},
        TextBound{"AsmHeadText19", 88, 1, 1, 18}, TextBound{"AsmHeadText4", 88, 24, 1, 3},
        TextBound{"AsmFormMember13", 89, 13, 1, 3}, TextBound{"AsmFormMember6", 89, 15, 1, 9},
        TextBound{"AsmFormMember18", 89, 29, 1, 39}, TextBound{"AsmFormMember19", 89, 30, 1, 11},
        TextBound{"SscBlockText9", 97, 20, 1, 8}, TextBound{"SscBlockText8", 97, 21, 1, 7},
        TextBound{"SscBlockText10", 97, 22, 1, 9}, TextBound{"SscBlockStatus", 100, 13, 1, 3},
        TextBound{"SscBlockNote", 101, 8, 1, 7}, TextBound{"SscCarriageText10", 105, 9, 1, 9},
        TextBound{"SscCarriageMember25", 105, 13, 1, 3}, TextBound{"SscCarriageText38", 105, 28, 1, 37},
        TextBound{"SscDeleteCarriage", 107, 9, 1, 9}, TextBound{"SscCarriageResponse", 109, 9, 1, 9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
