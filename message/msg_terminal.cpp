/*
 * Builds the keys that open and close a bulk transfer and lists the longer message bodies field by
 * field. One fields template serves both storing and loading, so reordering its calls changes the
 * layout peers see.
 */
#include "message/msg_terminal.h"

IMPLEMENT_MSG_CLASS(MsgGpcMsgEcho);
IMPLEMENT_MSG_CLASS(MsgHugeDataCtrl);
IMPLEMENT_MSG_CLASS(MsgBasicTrainListInit);
IMPLEMENT_MSG_CLASS(MsgBasicTrainListReply);
IMPLEMENT_MSG_CLASS(MsgDssDisplayOrder);
IMPLEMENT_MSG_CLASS(MsgTimeSync);
IMPLEMENT_MSG_CLASS(MsgSimButton);

bool MsgHugeDataCtrl::endKey(uint32_t count, uint8_t conid, uint8_t schdType, uint32_t& key) {
  if (count > kMaxCount) return false;
  // Count 3, conid 2 and schdType 5 give 0x00030205; a larger count would lose its top bits in the
  // shift.
  key = count << 16 | beginKey(conid, schdType);
  return true;
}

void MsgHugeDataCtrl::setBegin(uint16_t dataId, uint8_t conid, uint8_t schdType) {
  data_id = dataId;
  phase = kBegin;
  key = int32_t(beginKey(conid, schdType));
}

bool MsgHugeDataCtrl::setEnd(uint16_t dataId, uint32_t count, uint8_t conid, uint8_t schdType) {
  uint32_t k;
  // Tested before any member is assigned, so a refusal leaves the message whole.
  if (!endKey(count, conid, schdType, k)) return false;
  data_id = dataId;
  phase = kEnd;
  key = int32_t(k);
  return true;
}

template <class F> void MsgBasicTrainListInit::fields(F& f) {
  f.i32(value_a).u8(value_b).u16(value_c);
  f.i32(value_d).i32(value_e).i32(value_f).i32(value_g);
  // A value_h of 40000 comes back as -25536.
  f.i32as16(value_h).i32as16(value_i).i32as16(value_j).i32as16(value_k);
}

template <class F> void MsgBasicTrainListReply::fields(F& f) {
  f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
  f.i32(value_a).i32(value_b).i32(value_c);
  f.i32as16(value_d).i32as16(value_e).i32as16(value_f).i32as16(value_g).i32as16(value_h);
}

// The count is compared as a signed value: storing before anything is
// written, loading right after it was read.
template <class F> void MsgDssDisplayOrder::fields(F& f) {
  if (f.encoding()) f.check(count <= kMaxWords);
  f.i16(count);
  // A negative count must become 0 here: cast directly, -1 would turn into 4294967295 entries.
  f.columns(count > 0 ? uint32_t(count) : 0, kMaxWords, words);
  f.i32as16(value_a);
}
