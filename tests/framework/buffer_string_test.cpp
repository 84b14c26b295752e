/*
 * Checks the growable byte area cBuffer and the text class cString. The buffer tests pin down how
 * a wanted size becomes a capacity, that growing keeps the old bytes, and that a rejected length
 * resets the length. The string tests keep two states apart, no text (a null pointer) and an empty
 * text, and cover copying, appending and cutting, with sources that lie inside the string's own
 * buffer. Failures and true flags are both -1, success and false both 0, so a result can't be read
 * without knowing which kind it is.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/task/buffer.h"
#include "framework/task/cstring.h"

namespace {

TEST(Buffer, SizingRule) {
  struct Case {
    int32_t wanted;
    int32_t step;
    int32_t capacity;
  };
  const Case cases[] = {
      {4096, 16, 4112},                                    // an exact multiple still gains a step
      {4100, 16, 4112}, {32, 16, 128},                     // never below 128
      {10, 16, 128},    {300, 16, 304}, {200, 1000, 200},  // below the step: the size itself
      {0, 16, 0},                                          // no area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted) + " step " + std::to_string(c.step));
    // Above the step the capacity is (wanted / step + 1) * step: 300 / 16 is 18, and 19 * 16 is
    // 304. The floor of 128 applies to the rounded value, so 32 goes to 48 and then to 128.
    cBuffer buffer(c.wanted, c.step);
    EXPECT_EQ(buffer.GetSize(), c.capacity);
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetData() == nullptr, c.capacity == 0);
  }
  // Rounding INT32_MAX up to a multiple of 16 gives 2^31, one more than an int32_t holds.
  EXPECT_EQ(cBuffer::SizeFor(INT32_MAX, 16), -1);
}

TEST(Buffer, GrowKeepsTheOldBytes) {
  cBuffer buffer(10, 16);
  ASSERT_EQ(buffer.GetSize(), 128);
  for (int i = 0; i < 128; ++i) buffer.GetData()[i] = uint8_t(i);
  uint8_t* before = buffer.GetData();
  EXPECT_EQ(buffer.Grow(100), 0);  // big enough: nothing changes
  EXPECT_EQ(buffer.GetData(), before);
  // The argument is the total size wanted, not an increase: 300 gives 304, where 128 + 300 would
  // give 432.
  EXPECT_EQ(buffer.Grow(300), 0);
  EXPECT_EQ(buffer.GetSize(), 304);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(buffer.GetData()[i], uint8_t(i));
  EXPECT_EQ(buffer.Grow(INT32_MAX), -1);  // beyond the 32-bit range: kept
  EXPECT_EQ(buffer.GetSize(), 304);
  EXPECT_EQ(buffer.GetData()[127], 127);

  cBuffer empty(0, 16);
  EXPECT_EQ(empty.Reserve(10), 0);
  EXPECT_EQ(empty.GetSize(), 128);
}

TEST(Buffer, LengthAndClear) {
  cBuffer buffer(200, 16);
  ASSERT_EQ(buffer.GetSize(), 208);
  EXPECT_EQ(buffer.SetLength(208), 0);
  EXPECT_EQ(buffer.GetLength(), 208);
  // A refused length doesn't keep the old one: the 208 set before drops to 0.
  EXPECT_EQ(buffer.SetLength(209), -1);
  EXPECT_EQ(buffer.GetLength(), 0);
  buffer.SetLength(5);
  EXPECT_EQ(buffer.SetLength(-1), -1);
  EXPECT_EQ(buffer.GetLength(), 0);

  memset(buffer.GetData(), 0xFF, 208);
  // With a length of 3, a Clear that wiped only the used bytes would leave 0xFF from byte 3 on.
  buffer.SetLength(3);
  buffer.Clear();
  EXPECT_EQ(buffer.GetLength(), 0);
  for (int i = 0; i < 208; ++i) ASSERT_EQ(buffer.GetData()[i], 0);  // the whole area
}

TEST(String, HoldsATextOrNone) {
  cString none;
  EXPECT_EQ(none.GetStr(), nullptr);
  EXPECT_EQ(cString(static_cast<const char*>(nullptr)).GetStr(), nullptr);
  EXPECT_EQ(cString(none).GetStr(), nullptr);
  EXPECT_EQ(none.IsNotEmpty(), 0);

  cString area(20);
  ASSERT_NE(area.GetStr(), nullptr);
  EXPECT_STREQ(area.GetStr(), "");
  EXPECT_EQ(area.IsNotEmpty(), 0);
  // 19 characters and the closing zero fill the 20 bytes exactly.
  strcpy(area.GetStr(), "twenty characters..");
  EXPECT_EQ(area.IsNotEmpty(), -1);

  cString name("LOGIC_Q");
  cString copy(name);
  copy.ToLower();
  EXPECT_STREQ(name.GetStr(), "LOGIC_Q");  // copies are deep
  EXPECT_STREQ(copy.GetStr(), "logic_q");

  // Construction from null differs: it leaves no text at all, as checked above.
  none = static_cast<const char*>(nullptr);
  EXPECT_STREQ(none.GetStr(), "");  // null assigned is the empty text
  copy = name;
  EXPECT_STREQ(copy.GetStr(), "LOGIC_Q");
  // The source lies in the buffer being replaced, so the assignment must not lose those bytes
  // before it has copied them.
  copy = copy.GetStr() + 2;  // from its own text
  EXPECT_STREQ(copy.GetStr(), "GIC_Q");
  std::string longer(500, 'n');
  copy = longer.c_str();
  EXPECT_EQ(copy.GetStr(), longer);
}

TEST(String, AppendIndexAndCut) {
  cString comm("Comm");
  // The index takes at least two digits, and AddIndex returns a new string while AppendIndex
  // changes its own.
  EXPECT_STREQ(comm.AddIndex(0).GetStr(), "Comm00");
  EXPECT_STREQ(comm.AddIndex(123).GetStr(), "Comm123");
  EXPECT_STREQ(comm.GetStr(), "Comm");
  comm.AppendIndex(1);
  EXPECT_STREQ(comm.GetStr(), "Comm01");

  cString path("../log/");
  EXPECT_STREQ((path + "basic.log").GetStr(), "../log/basic.log");
  std::string expected = "../log/";
  for (int i = 0; i < 40; ++i) {  // growing past several steps
    path += "abcdefgh";
    expected += "abcdefgh";
  }
  EXPECT_EQ(path.GetStr(), expected);
  cString fresh;
  fresh += "x";
  EXPECT_STREQ(fresh.GetStr(), "x");

  struct Case {
    const char* text;
    const char* tail;
    const char* result;
  };
  const Case cases[] = {
      {"LOGIC_Q", "_Q", "LOGIC"},
      {"LOGIC_Q", "xy", "LOGIC"},  // the characters are not compared
      {"LOGIC_Q", "0123456789", ""},
      {"LOGIC_Q", "", "LOGIC_Q"},
  };
  for (const Case& c : cases) {
    cString s(c.text);
    // Only the tail's length counts: 7 characters less 2 leave "LOGIC", and a tail of 10 leaves
    // the empty text, not a negative length.
    s.CutTail(c.tail);
    EXPECT_STREQ(s.GetStr(), c.result) << c.text << " by " << c.tail;
  }
  cString none;
  none.CutTail("_Q");
  EXPECT_EQ(none.GetStr(), nullptr);
}

TEST(String, AppendsItsOwnText) {
  cString twice("LOGIC_Q");
  // Growing for the append may move the text that is also the source.
  twice += twice.GetStr();
  EXPECT_STREQ(twice.GetStr(), "LOGIC_QLOGIC_Q");
  cString tail("basic.log");
  tail += tail.GetStr() + 6;  // a text inside its own buffer
  EXPECT_STREQ(tail.GetStr(), "basic.loglog");
}

TEST(String, CaseChangesTouchOnlyAsciiLetters) {
  // "Basic" around the GBK bytes of two Chinese characters.
  const char mixed[] = "Ba\xBB\xF9\xB1\xBEsic_q1";
  cString upper(mixed);
  upper.ToUpper();
  // An \x escape takes in every hex digit that follows; it ends after BE here because S is none.
  EXPECT_STREQ(upper.GetStr(), "BA\xBB\xF9\xB1\xBESIC_Q1");
  cString lower(mixed);
  lower.ToLower();
  EXPECT_STREQ(lower.GetStr(), "ba\xBB\xF9\xB1\xBEsic_q1");
  cString none;
  none.ToUpper();
  EXPECT_EQ(none.GetStr(), nullptr);
}

}  // namespace
