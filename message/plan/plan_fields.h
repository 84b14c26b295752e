// Field-list helpers shared by the plan, shunting and form messages.
//
// Counts: a class that tests a count "before it writes anything" calls
// countFirst() ahead of its first field; storing and measuring then fail
// with code 1 before a byte is written. Some classes also forget a count
// that a load refused: zeroBadCount() fails the body and sets it to 0.
#pragma once

#include <cstdint>
#include <cstring>

template <class F>
void countFirst(F& f, int64_t count, int64_t capacity) {
  if (f.encoding()) f.check(count >= 0 && count <= capacity);
}

template <class F, class T>
void zeroBadCount(F& f, T& count, int64_t capacity) {
  if (!f.loading() || f.failed()) return;
  if (int64_t(count) < 0 || int64_t(count) > capacity) {
    count = 0;
    f.check(false);
  }
}

// Text 2 travels only when it differs from text 1: text 1, a flag byte
// (0 equal, 1 different) and, behind a flag that is not 0, text 2. Both
// texts are compared as cut for the wire, up to N - 1 characters. A load
// with flag 0 copies text 1 into text 2 whole.
template <class F, size_t N>
void textPair(F& f, char (&text1)[N], char (&text2)[N]) {
  f.cutText8(text1);
  uint8_t differ = 0;
  if (f.encoding()) differ = std::strncmp(text1, text2, N - 1) != 0 ? 1 : 0;
  f.u8(differ);
  if (f.failed()) return;
  if (f.loading() && differ == 0) {
    std::memcpy(text2, text1, N);
  } else if (f.loading() || differ != 0) {
    f.cutText8(text2);
  }
  if (f.storing() || (f.loading() && !f.failed())) {
    text1[N - 1] = 0;
    text2[N - 1] = 0;
  }
}
