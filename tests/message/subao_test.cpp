/*
 * Stores subao reports and queries, compares the bodies with bytes written out by hand, and loads
 * them back. freshBody supplies the body of an empty report, and several tests patch it at fixed
 * offsets, which hold only while the texts and list in front of them are empty. Three
 * parameterised suites run one set of steps over a table: the optional groups, the pair of list
 * counts and the text length limits. Storing can shorten a text in the message itself, so a member
 * read after bodyOf may differ from what the test put there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/desk/msg_subao.h"
#include "tests/message/wire_bytes.h"

namespace {

// The 31-byte body of a report that holds nothing, with `kind` in front and
// the four presence bytes last.
Bytes freshBody(int kind) {
  // For kinds other than 4 the length bytes sit at 14 (text 7), 19 to 21 (texts 12 to 14) and 23
  // to 26 (texts 17 to 20), with the list counts at 22 and the presence bytes at 27 to 30. Kind 4
  // adds 4 + 4 + 1 = 9 bytes before value 9, which makes 40 instead of 31.
  Bytes b;
  put16(b, uint16_t(kind));
  put32(b, 0);           // value 2
  put32(b, 0);           // value 3
  put32(b, 0xFFFFFFFF);  // value 5
  b.push_back(0);        // text 7
  if (kind == 4) {
    put32(b, 0);           // value 4
    put32(b, 0xFFFFFFFF);  // value 6
    b.push_back(0);        // text 8
  }
  put16(b, 0xFFFF);                             // value 9
  b.insert(b.end(), {255, 255, 0, 0, 0, 0});    // conid, schd_type, texts 12-14, list counts
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // texts 17-20, presence bytes
  return b;
}

TEST(MsgSubaoFormat, FreshReportBodies) {
  MsgSubaoFormat fresh;
  EXPECT_EQ(bodyOf(fresh), freshBody(0));
  EXPECT_EQ(bodyOf(fresh).size(), 31u);
  EXPECT_EQ(fresh.getBodyLength(), 31u);

  MsgSubaoFormat four;
  four.kind = 4;
  EXPECT_EQ(bodyOf(four), freshBody(4));
  EXPECT_EQ(four.getBodyLength(), 40u);
}

TEST(MsgSubaoFormat, KindFourBlockTravelsOnlyForKindFour) {
  MsgSubaoFormat sent;
  sent.kind = 3;
  sent.value_4 = 44;
  sent.value_6 = 66;
  std::strcpy(sent.text_8, "x");
  // The three members set above leave no trace in the body, because kind 3 has no place for them.
  EXPECT_EQ(bodyOf(sent), freshBody(3));

  MsgSubaoFormat back;
  back.value_4 = 1;  // a load starts from the empty report
  ASSERT_TRUE(loadBody(back, bodyOf(sent)).isSucceeded());
  EXPECT_EQ(back.value_4, 0);
  EXPECT_EQ(back.value_6, -1);
  EXPECT_STREQ(back.text_8, "");

  sent.kind = 4;
  ASSERT_TRUE(loadBody(back, bodyOf(sent)).isSucceeded());
  EXPECT_EQ(back.value_4, 44);
  EXPECT_EQ(back.value_6, 66);
  EXPECT_STREQ(back.text_8, "x");

  // A kind whose 16 wire bits read 4 carries the block as well, so that the
  // receiver finds what it expects.
  sent.kind = 0x10004;
  // The kind is cut to its low 16 bits on the wire, 0x10004 to 4, so the choice to send the block
  // has to rest on the cut value too.
  ASSERT_TRUE(loadBody(back, bodyOf(sent)).isSucceeded());
  EXPECT_EQ(back.kind, 4);
  EXPECT_EQ(back.value_4, 44);
}

TEST(MsgSubaoFormat, KindIsSignExtended) {
  Bytes body = freshBody(0);
  // 0xFFFF must come back as -1; read without sign it would be 65535.
  body[0] = body[1] = 0xFF;
  MsgSubaoFormat back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.kind, -1);
}

TEST(MsgSubaoFormat, StoreCutsAFullTextInTheMemberToo) {
  MsgSubaoFormat report;
  std::memcpy(report.text_7, "0123456789", 10);  // fills the buffer, no NUL
  std::strcpy(report.text_12, std::string(60, 'a').substr(0, 49).c_str());
  Bytes body = bodyOf(report);
  // The buffer holds ten characters and one is kept for the NUL, so nine travel: the length at 14,
  // the characters at 15 to 23.
  EXPECT_EQ(body[14], 9);
  EXPECT_EQ(std::string(body.begin() + 15, body.begin() + 24), "012345678");
  EXPECT_STREQ(report.text_7, "012345678");
  EXPECT_EQ(report.getBodyLength(), body.size());
  EXPECT_EQ(body.size(), 31u + 9 + 49);
}

// The optional groups: presence bytes then the present values.
struct OptionalCase {
  const char* name;
  void (*fill)(MsgSubaoFormat&);
  // Each group is its presence byte followed directly by that group's present values, before the
  // next group's presence byte.
  Bytes tail;  // the four groups as they travel
};

class SubaoOptional : public testing::TestWithParam<OptionalCase> {};

TEST_P(SubaoOptional, PresenceBitsAndValues) {
  MsgSubaoFormat report;
  GetParam().fill(report);
  Bytes body = bodyOf(report);
  ASSERT_GE(body.size(), 27u);
  // These cases leave the texts and the list empty, so the groups start at 27 as in a fresh body.
  EXPECT_EQ(Bytes(body.begin() + 27, body.end()), GetParam().tail);
  EXPECT_EQ(report.getBodyLength(), body.size());

  MsgSubaoFormat back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(bodyOf(back), body);
  // The arrays are compared whole, so entries that did not travel must also hold the same absent
  // value on both sides.
  EXPECT_EQ(std::memcmp(back.opt_bytes, report.opt_bytes, sizeof report.opt_bytes), 0);
  EXPECT_EQ(std::memcmp(back.opt_words_a, report.opt_words_a, sizeof report.opt_words_a), 0);
  EXPECT_EQ(std::memcmp(back.opt_words_b, report.opt_words_b, sizeof report.opt_words_b), 0);
  EXPECT_EQ(std::memcmp(back.opt_words_c, report.opt_words_c, sizeof report.opt_words_c), 0);
  EXPECT_EQ(back.opt_long_c, report.opt_long_c);
}

// Bit n of a presence byte stands for entry n. Entries 1 and 6 of the bytes give 0x02 + 0x40 =
// 0x42, then 5 and 9. In the last group bits 0 and 1 are words and bit 2 is the long, so word 1
// and the long give 0x06, followed by 2, 0 and 4, 3, 2, 1, low byte first.
INSTANTIATE_TEST_SUITE_P(
    MsgSubaoFormat, SubaoOptional,
    testing::Values(
        OptionalCase{"AllAbsent", [](MsgSubaoFormat&) {}, {0, 0, 0, 0}},
        OptionalCase{"BytesTwoAndSeven",
                     [](MsgSubaoFormat& r) {
                       r.opt_bytes[1] = 5;
                       r.opt_bytes[6] = 9;
                     },
                     {0x42, 5, 9, 0, 0, 0}},
        OptionalCase{"ZeroIsPresent", [](MsgSubaoFormat& r) { r.opt_words_a[0] = 0; }, {0, 0x01, 0, 0, 0, 0}},
        OptionalCase{"LastWordOfB", [](MsgSubaoFormat& r) { r.opt_words_b[7] = 0x1234; },
                     {0, 0, 0x80, 0x34, 0x12, 0}},
        OptionalCase{"WordsAndLongOfTheLastGroup",
                     [](MsgSubaoFormat& r) {
                       r.opt_words_c[1] = 2;
                       r.opt_long_c = 0x01020304;
                     },
                     {0, 0, 0, 0x06, 2, 0, 4, 3, 2, 1}},
        OptionalCase{"EveryByte",
                     [](MsgSubaoFormat& r) {
                       for (int i = 0; i < 7; ++i) r.opt_bytes[i] = uint8_t(i);
                     },
                     {0x7F, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0}}),
    [](const testing::TestParamInfo<OptionalCase>& info) { return info.param.name; });

TEST(MsgSubaoFormat, PresenceBitsWithoutAValueAreIgnored) {
  Bytes body = freshBody(0);
  body[27] = 0x80;  // bit 7 of the bytes group names no value
  body[30] = 0xF8;  // nor bits 3 to 7 of the last group
  MsgSubaoFormat back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(bodyOf(back), freshBody(0));
}

// The list: two 4-bit counts whose sum of entries travels.
struct ListCase {
  // One count in each half of the byte, with a sum of at most 8: 0x53 is 5 + 3 = 8 and passes,
  // 0x54 is 9 and fails.
  uint8_t counts;
  bool ok;
};

class SubaoList : public testing::TestWithParam<ListCase> {};

TEST_P(SubaoList, CountsAddUpToTheEntriesSent) {
  const ListCase& c = GetParam();
  MsgSubaoFormat report;
  report.list_counts = c.counts;
  // All eight entries are filled whatever the counts say, so an entry sent beyond the sum would
  // show up in the size and in the loaded list.
  for (int i = 0; i < 8; ++i) {
    report.list[i].value = int8_t(i + 1);
    std::strcpy(report.list[i].text, "ab");
  }
  BodyStore stored = storeBody(report);
  int entries = (c.counts >> 4) + (c.counts & 15);
  if (!c.ok) {
    EXPECT_TRUE(stored.status.isFailed());
    EXPECT_EQ(stored.status.code(), 1);
    EXPECT_EQ(stored.written, 22u);  // up to the counts byte, which is not written

    Bytes body = freshBody(0);
    body[22] = c.counts;
    MsgSubaoFormat back;
    MsgResult status = loadBody(back, body);
    EXPECT_TRUE(status.isFailed());
    EXPECT_EQ(status.code(), 1);
    EXPECT_EQ(back.list_counts, c.counts);  // a bad counts byte stays in its member
    return;
  }
  ASSERT_TRUE(stored.status.isSucceeded());
  // An entry here takes four bytes: its value, the text length 2, and the two characters.
  EXPECT_EQ(stored.written, 31u + 4u * entries);
  Bytes body = bodyOf(report);
  for (int i = 0; i < entries; ++i) {
    EXPECT_EQ(Bytes(body.begin() + 23 + 4 * i, body.begin() + 27 + 4 * i), bytesOf({i + 1, 2, 'a', 'b'}));
  }
  MsgSubaoFormat back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.listLength(), entries);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.list[i].value, i < entries ? i + 1 : 0) << i;
}

INSTANTIATE_TEST_SUITE_P(MsgSubaoFormat, SubaoList,
                         testing::Values(ListCase{0x00, true}, ListCase{0x53, true}, ListCase{0x80, true},
                                         ListCase{0x08, true}, ListCase{0x21, true}, ListCase{0x54, false},
                                         ListCase{0x09, false}, ListCase{0xFF, false}));

// Loads refuse texts that would not leave room for their NUL.
struct TextBoundCase {
  size_t at;  // offset of the length byte in a fresh body
  uint8_t len;
  bool ok;
};

class SubaoTextBound : public testing::TestWithParam<TextBoundCase> {};

TEST_P(SubaoTextBound, LengthMustStayBelowTheBuffer) {
  const TextBoundCase& c = GetParam();
  Bytes body = freshBody(0);
  body[c.at] = c.len;
  // The announced characters are really put in, so a refusal comes from the limit and not from a
  // body that ends early.
  body.insert(body.begin() + long(c.at) + 1, c.len, 'q');
  MsgSubaoFormat back;
  MsgResult status = loadBody(back, body);
  EXPECT_EQ(status.isSucceeded(), c.ok);
  if (!c.ok) {
    EXPECT_EQ(status.code(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(MsgSubaoFormat, SubaoTextBound,
                         testing::Values(TextBoundCase{14, 9, true}, TextBoundCase{14, 10, false},
                                         TextBoundCase{19, 49, true}, TextBoundCase{19, 50, false},
                                         TextBoundCase{20, 19, true}, TextBoundCase{20, 20, false},
                                         TextBoundCase{25, 9, true}, TextBoundCase{25, 10, false}));

TEST(MsgSubaoFormat, ListEntryTextsAreBounded) {
  Bytes body = freshBody(0);
  body[22] = 0x01;
  // One entry with value 7 and a text length of 10, one more than the entry's buffer can take with
  // its NUL.
  body.insert(body.begin() + 23, {7, 10});
  body.insert(body.begin() + 25, 10, 'z');
  MsgSubaoFormat back;
  EXPECT_TRUE(loadBody(back, body).isFailed());
  body[24] = 9;
  // One character goes along with the lowered length; otherwise the surplus 'z' would be read as
  // the length of text 17.
  body.erase(body.begin() + 25);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.list[0].value, 7);
  EXPECT_STREQ(back.list[0].text, "zzzzzzzzz");
}

TEST(MsgSubaoFormat, ResetEmptiesAFilledReport) {
  MsgSubaoFormat report;
  report.kind = 4;
  report.conid = 3;
  report.opt_bytes[0] = 1;
  report.opt_long_c = 5;
  std::strcpy(report.list[7].text, "x");
  report.reset();
  MsgSubaoFormat fresh;
  EXPECT_EQ(bodyOf(report), bodyOf(fresh));
  // The counts are zero, so entry 7 does not appear in the body and has to be checked in the
  // member itself.
  EXPECT_STREQ(report.list[7].text, "");
}

TEST(MsgSubaoQuery, FixedBody) {
  MsgSubaoQuery query;
  EXPECT_EQ(bodyOf(query), bytesOf({255, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  Bytes body = bodyOf(query);
  // The last two bytes are value_e, a signed 16-bit value: 0xFFFF loads as -1.
  body[10] = body[11] = 0xFF;
  MsgSubaoQuery back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.value_e, -1);
  EXPECT_EQ(back.getBodyLength(), 12u);
}

}  // namespace
