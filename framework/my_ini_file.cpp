/*
 * Reads typed settings through a cMyIniFile and parses the small texts found in them. The ReadIni
 * functions fetch a value into a local buffer, convert it and return 0, or return -1 when the key
 * yields nothing, leaving the caller's variable as it was, so a default set beforehand survives.
 * Integer settings may be short sums, which EvaluateIntExpression works out one operand at a time
 * through Combine.
 */
#include "framework/my_ini_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "framework/config_tokens.h"

// Finds the nth section of that name, counted from 0 and compared without regard to case. Each
// search rewinds, and a match leaves the reader just behind the header line, ready for the
// section's own lines.
int cMyIniFile::FindSection(const char* name, int n) {
  if (n == -1) return FindSection(name);
  if (name == nullptr || n < 0) return 0;
  Rewind();
  int count = 0;
  while (char* line = GetLine()) {
    if (line[0] != '[') continue;
    char* close = std::strchr(line, ']');
    if (close == nullptr) continue;
    *close = '\0';
    if (strcasecmp(line + 1, name) != 0) continue;
    if (count == n) return 1;
    ++count;
  }
  return 0;
}

int16_t ReadIniString(cMyIniFile& reader, const char* section, const char* key, cString& out) {
  char value[1024];
  if (reader.GetString(section, key, value, sizeof value) == nullptr) return -1;
  out = value;
  return 0;
}

int16_t ReadIniFlag(cMyIniFile& reader, const char* section, const char* key, int16_t& out) {
  char value[8];
  if (reader.GetString(section, key, value, sizeof value) == nullptr) return -1;
  // ON gives 0 and OFF gives -1, not 1 and 0, and the case must match: "on" is taken as a number.
  if (std::strcmp(value, "ON") == 0)
    out = 0;
  else if (std::strcmp(value, "OFF") == 0)
    out = -1;
  else
    out = int16_t(DecimalValue(value));  // 7 characters hold no number beyond 32 bits
  return 0;
}

int16_t ReadIniInt(cMyIniFile& reader, const char* section, const char* key, int32_t& out) {
  char value[32];
  if (reader.GetString(section, key, value, sizeof value) == nullptr) return -1;
  // A malformed expression also gives -1, and out keeps its value because the evaluator stores its
  // result at the very end.
  return EvaluateIntExpression(value, &out) ? 0 : -1;
}

int16_t ReadIniValue(cMyIniFile& reader, const char* key, cString& out) {
  char value[1024];
  if (reader.GetValue(key, value, sizeof value) == nullptr) return -1;
  out = value;
  return 0;
}

namespace {

bool IsOperator(char c) { return c == '*' || c == 'x' || c == 'X' || c == '+' || c == '-' || c == '/'; }

// The accumulator combined with the next operand by the pending operator
// (none pending: the operand itself). false on a division by 0 or a result
// outside the 32-bit range.
bool Combine(int64_t* accumulator, char pending, int64_t operand) {
  int64_t result = operand;
  switch (pending) {
    case '*':
    case 'x':
    case 'X':
      result = *accumulator * operand;
      break;
    case '+':
      result = *accumulator + operand;
      break;
    case '-':
      result = *accumulator - operand;
      break;
    case '/':
      if (operand == 0) return false;
      // Integer division drops the fraction toward zero, so 7/2 gives 3 and -7/2 gives -3.
      result = *accumulator / operand;
      break;
    default:
      break;
  }
  // Every step is checked, not just the final result: 2147483647+1-1 fails at the addition.
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return false;
  *accumulator = result;
  return true;
}

}  // namespace

// Operators apply strictly from left to right, without precedence: "2+3*4" makes 2, then 5, then
// 20.
bool EvaluateIntExpression(const char* text, int32_t* value) {
  if (text == nullptr) return false;
  int64_t accumulator = 0;
  char pending = 0;
  const char* operand = text;
  // The first character of an operand that follows an operator is its sign,
  // never an operator.
  const char* scan = text;
  for (;; ++scan) {
    if (*scan != '\0' && !IsOperator(*scan)) continue;
    // In "6*-2" the minus stands where the operand starts while '*' is pending, so it stays in the
    // operand and the result is -12.
    if (*scan != '\0' && scan == operand && pending != 0) continue;
    int64_t number = 0;
    if (!ReadDecimal(std::string_view(operand, size_t(scan - operand)), &number)) return false;
    if (!Combine(&accumulator, pending, number)) return false;
    // The closing zero ends the last operand as an operator would, so the test comes after that
    // operand is combined.
    if (*scan == '\0') break;
    pending = *scan;
    operand = scan + 1;
  }
  *value = int32_t(accumulator);
  return true;
}

// The result points just behind the token, so passing it back in yields the next one; null means
// that none is left.
const char* GetFirstToken(const char* text, char* out, int size) {
  if (out != nullptr && size > 0) std::memset(out, 0, size_t(size));
  if (text == nullptr) return nullptr;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (isBlank(*text)) ++text;
  if (*text == '\0') return nullptr;
  const char* end = text;
  while (*end != '\0' && !isBlank(*end)) ++end;
  if (out != nullptr && size > 0) {
    // A long token is cut in out, but the result still skips all of it: "abcdef g" with size 4
    // stores "abc" and returns " g".
    const size_t n = std::min(size_t(end - text), size_t(size - 1));
    std::memcpy(out, text, n);
  }
  return end;
}
