#include "framework/task/config_tokens.h"

#include <cstring>
#include <limits>

namespace {

// Reads the number in 64 bits, stopping once its magnitude passes 2^31.
// false when the number lies outside the 32-bit range.
bool Convert(std::string_view text, int64_t* value, bool* tooLarge = nullptr) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t n = 0;
  constexpr int64_t kBound = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > kBound) break;
  }
  if (tooLarge) *tooLarge = n > kBound;
  *value = negative ? -n : n;
  return *value >= std::numeric_limits<int32_t>::min() && *value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

bool IsTokenDelimiter(char c) { return c != '\0' && std::strchr(" ,\t\\/=\n", c) != nullptr; }

bool NextToken(const char** cursor, std::string_view* token) {
  const char* p = *cursor ? *cursor : "";
  while (IsTokenDelimiter(*p)) ++p;
  if (*p == '\0') return false;
  const char* begin = p;
  while (*p != '\0' && !IsTokenDelimiter(*p)) ++p;
  *token = std::string_view(begin, size_t(p - begin));
  *cursor = p;
  return true;
}

int SplitTokens(const char* text, std::string_view* tokens, int max) {
  int count = 0;
  while (count < max && NextToken(&text, &tokens[count])) ++count;
  return count;
}

bool ReadDecimal(std::string_view text, int32_t* value) {
  int64_t n = 0;
  if (!Convert(text, &n)) return false;
  *value = int32_t(n);
  return true;
}

bool ReadDecimal(std::string_view text, int64_t* value) {
  int64_t n = 0;
  bool tooLarge = false;
  Convert(text, &n, &tooLarge);
  if (tooLarge) return false;
  *value = n;
  return true;
}

int32_t DecimalValue(std::string_view text) {
  int64_t n = 0;
  Convert(text, &n);
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(n);
}
