#include "message/column_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxRows = 200;  // past 32-row and 8-row steps and every tail

std::vector<uint8_t> rowByRow(const std::vector<int16_t>& words, const std::vector<int32_t>& longs, size_t rows) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < rows; ++i) {
    const uint32_t w = uint16_t(words[i]), l = uint32_t(longs[i]);
    for (int b = 0; b < 2; ++b) out.push_back(uint8_t(w >> (8 * b)));
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(l >> (8 * b)));
  }
  return out;
}

}  // namespace

// Every row count, against the bytes written out number by number: the
// stores write exactly 6 bytes a row and the loads fill exactly the rows.
TEST(ColumnCopy, RowsOfAWordAndALongAreTheirNumbersInOrder) {
  std::vector<int16_t> words(kMaxRows);
  std::vector<int32_t> longs(kMaxRows);
  for (size_t i = 0; i < kMaxRows; ++i) {
    words[i] = int16_t(0x8101 + 0x0203 * i);
    longs[i] = int32_t(0x80402010u ^ (0x01030507u * uint32_t(i)));
  }
  for (size_t rows = 0; rows <= kMaxRows; ++rows) {
    SCOPED_TRACE(rows);
    const std::vector<uint8_t> expected = rowByRow(words, longs, rows);

    std::vector<uint8_t> out(6 * kMaxRows + 64, 0xEE);
    storeRows24(out.data(), words.data(), longs.data(), rows);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6 * rows), expected);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 6 * rows, out.end()), std::vector<uint8_t>(out.size() - 6 * rows, 0xEE));

    std::vector<int16_t> w(kMaxRows + 32, -7);
    std::vector<int32_t> l(kMaxRows + 32, -9);
    loadRows24(expected.data(), w.data(), l.data(), rows);
    for (size_t i = 0; i < w.size(); ++i) {
      ASSERT_EQ(w[i], i < rows ? words[i] : -7) << i;
      ASSERT_EQ(l[i], i < rows ? longs[i] : -9) << i;
    }
  }
}
