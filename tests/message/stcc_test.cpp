// The exchange with the station train-control equipment in both forms: the
// command heads, their flag bytes, the detail and report rows, the id
// request's forms, and the comments of the send results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "message/station/msg_tcc.h"
#include "tests/message/count_bounds.h"
#include "tests/message/tcc_records.h"
#include "tests/message/wire_bytes.h"

namespace {

// Members 1 to 17 of a first-form head, each its own value; flags 7 and 11
// set.
void fillHead(StccCommandHead& h) {
  h.value1 = 1;
  // Fills all 16 wire bytes of the text, leaving no room for a NUL, so the text must travel by its
  // fixed size.
  std::memcpy(h.text2, kSixteen, 16);
  h.value3 = 3;
  h.value4 = 4;
  h.value5 = 5;
  h.value6 = 6;
  // Deliberately not 1: a nonzero flag must become a single set bit in the flag byte.
  h.flag7 = 9;
  h.value8 = 8;
  h.value9 = -9;
  h.flag10 = 0;
  h.flag11 = 1;
  h.value12 = 12;
  h.value13 = 13;
  h.value14 = 14;
  h.value15 = 15;
  h.value16 = 16;
  h.value17 = 17;
}

WireBytes headBytes() {
  // The chained calls end in a reference to the temporary builder; std::move lets the returned
  // object take over its bytes instead of copying them. The 52 bytes leave out flags 7, 10 and 11,
  // which travel packed in a byte further back in the messages.
  return std::move(WireBytes{}.u16(1).bytes(kSixteen).u16(3).u16(4).u16(5).u16(6).u32(8).u32(-9).u32(12).u32(13)
                       .u16(14).u16(15).u16(16).u32(17));
}

// Members 1 to 13 of a second-form head.
void fillHead2(StccCommandHead2& h) {
  h.value1 = 1;
  // Shorter than its field, unlike the text of the first form, so head2Bytes pads the four
  // characters with 12 zeros.
  std::strcpy(h.text2, "head");
  h.value3 = 3;
  h.value4 = 4;
  h.value5 = 5;
  h.value6 = 6;
  h.flag7 = 1;
  h.pos8 = position(80);
  h.pos9 = position(90);
  h.flag10 = 0;
  // Again a nonzero value other than 1, to be sent as one bit.
  h.flag11 = 2;
  h.value12 = 12;
  h.value13 = -13;
}

WireBytes head2Bytes() {
  // Comes to 54 bytes: 26 up to value6, two positions of 10 bytes each and two 32-bit values.
  WireBytes w;
  w.u16(1).bytes("head").zeros(12).u16(3).u16(4).u16(5).u16(6);
  pos(w, position(80));
  pos(w, position(90));
  return std::move(w.u32(12).u32(-13));
}

// ---------------------------------------------------------------- first form

TEST(MsgStccCommandSend, FlagByteOfFiveFlagsLast) {
  MsgStccCommandSend send;
  fillHead(send);
  send.flag18 = 0;
  send.flag19 = 1;
  send.value20 = 20;
  // Flags 7, 10, 11, 18 and 19 take bits 0 to 4 in that order. Flags 7, 11 and 19 are set, so the
  // byte is 1 + 4 + 16 = 0x15.
  Bytes body = headBytes().u8(20).u8(0x15);
  ASSERT_EQ(body.size(), 54u);
  expectBothWays(send, body);

  // Sets only the first and the last flag, which fixes both ends of the bit order: 1 + 16 = 0x11.
  MsgStccCommandSend sevenAndNineteen;
  sevenAndNineteen.flag7 = 1;
  sevenAndNineteen.flag19 = 1;
  EXPECT_EQ(bodyOf(sevenAndNineteen).back(), 0x11);
}

TEST(MsgStccCommandList, HeadThenFlags) {
  MsgStccCommandList list;
  fillHead(list);
  expectBothWays(list, headBytes().u8(0x05));

  // 52 head bytes and a flag byte with all eight bits set. The message has three flags, so the
  // upper five bits are dropped and storing it again gives 0x07.
  Bytes body(53, 0);
  body[52] = 0xFF;
  MsgStccCommandList back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.flag7, 1);
  EXPECT_EQ(back.flag10, 1);
  EXPECT_EQ(back.flag11, 1);
  EXPECT_EQ(bodyOf(back).back(), 0x07);
}

TEST(MsgStccCommandDetail, HeadFlagsThenRows) {
  MsgStccCommandDetail detail;
  fillHead(detail);
  detail.value18 = 18;
  detail.value19 = 19;
  // The count travels right before the rows, behind the flag byte, and only the counted rows
  // follow, 5 bytes each.
  detail.rowCount21 = 2;
  detail.rows20[0] = {0x0101, 2, -3};
  detail.rows20[1] = {4, 5, 6};
  expectBothWays(detail, headBytes().u32(18).u8(19).u8(0x05).u16(2).u16(0x0101).u8(2).u16(-3).u16(4).u8(5).u16(6));
}

// ---------------------------------------------------------------- second form

TEST(MsgStccCommandSend2, PositionsInTheHeadAndBehindMember20) {
  MsgStccCommandSend2 send;
  // A fresh message is all zeros, so this fixes the length on its own: 54 for the head, 11 for
  // members 14 to 17 and value20, 20 for two positions, then value23 and the flag byte.
  EXPECT_EQ(bodyOf(send), Bytes(87, 0));
  fillHead2(send);
  send.value14 = 14;
  send.value15 = 15;
  send.value16 = 16;
  send.value17 = 17;
  send.flag18 = 0;
  send.flag19 = 1;
  send.value20 = 20;
  send.pos21 = position(210);
  send.pos22 = position(220);
  send.value23 = 23;
  WireBytes w = head2Bytes();
  w.u16(14).u16(15).u16(16).u32(17).u8(20);
  pos(w, send.pos21);
  pos(w, send.pos22);
  w.u8(23).u8(0x15);
  ASSERT_EQ(w.v.size(), 87u);
  expectBothWays(send, w);

  // The same bit order as in the first form, with the flag byte at the last index, 86.
  MsgStccCommandSend2 sevenAndNineteen;
  sevenAndNineteen.flag7 = 1;
  sevenAndNineteen.flag19 = 1;
  Bytes body = bodyOf(sevenAndNineteen);
  ASSERT_EQ(body.size(), 87u);
  EXPECT_EQ(body[86], 0x11);
}

TEST(MsgStccCommandList2, ItsOwnMembers14To20) {
  MsgStccCommandList2 list;
  EXPECT_EQ(bodyOf(list), Bytes(89, 0));
  fillHead2(list);
  list.value14 = 14;
  // Travels in 32 bits here, where the other messages of this form send their member 15 in 16.
  list.value15 = -15;
  list.value16 = 16;
  list.value17 = 17;
  list.value18 = 18;
  list.pos19 = position(190);
  list.pos20 = position(200);
  WireBytes w = head2Bytes();
  w.u16(14).u32(-15).u16(16).u16(17).u32(18);
  pos(w, list.pos19);
  pos(w, list.pos20);
  w.u8(0x05);
  expectBothWays(list, w);

  Bytes body(89, 0);
  body[88] = 0xFF;
  MsgStccCommandList2 back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // A sum of 3 stands for three flags loaded as 1 from a byte with all bits set.
  EXPECT_EQ(back.flag7 + back.flag10 + back.flag11, 3);
}

TEST(MsgStccCommandDetail2, HeadFlagsThenRows) {
  MsgStccCommandDetail2 detail;
  // The 72 zeros end with the two bytes of the row count, which travels even when there are no
  // rows.
  EXPECT_EQ(bodyOf(detail), Bytes(72, 0));
  fillHead2(detail);
  detail.value14 = 14;
  detail.value15 = 15;
  detail.value16 = 16;
  detail.value17 = 17;
  detail.value18 = 18;
  detail.value19 = 19;
  detail.rowCount21 = 1;
  detail.rows20[0] = {7, 8, -9};
  expectBothWays(detail, head2Bytes().u16(14).u16(15).u16(16).u32(17).u32(18).u8(19).u8(0x05).u16(1).u16(7).u8(8)
                             .u16(-9));
}

TEST(MsgStccInitComplete, DeclarationOrder) {
  MsgStccInitComplete init;
  // 26 bytes up to value6, four positions of 10 and 8 bytes for members 9 to 11 make 74.
  EXPECT_EQ(bodyOf(init), Bytes(74, 0));
  init.value1 = 1;
  std::memcpy(init.text2, kSixteen, 16);
  init.value3 = 3;
  init.value4 = 4;
  init.value5 = 5;
  init.value6 = 6;
  init.pos7 = position(7);
  init.pos8 = position(8);
  init.value9 = 9;
  init.value10 = 10;
  init.value11 = -11;
  init.pos12 = position(12);
  init.pos13 = position(13);
  WireBytes w;
  w.u16(1).bytes(kSixteen).u16(3).u16(4).u16(5).u16(6);
  pos(w, init.pos7);
  pos(w, init.pos8);
  w.u16(9).u16(10).u32(-11);
  pos(w, init.pos12);
  pos(w, init.pos13);
  expectBothWays(init, w);
}

TEST(MsgStccCommandIDRequest, FormsOneAndTwo) {
  MsgStccCommandIDRequest request;
  MsgResult status = MsgResult::success();
  // A fresh request has form 0, which no store accepts; bodyOf then hands back no bytes and
  // reports the failure through the status.
  EXPECT_TRUE(bodyOf(request, &status).empty());  // form 0
  EXPECT_EQ(status.code(), 1);
  request.value2 = 2;
  request.value3 = 3;
  request.value4 = 4;
  request.value5 = 5;
  request.value6 = -6;
  request.value7 = 7;
  // Form 1 stops behind value6, although value7 is set; form 2 also carries value7.
  request.form1 = 1;
  expectBothWays(request, WireBytes{}.u8(1).u16(2).u16(3).u16(4).u16(5).u32(-6));
  request.form1 = 2;
  expectBothWays(request, WireBytes{}.u8(2).u16(2).u16(3).u16(4).u16(5).u32(-6).u16(7));

  for (uint8_t form : {uint8_t(0), uint8_t(3)}) {
    SCOPED_TRACE(int(form));
    request.form1 = form;
    BodyStore stored = storeBody(request);
    EXPECT_EQ(stored.status.word(), MsgResult::failure(1).word());
    // The form is judged only after the part common to both forms has gone out: 1 + 4 * 2 + 4 = 13
    // bytes.
    EXPECT_EQ(stored.written, 13u);
    MsgStccCommandIDRequest back;
    EXPECT_EQ(loadBody(back, WireBytes{}.u8(form).u16(2).u16(3).u16(4).u16(5).u32(-6).u16(7)).code(), 1);
    EXPECT_EQ(back.value6, -6);  // read before the form failed
  }
}

TEST(MsgStccReport2, RowsWithFlagBytesAndEntries) {
  auto report = std::make_unique<MsgStccReport2>();
  report->value1 = 1;
  report->value2 = 0x0202;
  report->value3 = 3;
  report->rowCount4 = 1;
  StccReportRow& row = report->rows5[0];
  row.value1 = 0x1111;
  for (int i = 0; i < 8; ++i) row.values2[i] = uint8_t(0x20 + i);
  for (int g = 0; g < 16; ++g) {
    // Two nonzero values other than 1, one of them negative; both must be sent as the byte 1.
    row.flags3[g].flag = g == 2 ? 7 : g == 5 ? -1 : 0;
    for (int i = 0; i < 6; ++i) row.flags3[g].values[i] = uint8_t(g * 6 + i);
  }
  row.entryCount4 = 2;
  row.entries5[0] = {0x0505, 6, 7};
  row.entries5[1] = {8, 9, 10};
  WireBytes w;
  w.u8(1).u16(0x0202).u8(3).u8(1).u16(0x1111);
  for (int i = 0; i < 8; ++i) w.u8(0x20 + i);
  for (int g = 0; g < 16; ++g) {
    w.u8(g == 2 || g == 5 ? 1 : 0);
    for (int i = 0; i < 6; ++i) w.u8(g * 6 + i);
  }
  w.u8(2).u16(0x0505).u8(6).u8(7).u16(8).u8(9).u8(10);
  // 5 bytes come before the rows. A row has 2 + 8 + 16 * 7 + 1 = 123 bytes without entries, and
  // its two entries add 4 each.
  ASSERT_EQ(w.v.size(), 5u + 123 + 8);
  expectBothWays(*report, w);

  // Only the byte 1 is yes.
  Bytes body = w;
  // Skips the 5 leading bytes, the row's value1 and values2, and two groups of a flag and 6
  // values, which gives index 29. A store turns any nonzero flag into 1, but the load is stricter
  // and takes the 2 written there as no.
  const size_t thirdFlag = 5 + 2 + 8 + 2 * 7;
  body[thirdFlag] = 2;
  auto back = std::make_unique<MsgStccReport2>();
  ASSERT_TRUE(loadBody(*back, body).isSucceeded());
  EXPECT_EQ(back->rows5[0].flags3[2].flag, 0);
  EXPECT_EQ(back->rows5[0].flags3[5].flag, 1);

  // The largest report: 5 + 32 * (123 + 8 * 4) = 4965 bytes. getBodyLength has to arrive at the
  // same sum without storing.
  report->rowCount4 = 32;
  for (StccReportRow& r : report->rows5) r.entryCount4 = 8;
  EXPECT_EQ(bodyOf(*report).size(), 4965u);
  EXPECT_EQ(report->getBodyLength(), 4965u);
}

// The entry count sits inside a row, out of reach of a pointer to a member of the message itself,
// so these cases need their own builder. One row must be counted or the entry count would not
// travel. The caller owns the returned message.
template <class Msg>
BaseMsg* reportEntries(int count) {
  auto* msg = new Msg;
  msg->rowCount4 = 1;
  msg->rows5[0].entryCount4 = uint8_t(count);
  return msg;
}

using Detail = MsgStccCommandDetail;
using Detail2 = MsgStccCommandDetail2;
using Report2 = MsgStccReport2;

// A full first-form detail has 58 + 2 + 128 * 5 = 700 bytes, and a count of 129 stops at 58,
// before the count. The report stops behind its count instead: 33 rows leave 5 bytes, the count
// being at offset 4. The entry count of the first row lies at 5 + 122 = 127, so 9 entries leave
// 128 bytes and 8 give 128 + 8 * 4 = 160.
INSTANTIATE_TEST_SUITE_P(
    StationExchange, CountBounds,
    testing::Values(
        // Tested before a store writes it.
        CountCase{"Detail128", withCount<Detail, uint16_t, &Detail::rowCount21>, 128, true, 700, 0, 58, 2},
        CountCase{"Detail129", withCount<Detail, uint16_t, &Detail::rowCount21>, 129, false, 58, 0, 58, 2},
        CountCase{"Detail2_128", withCount<Detail2, uint16_t, &Detail2::rowCount21>, 128, true, 712, 0, 70, 2},
        CountCase{"Detail2_129", withCount<Detail2, uint16_t, &Detail2::rowCount21>, 129, false, 70, 0, 70, 2},
        // Written, then tested.
        CountCase{"ReportRows32", withCount<Report2, uint8_t, &Report2::rowCount4>, 32, true, 5 + 32 * 123, 0, 4, 1},
        CountCase{"ReportRows33", withCount<Report2, uint8_t, &Report2::rowCount4>, 33, false, 5, 0, 4, 1},
        CountCase{"ReportEntries8", reportEntries<Report2>, 8, true, 160, 0, 127, 1},
        CountCase{"ReportEntries9", reportEntries<Report2>, 9, false, 128, 0, 127, 1}),
    countCaseName);

// ---------------------------------------------------------------- comments

template <class Msg>
struct CommentForm;
// The primary template has no definition, so a message type without its own kFixed does not
// compile. The number includes the two bytes of the comment length: the length starts at kFixed -
// 2 and the comment at kFixed.
template <>
struct CommentForm<MsgStccCommandSendResult> {
  static constexpr size_t kFixed = 60;  // the body without a comment
};
template <>
struct CommentForm<MsgStccCommandSendResult2> {
  static constexpr size_t kFixed = 93;
};

// Its comment blocks fail once it starves.
template <class Msg>
class Starved : public Msg {
 public:
  // Starts out false, so a test can set a comment first and let the allocation fail later.
  bool starving = false;

 protected:
  char* allocateComment(size_t size) override { return starving ? nullptr : Msg::allocateComment(size); }
};

template <class Msg>
class Comment : public testing::Test {
 protected:
  static constexpr size_t kFixed = CommentForm<Msg>::kFixed;

  // The body bytes behind the fixed ones.
  static Bytes tail(Msg& msg) {
    Bytes body = bodyOf(msg);
    // A refused store yields an empty body; returning empty here keeps the iterators in range, and
    // the comparison fails instead.
    return body.size() < kFixed - 2 ? Bytes{} : Bytes(body.begin() + (kFixed - 2), body.end());
  }
  // A fresh body with the length and as many comment bytes behind it.
  static Bytes withComment(uint32_t length, const std::string& bytes) {
    // The length and the bytes are independent of each other, so a body can announce 10 and carry
    // only 4. The resize cuts off the fresh message's own zero length.
    Msg fresh;
    Bytes body = bodyOf(fresh);
    body.resize(kFixed - 2);
    Bytes more = WireBytes{}.u16(length).bytes(bytes);
    body.insert(body.end(), more.begin(), more.end());
    return body;
  }
};

using CommentMessages = testing::Types<MsgStccCommandSendResult, MsgStccCommandSendResult2>;
// Runs the tests below once for each of the two message types. Their fixture is a dependent base
// class, which is why its members are reached through this->.
TYPED_TEST_SUITE(Comment, CommentMessages);

TYPED_TEST(Comment, TheCommandTheResultAndTheCommentsBytes) {
  TypeParam msg;
  EXPECT_EQ(bodyOf(msg), Bytes(this->kFixed, 0));
  EXPECT_EQ(msg.commentBytes(), nullptr);

  msg.setComment("abc", 3);
  EXPECT_EQ(this->tail(msg), bytesOf({3, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(msg.getBodyLength(), this->kFixed + 3);
  // The text ends before the given length: copying stops at its NUL and zeros fill up to 5, and
  // all five bytes travel.
  msg.setComment("ab", 5);
  EXPECT_EQ(this->tail(msg), bytesOf({5, 0, 'a', 'b', 0, 0, 0}));
  EXPECT_EQ(msg.commentLength, 5);
  // Reads one byte beyond the length, where the block keeps a closing NUL that does not travel.
  // The explicit 6 is needed because the string would otherwise end at the first NUL.
  EXPECT_EQ(std::string(msg.commentBytes(), 6), std::string("ab\0\0\0\0", 6));

  TypeParam back;
  ASSERT_TRUE(loadBody(back, bodyOf(msg)).isSucceeded());
  EXPECT_EQ(back.commentLength, 5);
  EXPECT_EQ(std::string(back.commentBytes(), 6), std::string("ab\0\0\0\0", 6));
}

TYPED_TEST(Comment, GetCommentCopiesAsStrncpyAndNothingBehind) {
  TypeParam msg;
  msg.setComment("abc", 3);
  struct {
    int size;
    std::string after;
  } const cases[] = {
      {2, "abxxxxxxxx"}, {10, "abcxxxxxxx"}, {3, "abcxxxxxxx"}, {0, "xxxxxxxxxx"}, {-1, "xxxxxxxxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(msg.getComment(buf, c.size), buf);
    EXPECT_EQ(std::string(buf, 10), c.after);
  }

  // A NUL in the comment ends the text; zeros fill the rest of the n bytes.
  msg.setComment("ab", 5);
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  msg.getComment(buf, 8);
  // Five bytes are copied, the comment's length, zeros included; the last three of the eight stay
  // untouched.
  EXPECT_EQ(std::string(buf, 8), std::string("ab\0\0\0xxx", 8));

  TypeParam none;
  std::memset(buf, 'x', sizeof buf);
  none.getComment(buf, 8);
  EXPECT_EQ(std::string(buf, 8), "xxxxxxxx");
}

TYPED_TEST(Comment, LengthsOutsideSixteenBitsHoldNoComment) {
  for (int32_t length : {-1, 70000}) {
    SCOPED_TRACE(length);
    TypeParam msg;
    // A comment is held first, to show that a bad length discards it rather than leaving it in
    // place. Cut to 16 bits, 70000 would have passed as 4464.
    msg.setComment("abc", 3);
    msg.setComment("abc", length);
    EXPECT_EQ(msg.commentBytes(), nullptr);
    EXPECT_EQ(msg.commentLength, 0);
    EXPECT_EQ(bodyOf(msg), Bytes(this->kFixed, 0));
  }
}

// The length member is public: set above the comment held, the store
// refuses before the length, instead of reading past the block.
TYPED_TEST(Comment, StoreRefusesALengthAboveTheCommentHeld) {
  // One message claims three bytes with no block at all, the other ten bytes with a block of
  // three.
  TypeParam none;
  none.commentLength = 3;
  TypeParam shorter;
  shorter.setComment("abc", 3);
  shorter.commentLength = 10;
  for (TypeParam* msg : {&none, &shorter}) {
    BodyStore stored = storeBody(*msg);
    EXPECT_EQ(stored.status.word(), MsgResult::failure(1).word());
    // Everything in front of the length has been written by then, but not the length itself.
    EXPECT_EQ(stored.written, this->kFixed - 2);
    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    msg->getComment(buf, 12);
    // getComment is limited by what is held, not by the raised length: nothing is copied for the
    // first message and three characters for the second.
    EXPECT_EQ(std::string(buf, 4), msg == &none ? "xxxx" : std::string("abcx"));
  }
  // Below the comment held, its first bytes travel.
  shorter.commentLength = 2;
  EXPECT_EQ(this->tail(shorter), bytesOf({2, 0, 'a', 'b'}));
}

TYPED_TEST(Comment, AShortCommentKeepsWhatArrived) {
  TypeParam msg;
  msg.setComment("old", 3);
  // Ten bytes are announced and four arrive. The load fails but keeps the announced length, and
  // zeros stand in for the missing bytes, so the block can still be read up to its closing NUL.
  EXPECT_EQ(loadBody(msg, this->withComment(10, "wxyz")).word(), MsgResult::failure(1).word());
  EXPECT_EQ(msg.commentLength, 10);
  EXPECT_EQ(std::string(msg.commentBytes(), 11), std::string("wxyz\0\0\0\0\0\0\0", 11));

  // A second load replaces the comment (the first block is freed).
  ASSERT_TRUE(loadBody(msg, this->withComment(2, "hi")).isSucceeded());
  EXPECT_EQ(std::string(msg.commentBytes(), 3), std::string("hi\0", 3));
  ASSERT_TRUE(loadBody(msg, this->withComment(0, "")).isSucceeded());
  EXPECT_EQ(msg.commentLength, 0);
  EXPECT_EQ(bodyOf(msg), Bytes(this->kFixed, 0));
}

TYPED_TEST(Comment, WithoutABlockTheLoadFailsAndHoldsNoComment) {
  Starved<TypeParam> msg;
  msg.setComment("abc", 3);
  msg.starving = true;
  // The load asks for a block for the new comment and gets null. The old "abc" is gone as well,
  // and pointer and length agree on no comment, so the message can still be stored.
  EXPECT_EQ(loadBody(msg, this->withComment(4, "wxyz")).word(), MsgResult::failure(1).word());
  EXPECT_EQ(msg.commentBytes(), nullptr);
  EXPECT_EQ(msg.commentLength, 0);
  EXPECT_EQ(bodyOf(msg), Bytes(this->kFixed, 0));
}

TYPED_TEST(Comment, SetCommentWithoutABlockEndsTheProcess) {
  Starved<TypeParam> msg;
  msg.starving = true;
  // Unlike a load, setComment does not report a failed allocation but asserts. EXPECT_DEATH runs
  // the call in a child process and matches the text against its error output, so the test run
  // itself goes on.
  EXPECT_DEATH(msg.setComment("abc", 3), "Assertion failed: strComment");
}

TYPED_TEST(Comment, CopiedOnlyThroughItsEncoding) {
  // The message owns its comment block, so a copy made member by member would leave two owners of
  // one block. clone is the way to duplicate it.
  static_assert(!std::is_copy_constructible_v<TypeParam> && !std::is_copy_assignable_v<TypeParam>);
  TypeParam msg;
  msg.flag7 = 1;
  msg.setComment("clone me", 8);
  std::unique_ptr<BaseMsg> copy(msg.clone());
  ASSERT_NE(copy, nullptr);
  // Has to hold before the static_cast below, which does not check the type itself.
  ASSERT_EQ(copy->getTypeIDVirtual(), TypeParam::kTypeId);
  auto& clone = static_cast<TypeParam&>(*copy);
  // The clone must have a block of its own, with equal contents; sharing one would free it twice.
  EXPECT_NE(clone.commentBytes(), msg.commentBytes());
  EXPECT_STREQ(clone.commentBytes(), "clone me");
  EXPECT_EQ(bodyOf(clone), bodyOf(msg));
}

}  // namespace
