/*
 * Lays out the bodies of the radio messages, each as one field list that serves both storing and
 * loading. Messages that share the opening members run the head's list first, and the others start
 * with a text of their own. A count is read, used to bound what follows it, and only then cleared
 * if it was too large.
 */
#include "message/desk/msg_radio.h"

IMPLEMENT_MSG_CLASS_AS(MsgRadioTrainInfo, "MSGID_GSMR_RADIOTRAINID");
IMPLEMENT_MSG_CLASS_AS(MsgMotiveRequestDisplay, "MSGID_GSMR_REQTDISPLAY");
IMPLEMENT_MSG_CLASS_AS(MsgMotiveDeviceAlarm, "MSGID_GSMR_MOTIVEDEVALARM");
IMPLEMENT_MSG_CLASS_AS(MsgRouteForetell, "MSGID_GSMR_ROUTEFORTELL");
IMPLEMENT_MSG_CLASS_AS(MsgRadioMotiveDisplay, "MSGID_GSMR_MOTIVEDISPLAY");
IMPLEMENT_MSG_CLASS_AS(MsgTrainIDUpdate, "MSGID_GSMR_TRAINIDUPDATE");
IMPLEMENT_MSG_CLASS_AS(MsgTrainOutofControl, "MSGID_GSMR_TRAINOUTOFCONTROL");
IMPLEMENT_MSG_CLASS_AS(MsgRadioShuntNoteRequest, "MSGID_GSMR_REQSHUNTNOTE");
IMPLEMENT_MSG_CLASS_AS(MsgRadioShuntNote, "MSGID_GSMR_REPSHUNTNOTE");
IMPLEMENT_MSG_CLASS_AS(MsgQueryTrainPosition, "MSGID_GSMR_QUERYTRAINPOS");
IMPLEMENT_MSG_CLASS_AS(MsgReplyTrainPosition, "MSGID_GSMR_REPLYTRAINPOS");
IMPLEMENT_MSG_CLASS_AS(MsgQueryPreStationList, "MSGID_GSMR_QUEPRESTATION");
IMPLEMENT_MSG_CLASS_AS(MsgReplyPreStationList, "MSGID_GSMR_REPPRESTATION");
IMPLEMENT_MSG_CLASS_AS(MsgGsmrLocalMsg, "MSGID_GSMR_LOCALMSG");

namespace {

// A fixed text, ended in its last byte on load.
template <class F, size_t N>
F& fixedText(F& f, char (&buf)[N]) {
  // N is taken from the array itself, so resizing a member resizes its place on the wire, and a
  // plain pointer does not compile here.
  return f.text(buf, N, MsgFields::kTermOnLoad);
}

// A count or length that failed its bound on load is cleared.
template <class F, class T>
void clearIfAbove(F& f, T& count, uint32_t capacity) {
  // The counts passed in are unsigned, so one comparison is enough. Loading against 600, 601
  // becomes 0 and 600 stays; storing leaves the caller's member alone.
  if (f.loading() && count > capacity) count = 0;
}

}  // namespace

// Takes 21 bytes, 10 + 10 + 1, which is why the station of MsgRadioTrainInfo lies at body offset
// 21. A change here moves that key.
template <class F>
void GsmrHead::headFields(F& f) {
  fixedText(f, text1);
  fixedText(f, text2);
  f.u8(value3);
}

template <class F> void MsgRadioTrainInfo::fields(F& f) {
  headFields(f);
  // These numbers take 18 bytes; with 21 of head and 52 of texts they make up the fixed 91.
  f.u16(station).i32(value5).i16(value6).i16(value7).i16(value8).i32(value9).u8(value10).u8(value11);
  fixedText(f, text12);
  fixedText(f, text13);
  fixedText(f, text14);
}

template <class F> void MsgMotiveRequestDisplay::fields(F& f) {
  headFields(f);
  f.u16(value4);
}

template <class F> void MsgMotiveDeviceAlarm::fields(F& f) {
  headFields(f);
  // A byte length ends at 255 and the array holds 256, so no clearing has to follow.
  f.u16(value4).u16(value5).u8(textLength).chars(text, textLength, sizeof text);
}

template <class F> void MsgRouteForetell::fields(F& f) {
  headFields(f);
  f.u16(value4).u8(value5).u8(value6).u8(textLength).chars(text, textLength, sizeof text);
}

template <class F> void MsgRadioMotiveDisplay::fields(F& f) {
  headFields(f);
  f.u16(value4).u16(dataLength).block(data, dataLength, kDataSize);
  // Must stay behind the block: cleared earlier, a length of 601 would pass as an empty block
  // instead of failing the load.
  clearIfAbove(f, dataLength, kDataSize);
}

template <class F> void MsgTrainIDUpdate::fields(F& f) {
  headFields(f);
  fixedText(f, text4);
  fixedText(f, text5);
}

template <class F> void MsgRadioShuntNoteRequest::fields(F& f) {
  headFields(f);
  f.u16(value4).u16(value5).u8(value6);
}

template <class F> void MsgRadioShuntNote::fields(F& f) {
  headFields(f);
  f.u16(value4).u16(value5).i32(value6).i32(value7).i32(value8);
  fixedText(f, text9);
  fixedText(f, text10);
  f.u8(textLength).chars(text, textLength, kTextSize);
  // A row with two empty texts still takes 14 bytes, six words and two length bytes.
  f.u8(rowCount).rows(rowCount, kMaxRows, [&](uint32_t i) {
    Row& row = rows[i];
    f.u16(row.value1).u16(row.value2).i16(row.value3).u16(row.value4).u16(row.value5).u16(row.value6);
    f.u8(row.text1Length).chars(row.text1, row.text1Length, sizeof row.text1);
    f.u8(row.text2Length).chars(row.text2, row.text2Length, sizeof row.text2);
  });
  // Only these two can exceed their arrays; the row texts have byte lengths against 256 bytes.
  clearIfAbove(f, textLength, kTextSize);
  clearIfAbove(f, rowCount, kMaxRows);
}

template <class F> void MsgQueryTrainPosition::fields(F& f) { fixedText(f, text1); }

template <class F> void MsgReplyTrainPosition::fields(F& f) {
  fixedText(f, text1);
  // A row takes 13 bytes, so a full reply is 10 + 1 + 8 * 13 = 115 bytes.
  f.u8(rowCount).rows(rowCount, kMaxRows, [&](uint32_t i) {
    fixedText(f, rows[i].text1).u8(rows[i].value2).u16(rows[i].value3);
  });
  clearIfAbove(f, rowCount, kMaxRows);
}

template <class F> void MsgQueryPreStationList::fields(F& f) {
  fixedText(f, text1);
  f.u16(value2).u8(value3);
}

template <class F> void MsgReplyPreStationList::fields(F& f) {
  fixedText(f, text1);
  f.u16(value2).u8(stationCount).columns(stationCount, kMaxStations, stations);
  clearIfAbove(f, stationCount, kMaxStations);
}

template <class F> void MsgGsmrLocalMsg::fields(F& f) {
  // No end mode is passed, so a text may fill all 24 bytes without a NUL; readers must stop at the
  // array's size.
  f.text(text1, sizeof text1).u16(value2).u8(value3).u8(value4);
  f.u16(dataLength).block(data, dataLength, kDataSize);
  clearIfAbove(f, dataLength, kDataSize);
}
