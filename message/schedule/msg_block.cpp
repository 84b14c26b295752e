#include "message/schedule/msg_block.h"

IMPLEMENT_MSG_CLASS(MsgSchdBlock);
IMPLEMENT_MSG_CLASS(MsgSchdBlockAdd);
IMPLEMENT_MSG_CLASS(MsgSchdBlockUpdate);
IMPLEMENT_MSG_CLASS(MsgSchdBlockDelete);
IMPLEMENT_MSG_CLASS(MsgSchdBlockData);

void MsgSchdBlock::copyFrom(const MsgSchdBlock& other) {
  static_cast<ScheduleBlockMembers&>(*this) = other;
  note.copyFrom(other.note);
}

// The element count and text2's length are bounded on store as on load, each
// after it has gone out or come in and before anything it counts.
template <class F> void MsgSchdBlock::fields(F& f) {
  f.i32(reserved);
  fieldsBeforeElements(f, *this);
  f.u16(element_count).rows(element_count, kMaxElements, [&](uint32_t i) { f.u16(elements[i]); });
  f.i16(text2_len).block(text2, uint32_t(text2_len), kText2Size - 1);
  fieldsBehindText2(f, *this);
  note.fields(f);
}

MsgStampedBlock::MsgStampedBlock(const MsgStampedBlock& other) : MsgSchdBlock() {
  copyFrom(other);
  stamp.copyFrom(other.stamp);
}

template <class F> void MsgStampedBlock::fields(F& f) {
  MsgSchdBlock::fields(f);
  f.nested(stamp);
}
