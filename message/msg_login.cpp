#include "message/msg_login.h"

IMPLEMENT_MSG_CLASS(MsgLogin);
IMPLEMENT_MSG_CLASS(MsgLoginReply);
IMPLEMENT_MSG_CLASS(MsgEntityConnStatus);
IMPLEMENT_MSG_CLASS(MsgGpcAccessInfo);
IMPLEMENT_MSG_CLASS(MsgGpcAccessReply);
IMPLEMENT_MSG_CLASS(MsgGpcLogin);
IMPLEMENT_MSG_CLASS(MsgReportTime);
IMPLEMENT_MSG_CLASS(MsgReportTrainId);
IMPLEMENT_MSG_CLASS(MsgEntityConnStatusOrder);
IMPLEMENT_MSG_CLASS(MsgDataStyleReq);

// Each count is tested right behind itself: a word count over the bound
// stops the store after two bytes, an entity count after the words.
template <class F> void MsgLogin::fields(F& f) {
  f.u16(word_count).columns(word_count, kMaxWords, words);
  f.u16(entity_count).columns(entity_count, kMaxEntities, entities);
  f.u8(value_a).u8(link_flag);
}

template <class F> void MsgGpcAccessInfo::fields(F& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermOnStore);
  f.u8(value_a).u16(value_b).u8(value_c).i32as16(value_d);
}

template <class F> void MsgGpcAccessReply::fields(F& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermOnStore);
  f.u8(value_a).u16(value_b).u8(value_c);
  f.text(text_b, sizeof text_b, MsgFields::kTermOnStore);
  f.text(text_c, sizeof text_c, MsgFields::kTermOnStore);
  f.i32as16(value_d).raw(raw_a, sizeof raw_a).raw(raw_b, sizeof raw_b);
}

// Storing refuses bad counts before anything is written; loading, after the
// fixed head of text, values and counts.
template <class F> void MsgGpcLogin::fields(F& f) {
  auto countsFit = [this] { return word_count <= kMaxWords && entity_count <= kMaxEntities; };
  if (f.encoding()) f.check(countsFit());
  f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
  f.u8(value_a).u8(value_b).u16(word_count).u16(entity_count);
  if (f.loading()) f.check(countsFit());
  f.columns(word_count, kMaxWords, words);
  f.rows(entity_count, kMaxEntities, [&](uint32_t i) { f.i32(entities[i]).i32as16(entity_values[i]); });
}

template <class F> void MsgReportTrainId::fields(F& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
  f.text(text_b, sizeof text_b, MsgFields::kTermBoth);
  f.i32(value_a).u16(value_b).i32as16(value_c);
}

// The count is compared as a signed value: storing before anything is
// written, loading right after it was read.
template <class F> void MsgEntityConnStatusOrder::fields(F& f) {
  if (f.encoding()) f.check(count <= kMaxEntities);
  f.i16(count);
  f.columns(count > 0 ? uint32_t(count) : 0, kMaxEntities, words, entities);
  f.i32as16(value_a);
}

template <class F> void MsgDataStyleReq::fields(F& f) {
  f.u8(count).columns(count, kCapacity, words, values);
}
