/*
 * Supplies the copy and the comparison that the two recent-message caches are built with. In each
 * pair copyMsg and sameMsg must cover the same members: one compared but not copied could make a
 * stored copy differ from its own source, and one copied but not compared would let different
 * messages pass as equal. The radio pair shares its list of numbers through numbersOf, while the
 * report pair shares only its list of texts, so a new number there has to be added in two places.
 */
#include "message/desk/msg_desk_dup_cache.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

// The numeric members, for copy and comparison at once.
template <class Msg>
auto numbersOf(Msg& m) {
  // The tuple holds references, const ones for a const message, so assigning to it writes into the
  // message itself. The texts stay out because arrays cannot be assigned and would compare by
  // address.
  return std::tie(m.value3, m.station, m.value5, m.value6, m.value7, m.value8, m.value9, m.value10,
                  m.value11);
}

}  // namespace

void MsgRadioTrainInfoDupCache::copyMsg(MsgRadioTrainInfo& target, const MsgRadioTrainInfo& source) {
  numbersOf(target) = numbersOf(source);
  copyCacheText(target.text1, source.text1);
  copyCacheText(target.text2, source.text2);
  copyCacheText(target.text12, source.text12);
  copyCacheText(target.text13, source.text13);
  copyCacheText(target.text14, source.text14);
}

bool MsgRadioTrainInfoDupCache::sameMsg(const MsgRadioTrainInfo& a, const MsgRadioTrainInfo& b) {
  return numbersOf(a) == numbersOf(b) && sameCacheText(a.text1, b.text1) &&
         sameCacheText(a.text2, b.text2) && sameCacheText(a.text12, b.text12) &&
         sameCacheText(a.text13, b.text13) && sameCacheText(a.text14, b.text14);
}

namespace {

// The texts of a quick report, each with its size.
template <class A, class B, class Fn>
void forEachSubaoText(A& a, B& b, Fn&& fn) {
  // The arrays are passed as they are, not as pointers, so fn still sees each one's size in its
  // type.
  fn(a.text_7, b.text_7);
  fn(a.text_8, b.text_8);
  fn(a.text_12, b.text_12);
  fn(a.text_13, b.text_13);
  fn(a.text_14, b.text_14);
  fn(a.text_17, b.text_17);
  fn(a.text_18, b.text_18);
  fn(a.text_19, b.text_19);
  fn(a.text_20, b.text_20);
}

bool sameSubaoNumbers(const SubaoFormatData& a, const SubaoFormatData& b) {
  return a.kind == b.kind && a.value_2 == b.value_2 && a.value_3 == b.value_3 && a.value_4 == b.value_4 &&
         a.value_5 == b.value_5 && a.value_6 == b.value_6 && a.value_9 == b.value_9 && a.conid == b.conid &&
         a.schd_type == b.schd_type && a.list_counts == b.list_counts &&
         std::memcmp(a.opt_bytes, b.opt_bytes, sizeof a.opt_bytes) == 0 &&
         std::equal(std::begin(a.opt_words_a), std::end(a.opt_words_a), b.opt_words_a) &&
         std::equal(std::begin(a.opt_words_b), std::end(a.opt_words_b), b.opt_words_b) &&
         std::equal(std::begin(a.opt_words_c), std::end(a.opt_words_c), b.opt_words_c) &&
         a.opt_long_c == b.opt_long_c;
}

}  // namespace

void MsgSubaoFormatDupCache::copyMsg(MsgSubaoFormat& target, const MsgSubaoFormat& source) {
  // Both messages are viewed as SubaoFormatData, so the assignments below reach only the report's
  // data.
  SubaoFormatData& t = target;
  const SubaoFormatData& s = source;
  t.kind = s.kind;
  t.value_2 = s.value_2;
  t.value_3 = s.value_3;
  t.value_4 = s.value_4;
  t.value_5 = s.value_5;
  t.value_6 = s.value_6;
  t.value_9 = s.value_9;
  t.conid = s.conid;
  t.schd_type = s.schd_type;
  t.list_counts = s.list_counts;
  std::copy(std::begin(s.opt_bytes), std::end(s.opt_bytes), t.opt_bytes);
  std::copy(std::begin(s.opt_words_a), std::end(s.opt_words_a), t.opt_words_a);
  std::copy(std::begin(s.opt_words_b), std::end(s.opt_words_b), t.opt_words_b);
  std::copy(std::begin(s.opt_words_c), std::end(s.opt_words_c), t.opt_words_c);
  t.opt_long_c = s.opt_long_c;
  forEachSubaoText(t, s, [](auto& to, auto& from) { copyCacheText(to, from); });
  // Entries beyond the list counts are copied too, since sameMsg compares all eight and a leftover
  // entry would make equal reports differ.
  for (int i = 0; i < SubaoFormatData::kListSize; ++i) {
    t.list[i].value = s.list[i].value;
    copyCacheText(t.list[i].text, s.list[i].text);
  }
}

bool MsgSubaoFormatDupCache::sameMsg(const MsgSubaoFormat& a, const MsgSubaoFormat& b) {
  if (!sameSubaoNumbers(a, b)) return false;
  bool same = true;
  // The walk over the texts cannot stop early, so testing same first skips the remaining
  // comparisons and keeps a later match from hiding a mismatch.
  forEachSubaoText(a, b, [&](auto& x, auto& y) { same = same && sameCacheText(x, y); });
  for (int i = 0; same && i < SubaoFormatData::kListSize; ++i) {
    same = a.list[i].value == b.list[i].value && sameCacheText(a.list[i].text, b.list[i].text);
  }
  return same;
}
