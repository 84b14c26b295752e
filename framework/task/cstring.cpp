/*
 * Holds a zero-terminated text in a buffer that is made when first needed and enlarged later.
 * Plain assignment goes through Assign, += grows the buffer itself, and operator+ and AddIndex
 * work on a copy. No length is stored: GetLength measures up to the first zero byte, so each edit
 * must leave a terminator.
 */
#include "framework/task/cstring.h"

#include <cstdio>
#include <cstring>
#include <functional>

cString::cString(const char* text) {
  if (text) Assign(text, int32_t(strlen(text)));
}

cString::cString(const cString& other) {
  if (other.m_pBuffer) Assign(other.GetStr(), other.GetLength());
}

cString::cString(int32_t length)
    : m_pBuffer(std::make_unique<cBuffer>(length > 0 ? length + 1 : 1, kGrowStep)) {}

cString& cString::operator=(const char* text) {
  Assign(text ? text : "", text ? int32_t(strlen(text)) : 0);
  return *this;
}

// Goes through the pointer form, so a source without text leaves the empty text here, whereas the
// copy constructor leaves none.
cString& cString::operator=(const cString& other) {
  if (this != &other) *this = other.GetStr();
  return *this;
}

void cString::Assign(const char* text, int32_t n) {
  if (!m_pBuffer) {
    m_pBuffer = std::make_unique<cBuffer>(n + 1, kGrowStep);
  } else if (m_pBuffer->Reserve(n + 1) != 0) {
    return;
  }
  char* area = reinterpret_cast<char*>(m_pBuffer->GetData());
  std::memmove(area, text, size_t(n));
  area[n] = 0;
}

cString& cString::operator+=(const char* text) {
  if (!text) return *this;
  if (!m_pBuffer) return *this = text;
  int32_t used = GetLength();
  int32_t added = int32_t(strlen(text));
  // A text inside the own buffer moves with it when the buffer grows.
  const char* area = GetStr();
  // std::less orders any two pointers, while a plain < between unrelated arrays has an unspecified
  // result.
  const std::less<const char*> before;
  const bool own = !before(text, area) && before(text, area + m_pBuffer->GetSize());
  const ptrdiff_t offset = own ? text - area : 0;
  // Adding to the whole size, not to the used part, leaves room for the terminator: 5 characters
  // in 16 bytes plus 3 ask for 19 and need 9.
  if (m_pBuffer->Grow(m_pBuffer->GetSize() + added) != 0) return *this;
  char* grown = GetStr();
  std::memmove(grown + used, own ? grown + offset : text, size_t(added));
  // A text that is the own tail loses its terminator to the first character copied, so the end is
  // written separately.
  grown[used + added] = 0;
  return *this;
}

cString cString::operator+(const char* text) const {
  cString joined(*this);
  joined += text;
  return joined;
}

cString cString::AddIndex(int32_t number) const {
  cString indexed(*this);
  indexed.AppendIndex(number);
  return indexed;
}

void cString::AppendIndex(int32_t number) {
  char digits[16];
  snprintf(digits, sizeof digits, "%02d", number);
  *this += digits;
}

void cString::CutTail(const char* text) {
  if (!m_pBuffer || !text) return;
  int32_t cut = int32_t(strlen(text));
  int32_t length = GetLength();
  GetStr()[cut < length ? length - cut : 0] = 0;
}

void cString::ToLower() {
  for (char* p = GetStr(); p && *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

void cString::ToUpper() {
  for (char* p = GetStr(); p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
}

int16_t cString::IsNotEmpty() const {
  const char* text = GetStr();
  return text && *text ? -1 : 0;
}

const char* cString::GetStr() const {
  return m_pBuffer ? reinterpret_cast<const char*>(m_pBuffer->GetData()) : nullptr;
}

char* cString::GetStr() { return m_pBuffer ? reinterpret_cast<char*>(m_pBuffer->GetData()) : nullptr; }

int32_t cString::GetLength() const {
  const char* text = GetStr();
  return text ? int32_t(strlen(text)) : 0;
}
