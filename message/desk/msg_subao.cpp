#include "message/desk/msg_subao.h"

#include <cstddef>

IMPLEMENT_MSG_CLASS(MsgSubaoFormat);
IMPLEMENT_MSG_CLASS(MsgSubaoQuery);

namespace {

// A byte-counted text of a char[N] member: at most N - 1 bytes travel.
template <class F, size_t N>
void text(F& f, char (&buf)[N]) {
  f.text8(buf, N - 1, MsgFields::kTermOnStore);
}

template <class F>
void value(F& f, uint8_t& v) {
  f.u8(v);
}
template <class F>
void value(F& f, int16_t& v) {
  f.i16(v);
}

// One group of optional values of a type: the presence byte, then the
// present values, lowest bit first. Storing, bit i is set when value i is
// not the absent value; loading, the bits come from the wire and bits
// beyond the group's values are ignored.
template <class F, class T, size_t N>
void optionalGroup(F& f, T (&values)[N], T absent) {
  static_assert(N <= 8, "one presence byte");
  uint8_t present = 0;
  if (f.encoding()) {
    for (size_t i = 0; i < N; ++i)
      if (values[i] != absent) present |= uint8_t(1u << i);
  }
  f.u8(present);
  for (size_t i = 0; i < N; ++i)
    if (present & (1u << i)) value(f, values[i]);
}

}  // namespace

template <class F> void MsgSubaoFormat::fields(F& f) {
  if (f.loading()) reset();
  f.i32as16(kind).i32(value_2).i32(value_3).i32(value_5);
  text(f, text_7);
  // The block goes by the kind as it travels, so that the receiver, which
  // sees only 16 bits of it, expects exactly what was sent.
  if (int16_t(kind) == kKindWithExtras) {
    f.i32(value_4).i32(value_6);
    text(f, text_8);
  }
  f.u16(value_9).u8(conid).u8(schd_type);
  text(f, text_12);
  text(f, text_13);
  text(f, text_14);
  if (f.encoding()) f.check(listLength() <= kListSize);
  f.u8(list_counts);
  f.rows(uint32_t(listLength()), kListSize, [&](uint32_t i) {
    f.i8(list[i].value);
    text(f, list[i].text);
  });
  text(f, text_17);
  text(f, text_18);
  text(f, text_19);
  text(f, text_20);
  optionalGroup(f, opt_bytes, kAbsentByte);
  optionalGroup(f, opt_words_a, kAbsentWord);
  optionalGroup(f, opt_words_b, kAbsentWord);
  // The last group mixes two words and a long.
  uint8_t present = 0;
  if (f.encoding()) {
    present = uint8_t((opt_words_c[0] != kAbsentWord ? 1 : 0) | (opt_words_c[1] != kAbsentWord ? 2 : 0) |
                      (opt_long_c != kAbsentLong ? 4 : 0));
  }
  f.u8(present);
  if (present & 1) f.i16(opt_words_c[0]);
  if (present & 2) f.i16(opt_words_c[1]);
  if (present & 4) f.i32(opt_long_c);
}
