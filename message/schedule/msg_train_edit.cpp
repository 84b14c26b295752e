/*
 * Builds and lays out the train edit messages. Whole-train and header edits put the stamp behind
 * the body they inherit, while engine and record edits put it in front. Arrays are made before
 * they are filled, and a count read from the wire is tested against the bytes left before it may
 * allocate.
 */
#include "message/schedule/msg_train_edit.h"

#include <cstring>

IMPLEMENT_MSG_CLASS(MsgTrainAdd);
IMPLEMENT_MSG_CLASS(MsgTrainDelete);
IMPLEMENT_MSG_CLASS(MsgTrainUpdate);
IMPLEMENT_MSG_CLASS(MsgTrainUpdateInfo);
IMPLEMENT_MSG_CLASS(MsgTrainData);
IMPLEMENT_MSG_CLASS(MsgTrainUpdateEngine);
IMPLEMENT_MSG_CLASS(MsgTrainUpdateRecord);
IMPLEMENT_MSG_CLASS(MsgNeibTrainUpdate);

namespace {

// Copies a text of at most N - 1 characters into an id of N bytes,
// terminated.
template <size_t N>
void copyId(char (&target)[N], const char (&source)[N]) {
  // The cut at N - 1 characters leaves room for the NUL even when the source has none.
  size_t n = strnlen(source, sizeof target - 1);
  std::memcpy(target, source, n);
  target[n] = 0;
}

}  // namespace

// Copies only the train and the stamp, so an edit of one class can be built from a message of
// another.
MsgStampedTrain::MsgStampedTrain(const MsgStampedTrain& other) : MsgTrain() {
  copyFrom(other);
  stamp.copyFrom(other.stamp);
}

template <class F> void MsgStampedTrain::fields(F& f) {
  MsgTrain::fields(f);
  f.nested(stamp);
}

template <class F> void MsgTrainUpdateInfo::fields(F& f) {
  MsgTrainInfo::fields(f);
  f.nested(stamp);
}

// ---------------------------------------------------------------- MsgTrainUpdateEngine

MsgResult MsgTrainUpdateEngine::setEngines(int16_t count, const MsgTrainEngineInfo* source) {
  // Emptied before any test, so each failure below leaves no engines and a count of 0.
  engine_count = 0;
  engines.clear();
  if (count <= 0) return MsgResult::success();
  if (source == nullptr || !engines.allocate(count)) return MsgResult::failure(kCodeDone);
  for (int i = 0; i < count; ++i) {
    copyId(engines[i].id1, source[i].id1);
    copyId(engines[i].id2, source[i].id2);
    engines[i].int1 = source[i].int1;
    engines[i].short1 = source[i].short1;
    engines[i].short2 = source[i].short2;
  }
  // Set last, once the array holds that many filled entries.
  engine_count = count;
  return MsgResult::success();
}

template <class F> void MsgTrainUpdateEngine::fields(F& f) {
  f.nested(stamp).i16(engine_count);
  if (f.loading()) {
    if (engine_count >= 1) {
      // Each engine takes at least 18 bytes, so a count of 3 needs 54 left in the body, or nothing
      // is allocated.
      f.need(uint64_t(engine_count) * MsgTrain::kLeastEngineBytes);
      if (!f.failed()) f.check(engines.allocate(engine_count));
    }
  } else {
    // Keeps the loop below inside the array; a negative count passes and sends no engines.
    f.check(engine_count <= engines.size());
  }
  for (int i = 0; i < engine_count && !f.failed(); ++i) f.nested(engines[i]);
}

// ---------------------------------------------------------------- MsgTrainUpdateRecord

bool MsgTrainUpdateRecord::allocateRecords(int32_t n) {
  // Records and positions are read in pairs, so if either array fails both are dropped.
  if (records.allocate(n) && record_index.allocate(n)) return true;
  records.clear();
  record_index.clear();
  return false;
}


// ---------------------------------------------------------------- MsgNeibTrainUpdate

template <class F> void MsgNeibTrainUpdate::fields(F& f) {
  // The whole train comes first, then this class's own fields; text1 carries at most 19
  // characters, keeping a byte for the NUL.
  MsgTrain::fields(f);
  f.i32(int1).i32(int2).u8(byte1).u8(byte2).i32(int3).i32(int4).text16(text1, sizeof text1 - 1);
}
