// Train-control commands in both forms, their exchange with the station
// train-control equipment, and the temporary speed restrictions.
//
// - Yes-or-no members (flagN, int32) travel together as the bits of one
//   flag byte, the class's first flag member bit 0 (MsgFields::flags).
// - A char[16] travels as its 16 bytes as they stand and loads without a
//   NUL added, so a 16-character text fills it; only the speed-restriction
//   record ends its text in the last byte on load.
// - A position record (TCC_POS_STRUCT) travels as its three uint16 and its
//   int32, 10 bytes; a speed-restriction record (TSR_CMD_STRUCT) as 59.
// - A count travels before what it counts and is tested when it has been
//   written or read: above its table it fails the body with code 1, so
//   nothing past a table is ever read or written. The detail rows' count
//   and the speed-restriction server's entry count are tested before a
//   store writes them.
//
// Members whose meaning the system does not use carry their position as
// their name; a column of rows held as parallel arrays is columnN.
#pragma once

#include <cstddef>
#include <cstdint>

#include "message/basemsg.h"

inline constexpr uint32_t kTccTextSize = 16;
// A train-control command's value list, and each of its rows' values, in
// both forms.
inline constexpr uint32_t kTccMaxValues = 4;
inline constexpr uint32_t kTccMaxRowValues = 4;

// ---------------------------------------------------------------- records

// A position, held by value in the second-form and speed-restriction
// messages.
struct TCC_POS_STRUCT {
  uint16_t value1;
  uint16_t value2;
  uint16_t value3;
  int32_t value4;

  template <class F> void fields(F& f) { f.u16(value1).u16(value2).u16(value3).i32(value4); }
};

// The record's 10 bytes at the cursor. They test nothing: an archive out of
// room or of bytes goes invalid, which the enclosing message's head turns
// into a failure. Both return the archive, so writes chain.
Archive& storeTccPos(Archive& ar, const TCC_POS_STRUCT& pos);
Archive& loadTccPos(Archive& ar, TCC_POS_STRUCT& pos);

// A speed-restriction command: 59 bytes, its text last. The text travels
// as its 16 bytes; a load ends it in its last byte, so 15 characters
// survive.
struct TSR_CMD_STRUCT {
  uint8_t value1;
  char text2[kTccTextSize];
  uint16_t value3;
  uint16_t value4;
  TCC_POS_STRUCT pos5;
  TCC_POS_STRUCT pos6;
  int32_t value7;
  int32_t value8;
  int32_t value9;
  int32_t value10;
  uint16_t value11;

  // The wire length, 59.
  static uint32_t getLength();

  template <class F> void fields(F& f) {
    f.u8(value1).u16(value3).u16(value4);
    pos5.fields(f);
    pos6.fields(f);
    f.i32(value7).i32(value8).i32(value9).i32(value10).u16(value11);
    f.text(text2, kTccTextSize, MsgFields::kTermOnLoad);
  }
};

// As storeTccPos and loadTccPos, for the 59 bytes of the record.
Archive& storeTsrCmd(Archive& ar, const TSR_CMD_STRUCT& cmd);
Archive& loadTsrCmd(Archive& ar, TSR_CMD_STRUCT& cmd);

// A comment on the C heap that its message owns: exactly commentLength + 1
// bytes with a NUL in the last, or none. It travels as a 16-bit length and
// that many bytes, NUL bytes of its own included. Messages that hold one
// are not copied; clone() copies them through their encoded form.
class TccComment {
 public:
  TccComment() = default;
  TccComment(const TccComment&) = delete;
  TccComment& operator=(const TccComment&) = delete;

  // Holds a comment of `length` bytes: the text up to its first NUL or up
  // to `length` characters, zeros behind it. A length outside 0 to 65535
  // leaves no comment. Ends the process when the heap has no block for it.
  void setComment(const char* text, int32_t length);
  // The first min(size, commentLength) bytes of the comment into buf, as
  // strncpy copies: a NUL in the comment ends the text and zeros fill the
  // rest; nothing is added behind them. Nothing for a size below 1 or no
  // comment. Returns buf.
  char* getComment(char* buf, int32_t size) const;
  // The block held, or null.
  const char* commentBytes() const { return strComment; }

  // The comment's length. A store fails with code 1 on a length above the
  // comment held (no comment holds 0 bytes), before it writes the length.
  uint16_t commentLength = 0;

 protected:
  ~TccComment();
  template <class F> void commentFields(F& f);
  // A block of `size` bytes, or null when the heap has none.
  virtual char* allocateComment(size_t size);

 private:
  void releaseComment();
  void loadComment(MsgFieldLoad& f);

  char* strComment = nullptr;
  uint32_t m_held = 0;  // bytes of strComment before its last NUL
};

// ---------------------------------------------------------------- train-control commands

// 85 bytes, 4 per entry of values21, and per row 20 and 4 per value.
class MsgTccCommand : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommand, 307)
  static constexpr uint32_t kMaxValues = kTccMaxValues;
  static constexpr uint32_t kMaxRows = 8;
  static constexpr uint32_t kMaxRowValues = kTccMaxRowValues;
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  char text3[kTccTextSize] = {};
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint16_t value6 = 0;
  uint16_t value7 = 0;
  int32_t flag8 = 0;
  int32_t value9 = 0;
  int32_t value10 = 0;
  int32_t flag11 = 0;
  int32_t flag12 = 0;
  int32_t value13 = 0;
  int32_t value14 = 0;
  uint16_t value15 = 0;
  int32_t flag16 = 0;
  int32_t value17 = 0;
  int32_t value18 = 0;
  int32_t value19 = 0;
  uint16_t count20 = 0;  // entries of values21 in use
  int32_t values21[kMaxValues] = {};
  uint16_t rowCount22 = 0;
  // Row i is entry i of every column, with row i of values30.
  uint16_t column23[kMaxRows] = {};
  uint16_t column24[kMaxRows] = {};
  uint16_t column25[kMaxRows] = {};
  int32_t column26[kMaxRows] = {};
  int32_t column27[kMaxRows] = {};
  int32_t column28[kMaxRows] = {};
  uint16_t count29[kMaxRows] = {};  // values of each row in use
  int32_t values30[kMaxRows][kMaxRowValues] = {};
  int32_t value31 = 0;
  int32_t value32 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTccCommandAdd : public MsgTccCommand {
  DECLARE_MSG_CLASS(MsgTccCommandAdd, 308)
};

class MsgTccCommandDel : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandDel, 309)
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  uint16_t value3 = 0;
  uint16_t value4 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTccCommandDump : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandDump, 310)
  uint16_t value1 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(value1); }
};

class MsgTccCommandQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandQuery, 311)
  uint16_t value1 = 0;
  uint16_t value2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(value1).u16(value2); }
};

// 33 bytes, the flag byte last.
class MsgTccCommandStatusChanged : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandStatusChanged, 313)
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  int32_t flag5 = 0;
  uint16_t value6 = 0;
  int32_t flag7 = 0;
  int32_t value8 = 0;
  int32_t flag9 = 0;
  int32_t value10 = 0;

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- station exchange

class MsgStccCmdSend : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccCmdSend, 304)
  int32_t value1 = 0;
  uint8_t value2 = 0;
  int32_t value3 = 0;
  uint16_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  uint8_t value7 = 0;
  int32_t value8 = 0;
  int32_t value9 = 0;
  uint8_t value10 = 0;
  uint16_t value11 = 0;
  uint16_t value12 = 0;
  uint8_t value13 = 0;
  uint8_t value14 = 0;
  uint8_t value15 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgStccCmdStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccCmdStatus, 305)
  uint8_t value1 = 0;
  uint8_t value2 = 0;
  uint16_t value3 = 0;
  int32_t value4 = 0;
  uint16_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  uint8_t value8 = 0;
  int32_t value9 = 0;
  int32_t value10 = 0;
  uint16_t value11 = 0;
  uint8_t value12 = 0;
  uint8_t value13 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgStccReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccReport, 306)
  uint16_t value1 = 0;
  uint8_t values2[44] = {};  // members 2 to 45

 protected:
  template <class F> void fields(F& f) { f.u16(value1).raw(values2, sizeof values2); }
};

// Members 1 to 7 and 10 to 13 of a station command, alike in both forms:
// the first form holds members 8 and 9 as int32, the second as positions.
struct StccCommandCommon {
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint16_t value6 = 0;
  int32_t flag7 = 0;
  int32_t flag10 = 0;
  int32_t flag11 = 0;
  int32_t value12 = 0;
  int32_t value13 = 0;

 protected:
  // Members 1 to 6, then 8 and 9 as the form holds them, then 12 and 13.
  template <class F, class Place> void commonFields(F& f, Place& place8, Place& place9);
  // The flag byte of the list and the detail: members 7, 10 and 11.
  template <class F> void commonFlags(F& f);
};

// Members 1 to 17 of a first-form command, as the send, list and detail
// messages hold them.
struct StccCommandHead : StccCommandCommon {
  int32_t value8 = 0;
  int32_t value9 = 0;
  uint16_t value14 = 0;
  uint16_t value15 = 0;
  uint16_t value16 = 0;
  int32_t value17 = 0;

 protected:
  // Members 1 to 17 but the flags, in wire order.
  template <class F> void headFields(F& f);
};

// A row of the command details: 5 bytes.
struct StccDetailRow {
  uint16_t value1;
  uint8_t value2;
  int16_t value3;
};

inline constexpr uint32_t kMaxStccDetailRows = 128;

// 54 bytes, the flag byte last.
class MsgStccCommandSend : public BaseMsg, public StccCommandHead {
  DECLARE_MSG_CLASS(MsgStccCommandSend, 312)
  int32_t flag18 = 0;
  int32_t flag19 = 0;
  uint8_t value20 = 0;

 protected:
  template <class F> void fields(F& f);
};

// The command as sent, a result and a comment: 60 bytes and the comment.
class MsgStccCommandSendResult : public MsgStccCommandSend, public TccComment {
  DECLARE_MSG_CLASS(MsgStccCommandSendResult, 314)
  int32_t value21 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgStccCommandListQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccCommandListQuery, 315)
  uint16_t value1 = 0;
  int32_t value2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(value1).i32(value2); }
};

// 53 bytes, the flag byte last.
class MsgStccCommandList : public BaseMsg, public StccCommandHead {
  DECLARE_MSG_CLASS(MsgStccCommandList, 316)

 protected:
  template <class F> void fields(F& f);
};

// 60 bytes and 5 per row.
class MsgStccCommandDetail : public BaseMsg, public StccCommandHead {
  DECLARE_MSG_CLASS(MsgStccCommandDetail, 411)
  int32_t value18 = 0;
  uint8_t value19 = 0;
  StccDetailRow rows20[kMaxStccDetailRows] = {};
  uint16_t rowCount21 = 0;

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- train-control commands, second form

// 121 bytes, 4 per entry of values24, and per row 40 and 4 per value.
class MsgTccCommand2 : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommand2, 355)
  static constexpr uint32_t kMaxValues = kTccMaxValues;
  static constexpr uint32_t kMaxRows = 128;
  static constexpr uint32_t kMaxRowValues = kTccMaxRowValues;
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  int32_t value3 = 0;
  int32_t value4 = 0;
  char text5[kTccTextSize] = {};
  char text6[kTccTextSize] = {};
  uint16_t value7 = 0;
  uint16_t value8 = 0;
  uint16_t value9 = 0;
  uint16_t value10 = 0;
  int32_t flag11 = 0;
  TCC_POS_STRUCT pos12 = {};
  TCC_POS_STRUCT pos13 = {};
  int32_t flag14 = 0;
  int32_t flag15 = 0;
  int32_t value16 = 0;
  int32_t value17 = 0;
  uint16_t value18 = 0;
  int32_t flag19 = 0;
  int32_t value20 = 0;
  int32_t value21 = 0;
  int32_t value22 = 0;
  uint16_t count23 = 0;  // entries of values24 in use
  int32_t values24[kMaxValues] = {};
  uint16_t rowCount25 = 0;
  // Row i is entry i of every column, with pair i of pos32 and row i of
  // values34.
  uint16_t column26[kMaxRows] = {};
  uint16_t column27[kMaxRows] = {};
  uint16_t column28[kMaxRows] = {};
  int32_t column29[kMaxRows] = {};
  int32_t column30[kMaxRows] = {};
  int32_t column31[kMaxRows] = {};
  TCC_POS_STRUCT pos32[kMaxRows][2] = {};
  uint16_t count33[kMaxRows] = {};  // values of each row in use
  int32_t values34[kMaxRows][kMaxRowValues] = {};
  int32_t value35 = 0;
  int32_t value36 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTccCommandAdd2 : public MsgTccCommand2 {
  DECLARE_MSG_CLASS(MsgTccCommandAdd2, 360)
};

// The command's body, then value37 in 16 bits.
class MsgTccCommandData2 : public MsgTccCommand2 {
  DECLARE_MSG_CLASS(MsgTccCommandData2, 361)
  int32_t value37 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTccCommandQuery2 : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandQuery2, 357)
  uint16_t value1 = 0;
  uint16_t value2 = 0;
  char text3[kTccTextSize] = {};
  int32_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;  // in 16 bits
  int32_t value7 = 0;  // in 16 bits

 protected:
  template <class F> void fields(F& f);
};

// 36 bytes, the text last.
class MsgTccCommandSet : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandSet, 358)
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTccCommandOperEcho : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTccCommandOperEcho, 359)
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  int32_t value5 = 0;  // in 16 bits
  uint16_t value6 = 0;

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- station exchange, second form

// A report row's flag: it travels as a byte of its own, 1 for yes; a load
// takes only the byte 1 for yes.
struct StccReportFlag {
  int32_t flag;
  uint8_t values[6];
};

struct StccReportEntry {
  uint16_t value1;
  uint8_t value2;
  uint8_t value3;
};

// 123 bytes and 4 per entry.
struct StccReportRow {
  static constexpr uint32_t kMaxEntries = 8;
  uint16_t value1;
  uint8_t values2[8];
  StccReportFlag flags3[16];
  uint8_t entryCount4;
  StccReportEntry entries5[kMaxEntries];
};

// 5 bytes and the rows.
class MsgStccReport2 : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccReport2, 352)
  static constexpr uint32_t kMaxRows = 32;
  uint8_t value1 = 0;
  uint16_t value2 = 0;
  uint8_t value3 = 0;
  uint8_t rowCount4 = 0;
  StccReportRow rows5[kMaxRows] = {};

 protected:
  template <class F> void fields(F& f);
};

// Members 1 to 13 of a second-form command, as the send, list and detail
// messages hold them.
struct StccCommandHead2 : StccCommandCommon {
  TCC_POS_STRUCT pos8 = {};
  TCC_POS_STRUCT pos9 = {};

 protected:
  // Members 1 to 13 but the flags, in wire order.
  template <class F> void headFields(F& f);
};

// 87 bytes, the flag byte last.
class MsgStccCommandSend2 : public BaseMsg, public StccCommandHead2 {
  DECLARE_MSG_CLASS(MsgStccCommandSend2, 354)
  uint16_t value14 = 0;
  uint16_t value15 = 0;
  uint16_t value16 = 0;
  int32_t value17 = 0;
  int32_t flag18 = 0;
  int32_t flag19 = 0;
  uint8_t value20 = 0;
  TCC_POS_STRUCT pos21 = {};
  TCC_POS_STRUCT pos22 = {};
  uint8_t value23 = 0;

 protected:
  template <class F> void fields(F& f);
};

// The command as sent, a result and a comment: 93 bytes and the comment.
class MsgStccCommandSendResult2 : public MsgStccCommandSend2, public TccComment {
  DECLARE_MSG_CLASS(MsgStccCommandSendResult2, 356)
  int32_t value24 = 0;

 protected:
  template <class F> void fields(F& f);
};

// 89 bytes, the flag byte last.
class MsgStccCommandList2 : public BaseMsg, public StccCommandHead2 {
  DECLARE_MSG_CLASS(MsgStccCommandList2, 353)
  uint16_t value14 = 0;
  int32_t value15 = 0;
  uint16_t value16 = 0;
  uint16_t value17 = 0;
  int32_t value18 = 0;
  TCC_POS_STRUCT pos19 = {};
  TCC_POS_STRUCT pos20 = {};

 protected:
  template <class F> void fields(F& f);
};

// 72 bytes and 5 per row.
class MsgStccCommandDetail2 : public BaseMsg, public StccCommandHead2 {
  DECLARE_MSG_CLASS(MsgStccCommandDetail2, 412)
  uint16_t value14 = 0;
  uint16_t value15 = 0;
  uint16_t value16 = 0;
  int32_t value17 = 0;
  int32_t value18 = 0;
  uint8_t value19 = 0;
  StccDetailRow rows20[kMaxStccDetailRows] = {};
  uint16_t rowCount21 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgStccInitComplete : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccInitComplete, 351)
  uint16_t value1 = 0;
  char text2[kTccTextSize] = {};
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint16_t value6 = 0;
  TCC_POS_STRUCT pos7 = {};
  TCC_POS_STRUCT pos8 = {};
  uint16_t value9 = 0;
  uint16_t value10 = 0;
  int32_t value11 = 0;
  TCC_POS_STRUCT pos12 = {};
  TCC_POS_STRUCT pos13 = {};

 protected:
  template <class F> void fields(F& f);
};

// Form 1 is 13 bytes; form 2 adds value7. Any other form fails once the
// first six members travelled.
class MsgStccCommandIDRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStccCommandIDRequest, 413)
  uint8_t form1 = 0;
  uint16_t value2 = 0;
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  int32_t value6 = 0;
  uint16_t value7 = 0;

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- temporary speed restrictions

// Storing lowers a length4 above the block to the block's size, in the
// member; a load fails above it.
class MsgTSRCmdSend : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdSend, 471)
  static constexpr uint32_t kDataSize = 2048;
  char text1[64] = {};
  char text2[kTccTextSize] = {};
  char data3[kDataSize] = {};
  uint16_t length4 = 0;  // bytes of data3 in use

 protected:
  template <class F> void fields(F& f);
};

// The results' texts are byte-counted: storing ends text4 (text5) in its
// last byte, so 127 characters travel at most.
class MsgTSRCmdSendResult : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdSendResult, 472)
  static constexpr uint32_t kTextSize = 128;
  char text1[64] = {};
  TSR_CMD_STRUCT cmd2 = {};
  uint8_t value3 = 0;
  char text4[kTextSize] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgTSRCmdOperation : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdOperation, 477)
  TSR_CMD_STRUCT cmd1 = {};
  uint8_t value2 = 0;
  uint8_t value3 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTSRCmdOperResult : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdOperResult, 478)
  static constexpr uint32_t kTextSize = 128;
  TSR_CMD_STRUCT cmd1 = {};
  uint8_t value2 = 0;
  uint8_t value3 = 0;
  uint8_t value4 = 0;
  char text5[kTextSize] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgTSRCmdAlarm : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdAlarm, 479)
  TSR_CMD_STRUCT cmd1 = {};
  uint8_t value2 = 0;
  uint8_t value3 = 0;
  uint8_t value4 = 0;
  uint16_t value5 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTSRCmdStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdStatus, 473)
  TSR_CMD_STRUCT cmd1 = {};
  uint8_t value2 = 0;
  uint8_t value3 = 0;
  uint8_t value4 = 0;

 protected:
  template <class F> void fields(F& f);
};

struct TsrDisplayRow {
  int16_t value1;
  int16_t value2;
  int16_t value3;
};

// The status, its rows and a word-counted text. A row count of 0 or less
// carries no rows and travels as it is. Storing ends text7 in its last
// byte, so 255 characters travel at most.
class MsgTSRCmdDisplay : public MsgTSRCmdStatus {
  DECLARE_MSG_CLASS(MsgTSRCmdDisplay, 476)
  static constexpr uint32_t kMaxRows = 256;
  static constexpr uint32_t kTextSize = 256;
  TsrDisplayRow rows5[kMaxRows] = {};
  int32_t rowCount6 = 0;
  char text7[kTextSize] = {};
  uint8_t value8 = 0;

 protected:
  template <class F> void fields(F& f);
};

// 7 bytes and 2 per entry; a negative count fails.
class MsgTSRCmdQuery : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdQuery, 474)
  static constexpr uint32_t kMaxEntries = 256;
  uint16_t value1 = 0;
  uint16_t entries2[kMaxEntries] = {};
  int32_t count3 = 0;
  uint8_t value4 = 0;

 protected:
  template <class F> void fields(F& f);
};

// A count above 32 fails the store before anything is written.
class MsgTSRServerRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRServerRequest, 481)
  static constexpr uint32_t kMaxEntries = 32;
  uint8_t entries1[kMaxEntries] = {};
  uint8_t count2 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTSRServerStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRServerStatus, 480)
  int32_t value1 = 0;
  uint8_t value2 = 0;
  uint8_t value3 = 0;
  uint8_t value4 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value1).u8(value2).u8(value3).u8(value4); }
};

class MsgTSRCmdCount : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTSRCmdCount, 475)
  uint8_t value1 = 0;
  uint16_t value2 = 0;
  uint16_t value3 = 0;
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint8_t value6 = 0;

 protected:
  template <class F> void fields(F& f) {
    f.u8(value1).u16(value2).u16(value3).u16(value4).u16(value5).u8(value6);
  }
};
