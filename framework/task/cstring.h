// The framework's string: every task, queue, lock, file and configuration
// name and every path is held in one.
//
// A cString either has no text at all (GetStr gives null) or a zero-
// terminated text in a cBuffer of its own with growth step 16. Copies are
// deep. Case changes touch only the ASCII letters, so GBK texts keep their
// double-byte characters.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/buffer.h"

class cString {
 public:
  static constexpr int32_t kGrowStep = 16;

  cString() = default;
  // A copy of the text; null gives a string without text.
  cString(const char* text);  // NOLINT: converts like the text it holds
  cString(const cString& other);
  cString(cString&& other) noexcept = default;
  // A zeroed text area of length + 1 bytes holding the empty text.
  explicit cString(int32_t length);
  ~cString() = default;

  // Null is taken as the empty text.
  cString& operator=(const char* text);
  cString& operator=(const cString& other);
  cString& operator=(cString&& other) noexcept = default;
  cString& operator+=(const char* text);
  cString operator+(const char* text) const;

  // The text followed by the number as "%02d" (Comm00, Comm01).
  cString AddIndex(int32_t number) const;
  void AppendIndex(int32_t number);
  // Shortens the text by as many characters as the given text has, without
  // comparing them; to the empty text when that is longer.
  void CutTail(const char* text);
  void ToLower();
  void ToUpper();
  // -1 when there is a text of at least one character, else 0.
  int16_t IsNotEmpty() const;

  const char* GetStr() const;
  // The writable text area, for code that fills a cString(length).
  char* GetStr();
  int32_t GetLength() const;

 private:
  // Replaces the text by n bytes of text (which may lie in the own buffer).
  void Assign(const char* text, int32_t n);

  std::unique_ptr<cBuffer> m_pBuffer;
};
