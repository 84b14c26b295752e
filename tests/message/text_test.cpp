/*
 * Checks the wire form and storage of text messages, from a report copied into a larger body to
 * long texts cut into fragments and joined again. A string message keeps short texts within itself
 * and moves longer ones to the heap, and its setters and loader share the same limits. Reassembly
 * runs on the message holding fragment 0: startAssemble must succeed on it first, then
 * appendFragment takes the others in index order and answers each with a result code. Refused
 * input is followed by a look at the old content, which has to stand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/desk/msg_text.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(MsgReportTimeTransfer, BaseBodyThenItsOwnWord) {
  MsgReportTimeTransfer fresh;
  EXPECT_EQ(bodyOf(fresh), Bytes(48, 0));
  // A transfer can be built from a MsgReportTime, yet its type check does not count it as one.
  EXPECT_FALSE(fresh.isKindOf(MsgReportTime::getTypeID()));

  MsgReportTime report;
  std::strcpy(report.text_a, "abc");
  report.key_id = 12;
  report.value_a = 3;
  // The extra reference gives the source a count that the copy could wrongly take along.
  report.addRef();
  MsgReportTimeTransfer transfer(report);
  EXPECT_FALSE(transfer.isReferenced());  // the copy takes over no references
  transfer.transfer_value = 0x0102;
  Bytes body = bodyOf(transfer);
  ASSERT_EQ(body.size(), 48u);
  Bytes base = bodyOf(report);
  // 46 bytes of report body come first, then the 16-bit transfer_value, 48 in total.
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 46), base);
  EXPECT_EQ(Bytes(body.begin() + 46, body.end()), bytesOf({2, 1}));
  EXPECT_EQ(MsgReportTimeTransfer(report).transfer_value, 0);
}

// True when the text pointer falls within the object's own bytes, which tells the inline buffer
// from a heap block without access to private members.
bool isInline(const MsgStringMessage& msg) {
  auto* p = reinterpret_cast<const char*>(msg.getText());
  return p >= reinterpret_cast<const char*>(&msg) && p < reinterpret_cast<const char*>(&msg + 1);
}

TEST(MsgStringMessage, NewMessageIsTwoEmptyLengths) {
  MsgStringMessage msg;
  EXPECT_EQ(bodyOf(msg), Bytes(8, 0));
  EXPECT_EQ(msg.getTextLength(), 0u);
  EXPECT_STREQ(msg.getText(), "");
}

TEST(MsgStringMessage, ShortTextsInlineLongOnesOnTheHeap) {
  MsgStringMessage msg;
  // 4095 characters is the longest text kept inline; one more, as in `big` below, goes to the
  // heap.
  std::string text(4095, 'a');
  ASSERT_TRUE(msg.setString("n", text.c_str(), uint32_t(text.size())));
  EXPECT_TRUE(isInline(msg));

  std::string big(4096, 'b');
  MsgStringMessage sent;
  ASSERT_TRUE(sent.setString("n", big.c_str(), MsgStringMessage::kUpToNul));
  EXPECT_FALSE(isInline(sent));
  // Two 32-bit lengths, the one-character name and the text. No terminator travels.
  EXPECT_EQ(sent.getBodyLength(), 8u + 1 + 4096);

  // Loading a long text, then a short one, comes back to the inline buffer.
  ASSERT_TRUE(loadBody(msg, bodyOf(sent)).isSucceeded());
  EXPECT_FALSE(isInline(msg));
  EXPECT_EQ(std::string(msg.getText(), msg.getTextLength()), big);
  // The loader adds the terminator itself, since the body holds just the 4096 characters.
  EXPECT_EQ(msg.getText()[4096], 0);
  MsgStringMessage small;
  ASSERT_TRUE(small.setString(nullptr, "xy", 2));
  ASSERT_TRUE(loadBody(msg, bodyOf(small)).isSucceeded());
  EXPECT_TRUE(isInline(msg));
  EXPECT_STREQ(msg.getText(), "xy");
}

TEST(MsgStringMessage, TextTravelsWholeNameStopsAtItsNul) {
  MsgStringMessage msg;
  const char text[] = {'a', 0, 'b'};
  // The name is read as a C string and ends at "nm", while the text takes the given 3 bytes, its
  // inner zero included.
  ASSERT_TRUE(msg.setString("nm\0xx", text, 3));
  Bytes body = bodyOf(msg);
  EXPECT_EQ(body, bytesOf({2, 0, 0, 0, 'n', 'm', 3, 0, 0, 0, 'a', 0, 'b'}));
  MsgStringMessage back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // Compared by length, because a C string comparison would stop at the inner zero and miss the
  // 'b'.
  EXPECT_EQ(std::string(back.getText(), back.getTextLength()), std::string("a\0b", 3));
  EXPECT_STREQ(back.getName(), "nm");
}

TEST(MsgStringMessage, SetStringForms) {
  MsgStringMessage msg;
  ASSERT_TRUE(msg.setString("name", "text", 4));
  // A null name keeps the old name, and a null text further down keeps the old text, so either
  // half can be replaced alone.
  EXPECT_TRUE(msg.setString(nullptr, "other", MsgStringMessage::kUpToNul));
  EXPECT_STREQ(msg.getName(), "name");
  EXPECT_STREQ(msg.getText(), "other");
  EXPECT_TRUE(msg.setString("again", nullptr, 0));
  EXPECT_STREQ(msg.getName(), "again");
  EXPECT_STREQ(msg.getText(), "other");

  std::string longName(128, 'n');
  // The name is refused before the text is touched: both keep their old values.
  EXPECT_FALSE(msg.setString(longName.c_str(), "x", 1));
  EXPECT_STREQ(msg.getName(), "again");
  EXPECT_STREQ(msg.getText(), "other");

  // Name, text and their counts must stay countable in 32 bits: the sum is
  // taken in 64 bits, so a length near the top is refused before anything
  // is allocated or read.
  char tiny[4] = "abc";
  // Two counts of 4 bytes, the 2-byte name and 0xFFFFFFF5 add up to 0xFFFFFFFF, which is already
  // refused. In 32 bits a slightly larger length would wrap to a tiny sum and pass.
  EXPECT_FALSE(msg.setString("ab", tiny, 0xFFFFFFF5u));
  EXPECT_EQ(msg.getTextLength(), 5u);
}

TEST(MsgStringMessage, LoadRefusals) {
  MsgStringMessage msg;
  ASSERT_TRUE(msg.setString("keep", "old", 3));

  Bytes longName = bytesOf({128, 0, 0, 0});
  // 128 name bytes and a text length really follow, so the load fails on the name's bound and not
  // for want of data.
  longName.resize(4 + 128 + 4, 'q');
  MsgResult status = loadBody(msg, longName);
  EXPECT_EQ(status.code(), 1);
  EXPECT_STREQ(msg.getName(), "keep");

  // A text length beyond the bytes left is refused before its room is
  // prepared: the old text stands.
  for (uint32_t length : {4u, 5000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes body = bytesOf({1, 0, 0, 0, 'n'});
    put32(body, length);
    body.insert(body.end(), {'a', 'b', 'c'});
    status = loadBody(msg, body);
    EXPECT_TRUE(status.isFailed()) << length;
    EXPECT_EQ(std::string(msg.getText(), msg.getTextLength()), "old") << length;
  }
}

TEST(MsgStringMessage2, FragmentWireOrder) {
  MsgStringMessage2 frag;
  ASSERT_TRUE(frag.setText("n", "abc"));
  // The arguments are count 2, index 1, total 6, but the index travels before the count.
  ASSERT_TRUE(frag.setGroup("g", 2, 1, 6));
  Bytes body = bodyOf(frag);
  EXPECT_EQ(body, bytesOf({1, 0, 0, 0, 'g', 1, 0, 0, 0, 'n', 3, 0, 0, 0, 'a', 'b', 'c',  //
                           1, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0}));
  EXPECT_EQ(frag.getBodyLength(), body.size());
  MsgStringMessage2 back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.getGroupKey(), "g");
  EXPECT_EQ(back.getTotalLength(), 6u);

  // Each bound refuses at its place; what was read before it stays.
  Bytes badFragment = bytesOf({1, 0, 0, 0, 'G', 1, 0, 0, 0, 'N', 0x00, 0x10, 0, 0});
  // The length bytes 00 10 00 00 say 4096, one above the longest fragment. Enough bytes are added
  // for it and the three closing words, so that only the bound can refuse.
  badFragment.resize(badFragment.size() + 4096 + 12, 'f');
  EXPECT_EQ(loadBody(back, badFragment).code(), 1);
  EXPECT_STREQ(back.getGroupKey(), "G");
  EXPECT_STREQ(back.getName(), "N");
  EXPECT_STREQ(back.getAssembledText(), "abc");

  // The setters apply the loader's limits, and the group key read from the refused body is still
  // there afterwards.
  EXPECT_FALSE(back.setText("n", std::string(4096, 't').c_str()));
  EXPECT_FALSE(back.setGroup(std::string(128, 'k').c_str(), 1, 0, 1));
  EXPECT_STREQ(back.getGroupKey(), "G");
}

// Fragment i of a text cut into pieces, all of group `key`.
struct Fragment {
  MsgStringMessage2 msg;
  Fragment(const char* key, uint32_t count, uint32_t index, uint32_t total, const std::string& text) {
    // EXPECT and not ASSERT: GoogleTest's fatal assertions return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(msg.setText("name", text.c_str()));
    EXPECT_TRUE(msg.setGroup(key, count, index, total));
  }
};

TEST(MsgStringMessage2, ReassemblyResultCodes) {
  Fragment first("k", 3, 0, 9, "abc");
  EXPECT_EQ(first.msg.startAssemble(1000), MsgStringMessage2::kMore);
  EXPECT_EQ(first.msg.getStartTime(), 1000);
  EXPECT_EQ(first.msg.startAssemble(2000), MsgStringMessage2::kNotFirst);  // now expects fragment 1

  struct Step {
    const char* name;
    const char* key;
    uint32_t index;
    const char* text;
    int32_t result;
    const char* joined;
  };
  // The steps share one assembly, so their order matters: each refusal must leave the joined text
  // and the expected index as they were for the next step. After "abcdef", "ghij" would make 6 + 4
  // = 10 of 9 characters and is refused, then "ghi" for the same index fills the total and
  // completes.
  const Step steps[] = {
      {"missing one", "k", 2, "ghi", MsgStringMessage2::kMissing, "abc"},
      {"in order", "k", 1, "def", MsgStringMessage2::kMore, "abcdef"},
      {"repeat", "k", 1, "def", MsgStringMessage2::kTaken, "abcdef"},
      {"other key", "j", 2, "ghi", MsgStringMessage2::kOtherGroup, "abcdef"},
      {"empty key", "", 2, "ghi", MsgStringMessage2::kOtherGroup, "abcdef"},
      {"too long", "k", 2, "ghij", MsgStringMessage2::kTooLong, "abcdef"},
      {"last", "k", 2, "ghi", MsgStringMessage2::kComplete, "abcdefghi"},
      {"past the total", "k", 3, "x", MsgStringMessage2::kTooLong, "abcdefghi"},
  };
  for (const Step& s : steps) {
    Fragment next(s.key, 3, s.index, 9, s.text);
    EXPECT_EQ(first.msg.appendFragment(next.msg), s.result) << s.name;
    EXPECT_STREQ(first.msg.getAssembledText(), s.joined) << s.name;
  }
  EXPECT_EQ(first.msg.getAssembledLength(), 9u);
  // Neither the refused second start at 2000 nor the appends moved the start time.
  EXPECT_EQ(first.msg.getStartTime(), 1000);
}

TEST(MsgStringMessage2, StartCodes) {
  // With a count of 1, fragment 0 is also the last one, so starting completes at once.
  Fragment one("k", 1, 0, 3, "abc");
  EXPECT_EQ(one.msg.startAssemble(5), MsgStringMessage2::kComplete);

  // Index 0 would be right here; the empty key alone stops the start.
  Fragment noKey("", 2, 0, 3, "abc");
  EXPECT_EQ(noKey.msg.startAssemble(5), MsgStringMessage2::kNoGroup);
  Fragment second("k", 2, 1, 3, "abc");
  EXPECT_EQ(second.msg.startAssemble(5), MsgStringMessage2::kNotFirst);
  EXPECT_STREQ(second.msg.getAssembledText(), "abc");  // no reassembly: its own fragment

  // A count of 0 never completes.
  Fragment endless("k", 0, 0, 100, "a");
  EXPECT_EQ(endless.msg.startAssemble(5), MsgStringMessage2::kMore);
  Fragment more("k", 0, 1, 100, "b");
  EXPECT_EQ(endless.msg.appendFragment(more.msg), MsgStringMessage2::kMore);

  // Fragment 0 is taken whole even past a short total; nothing follows it.
  Fragment overlong("k", 2, 0, 2, "abcdef");
  EXPECT_EQ(overlong.msg.startAssemble(5), MsgStringMessage2::kMore);
  EXPECT_STREQ(overlong.msg.getAssembledText(), "abcdef");
  // Even an empty text is refused: 6 characters joined plus 0 is still beyond the total of 2.
  Fragment behind("k", 2, 1, 2, "");
  EXPECT_EQ(overlong.msg.appendFragment(behind.msg), MsgStringMessage2::kTooLong);
}

TEST(MsgStringMessage2, AppendWithoutAStartedAssemblyIsRefused) {
  Fragment first("k", 2, 0, 6, "abc");
  Fragment next("k", 2, 0, 6, "def");
  EXPECT_EQ(first.msg.appendFragment(next.msg), MsgStringMessage2::kNotStarted);
  EXPECT_STREQ(first.msg.getAssembledText(), "abc");

  // One fragment carries 4095 characters at most, so a count of 1 can never fill 5000. The failed
  // start leaves no assembly, and the append below is answered like one without a start.
  Fragment unfillable("k", 1, 0, 5000, "abc");
  EXPECT_EQ(unfillable.msg.startAssemble(5), MsgStringMessage2::kNoRoom);
  EXPECT_EQ(unfillable.msg.appendFragment(next.msg), MsgStringMessage2::kNotStarted);
}

TEST(MsgStringMessage2, LongTextJoinsInOneBlock) {
  const std::string a(4000, 'a'), b(4000, 'b'), c(10, 'c');
  // 8010 characters, more than one fragment could hold but within the 3 * 4095 that three can.
  const uint32_t total = uint32_t(a.size() + b.size() + c.size());
  Fragment first("long", 3, 0, total, a);
  ASSERT_EQ(first.msg.startAssemble(7), MsgStringMessage2::kMore);
  Fragment second("long", 3, 1, total, b);
  Fragment third("long", 3, 2, total, c);
  EXPECT_EQ(first.msg.appendFragment(second.msg), MsgStringMessage2::kMore);
  EXPECT_EQ(first.msg.appendFragment(third.msg), MsgStringMessage2::kComplete);
  EXPECT_EQ(std::string(first.msg.getAssembledText()), a + b + c);
  EXPECT_EQ(first.msg.getAssembledLength(), total);
}

// Total lengths that no block is taken for: one that cannot be represented
// with its NUL, and ones that the announced fragments could never fill.
TEST(MsgStringMessage2, TotalLengthsWithoutABlock) {
  struct Case {
    uint32_t count;
    uint32_t total;
    int32_t result;
  };
  // Two fragments hold 2 * 4095 = 8190 characters, so 8191 is refused and 8190 starts. With a
  // total of 0xFFFFFFFF the fragments would suffice, but adding the NUL wraps a 32-bit size to 0.
  for (const Case& c : {Case{0xFFFFFFFFu, 0xFFFFFFFFu, MsgStringMessage2::kNoRoom},
                        Case{2, 8191, MsgStringMessage2::kNoRoom}, Case{0, 4096, MsgStringMessage2::kNoRoom},
                        Case{2, 8190, MsgStringMessage2::kMore}, Case{2, 4096, MsgStringMessage2::kMore}}) {
    Fragment first("k", c.count, 0, c.total, "abc");
    EXPECT_EQ(first.msg.startAssemble(1), c.result) << c.count << " " << c.total;
    if (c.result == MsgStringMessage2::kNoRoom) {
      EXPECT_EQ(first.msg.getIndex(), 0u);
      EXPECT_EQ(first.msg.getAssembledLength(), 0u);
    }
  }
}

TEST(MsgStringMessage2, EmptyKeysAreNeverOneGroup) {
  MsgStringMessage2 a, b;
  // Two equal empty keys still do not match, or messages without a group would be joined together.
  EXPECT_FALSE(a.isSameGroup(b));
  ASSERT_TRUE(a.setGroup("x", 1, 0, 1));
  ASSERT_TRUE(b.setGroup("x", 1, 0, 1));
  EXPECT_TRUE(a.isSameGroup(b));
}

}  // namespace
