/*
 * Lays out the bodies of the train-number messages and copies the requests. Each fields function
 * passes its members to the field object f in wire order, so swapping two calls changes the format
 * for both ends. A result runs its request's fields first and then adds its own. The word lists go
 * through heldWords both when copied and when passed to f, so the two agree on how many entries a
 * count stands for.
 */
#include "message/schedule/msg_train_number.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_MSG_CLASS_AS(MsgCheckDupilicateTrainID, "MSGID_CheckDupilicateTrainID");
IMPLEMENT_MSG_CLASS_AS(MsgCheckDupilicateTrainIDResult, "MSGID_CheckDupilicateTrainIDResult");
IMPLEMENT_MSG_CLASS_AS(MsgFindUniqeTrainID, "MSGID_FindUniqeTrainID");
IMPLEMENT_MSG_CLASS_AS(MsgFindUniqeTrainIDResult, "MSGID_FindUniqeTrainIDResult");
IMPLEMENT_MSG_CLASS_AS(MsgGetTrainIDList, "MSGID_GetTrainIDList");
IMPLEMENT_MSG_CLASS_AS(MsgQueryTrainByID, "MSGID_QueryTrainByID");

namespace {

// The entries a count carries: none for a negative one, never past the room.
int32_t heldWords(int32_t count, int32_t room) { return std::clamp(count, 0, room); }

// With a room of 24, a count of 30 copies 24 words and a count of -3 copies none. Target entries
// behind the copied ones keep their earlier values.
void copyWords(uint16_t* target, const uint16_t* source, int32_t count, int32_t room) {
  std::copy_n(source, heldWords(count, room), target);
}

}  // namespace

// ---------------------------------------------------------------- duplicate check

void MsgCheckDupilicateTrainID::copyFrom(const MsgCheckDupilicateTrainID& other) {
  std::memcpy(train_id, other.train_id, sizeof train_id);
  byte1 = other.byte1;
  int1 = other.int1;
  int2 = other.int2;
  // The count is taken over unclamped: a request with 30 gives a copy with 30, which fails the
  // check in fields just as the request does.
  count = other.count;
  copyWords(words, other.words, count, kMaxWords);
}

template <class F> void MsgCheckDupilicateTrainID::fields(F& f) {
  // The argument of check is evaluated after the i32 call to its left, so a load tests the count
  // it has just read.
  f.raw(train_id, sizeof train_id).u8(byte1).i32(int1).i32(int2).i32(count).check(count <= kMaxWords);
  f.rows(heldWords(count, kMaxWords), kMaxWords, [&](uint32_t i) { f.u16(words[i]); });
}

template <class F> void MsgCheckDupilicateTrainIDResult::fields(F& f) {
  // The class name is needed: this fields hides the inherited one, and an unqualified call would
  // recurse into itself.
  MsgCheckDupilicateTrainID::fields(f);
  f.i32(result).i32(int3).u8(byte2);
}

// ---------------------------------------------------------------- unique number

void MsgFindUniqeTrainID::copyFrom(const MsgFindUniqeTrainID& other) {
  std::memcpy(text1, other.text1, sizeof text1);
  byte1 = other.byte1;
  int1 = other.int1;
  int2 = other.int2;
  int3 = other.int3;
  int4 = other.int4;
  count = other.count;
  copyWords(words, other.words, count, kMaxWords);
}

template <class F> void MsgFindUniqeTrainID::fields(F& f) {
  f.raw(text1, sizeof text1).u8(byte1).i32(int1).i32(int2).i32(int3).i32(int4).i32(count);
  f.check(count <= kMaxWords).rows(heldWords(count, kMaxWords), kMaxWords, [&](uint32_t i) { f.u16(words[i]); });
}

template <class F> void MsgFindUniqeTrainIDResult::fields(F& f) {
  MsgFindUniqeTrainID::fields(f);
  f.i32(result);
}

// ---------------------------------------------------------------- number list

void MsgGetTrainIDList::copyFrom(const MsgGetTrainIDList& other) {
  byte1 = other.byte1;
  int1 = other.int1;
  int2 = other.int2;
  count = other.count;
  text_len = other.text_len;
  copyWords(words, other.words, count, kMaxWords);
  // Copies all 2048 bytes whatever text_len says, so a negative or too large length cannot steer
  // the copy out of the array.
  std::memcpy(text, other.text, sizeof text);
}

// Both bounds are tested after the five leading fields, before any entry.
template <class F> void MsgGetTrainIDList::fields(F& f) {
  f.u8(byte1).i32(int1).i32(int2).i32(count).i32(text_len);
  // The lower bound matters because text_len becomes unsigned below, where -1 would turn into
  // 4294967295.
  f.check(count <= kMaxWords).check(text_len >= 0 && text_len <= kTextSize);
  f.rows(heldWords(count, kMaxWords), kMaxWords, [&](uint32_t i) { f.u16(words[i]); });
  f.block(text, uint32_t(text_len), kTextSize);
}

template <class F> void MsgQueryTrainByID::fields(F& f) { f.raw(train_id, sizeof train_id).i32(int1).i32(int2); }
