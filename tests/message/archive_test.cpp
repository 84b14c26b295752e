#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "message/qorin_utility.h"

namespace {

TEST(Archive, IntegersAreLittleEndian) {
  Archive ar(Archive::store, 256, 32, 10);
  ar.writeLong(0x12345678).writeWord(0xABCD).writeByte(0x01).writeShort(-2);
  const uint8_t expected[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x01, 0xFE, 0xFF};
  ASSERT_EQ(ar.getPosition(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(ar.getBuffer(), expected, sizeof expected));

  Archive in(Archive::load, sizeof expected, const_cast<uint8_t*>(expected));
  int32_t l;
  uint16_t w;
  uint8_t b;
  int16_t s;
  in.readLong(l).readWord(w).readByte(b).readShort(s);
  EXPECT_EQ(l, 0x12345678);
  EXPECT_EQ(w, 0xABCD);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(s, -2);
  EXPECT_TRUE(in.isValid());
  EXPECT_TRUE(in.isEOF());
}

TEST(Archive, GrowthRule) {
  // Capacity after each byte-by-byte growth with the senders' settings.
  Archive ar(Archive::store, 256, 32, 10);
  std::vector<uint32_t> capacities{ar.getBufSize()};
  for (int i = 0; i < 600; ++i) {
    ar.writeByte(uint8_t(i));
    if (ar.getBufSize() != capacities.back()) capacities.push_back(ar.getBufSize());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{256, 352, 480, 608}));
  for (int i = 0; i < 600; ++i) ASSERT_EQ(ar.getBuffer()[i], uint8_t(i));
  // Each growth moved the content it found: 256, then 352, then 480 bytes.
  EXPECT_EQ(ar.getGrowCount(), 3u);
  EXPECT_EQ(ar.getGrowCopied(), 256u + 352u + 480u);

  Archive big(Archive::store, 256, 32, 10);
  std::vector<uint8_t> block(1000, 7);
  EXPECT_EQ(big.writeBytes(block.data(), 1000), 1000u);
  EXPECT_EQ(big.getBufSize(), 1120u);
  EXPECT_EQ(big.getSurplusBufSize(), 0xFFFFFFFFu);
  EXPECT_EQ(big.getGrowCount(), 1u);
  EXPECT_EQ(big.getGrowCopied(), 0u);
}

// The buffer comes with the first write or reservation; before it the
// archive is an empty one of its first size, whatever is done to it.
TEST(Archive, AGrowableArchiveBeforeItsFirstWrite) {
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_NE(ar.getBuffer(), nullptr);
  EXPECT_EQ(ar.getCount(), 0u);
  EXPECT_TRUE(ar.isEOF());
  EXPECT_EQ(ar.getBufSize(), 256u);
  EXPECT_EQ(ar.seek(Archive::begin, 10), 0);
  EXPECT_EQ(ar.seek(Archive::end, -5), 0);
  ar.setMode(Archive::load);
  EXPECT_EQ(ar.readNumber(4), 0u);
  EXPECT_FALSE(ar.isValid());
  ar.truncate(0);
  ar.setMode(Archive::store);
  ar.writeLong(0x01020304);
  ASSERT_EQ(ar.getPosition(), 4u);
  EXPECT_EQ(ar.getBuffer()[0], 0x04);
  EXPECT_EQ(ar.getBufSize(), 256u);
  EXPECT_EQ(ar.getGrowCount(), 0u);

  // A first reservation beyond the first size: the capacity growing from
  // the first size would give, one growth that moved nothing.
  Archive reserved(Archive::store, 256, 32, 10);
  reserved.reserve(2000);
  EXPECT_EQ(reserved.getBufSize(), 2112u);
  EXPECT_EQ(reserved.getGrowCount(), 1u);
  EXPECT_EQ(reserved.getGrowCopied(), 0u);
  std::vector<uint8_t> block(2000, 9);
  EXPECT_EQ(reserved.writeBytes(block.data(), 2000), 2000u);
  EXPECT_EQ(reserved.getBufSize(), 2112u);

  Archive small(Archive::store, 256, 32, 10);
  small.reserve(0);
  EXPECT_EQ(small.getBufSize(), 256u);
  EXPECT_EQ(small.getGrowCount(), 0u);

  // Never written, never read: nothing to free.
  Archive unused(Archive::load, 256, 32, 10);
  EXPECT_TRUE(unused.isBufferEmpty());
}

// Texts of lengths around and beyond the scan's words, each in a buffer
// that ends at the limit: a read past it is a finding.
TEST(Archive, TextLengthStopsAtTheNulOrTheLimit) {
  for (size_t limit : {1, 10, 15, 16, 17, 256}) {
    for (size_t length : {0, 1, 9, 15, 16, 17, 255, 300}) {
      std::vector<char> text(limit, 'x');
      if (length < limit) text[length] = 0;
      EXPECT_EQ(textLength(text.data(), limit), std::min(length, limit)) << limit << " " << length;
    }
  }
}

TEST(Archive, GrowthThatCannotHappenFailsTheWrite) {
  Archive ar(Archive::store, 256, 32, 10);
  ar.writeLong(1);
  // A block no int-sized buffer can hold: the write fails whole.
  static uint8_t dummy;
  EXPECT_EQ(ar.writeBytes(&dummy, 0x7FFFFFF0u), 0u);
  EXPECT_FALSE(ar.isValid());
  EXPECT_EQ(ar.getPosition(), 4u);
  EXPECT_EQ(ar.getCount(), 4u);
}

TEST(Archive, FixedStoreOverrun) {
  uint8_t buf[3] = {};
  Archive ar(Archive::store, 3, buf);
  ar.writeLong(0x11223344);
  EXPECT_FALSE(ar.isValid());
  EXPECT_EQ(ar.getPosition(), 0u);
  ar.writeByte(9);  // a later write that fits still succeeds
  EXPECT_EQ(ar.getPosition(), 1u);
  EXPECT_EQ(buf[0], 9);
  ar.truncate(0);
  EXPECT_TRUE(ar.isValid());

  uint8_t room[1024];
  Archive big(Archive::store, sizeof room, room);
  big.seek(Archive::begin, 0);
  std::vector<uint8_t> block(1000, 1);
  big.writeBytes(block.data(), 1000);
  EXPECT_EQ(big.getSurplusBufSize(), 24u);
}

TEST(Archive, FixedLoadUnderrun) {
  uint8_t buf[3] = {0x01, 0x02, 0x03};
  Archive ar(Archive::load, 3, buf);
  int32_t l = 55;
  ar.readLong(l);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(ar.getPosition(), 0u);
  EXPECT_FALSE(ar.isValid());
  uint16_t w;
  ar.readWord(w);
  EXPECT_EQ(w, 0x0201);
}

TEST(Archive, ShortBlockReadIsNoError) {
  uint8_t buf[4] = {1, 2, 3, 4};
  Archive ar(Archive::load, 4, buf);
  uint8_t out[10] = {};
  EXPECT_EQ(ar.readBytes(out, 10), 4u);
  EXPECT_TRUE(ar.isValid());
  EXPECT_TRUE(ar.isEOF());
  EXPECT_EQ(out[3], 4);
}

struct SeekCase {
  const char* name;
  bool fixed;
  uint32_t content;   // bytes written before the seek
  int origin;
  int32_t offset;
  uint32_t position;  // first seek to this position from the start
  int32_t result;
  uint32_t cursorAfter;
  uint32_t countAfter;
};

class ArchiveSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(ArchiveSeek, LandsWithinTheContent) {
  const SeekCase& c = GetParam();
  uint8_t room[64];
  Archive fixed(Archive::store, sizeof room, room);
  Archive grown(Archive::store, 256, 32, 10);
  Archive& ar = c.fixed ? fixed : grown;
  std::vector<uint8_t> bytes(c.content, 0xAA);
  ar.writeBytes(bytes.data(), c.content);
  ar.seek(Archive::begin, int32_t(c.position));
  EXPECT_EQ(ar.seek(c.origin, c.offset), c.result);
  EXPECT_EQ(ar.getPosition(), c.cursorAfter);
  EXPECT_EQ(ar.getCount(), c.countAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveSeek,
    ::testing::Values(
        SeekCase{"BackBeforeStart", false, 20, Archive::current, -1000, 10, -10, 0, 20},
        SeekCase{"GrowableNeverGrows", false, 300, Archive::begin, 5000, 0, 300, 300, 300},
        SeekCase{"FixedExtendsContent", true, 10, Archive::begin, 20, 0, 20, 20, 20},
        SeekCase{"FixedStopsAtCapacity", true, 10, Archive::begin, 100, 0, 64, 64, 64},
        SeekCase{"FromEnd", false, 30, Archive::end, -5, 0, -5, 25, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Archive, StringsCarryAWordCount) {
  Archive ar(Archive::store, 256, 32, 10);
  ar.writeString("abc", 100);
  const uint8_t expected[] = {3, 0, 'a', 'b', 'c'};
  ASSERT_EQ(ar.getPosition(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(ar.getBuffer(), expected, sizeof expected));

  char text[8];
  Archive in(Archive::load, sizeof expected, const_cast<uint8_t*>(expected));
  in.readString(text, sizeof text);
  EXPECT_STREQ(text, "abc");
  EXPECT_TRUE(in.isValid());
}

TEST(Archive, StringLengthsFromTheWireAreDecodeFailures) {
  // A count the buffer cannot hold, and one beyond the bytes left.
  const uint8_t tooLong[] = {9, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
  char text[4] = "xyz";
  Archive a(Archive::load, sizeof tooLong, const_cast<uint8_t*>(tooLong));
  a.readString(text, sizeof text);
  EXPECT_FALSE(a.isValid());
  EXPECT_EQ(a.getPosition(), 0u);
  EXPECT_STREQ(text, "");

  const uint8_t truncated[] = {200, 0, 'a'};
  char big[256];
  Archive b(Archive::load, sizeof truncated, const_cast<uint8_t*>(truncated));
  b.readString(big, sizeof big);
  EXPECT_FALSE(b.isValid());
  EXPECT_EQ(b.getPosition(), 0u);
}

TEST(Archive, StringThatDoesNotFitAFixedBufferIsAnOverrun) {
  uint8_t room[4];
  Archive ar(Archive::store, sizeof room, room);
  ar.writeString("abcdef", 100);
  EXPECT_FALSE(ar.isValid());
  EXPECT_EQ(ar.getPosition(), 0u);
}

TEST(Archive, CursorHelpers) {
  uint8_t buf[32];
  uint8_t* cur = buf;
  cursorPutLong(&cur, -1);
  cursorPutString(&cur, "hi");
  cursorPutNumber(&cur, 0x0102, 2);
  EXPECT_EQ(cur - buf, 4 + 4 + 2 + 2);

  cur = buf;
  int32_t l;
  cursorGetLong(&cur, l);
  EXPECT_EQ(l, -1);
  char text[3];
  uint32_t size = sizeof text;
  EXPECT_TRUE(cursorGetString(&cur, text, size));
  EXPECT_STREQ(text, "hi");
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(cursorGetNumber(&cur, 2), 0x0102u);

  // A length the buffer cannot hold is refused and leaves the cursor.
  cur = buf + 4;
  char small[2];
  size = sizeof small;
  EXPECT_FALSE(cursorGetString(&cur, small, size));
  EXPECT_EQ(cur, buf + 4);
}

// Every text length against every bound, each at every alignment, in a
// buffer of exactly the bound (AddressSanitizer sees a read past it).
TEST(Archive, TextLengthIsStrnlen) {
  for (size_t max = 0; max <= 40; ++max) {
    for (size_t len = 0; len <= 41; ++len) {
      for (size_t shift = 0; shift < 8; ++shift) {
        std::unique_ptr<char[]> room(new char[shift + max]);
        for (size_t i = 0; i < max; ++i) room[shift + i] = i == len ? 0 : char(0x80 | i);
        const char* p = room.get() + shift;
        ASSERT_EQ(textLength(p, max), strnlen(p, max)) << max << " " << len << " " << shift;
      }
    }
  }
}

// The same texts copied: the length is strnlen's, and only the text's own
// bytes are written, into a target of exactly the bound.
TEST(Archive, CopyTextWritesTheTextAlone) {
  for (size_t max = 0; max <= 40; ++max) {
    for (size_t len = 0; len <= 41; ++len) {
      for (size_t shift = 0; shift < 8; ++shift) {
        std::unique_ptr<char[]> room(new char[shift + max]);
        for (size_t i = 0; i < max; ++i) room[shift + i] = i == len ? 0 : char(0x80 | i);
        const char* p = room.get() + shift;
        const size_t n = strnlen(p, max);
        std::unique_ptr<uint8_t[]> out(new uint8_t[max + 1]);
        std::memset(out.get(), 0xEE, max + 1);
        ASSERT_EQ(copyText(out.get(), p, max), n) << max << " " << len << " " << shift;
        ASSERT_EQ(std::memcmp(out.get(), p, n), 0) << max << " " << len << " " << shift;
        for (size_t i = n; i <= max; ++i) ASSERT_EQ(out[i], 0xEE) << max << " " << len << " " << i;
      }
    }
  }
}

TEST(ArchiveDeathTest, WriteIntoALoadingArchiveIsAnAssertion) {
  uint8_t buf[4] = {};
  EXPECT_DEATH(
      {
        Archive ar(Archive::load, 4, buf);
        ar.writeByte(1);
      },
      "Assertion failed: isStoring\\(\\)");
}

}  // namespace
