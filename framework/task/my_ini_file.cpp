/*
 * Reads typed settings from an ini file and parses the small value formats they use. The ReadIni
 * functions fetch text into a fixed local buffer, then copy it or pass it to a parser, and return
 * -1 when the key is missing or the text does not parse. The parsers work on plain C strings
 * without a reader and share ReadOperand for numbers, so signs and blanks are treated alike in
 * flags and expressions.
 */
#include "framework/task/my_ini_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "framework/task/config_tokens.h"

int cMyIniFile::FindSection(const char* name, int n) {
  if (n == -1) return FindSection(name);
  if (name == nullptr || n < 0) return 0;
  // The count of matches must start at the top of the file, wherever earlier reads stopped.
  Rewind();
  int count = 0;
  while (char* line = GetLine()) {
    if (line[0] != '[') continue;
    char* close = std::strchr(line, ']');
    if (close == nullptr) continue;
    *close = '\0';
    if (strcasecmp(line + 1, name) != 0) continue;
    // n counts from 0 and names compare without regard to case: with three sections of one name, n
    // = 1 finds the second.
    if (count == n) return 1;
    ++count;
  }
  return 0;
}

int16_t ReadIniString(cMyIniFile& reader, const char* section, const char* key, cString& out) {
  char value[1024];
  // On a missing key the caller's value stays untouched, so a default set beforehand survives.
  if (reader.GetString(section, key, value, sizeof value) == nullptr) return -1;
  out = value;
  return 0;
}

int16_t ReadIniFlag(cMyIniFile& reader, const char* section, const char* key, int16_t& out) {
  char value[8];
  if (reader.GetString(section, key, value, sizeof value) == nullptr) return -1;
  return ReadFlagValue(value, &out) ? 0 : -1;
}

int16_t ReadIniInt(cMyIniFile& reader, const char* section, const char* key, int32_t& out) {
  char value[32];
  if (reader.GetString(section, key, value, sizeof value) == nullptr) return -1;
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
      // Integer division drops the fraction towards zero: 7/2 gives 3 and -7/2 gives -3.
      result = *accumulator / operand;
      break;
    default:
      break;
  }
  // Each intermediate result is tested, so 100000*100000/100000 fails at the product although the
  // end result would fit.
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return false;
  *accumulator = result;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at *cursor, blanks around it, a sign before its digits: false
// when there are no digits; the cursor then stands behind its blanks.
bool ReadOperand(const char** cursor, int64_t* number) {
  const char* p = *cursor;
  while (IsBlank(*p)) ++p;
  const char* begin = p;
  if (*p == '+' || *p == '-') ++p;
  // Digits must follow the sign directly: "-5" is read, "- 5" is not.
  if (!IsDigit(*p)) return false;
  while (IsDigit(*p)) ++p;
  if (!ReadDecimal(std::string_view(begin, size_t(p - begin)), number)) return false;
  while (IsBlank(*p)) ++p;
  *cursor = p;
  return true;
}

}  // namespace

// Operators apply strictly from left to right, without precedence: "2+3*4" goes 2, 5, 20. An
// operand may carry its own sign, so "5--3" gives 8. The output is written only on success.
bool EvaluateIntExpression(const char* text, int32_t* value) {
  if (text == nullptr) return false;
  int64_t accumulator = 0;
  char pending = 0;
  for (const char* p = text;;) {
    int64_t number = 0;
    // An operand is required first and after each operator, so an empty text and "5+" both fail.
    if (!ReadOperand(&p, &number) || !Combine(&accumulator, pending, number)) return false;
    if (*p == '\0') break;
    if (!IsOperator(*p)) return false;
    pending = *p++;
  }
  *value = int32_t(accumulator);
  return true;
}

bool ReadFlagValue(const char* text, int16_t* value) {
  if (text == nullptr) return false;
  // The words match in capitals only; "on" falls through to the number branch and fails for lack
  // of digits.
  if (std::strcmp(text, "ON") == 0) {
    *value = 0;
  } else if (std::strcmp(text, "OFF") == 0) {
    *value = -1;
  } else {
    int64_t number = 0;
    const char* p = text;
    if (!ReadOperand(&p, &number) || *p != '\0') return false;
    *value = int16_t(number);
  }
  return true;
}

const char* GetFirstToken(const char* text, char* out, int size) {
  // The whole buffer is zeroed first, which terminates the copy below and leaves an empty string
  // when there is no token.
  if (out != nullptr && size > 0) std::memset(out, 0, size_t(size));
  if (text == nullptr) return nullptr;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (isBlank(*text)) ++text;
  if (*text == '\0') return nullptr;
  const char* end = text;
  while (*end != '\0' && !isBlank(*end)) ++end;
  if (out != nullptr && size > 0) {
    // A long token is cut to fit, yet the result still points behind all of it: "abcdef" with size
    // 4 yields "abc", and a caller can go on after the "f".
    const size_t n = std::min(size_t(end - text), size_t(size - 1));
    std::memcpy(out, text, n);
  }
  return end;
}
