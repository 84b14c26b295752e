/*
 * Implements the train-control, station-exchange and speed-restriction messages. The fields()
 * templates name the members of a body in wire order, and the field object passed in decides
 * whether they are stored, loaded or measured, so one edit changes all directions together. Parts
 * common to several messages, such as command heads, row lists and position records, come from
 * shared helpers and base classes. Send results also carry a comment on the heap, which TccComment
 * owns and replaces when one is loaded.
 */
#include "message/station/msg_tcc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

IMPLEMENT_MSG_CLASS(MsgTccCommand);
IMPLEMENT_MSG_CLASS(MsgTccCommandAdd);
IMPLEMENT_MSG_CLASS(MsgTccCommandDel);
IMPLEMENT_MSG_CLASS(MsgTccCommandDump);
IMPLEMENT_MSG_CLASS(MsgTccCommandQuery);
IMPLEMENT_MSG_CLASS(MsgTccCommandStatusChanged);
IMPLEMENT_MSG_CLASS(MsgStccCmdSend);
IMPLEMENT_MSG_CLASS(MsgStccCmdStatus);
IMPLEMENT_MSG_CLASS(MsgStccReport);
IMPLEMENT_MSG_CLASS(MsgStccCommandSend);
IMPLEMENT_MSG_CLASS(MsgStccCommandSendResult);
IMPLEMENT_MSG_CLASS(MsgStccCommandListQuery);
IMPLEMENT_MSG_CLASS(MsgStccCommandList);
IMPLEMENT_MSG_CLASS(MsgStccCommandDetail);
IMPLEMENT_MSG_CLASS(MsgTccCommand2);
IMPLEMENT_MSG_CLASS(MsgTccCommandAdd2);
IMPLEMENT_MSG_CLASS(MsgTccCommandData2);
IMPLEMENT_MSG_CLASS(MsgTccCommandQuery2);
IMPLEMENT_MSG_CLASS(MsgTccCommandSet);
IMPLEMENT_MSG_CLASS(MsgTccCommandOperEcho);
IMPLEMENT_MSG_CLASS(MsgStccReport2);
IMPLEMENT_MSG_CLASS(MsgStccCommandSend2);
IMPLEMENT_MSG_CLASS(MsgStccCommandSendResult2);
IMPLEMENT_MSG_CLASS(MsgStccCommandList2);
IMPLEMENT_MSG_CLASS(MsgStccCommandDetail2);
IMPLEMENT_MSG_CLASS(MsgStccInitComplete);
IMPLEMENT_MSG_CLASS(MsgStccCommandIDRequest);
IMPLEMENT_MSG_CLASS(MsgTSRCmdSend);
IMPLEMENT_MSG_CLASS(MsgTSRCmdSendResult);
IMPLEMENT_MSG_CLASS(MsgTSRCmdOperation);
IMPLEMENT_MSG_CLASS(MsgTSRCmdOperResult);
IMPLEMENT_MSG_CLASS(MsgTSRCmdAlarm);
IMPLEMENT_MSG_CLASS(MsgTSRCmdStatus);
IMPLEMENT_MSG_CLASS(MsgTSRCmdDisplay);
IMPLEMENT_MSG_CLASS(MsgTSRCmdQuery);
IMPLEMENT_MSG_CLASS(MsgTSRServerRequest);
IMPLEMENT_MSG_CLASS(MsgTSRServerStatus);
IMPLEMENT_MSG_CLASS(MsgTSRCmdCount);

namespace {

// A record's field list run on its own over the archive. Its failures are
// the archive's: a load that ran out of bytes inside a text leaves the
// archive invalid, as a short number does.
template <class Record>
Archive& storeRecord(Archive& ar, const Record& record) {
  MsgFieldStore f(ar);
  const_cast<Record&>(record).fields(f);  // storing reads the record only
  f.finish();
  return ar;
}

template <class Record>
Archive& loadRecord(Archive& ar, Record& record) {
  MsgFieldLoad f(ar);
  record.fields(f);
  if (f.finish().isFailed()) ar.markUnderrun();
  return ar;
}

// Members 8 and 9 of a station command, as its form holds them.
template <class F> void place(F& f, int32_t& value) { f.i32(value); }
template <class F> void place(F& f, TCC_POS_STRUCT& pos) { pos.fields(f); }

// The value list and the rows of a train-control command, alike in both
// forms but for the two positions that a second-form row carries between
// its int32 and its value count. The rows are held as columns: row i is
// entry i of each.
struct TccCommandLists {
  // The counts are references, so a load through this struct sets the message's own members, and
  // the array calls behind them see the value just read.
  uint16_t& valueCount;
  int32_t* values;
  uint16_t& rowCount;
  uint32_t maxRows;
  uint16_t* u16s[3];
  int32_t* i32s[3];
  TCC_POS_STRUCT (*positions)[2] = nullptr;  // none in the first form
  uint16_t* rowValueCount;
  int32_t (*rowValues)[kTccMaxRowValues];
};

template <class F>
void commandLists(F& f, const TccCommandLists& c) {
  // The object expression of a call is evaluated before its arguments, so columns() gets the count
  // that u16() has just loaded, not the earlier one. The other counted arrays written as one chain
  // rely on the same order.
  f.u16(c.valueCount).columns(c.valueCount, kTccMaxValues, c.values);
  f.u16(c.rowCount).rows(c.rowCount, c.maxRows, [&](uint32_t i) {
    f.u16(c.u16s[0][i]).u16(c.u16s[1][i]).u16(c.u16s[2][i]);
    f.i32(c.i32s[0][i]).i32(c.i32s[1][i]).i32(c.i32s[2][i]);
    // A first-form caller leaves positions out of its initializer, and the null default then skips
    // both records.
    if (c.positions != nullptr) {
      c.positions[i][0].fields(f);
      c.positions[i][1].fields(f);
    }
    // Each row has its own count, so rows differ in size. A first-form row with 2 values takes 6 +
    // 12 + 2 + 8 = 28 bytes.
    f.u16(c.rowValueCount[i]).columns(c.rowValueCount[i], kTccMaxRowValues, c.rowValues[i]);
  });
}

// The detail rows and their count, which a store tests before writing it.
template <class F>
void detailRows(F& f, uint16_t& count, StccDetailRow* rows) {
  if (f.encoding()) f.check(count <= kMaxStccDetailRows);
  // A load cannot test the count before reading it; there the limit handed to rows() applies. A
  // row takes 2 + 1 + 2 = 5 bytes, so 3 rows with their count take 17.
  f.u16(count).rows(count, kMaxStccDetailRows, [&](uint32_t i) {
    f.u16(rows[i].value1).u8(rows[i].value2).i16(rows[i].value3);
  });
}

// A report row's flag as a byte of its own: 1 for any non-zero flag, and
// yes on load only for the byte 1.
template <class F>
void reportFlag(F& f, int32_t& flag) {
  // Only a store looks at the flag: 5 goes out as 1 and comes back as 1, while an arriving 2 gives
  // 0. The byte is counted in a measurement too.
  uint8_t byte = f.storing() && flag != 0 ? 1 : 0;
  f.u8(byte);
  // A failed read leaves the flag as it was.
  if (f.loading() && !f.failed()) flag = byte == 1 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- records

Archive& storeTccPos(Archive& ar, const TCC_POS_STRUCT& pos) { return storeRecord(ar, pos); }
Archive& loadTccPos(Archive& ar, TCC_POS_STRUCT& pos) { return loadRecord(ar, pos); }
Archive& storeTsrCmd(Archive& ar, const TSR_CMD_STRUCT& cmd) { return storeRecord(ar, cmd); }
Archive& loadTsrCmd(Archive& ar, TSR_CMD_STRUCT& cmd) { return loadRecord(ar, cmd); }

// Runs the record's own field list over a zeroed record and counts the bytes, so the length
// follows a change to fields() without a constant to maintain.
uint32_t TSR_CMD_STRUCT::getLength() {
  TSR_CMD_STRUCT cmd = {};
  MsgFieldMeasure f;
  cmd.fields(f);
  return f.measured();
}

// ---------------------------------------------------------------- comment

TccComment::~TccComment() { releaseComment(); }

// The block has to come from the malloc heap, because releaseComment() gives it back with
// std::free().
char* TccComment::allocateComment(size_t size) { return static_cast<char*>(std::malloc(size)); }

// Leaves commentLength to the caller: setComment() clears it itself, while loadComment() still
// needs the length that was just read into it.
void TccComment::releaseComment() {
  std::free(strComment);
  strComment = nullptr;
  m_held = 0;
}

// The length counts the bytes that will travel, not the characters: abc with length 10 gives three
// characters and seven zeros, and all ten are sent. A null text gives zeros only. The old comment
// is freed first, so text must not point into it.
void TccComment::setComment(const char* text, int32_t length) {
  releaseComment();
  commentLength = 0;
  // A length that the 16-bit length member cannot carry holds no comment.
  if (length < 0 || length > 0xFFFF) return;
  strComment = allocateComment(size_t(length) + 1);
  QORIN_ASSERT(strComment);
  std::memset(strComment, 0, size_t(length) + 1);
  // The copy stops at the NUL or at length, whichever comes first, so a text without a NUL is read
  // for length bytes only.
  if (text != nullptr) std::memcpy(strComment, text, strnlen(text, size_t(length)));
  m_held = uint32_t(length);
  commentLength = uint16_t(length);
}

// Copies the text up to its NUL and zeroes the remainder of the n bytes. With length 10, text abc
// and size 8, that is three characters and five zeros. A null buffer, a size below 1 or a message
// without a comment writes nothing.
char* TccComment::getComment(char* buf, int32_t size) const {
  if (buf == nullptr || size <= 0 || strComment == nullptr) return buf;
  // Never beyond the block, whatever the length member was set to.
  const size_t n = std::min({size_t(size), size_t(commentLength), size_t(m_held)});
  const size_t text = strnlen(strComment, n);
  std::memcpy(buf, strComment, text);
  std::memset(buf + text, 0, n - text);
  return buf;
}

template <class F> void TccComment::commentFields(F& f) {
  // The direction is chosen at compile time because loadComment() takes a MsgFieldLoad; with a
  // plain if, the call would not compile for the other field objects.
  if constexpr (F::loading()) {
    f.u16(commentLength);
    loadComment(f);
  } else {
    // The length is compared with the block before it is written: 20 set over a ten-byte comment
    // fails the store. Without a comment both are 0, and a zero length travels alone.
    f.check(commentLength <= m_held).u16(commentLength).raw(strComment, commentLength);
  }
}

// The comment is replaced by a zeroed block of the length read. One that
// arrives short keeps the bytes that came and fails with code 1; without a
// block the message holds no comment and the load fails with code 1.
void TccComment::loadComment(MsgFieldLoad& f) {
  // A failure ahead of the comment returns before the release, so the block held so far stays.
  if (f.failed()) return;
  releaseComment();
  const uint32_t length = commentLength;
  strComment = allocateComment(size_t(length) + 1);
  if (strComment == nullptr) {
    commentLength = 0;
    f.fail(MsgResult::failure(kCodeDone));
    return;
  }
  std::memset(strComment, 0, size_t(length) + 1);
  m_held = length;
  // With length 8 and 5 bytes left, 5 are read and the last 3 stay zero. The failure is raised
  // after the read so that those 5 are kept.
  const uint32_t arrived = std::min(length, f.left());
  f.raw(strComment, arrived);
  if (arrived < length) f.fail(MsgResult::failure(kCodeDone));
}

// ---------------------------------------------------------------- train-control commands

template <class F> void MsgTccCommand::fields(F& f) {
  // Given without a termination mode, these texts are carried as they stand, and no NUL is set on
  // either side.
  f.u16(value1).text(text2, kTccTextSize).text(text3, kTccTextSize);
  f.u16(value4).u16(value5).u16(value6).u16(value7);
  f.i32(value9).i32(value10).i32(value13).i32(value14).u16(value15);
  f.i32(value17).i32(value18).i32(value19);
  // The flags travel behind the numbers, whatever their members are called. The order of the
  // calls, and of the entries in this list, is the format.
  f.flags({&flag8, &flag11, &flag12, &flag16});
  commandLists(f, {.valueCount = count20,
                   .values = values21,
                   .rowCount = rowCount22,
                   .maxRows = kMaxRows,
                   .u16s = {column23, column24, column25},
                   .i32s = {column26, column27, column28},
                   .rowValueCount = count29,
                   .rowValues = values30});
  f.i32(value31).i32(value32);
}

template <class F> void MsgTccCommandDel::fields(F& f) {
  f.u16(value1).text(text2, kTccTextSize).u16(value3).u16(value4);
}

template <class F> void MsgTccCommandStatusChanged::fields(F& f) {
  f.u16(value1).text(text2, kTccTextSize).u16(value3).u16(value4).u16(value6).i32(value8).i32(value10);
  f.flags({&flag5, &flag7, &flag9});
}

// ---------------------------------------------------------------- station exchange

template <class F> void MsgStccCmdSend::fields(F& f) {
  // The body has a fixed size of 36 bytes, 20 from this line and 16 from the next.
  f.i32(value1).u8(value2).i32(value3).u16(value4).i32(value5).i32(value6).u8(value7);
  f.i32(value8).i32(value9).u8(value10).u16(value11).u16(value12).u8(value13).u8(value14).u8(value15);
}

template <class F> void MsgStccCmdStatus::fields(F& f) {
  // The body has a fixed size of 31 bytes, 18 from this line and 13 from the next.
  f.u8(value1).u8(value2).u16(value3).i32(value4).u16(value5).i32(value6).i32(value7);
  f.u8(value8).i32(value9).i32(value10).u16(value11).u8(value12).u8(value13);
}

// Members 8 and 9 come in as arguments because the two forms hold them differently, as int32
// values or as positions. The overloads of place() pick the encoding by type, so one list serves
// both.
template <class F, class Place>
void StccCommandCommon::commonFields(F& f, Place& place8, Place& place9) {
  f.u16(value1).text(text2, kTccTextSize).u16(value3).u16(value4).u16(value5).u16(value6);
  place(f, place8);
  place(f, place9);
  f.i32(value12).i32(value13);
}

// Kept apart from commonFields() because the flags travel behind the members that each message
// adds. The send messages have two more flags and pass all five in a single call instead.
template <class F> void StccCommandCommon::commonFlags(F& f) { f.flags({&flag7, &flag10, &flag11}); }

template <class F> void StccCommandHead::headFields(F& f) {
  commonFields(f, value8, value9);
  f.u16(value14).u16(value15).u16(value16).i32(value17);
}

template <class F> void MsgStccCommandSend::fields(F& f) {
  headFields(f);
  f.u8(value20).flags({&flag7, &flag10, &flag11, &flag18, &flag19});
}

// The body opens with a whole send body, so a member added to MsgStccCommandSend also moves
// value21 and the comment here.
template <class F> void MsgStccCommandSendResult::fields(F& f) {
  MsgStccCommandSend::fields(f);
  f.i32(value21);
  commentFields(f);
}

template <class F> void MsgStccCommandList::fields(F& f) {
  headFields(f);
  commonFlags(f);
}

template <class F> void MsgStccCommandDetail::fields(F& f) {
  headFields(f);
  f.i32(value18).u8(value19);
  commonFlags(f);
  // The rows come last, so the members ahead of them keep fixed offsets whatever the count is.
  detailRows(f, rowCount21, rows20);
}

// ---------------------------------------------------------------- train-control commands, second form

template <class F> void MsgTccCommand2::fields(F& f) {
  f.u16(value1).text(text2, kTccTextSize).i32(value3).i32(value4);
  f.text(text5, kTccTextSize).text(text6, kTccTextSize);
  f.u16(value7).u16(value8).u16(value9).u16(value10);
  // A position inside a message uses the record's own list, the one storeTccPos() and loadTccPos()
  // run, so a change to the record reaches all of them.
  pos12.fields(f);
  pos13.fields(f);
  f.i32(value16).i32(value17).u16(value18).i32(value20).i32(value21).i32(value22);
  f.flags({&flag11, &flag14, &flag15, &flag19});
  // Passing pos32 makes commandLists() carry two positions in each row, between its third int32
  // and its value count.
  commandLists(f, {.valueCount = count23,
                   .values = values24,
                   .rowCount = rowCount25,
                   .maxRows = kMaxRows,
                   .u16s = {column26, column27, column28},
                   .i32s = {column29, column30, column31},
                   .positions = pos32,
                   .rowValueCount = count33,
                   .rowValues = values34});
  f.i32(value35).i32(value36);
}

template <class F> void MsgTccCommandData2::fields(F& f) {
  MsgTccCommand2::fields(f);
  // value37 is an int32 in memory but 16 bits on the wire, so its value has to fit them.
  f.i32as16(value37);
}

template <class F> void MsgTccCommandQuery2::fields(F& f) {
  f.u16(value1).u16(value2).text(text3, kTccTextSize).i32(value4).i32(value5).i32as16(value6).i32as16(value7);
}

template <class F> void MsgTccCommandSet::fields(F& f) {
  f.u16(value1).u16(value3).u16(value4).u16(value5).i32(value6).i32(value7).i32(value8);
  // text2 closes this body, whereas MsgTccCommandOperEcho carries it right after value3; the
  // member numbers do not give the wire order.
  f.text(text2, kTccTextSize);
}

template <class F> void MsgTccCommandOperEcho::fields(F& f) {
  f.u16(value1).u16(value3).text(text2, kTccTextSize).u16(value4).i32as16(value5).u16(value6);
}

// ---------------------------------------------------------------- station exchange, second form

template <class F> void MsgStccReport2::fields(F& f) {
  f.u8(value1).u16(value2).u8(value3);
  f.u8(rowCount4).rows(rowCount4, kMaxRows, [&](uint32_t i) {
    StccReportRow& row = rows5[i];
    f.u16(row.value1).raw(row.values2, sizeof row.values2);
    // The flags are a fixed array, so no count travels for them; both sides have to agree on its
    // size.
    for (StccReportFlag& flag : row.flags3) {
      reportFlag(f, flag.flag);
      f.raw(flag.values, sizeof flag.values);
    }
    // The entry count is read anew for each row. An entry takes 2 + 1 + 1 = 4 bytes, so a row with
    // 3 entries ends in 1 + 12 = 13 bytes.
    f.u8(row.entryCount4).rows(row.entryCount4, StccReportRow::kMaxEntries, [&](uint32_t j) {
      f.u16(row.entries5[j].value1).u8(row.entries5[j].value2).u8(row.entries5[j].value3);
    });
  });
}

// Stops after the common members, unlike the first form's head, because the messages continue
// differently: member 15 is an int32 in the list message and a word in the send and detail
// messages.
template <class F> void StccCommandHead2::headFields(F& f) { commonFields(f, pos8, pos9); }

template <class F> void MsgStccCommandSend2::fields(F& f) {
  headFields(f);
  f.u16(value14).u16(value15).u16(value16).i32(value17).u8(value20);
  pos21.fields(f);
  pos22.fields(f);
  f.u8(value23).flags({&flag7, &flag10, &flag11, &flag18, &flag19});
}

template <class F> void MsgStccCommandSendResult2::fields(F& f) {
  // Reuses the second-form send body whole, flags included, so value24 and the comment stand
  // behind the flags.
  MsgStccCommandSend2::fields(f);
  f.i32(value24);
  commentFields(f);
}

template <class F> void MsgStccCommandList2::fields(F& f) {
  headFields(f);
  f.u16(value14).i32(value15).u16(value16).u16(value17).i32(value18);
  pos19.fields(f);
  pos20.fields(f);
  commonFlags(f);
}

template <class F> void MsgStccCommandDetail2::fields(F& f) {
  headFields(f);
  f.u16(value14).u16(value15).u16(value16).i32(value17).i32(value18).u8(value19);
  commonFlags(f);
  detailRows(f, rowCount21, rows20);
}

template <class F> void MsgStccInitComplete::fields(F& f) {
  f.u16(value1).text(text2, kTccTextSize).u16(value3).u16(value4).u16(value5).u16(value6);
  pos7.fields(f);
  pos8.fields(f);
  f.u16(value9).u16(value10).i32(value11);
  pos12.fields(f);
  pos13.fields(f);
}

template <class F> void MsgStccCommandIDRequest::fields(F& f) {
  f.u8(form1).u16(value2).u16(value3).u16(value4).u16(value5).i32(value6);
  // The form is tested behind the members that both forms share; a value other than 1 or 2 fails
  // the body.
  f.check(form1 == 1 || form1 == 2);
  // Only form 2 carries value7, which makes the body 15 bytes instead of 13. Loading form 1 leaves
  // value7 as it was.
  if (form1 == 2) f.u16(value7);
}

// ---------------------------------------------------------------- temporary speed restrictions

template <class F> void MsgTSRCmdSend::fields(F& f) {
  f.text(text1, sizeof text1).text(text2, kTccTextSize);
  // A store cuts the length in the message itself, so the word sent matches the bytes behind it. A
  // load is not cut: a length above kDataSize fails in block().
  if (f.storing() && length4 > kDataSize) length4 = uint16_t(kDataSize);
  f.u16(length4);
  // Measuring counts what a store would send, and leaves the member alone.
  f.block(data3, f.measuring() ? std::min<uint32_t>(length4, kDataSize) : length4, kDataSize);
}

template <class F> void MsgTSRCmdSendResult::fields(F& f) {
  f.text(text1, sizeof text1);
  cmd2.fields(f);
  // The limit of kTextSize - 1 keeps the buffer's last byte for the NUL.
  f.u8(value3).text8(text4, kTextSize - 1, MsgFields::kTermOnStore);
}

template <class F> void MsgTSRCmdOperation::fields(F& f) {
  // The restriction record opens this body and those of the result, alarm and status messages
  // through the list that storeTsrCmd() and getLength() also use.
  cmd1.fields(f);
  f.u8(value2).u8(value3);
}

template <class F> void MsgTSRCmdOperResult::fields(F& f) {
  cmd1.fields(f);
  f.u8(value2).u8(value3).u8(value4).text8(text5, kTextSize - 1, MsgFields::kTermOnStore);
}

template <class F> void MsgTSRCmdAlarm::fields(F& f) {
  cmd1.fields(f);
  f.u8(value2).u8(value3).u8(value4).u16(value5);
}

template <class F> void MsgTSRCmdStatus::fields(F& f) {
  cmd1.fields(f);
  f.u8(value2).u8(value3).u8(value4);
}

// A store refuses a row count above the table before writing it; a load
// reads it and the byte behind it first.
template <class F> void MsgTSRCmdDisplay::fields(F& f) {
  MsgTSRCmdStatus::fields(f);
  if (f.encoding()) f.check(rowCount6 <= int32_t(kMaxRows));
  f.i32(rowCount6).u8(value8).check(rowCount6 <= int32_t(kMaxRows));
  // A negative count passes the signed check and carries no rows: -1 travels as -1, while rows()
  // is given 0. The cast in the check keeps the comparison signed; an unsigned one would turn -1
  // into a huge count.
  f.rows(std::max(rowCount6, 0), kMaxRows, [&](uint32_t i) {
    f.i16(rows5[i].value1).i16(rows5[i].value2).i16(rows5[i].value3);
  });
  // The text stands behind the rows, so its offset grows by 6 bytes with each row.
  f.text16(text7, kTextSize - 1, MsgFields::kTermOnStore);
}

template <class F> void MsgTSRCmdQuery::fields(F& f) {
  // value4 travels ahead of count3, so the count stands directly in front of its entries.
  f.u16(value1).u8(value4).i32(count3).columns(count3, kMaxEntries, entries2);
}

template <class F> void MsgTSRServerRequest::fields(F& f) {
  // A store tests the count before writing it; a load relies on the limit given to columns().
  if (f.encoding()) f.check(count2 <= kMaxEntries);
  f.u8(count2).columns(count2, kMaxEntries, entries1);
}
