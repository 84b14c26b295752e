/*
 * Supplies the copy and the comparison by which the cache keeps a message and knows it again. Both
 * go over the same nine numbers and five texts, so a stored copy compares equal to its source.
 */
#include "message/msg_dup_cache.h"

#include <tuple>

namespace {

// The numeric members, for copy and comparison at once.
template <class Msg>
auto numbersOf(Msg& m) {
  // The tuple holds references, so assigning to it writes into the message's own members.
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
