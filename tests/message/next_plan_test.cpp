/*
 * Checks the next-plan messages and the word phase plan: rows with counts of their own, texts
 * behind a length byte, lists of texts and a raw block. The tests store a message and compare all
 * of the body or a slice of it, and several load it into a second object. Large messages live on
 * the heap through make_unique. Two members are wider in memory than in the body, so big values
 * come back negative.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "message/plan/msg_next_plan.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(NextPlanSendOrder, RowsOfTheirOwnEntryCounts) {
  MsgNextPlanSendOrder order;
  order.nInt1 = 1;
  order.nByte2 = 2;
  std::strcpy(order.szText1, "next");
  order.nRowCount = 3;
  order.rows[0].nWord1 = 0x0A0B;
  order.rows[0].nCount = 2;
  for (int j = 0; j < 2; ++j) {
    // The high digit names the column and the low one the entry, so the expected 10 20 30 40 11 21
    // 31 41 shows that the four columns travel interleaved.
    order.rows[0].nCol1[j] = uint8_t(0x10 + j);
    order.rows[0].nCol2[j] = uint8_t(0x20 + j);
    order.rows[0].nCol3[j] = uint8_t(0x30 + j);
    order.rows[0].nCol4[j] = uint8_t(0x40 + j);
  }
  order.rows[2].nCount = 1;
  order.rows[2].nCol4[0] = 0xEE;
  Bytes body = bodyOf(order);
  EXPECT_EQ(body, WireBytes{}
                      .u32(1).u32(0).u8(0).u8(2).zeros(12).u8(4).bytes("next").u16(3)
                      .u16(0x0A0B).u16(2).u8(0x10).u8(0x20).u8(0x30).u8(0x40).u8(0x11).u8(0x21).u8(0x31).u8(0x41)
                      .u16(0).u16(0)
                      .u16(0).u16(1).u8(0).u8(0).u8(0).u8(0xEE).v);

  MsgNextPlanSendOrder back;
  // A load writes only the entries below the row's count, so whatever the object held above it
  // survives; reused objects are not cleared.
  back.rows[0].nCol1[2] = 0x77;  // above its row's count: kept
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.rows[0].nCol4[1], 0x41);
  EXPECT_EQ(back.rows[0].nCol1[2], 0x77);
  EXPECT_EQ(back.rows[2].nCol4[0], 0xEE);
}

TEST(NextPlanSendOrder, LargestBody) {
  auto order = std::make_unique<MsgNextPlanSendOrder>();
  EXPECT_EQ(bodyOf(*order).size(), 25u);
  order->nRowCount = 1;
  EXPECT_EQ(bodyOf(*order).size(), 29u);

  // Nineteen characters leave the last byte as the terminator, so this text is the longest that
  // travels without a cut.
  std::memset(order->szText1, 't', 19);
  order->nRowCount = 100;
  for (int i = 0; i < 100; ++i) {
    order->rows[i].nCount = 100;
    std::memset(order->rows[i].nCol3, i, 100);
  }
  Bytes body = bodyOf(*order);
  // 25 fixed bytes, 19 of text and 100 rows of 4 + 4 * 100 bytes.
  EXPECT_EQ(body.size(), 40444u);
  EXPECT_EQ(order->getBodyLength(), 40444u);
  auto back = std::make_unique<MsgNextPlanSendOrder>();
  ASSERT_TRUE(loadBody(*back, body).isSucceeded());
  EXPECT_EQ(back->rows[99].nCol3[99], 99);
  EXPECT_EQ(bodyOf(*back), body);
}

// A char[20] of 20 characters travels as 19, and the store cuts the member.
TEST(NextPlanRequest, TextCutToNineteen) {
  MsgNextPlanRequest request;
  std::memset(request.szText1, 'r', sizeof request.szText1);
  Bytes body = bodyOf(request);
  // Byte 18 is the length, 19, and the text ends the body.
  EXPECT_EQ(Bytes(body.begin() + 18, body.end()), WireBytes{}.u8(19).fill(19, 'r').v);
  EXPECT_EQ(std::string(request.szText1), std::string(19, 'r'));
}

TEST(NextPlanSendComplete, WordAfterTheText) {
  MsgNextPlanSendComplete complete;
  complete.nShort1 = 0x0102;
  Bytes body = bodyOf(complete);
  EXPECT_EQ(Bytes(body.end() - 3, body.end()), bytesOf({0, 0x02, 0x01}));
}

TEST(NextPlanRecvStatus, LastMemberAsInt16) {
  MsgNextPlanRecvStatus status;
  status.nInt7 = 40000;
  std::strcpy(status.szText2, "xy");
  Bytes body = bodyOf(status);
  // Ends with an empty text, "xy" behind its length 2, and 40000 in two bytes, which reads back as
  // 40000 - 65536 = -25536.
  EXPECT_EQ(Bytes(body.end() - 6, body.end()), WireBytes{}.u8(0).u8(2).bytes("xy").u16(40000).v);
  MsgNextPlanRecvStatus back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.nInt7, -25536);
}

TEST(NextPlanSignStatus, FullListsRoundTrip) {
  auto sign = std::make_unique<MsgNextPlanSignStatus>();
  sign->nCountP = 100;
  sign->nCountQ = 100;
  for (int i = 0; i < 100; ++i) {
    std::snprintf(sign->szListP[i], 10, "p%d", i);
    std::memset(sign->szListQ[i], 'q', 10);  // cut to 9 by the store
  }
  Bytes body = bodyOf(*sign);
  // Each text has a length byte: "p0" to "p9" take 3 bytes, "p10" to "p99" take 4, and the second
  // list's texts, cut to nine, take 10.
  EXPECT_EQ(body.size(), 32u + (10 * 3 + 90 * 4) + 100 * 10);
  auto back = std::make_unique<MsgNextPlanSignStatus>();
  ASSERT_TRUE(loadBody(*back, body).isSucceeded());
  EXPECT_STREQ(back->szListP[42], "p42");
  EXPECT_EQ(std::string(back->szListQ[99]), std::string(9, 'q'));

  // An entry of length 10 is refused.
  auto single = std::make_unique<MsgNextPlanSignStatus>();
  single->nCountP = 1;
  Bytes one = bodyOf(*single);
  // The one empty entry is just its length byte at offset 32, the place where a text of ten is put
  // in next.
  ASSERT_EQ(one.size(), 33u);
  EXPECT_EQ(loadBody(*back, withTextAt(one, 32, 1, 10)).word(), MsgResult::failure(1).word());
}

TEST(WordPhasePlanSend, FullBodyAndFieldOrder) {
  auto plan = std::make_unique<MsgWordPhasePlanSend>();
  plan->nCount = 128;
  plan->nEntries[127] = -2;
  plan->nInt4 = 9;
  plan->nWord1 = 0x1112;
  plan->nWord2 = 0x1314;
  std::memset(plan->szText1, 'a', 19);
  std::memset(plan->szText2, 'b', 19);
  plan->nBlockLen = 2048;
  std::memset(plan->szBlock, 'k', 2048);
  plan->nInt5 = 40000;
  Bytes body = bodyOf(*plan);
  ASSERT_EQ(body.size(), 2629u);
  // 17 bytes and 128 entries of four come first, so nInt4 starts at 529; the text ends at 557.
  EXPECT_EQ(Bytes(body.begin() + 529, body.begin() + 557),
            WireBytes{}.u32(9).u16(0x1112).u16(0x1314).u8(19).fill(19, 'a').v);
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), WireBytes{}.u16(40000).v);

  auto back = std::make_unique<MsgWordPhasePlanSend>();
  ASSERT_TRUE(loadBody(*back, body).isSucceeded());
  EXPECT_EQ(back->nEntries[127], -2);
  EXPECT_EQ(back->nInt5, -25536);
  // The block is full, and finding no zero in it shows that the load adds no terminator.
  EXPECT_EQ(std::memchr(back->szBlock, 0, sizeof back->szBlock), nullptr);
}

// The block is raw: its bytes travel as they are, and a load adds nothing.
TEST(WordPhasePlanSend, BlockOfThreeWithANul) {
  MsgWordPhasePlanSend plan;
  plan.nBlockLen = 3;
  // memcpy, because strcpy would stop at the NUL in the middle.
  std::memcpy(plan.szBlock, "a\0b", 3);
  Bytes body = bodyOf(plan);
  EXPECT_EQ(Bytes(body.end() - 7, body.end()), WireBytes{}.u16(3).u8('a').u8(0).u8('b').u16(0).v);
  MsgWordPhasePlanSend back;
  std::memset(back.szBlock, 'z', 5);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // The two 'z' behind the three loaded bytes must still be there.
  EXPECT_EQ(std::memcmp(back.szBlock, "a\0bzz", 5), 0);
}

}  // namespace
