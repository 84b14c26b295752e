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
  f.i32(reserved).i32(gpc_index).i32(int1).i32(int2).text8(text1, sizeof text1 - 1).i32(int3).i16(short1);
  f.i32(start_time).i32(end_time).u8(type).u8(flag).u16(short2).u16(word1).u16(short3).u16(short4);
  f.u16(element_count).rows(element_count, kMaxElements, [&](uint32_t i) { f.u16(elements[i]); });
  f.i16(text2_len).block(text2, uint32_t(text2_len), kText2Size - 1);
  f.u16(short5).u16(short6).u16(short7).u16(short8).i32(int4);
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
