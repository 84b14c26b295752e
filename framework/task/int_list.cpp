/*
 * Expands lists of numbers and ranges into arrays, or only counts what they name. Both ways read
 * their tokens through ReadItem, which turns a single number into a range of one. ParseIntList
 * does the storing in 32 bits, and the short and byte forms narrow its results from a temporary
 * array.
 */
#include "framework/task/int_list.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "framework/task/config_tokens.h"

namespace {

struct ListItem {
  int32_t first;
  int32_t last;
  bool range;
};

ListItem ReadItem(std::string_view token) {
  // The search starts at the second character, so a leading minus stays with its number: -4 is
  // single, while -4-2 runs from -4 up to 2.
  const size_t dash = token.find('-', 1);
  if (dash == std::string_view::npos) {
    const int32_t value = DecimalValue(token);
    return {value, value, false};
  }
  return {DecimalValue(token.substr(0, dash)), DecimalValue(token.substr(dash + 1)), true};
}

// Widened before subtracting, since the full 32-bit range names 2^32 numbers; 8-11 and 11-8 both
// give 4.
int64_t ValuesOf(const ListItem& item) { return std::llabs(int64_t(item.last) - item.first) + 1; }

// Steps past the count token of a counted list: false when there is none.
bool TakeCount(const char** cursor, int32_t* count) {
  std::string_view token;
  if (!NextToken(cursor, &token)) return false;
  *count = DecimalValue(token);
  return true;
}

template <typename Value>
int32_t ParseNarrowList(const char* text, int16_t& count, Value* values, bool counted) {
  std::vector<int32_t> wide(size_t(count > 0 ? count : 0));
  int32_t n = count;
  const int32_t result = ParseIntList(text, n, wide.data(), counted);
  for (int32_t i = 0; i < n; ++i) values[i] = Value(wide[size_t(i)]);
  count = int16_t(n);
  return result;
}

}  // namespace

int32_t CountListValues(const char* text, bool counted) {
  const char* cursor = text;
  if (counted) {
    int32_t explicitCount = 0;
    if (!TakeCount(&cursor, &explicitCount)) return -1;
    if (explicitCount != -1) return explicitCount;
  }
  int64_t total = 0;
  std::string_view token;
  while (NextToken(&cursor, &token)) total += ValuesOf(ReadItem(token));
  return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

int32_t ParseIntList(const char* text, int32_t& count, int32_t* values, bool counted) {
  const int32_t capacity = values ? count : 0;
  count = 0;
  const char* cursor = text ? text : "";
  if (counted) {
    int32_t explicitCount = 0;
    if (!TakeCount(&cursor, &explicitCount)) return -1;
    // A count other than 0 does not limit the reading: 2 5 6 7 stores three numbers if they fit.
    if (explicitCount == 0) return 0;
  }
  std::string_view token;
  while (NextToken(&cursor, &token)) {
    const ListItem item = ReadItem(token);
    // With room for 3, the text 3 5 8-11 20 stores 3, 5 and 8, then ends here at 20 with offset 9.
    if (!item.range && count >= capacity) return int32_t(token.data() - text);
    const int64_t step = item.first <= item.last ? 1 : -1;
    for (int64_t v = item.first; count < capacity; v += step) {
      values[count++] = int32_t(v);
      if (v == item.last) break;
    }
  }
  return text ? int32_t(strlen(text)) : 0;
}

int32_t ParseShortList(const char* text, int16_t& count, int16_t* values, bool counted) {
  return ParseNarrowList(text, count, values, counted);
}

int32_t ParseByteList(const char* text, int16_t& count, uint8_t* values, bool counted) {
  return ParseNarrowList(text, count, values, counted);
}
