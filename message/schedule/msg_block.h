// Blocks on the wire: MsgSchdBlock is the block itself; the add, update and
// delete edits and MsgSchdBlockData (one block of a schedule transfer) are a
// block followed by its stamp, whose index is the block index.
//
// The members carry the block record's fields under the same names; the
// fields that travel as words are unsigned here and converted bit for bit.
// text2 is a counted text: its length is a field of its own and a load puts
// no NUL behind it. The note carries the block's long text.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/schedule/msg_note.h"
#include "message/schedule/msg_train.h"

// The block's fields from gpc_index to int4, in wire order.
struct ScheduleBlockMembers {
  static constexpr int kElementRoom = 64;
  static constexpr int kMaxElements = 63;  // on the wire
  static constexpr int kText2Size = 256;

  int32_t gpc_index = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  char text1[32] = {};
  int32_t int3 = 0;
  int16_t short1 = 0;
  int32_t start_time = 0;
  int32_t end_time = 0;
  uint8_t type = 0;
  uint8_t flag = 0;
  uint16_t short2 = 0;
  uint16_t word1 = 0;
  uint16_t short3 = 0;
  uint16_t short4 = 0;
  uint16_t element_count = 0;
  uint16_t elements[kElementRoom] = {};
  int16_t text2_len = 0;
  char text2[kText2Size] = {};
  uint16_t short5 = 0;
  uint16_t short6 = 0;
  uint16_t short7 = 0;
  uint16_t short8 = 0;
  int32_t int4 = 0;
};

class MsgSchdBlock : public BaseMsg, public ScheduleBlockMembers {
  DECLARE_MSG_CLASS(MsgSchdBlock, 432)
  // Everything but `reserved`, the note into a buffer of its own.
  void copyFrom(const MsgSchdBlock& other);
  MsgResult setNote(const char* text) { return note.set(text); }

  int32_t reserved = 0;
  MsgNote note;

  // The fields before the elements and those behind text2, of this block
  // or of a stored one (ScheduleBlock names them alike), or of a target and
  // a source.
  template <class F, class... Block>
  static void fieldsBeforeElements(F& f, Block&... b) {
    f.i32(b.gpc_index...).i32(b.int1...).i32(b.int2...).text8(b.text1..., sizeof text1 - 1).i32(b.int3...);
    f.i16(b.short1...).i32(b.start_time...).i32(b.end_time...).u8(b.type...).u8(b.flag...).u16(b.short2...);
    f.u16(b.word1...).u16(b.short3...).u16(b.short4...);
  }
  template <class F, class... Block>
  static void fieldsBehindText2(F& f, Block&... b) {
    f.u16(b.short5...).u16(b.short6...).u16(b.short7...).u16(b.short8...).i32(b.int4...);
  }

 protected:
  template <class F> void fields(F& f);
};

// A block and its stamp: the shared body of the four block messages.
class MsgStampedBlock : public MsgSchdBlock {
 public:
  MsgSchdStamp stamp;

 protected:
  MsgStampedBlock() = default;
  // The block through MsgSchdBlock::copyFrom and the stamp.
  explicit MsgStampedBlock(const MsgStampedBlock& other);
  template <class F> void fields(F& f);
};

class MsgSchdBlockAdd : public MsgStampedBlock {
  DECLARE_MSG_CLASS(MsgSchdBlockAdd, 433)
  MsgSchdBlockAdd() = default;
  explicit MsgSchdBlockAdd(const MsgStampedBlock& other) : MsgStampedBlock(other) {}
};

class MsgSchdBlockUpdate : public MsgStampedBlock {
  DECLARE_MSG_CLASS(MsgSchdBlockUpdate, 434)
  MsgSchdBlockUpdate() = default;
  explicit MsgSchdBlockUpdate(const MsgStampedBlock& other) : MsgStampedBlock(other) {}
};

class MsgSchdBlockDelete : public MsgStampedBlock {
  DECLARE_MSG_CLASS(MsgSchdBlockDelete, 435)
};

class MsgSchdBlockData : public MsgStampedBlock {
  DECLARE_MSG_CLASS(MsgSchdBlockData, 436)
};
