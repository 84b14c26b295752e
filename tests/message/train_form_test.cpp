/*
 * Checks the wire layout of the train form messages. Counted texts travel as a length byte and
 * their characters, fixed texts with their full width, and storing ends a text that fills its
 * member. Distinct member values expose a wrong order, and the last test stores a new message for
 * each listed id, made through the factory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "message/plan/msg_train_form.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(LoadAsmTrainFormHead, TextsThatFillTheirMembers) {
  MsgLoadAsmTrainFormHead head;
  std::memset(head.szText1, 'c', sizeof head.szText1);  // counted, char[19]
  std::memset(head.szText2, 'f', sizeof head.szText2);  // fixed, char[10]
  Bytes body = bodyOf(head);
  // Here 1 + 1 + 18 + 2 + 4 + 9 + 1 = 36 bytes. The length byte says 18 although 19 characters
  // were set, and the fixed text gives up its last byte to a zero.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 36),
            WireBytes{}.u8(0).u8(18).fill(18, 'c').u16(0).u32(0).fill(9, 'f').u8(0).v);
  // Storing writes the terminator into the message itself, not just into the output.
  EXPECT_EQ(head.szText1[18], 0);
  EXPECT_EQ(head.szText2[9], 0);
  // 74 bytes is the body with its counted texts empty; the 18 characters come on top.
  EXPECT_EQ(body.size(), 74u + 18);
}

// The form travels in an order of its own: each member is given a value
// that tells it apart.
TEST(LoadAsmTrainForm, WireOrder) {
  MsgLoadAsmTrainForm form;
  form.nByte1 = 1;
  form.nInt1 = 2;
  form.nInt2 = 3;
  form.nShort1 = 4;
  form.nShort2 = 5;
  std::strcpy(form.szText1, "m6");
  form.nByte2 = 7;
  form.nByte3 = 8;
  form.nByte4 = 9;
  form.nShort3 = 10;
  form.nShort4 = 11;
  form.nShort5 = 12;
  std::strcpy(form.szText2, "13");
  std::strcpy(form.szText3, "14");
  std::strcpy(form.szText4, "15");
  form.nWord1 = 16;
  form.nWord2 = 17;
  std::strcpy(form.szText5, "m18");
  std::strcpy(form.szText6, "m19");
  std::strcpy(form.szText7, "m20");
  std::strcpy(form.szText8, "21");
  form.nWord3 = 22;
  form.nShort6 = 23;
  std::strcpy(form.szText9, "m24");
  for (int i = 0; i < 7; ++i) std::snprintf(form.szCodes1[i], 4, "%d", 25 + i);
  for (int i = 0; i < 3; ++i) std::snprintf(form.szNames[i], 12, "m%d", 32 + i);
  for (int i = 0; i < 6; ++i) std::snprintf(form.szCodes2[i], 4, "%d", 35 + i);

  // The values number the members in the order set above, so the jumps show here: 13 travels
  // before 7, 6 after it, and 9 only behind the seven codes 25 to 31.
  WireBytes expected;
  expected.u8(1).u32(2).u32(3).u16(4).u16(5).u8(2).bytes("13").u8(7).u8(2).bytes("m6");
  expected.u16(10).u16(11).u16(12).u8(8).u8(2).bytes("14").u16(16).u8(2).bytes("15").u16(17);
  expected.u8(3).bytes("m18").u8(3).bytes("m19").u8(3).bytes("m20").u8(2).bytes("21").u16(22).u16(23);
  expected.u8(3).bytes("m24");
  for (int i = 25; i <= 31; ++i) expected.u8(2).bytes(std::to_string(i));
  expected.u8(9);
  for (int i = 32; i <= 34; ++i) expected.u8(3).bytes("m" + std::to_string(i));
  for (int i = 35; i <= 40; ++i) expected.u8(2).bytes(std::to_string(i));
  Bytes body = bodyOf(form);
  EXPECT_EQ(body, expected.v);
  EXPECT_EQ(form.getBodyLength(), body.size());

  MsgLoadAsmTrainForm back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(bodyOf(back), body);
  // The last member on the wire: a slip in any length before it would spoil this text.
  EXPECT_STREQ(back.szCodes2[5], "40");
}

TEST(LoadTrainFormRequest, FixedTextKeptAsItArrives) {
  // The texts fill 20 and 10 bytes with no terminator, so the checks below give explicit lengths
  // instead of reading C strings.
  Bytes body = WireBytes{}.zeros(10).fill(20, 'r').u32(0).fill(10, 's').u16(0);
  MsgLoadTrainFormRequest request;
  ASSERT_TRUE(loadBody(request, body).isSucceeded());
  EXPECT_EQ(std::string(request.szText1, 20), std::string(20, 'r'));
  EXPECT_EQ(std::string(request.szText2, 10), std::string(10, 's'));

  Bytes again = bodyOf(request);
  // Loading kept all 20 characters, but storing again replaces the last with a zero: 19 remain,
  // and 9 of the other text.
  EXPECT_EQ(Bytes(again.begin() + 10, again.begin() + 30), WireBytes{}.fill(19, 'r').u8(0).v);
  EXPECT_EQ(Bytes(again.begin() + 34, again.begin() + 44), WireBytes{}.fill(9, 's').u8(0).v);
}

TEST(LoadTrainFormResponse, MemberSentAsInt16) {
  // Only the low 16 bits travel and come back signed: 70000 - 65536 = 4464, and 40000 - 65536 =
  // -25536. A value within the int16 range, such as -1, survives.
  for (auto [sent, arrives] : {std::pair{70000, 4464}, std::pair{40000, -25536}, std::pair{-1, -1}}) {
    MsgLoadTrainFormResponse response;
    response.nInt3 = sent;
    Bytes body = bodyOf(response);
    EXPECT_EQ(Bytes(body.end() - 2, body.end()), WireBytes{}.u16(uint32_t(sent)).v);
    MsgLoadTrainFormResponse back;
    ASSERT_TRUE(loadBody(back, body).isSucceeded());
    EXPECT_EQ(back.nInt3, arrives);
  }
}

// What a new message of each class stores: zeros only, a counted text as
// its length byte 0 and a fixed text as its zero bytes.
class FreshPlanBody : public testing::TestWithParam<uint16_t> {};

TEST_P(FreshPlanBody, AllZeros) {
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(GetParam()));
  ASSERT_NE(msg, nullptr);
  Bytes body = bodyOf(*msg);
  // The expected size is taken from the body itself, so this checks the content and leaves the
  // length open.
  EXPECT_EQ(body, Bytes(body.size(), 0));
}

// The id becomes the test's name suffix, which GoogleTest needs to be unique, so an id may be
// listed just once.
INSTANTIATE_TEST_SUITE_P(FormsAndSsc, FreshPlanBody,
                         testing::Values(87, 88, 89, 90, 95, 96, 91, 92, 93, 94, 97, 98, 103, 99, 100, 101, 102,
                                         104, 105, 106, 108, 107, 109, 123, 124),
                         [](const testing::TestParamInfo<uint16_t>& info) { return std::to_string(info.param); });

}  // namespace
