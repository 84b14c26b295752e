// A train on the wire: MsgTrain is a header (MsgTrainInfo), its station
// records (MsgTrainRecord, each with its stop entries MsgTrainAbsStop) and
// its engines (MsgTrainEngineInfo). MsgSchdStamp names the schedule and the
// item that every train and block edit, streamed item and echo carries.
//
// The members carry the schedule records' fields under the same names: the
// header, engine and stop members are the records' own (msg_train_members.h).
// A class's fields that a record has too are listed in a static template over
// the object, which also runs over a record; over a target and a source,
// each field naming the two members, it copies one into the other. Every
// class but MsgTrain opens its body with `reserved`, 0 when this system
// builds a message and copied or converted by nothing. Short texts travel as
// a 1-byte length and the bytes, long texts as a 2-byte length and the bytes,
// without a terminator; a loaded text has a NUL behind it. Nested messages
// travel with their own heads.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/schedule/msg_array.h"
#include "message/schedule/msg_note.h"
#include "message/schedule/msg_train_members.h"

class MsgSchdStamp : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSchdStamp, 419)
  explicit MsgSchdStamp(int32_t reserved = 0) : reserved(reserved) {}
  // Everything but `reserved`.
  void copyFrom(const MsgSchdStamp& other);

  int32_t reserved = 0;
  uint8_t schd_type = 0;  // travels before conid
  uint8_t conid = 0;
  int32_t index = 0;         // train ("t%d") or block ("b%d") index
  int32_t stamp_time = 0;    // set by the sender
  int32_t stamp_entity = 0;  // set by the sender

  // The fields behind `reserved`, of this stamp or of any object that names
  // them alike.
  template <class F, class Stamp>
  static void stampFields(F& f, Stamp& s) {
    f.u8(s.schd_type).u8(s.conid).i32(s.index).i32(s.stamp_time).i32(s.stamp_entity);
  }

 protected:
  template <class F> void fields(F& f) {
    f.i32(reserved);
    stampFields(f, *this);
  }
};

// The train header; its note carries the train's comment.
class MsgTrainInfo : public BaseMsg, public TrainInfoMembers {
  DECLARE_MSG_CLASS(MsgTrainInfo, 420)
  explicit MsgTrainInfo(int32_t reserved = 0) : reserved(reserved) {}
  // The header fields and a note of its own.
  void copyFrom(const MsgTrainInfo& other);
  MsgResult setNote(const char* text) { return note.set(text); }

  int32_t reserved = 0;
  MsgNote note;

  // The header fields behind `reserved`, up to the note: of this header or
  // of a stored one (TrainInfoRecord), or of a target and a source.
  template <class F, class... Info>
  static void headerFields(F& f, Info&... h) {
    f.text8(h.train_id..., sizeof train_id - 1).i32(h.int1...).i32(h.gpc_index...).i32(h.train_index...);
    f.i32(h.int2...).text8(h.text1..., sizeof text1 - 1).i32(h.int3...).i16(h.rec_count...);
    f.u8(h.train_type...).u8(h.run_type...).i32(h.int4...).i32(h.int5...).i32(h.int6...).i32(h.int7...);
    f.i32(h.int8...).i32(h.int9...).u16(h.word1...).u16(h.word2...);
    f.text8(h.text2..., sizeof text2 - 1).text8(h.text3..., sizeof text3 - 1);
    f.u8(h.byte1...).u8(h.byte2...).u8(h.train_priority...).i32(h.int10...).i32(h.int11...).i32(h.int12...);
    f.u8(h.byte3...).u8(h.byte4...).u8(h.byte5...).u8(h.byte6...).i32(h.int13...).i32(h.int14...);
    f.i16(h.short1...).i16(h.short2...).i32(h.adjust_flag...).i32(h.int15...);
  }

 protected:
  // Runs behind the stamped header's list in another file: kept here.
  template <class F>
  void fields(F& f) {
    f.i32(reserved);
    headerFields(f, *this);
    note.fields(f);
  }
};

class MsgTrainEngineInfo : public BaseMsg, public TrainEngineMembers {
  DECLARE_MSG_CLASS(MsgTrainEngineInfo, 421)
  void copyFrom(const MsgTrainEngineInfo& other);

  int32_t reserved = 0;

  // The fields behind `reserved`, of this engine or of a stored one
  // (EngineRecord), or of a target and a source.
  template <class F, class... Engine>
  static void engineFields(F& f, Engine&... e) {
    f.text8(e.id1..., sizeof id1 - 1).text8(e.id2..., sizeof id2 - 1).i32(e.int1...).i16(e.short1...);
    f.i16(e.short2...);
  }

 protected:
  template <class F> void fields(F& f) {
    f.i32(reserved);
    engineFields(f, *this);
  }
};

class MsgTrainAbsStop : public BaseMsg, public AbsStopMembers {
  DECLARE_MSG_CLASS(MsgTrainAbsStop, 422)
  void copyFrom(const MsgTrainAbsStop& other);

  int32_t reserved = 0;

  // The fields behind `reserved`, of this entry or of a stored one
  // (AbsStopRecord), or of a target and a source.
  template <class F, class... Stop>
  static void stopFields(F& f, Stop&... s) {
    f.i16(s.short1...).i32(s.int1...).i32(s.int2...);
  }

 protected:
  template <class F> void fields(F& f) {
    f.i32(reserved);
    stopFields(f, *this);
  }
};

// One station record. Room for four stop entries, of which at most three
// travel; the three texts are the record's texts.
class MsgTrainRecord : public BaseMsg, public TrainRecordMembers {
  DECLARE_MSG_CLASS(MsgTrainRecord, 423)
  static constexpr int kStopRoom = 4;
  static constexpr int kMaxStops = 3;  // on the wire
  static constexpr int kTextSize = 256;
  // What a record takes on the wire at the least, head included: empty
  // numbers and texts, no stops.
  static constexpr uint32_t kLeastBytes = 136;

  MsgTrainRecord();
  // The numbers, the fields to `flag`, the texts, fixed_stop and the stop
  // entries in use.
  void copyFrom(const MsgTrainRecord& other);

  int32_t reserved = 0;
  MsgTrainAbsStop fixed_stop;
  int16_t stop_count = 0;
  MsgTrainAbsStop stops[kStopRoom];
  char texts[kTexts][kTextSize];  // cleared in their first byte only

  // The fields of TrainRecordMembers, from the train numbers to `flag`, of
  // this record or of a stored one (TrainRecord names them alike), or of a
  // target and a source: those that a stored record holds before its stop
  // entries, then those it holds behind them.
  template <class F, class... Record>
  static void recordFields(F& f, Record&... r) {
    fieldsBeforeStops(f, r...);
    fieldsBehindStops(f, r...);
  }
  template <class F, class... Record>
  static void fieldsBeforeStops(F& f, Record&... r) {
    constexpr size_t kNumber = kTrainNumberSize - 1;
    f.text16(r.arrive_train_id..., kNumber).text16(r.orig_arrive_train_id..., kNumber);
    f.text16(r.depart_train_id..., kNumber).text16(r.orig_depart_train_id..., kNumber).u16(r.station...);
    f.u8(r.entry...).u8(r.exit...).u8(r.side...);
    f.u8(r.plan_side...).u8(r.side2...).u8(r.plan_side2...).i16(r.min_stop_time...).i32(r.arrive_time...);
    f.i32(r.depart_time...).i32(r.arrive_time2...).i32(r.depart_time2...).i32(r.int1...).i32(r.int2...);
    f.i32(r.late_reason...).i32(r.int3...).i32(r.int4...).i32(r.int5...).i32(r.int6...).i32(r.int7...);
    f.i32(r.stop_condition...).i32(r.adjust_status...).i16(r.short1...).i32(r.int8...).i32(r.int9...);
  }
  template <class F, class... Record>
  static void fieldsBehindStops(F& f, Record&... r) {
    f.i16(r.short2...).i16(r.short3...).i16(r.short4...).i32(r.int10...).i32(r.int11...).i32(r.flag...);
  }

 protected:
  template <class F> void fields(F& f);
};

// A whole train. The counts go out before the arrays, records before
// engines; a received train has at least one record.
class MsgTrain : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrain, 424)
  static constexpr uint32_t kLeastEngineBytes = 18;  // head included, empty ids

  // The header, the engines and the records into arrays of its own; an
  // array that cannot be made leaves none and a count of 0.
  void copyFrom(const MsgTrain& other);

  MsgTrainInfo info;
  int16_t record_count = 0;
  int16_t engine_count = 0;
  MsgArray<MsgTrainRecord> records;
  MsgArray<MsgTrainEngineInfo> engines;

 protected:
  // A load first tests that the counts can be what the bytes left hold,
  // then makes the arrays: a short body cannot make it allocate. A store
  // refuses counts above what the arrays hold; a negative count sends no
  // entries. Runs behind the stamped trains' lists in another file: kept
  // here.
  template <class F>
  void fields(F& f) {
    f.nested(info).i16(record_count).i16(engine_count);
    if (f.loading()) {
      f.check(record_count >= 1 && engine_count >= 0);
      f.need(uint64_t(record_count) * MsgTrainRecord::kLeastBytes + uint64_t(engine_count) * kLeastEngineBytes);
      if (f.failed()) return;
      f.check(records.allocate(record_count) && (engine_count == 0 || engines.allocate(engine_count)));
    } else {
      f.check(record_count <= records.size() && engine_count <= engines.size());
    }
    for (int i = 0; i < record_count && !f.failed(); ++i) f.nested(records[i]);
    for (int i = 0; i < engine_count && !f.failed(); ++i) f.nested(engines[i]);
  }
};
