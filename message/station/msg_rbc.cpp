/*
 * Registers the radio block centre messages and lays out the longer bodies. Two helpers keep the
 * text rules in one place: fixed for whole arrays, wordText for texts with a word length.
 */
#include "message/station/msg_rbc.h"

IMPLEMENT_MSG_CLASS(MsgRBCTrainInfo);
IMPLEMENT_MSG_CLASS(MsgRBCTrainOperation);
IMPLEMENT_MSG_CLASS(MsgRBCAlarm);
IMPLEMENT_MSG_CLASS(MsgRBCStatusReport);
IMPLEMENT_MSG_CLASS(MsgRBCTxt);
IMPLEMENT_MSG_CLASS(MsgRBCEmergencySend);
IMPLEMENT_MSG_CLASS(MsgRBCEmergencyResult);

namespace {

// N is deduced from the array, so the size sent follows the declaration; changing a member's size
// changes the wire format.
template <class F, size_t N>
F& fixed(F& f, char (&buf)[N]) {
  return f.text(buf, N, MsgFields::kTermOnLoad);
}

// A text with a word length, cut to its array on store.
template <class F, size_t N>
F& wordText(F& f, char (&buf)[N]) {
  // N - 1 keeps a byte for the NUL: szText1 with its 64 bytes carries at most 63 characters.
  return f.text16(buf, N - 1, MsgFields::kTermOnStore);
}

}  // namespace

template <class F> void MsgRBCTrainInfo::fields(F& f) {
  f.i32(nInt1).u16(nWord1).text8(szText, sizeof szText - 1, MsgFields::kTermOnStore);
  fixed(f, szChars1).u16(nWord2).u16(nWord3).u16(nWord4).u8(nByte1).u16(nWord5).u16(nWord6).u16(nWord7);
  f.i32(nInt2).u8(nByte2).i32(nInt3).u16(nWord8).u16(nWord9);
  fixed(f, szChars2).u16(nWord10).u16(nWord11);
  fixed(f, szChars3);
}

template <class F> void MsgRBCAlarm::fields(F& f) {
  f.u16(nWord1).u16(nWord2).i32(nInt1).i32(nInt2).u16(nWord3).u16(nWord4);
  wordText(f, szText1);
  wordText(f, szText2);
  wordText(f, szText3);
}

// The count is tested before anything is stored.
template <class F> void MsgRBCStatusReport::fields(F& f) {
  // Only a store tests here, since on a load nRecordCount still holds its value from before the
  // read; there kMaxRecords goes to rows as the limit.
  if (f.encoding()) f.check(nRecordCount <= kMaxRecords);
  f.i32(nRecordCount).rows(nRecordCount > 0 ? nRecordCount : 0, kMaxRecords, [&](uint32_t i) {
    f.u16(records[i].nWord1).u8(records[i].nByte1);
  });
}

template <class F> void MsgRBCTxt::fields(F& f) {
  f.u16(nWord1).i32(nInt1);
  fixed(f, szChars1).i32(nInt2);
  fixed(f, szChars2).i32(nInt3).i32(nInt4);
}

template <class F> void MsgRBCEmergencyResult::fields(F& f) {
  RBCEmergencyMsg::fields(f);
  f.u8(nByte2);
  wordText(f, szText);
}
