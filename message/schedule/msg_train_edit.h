// Train edits and streamed trains.
//
// MsgTrainAdd, MsgTrainDelete and MsgTrainUpdate edit one whole train (a
// delete carries the whole train too), MsgTrainData is one train of a
// schedule transfer: each is a MsgTrain body followed by its stamp, whose
// conid and schd_type name the schedule and whose index is the train index.
// MsgTrainUpdateInfo replaces a header (the stamp behind it),
// MsgTrainUpdateEngine the engines and MsgTrainUpdateRecord some station
// records (the stamp in front of both). MsgNeibTrainUpdate is a neighbouring
// section's update, registered so that it decodes.
#pragma once

#include <cstdint>

#include "message/schedule/msg_train.h"

// A train and its stamp: the shared body of the four whole-train messages.
class MsgStampedTrain : public MsgTrain {
 public:
  MsgSchdStamp stamp;

 protected:
  MsgStampedTrain() = default;
  // The train through MsgTrain::copyFrom and the stamp.
  explicit MsgStampedTrain(const MsgStampedTrain& other);
  template <class F> void fields(F& f);
};

class MsgTrainAdd : public MsgStampedTrain {
  DECLARE_MSG_CLASS(MsgTrainAdd, 425)
  MsgTrainAdd() = default;
  explicit MsgTrainAdd(const MsgStampedTrain& other) : MsgStampedTrain(other) {}
};

class MsgTrainDelete : public MsgStampedTrain {
  DECLARE_MSG_CLASS(MsgTrainDelete, 426)
  MsgTrainDelete() = default;
  explicit MsgTrainDelete(const MsgStampedTrain& other) : MsgStampedTrain(other) {}
};

class MsgTrainUpdate : public MsgStampedTrain {
  DECLARE_MSG_CLASS(MsgTrainUpdate, 427)
  MsgTrainUpdate() = default;
  explicit MsgTrainUpdate(const MsgStampedTrain& other) : MsgStampedTrain(other) {}
};

class MsgTrainData : public MsgStampedTrain {
  DECLARE_MSG_CLASS(MsgTrainData, 429)
};

class MsgTrainUpdateInfo : public MsgTrainInfo {
  DECLARE_MSG_CLASS(MsgTrainUpdateInfo, 428)
  MsgSchdStamp stamp;

 protected:
  template <class F> void fields(F& f);
};

class MsgTrainUpdateEngine : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrainUpdateEngine, 430)
  // The count's engines, ids cut to 9 characters; a count of 0 or less
  // leaves none. Fails with code 1, and no engines, when the array cannot
  // be made.
  MsgResult setEngines(int16_t count, const MsgTrainEngineInfo* source);

  MsgSchdStamp stamp;
  int16_t engine_count = 0;  // a loaded negative count stays, with no engines
  MsgArray<MsgTrainEngineInfo> engines;

 protected:
  template <class F> void fields(F& f);
};

// Station records, each with the 0-based position in the stored train of
// the record it replaces; the message itself does not bound a position.
class MsgTrainUpdateRecord : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTrainUpdateRecord, 431)
  // A record and its position on the wire at the least.
  static constexpr uint32_t kLeastBytes = MsgTrainRecord::kLeastBytes + 2;

  // Both arrays for n records; false, and neither, when they cannot be made.
  bool allocateRecords(int32_t n);

  MsgSchdStamp stamp;
  int16_t record_count = 0;
  MsgArray<MsgTrainRecord> records;
  MsgArray<int16_t> record_index;

 protected:
  // Runs behind MsgTrainRecordData's list in another file: kept here.
  template <class F>
  void fields(F& f) {
    f.nested(stamp).i16(record_count);
    if (f.loading()) {
      if (record_count >= 1) {
        f.need(uint64_t(record_count) * kLeastBytes);
        if (!f.failed()) f.check(allocateRecords(record_count));
      }
    } else {
      f.check(record_count <= records.size() && record_count <= record_index.size());
    }
    for (int i = 0; i < record_count && !f.failed(); ++i) f.nested(records[i]).i16(record_index[i]);
  }
};

class MsgNeibTrainUpdate : public MsgTrain {
  DECLARE_MSG_CLASS(MsgNeibTrainUpdate, 418)
  int32_t int1 = 0;
  int32_t int2 = 0;
  uint8_t byte1 = 0;
  uint8_t byte2 = 0;
  int32_t int3 = 0;
  int32_t int4 = 0;
  char text1[20] = {};

 protected:
  template <class F> void fields(F& f);
};
