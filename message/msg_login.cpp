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
void MsgLogin::fields(MsgFields& f) {
  f.u16(word_count).rows(word_count, kMaxWords, [&](uint32_t i) { f.u16(words[i]); });
  f.u16(entity_count).rows(entity_count, kMaxEntities, [&](uint32_t i) { f.i32(entities[i]); });
  f.u8(value_a).u8(link_flag);
}

void MsgGpcAccessInfo::fields(MsgFields& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermOnStore);
  f.u8(value_a).u16(value_b).u8(value_c).i32as16(value_d);
}

void MsgGpcAccessReply::fields(MsgFields& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermOnStore);
  f.u8(value_a).u16(value_b).u8(value_c);
  f.text(text_b, sizeof text_b, MsgFields::kTermOnStore);
  f.text(text_c, sizeof text_c, MsgFields::kTermOnStore);
  f.i32as16(value_d).raw(raw_a, sizeof raw_a).raw(raw_b, sizeof raw_b);
}

// Storing refuses bad counts before anything is written; loading, after the
// fixed head of text, values and counts.
void MsgGpcLogin::fields(MsgFields& f) {
  auto countsFit = [this] { return word_count <= kMaxWords && entity_count <= kMaxEntities; };
  if (f.encoding()) f.check(countsFit());
  f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
  f.u8(value_a).u8(value_b).u16(word_count).u16(entity_count);
  if (f.loading()) f.check(countsFit());
  f.rows(word_count, kMaxWords, [&](uint32_t i) { f.u16(words[i]); });
  f.rows(entity_count, kMaxEntities, [&](uint32_t i) { f.i32(entities[i]).i32as16(entity_values[i]); });
}

void MsgReportTime::fields(MsgFields& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
  f.i32(value_b).u8(value_c).i32(value_d);
  f.i32as16(value_e).i32as16(value_f).i32as16(value_g);
  f.u16(key_id).u16(value_h).u16(value_i);
  f.i16(value_j).i16(value_k).i16(value_l);
  f.i32(value_m).i32(value_n).u8(value_a);
}

void MsgReportTrainId::fields(MsgFields& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
  f.text(text_b, sizeof text_b, MsgFields::kTermBoth);
  f.i32(value_a).u16(value_b).i32as16(value_c);
}

// The count is compared as a signed value: storing before anything is
// written, loading right after it was read.
void MsgEntityConnStatusOrder::fields(MsgFields& f) {
  if (f.encoding()) f.check(count <= kMaxEntities);
  f.i16(count);
  f.rows(count > 0 ? uint32_t(count) : 0, kMaxEntities, [&](uint32_t i) { f.i16(words[i]).i32(entities[i]); });
  f.i32as16(value_a);
}

void MsgDataStyleReq::fields(MsgFields& f) {
  f.u8(count).rows(count, kCapacity, [&](uint32_t i) { f.u16(words[i]).i32(values[i]); });
}
