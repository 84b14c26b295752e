// Dispatch commands: the three records of a command (title, send list and
// content), the messages that carry whole commands and their status with
// those records nested, the wireless broadcasts, and the numbering and
// exchange of commands.
//
// A counted text travels as its length (a word, or a byte where a class
// says so) and its bytes without a NUL; a load puts the NUL behind them, so
// a text has at most its array's size less one characters, in either
// direction. A store of a text that fills its array without a NUL fails; no
// text is cut. Counts and block lengths are tested against their arrays in
// either direction, compared unsigned, so a negative one fails too. A
// nested record that fails, with or without its head, fails the message
// with code 1 whatever its own status was. Members whose meaning the system
// does not use carry their position as their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// ---------------------------------------------------------------- the records

class MsgDCmdTitle : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdTitle, 331)
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  uint8_t value5 = 0;
  uint16_t value6 = 0;
  int16_t value7 = 0;
  char text8[16] = {};
  char text9[512] = {};
  char text10[32] = {};
  char text11[32] = {};
  char text12[32] = {};
  char text13[32] = {};
  int32_t value14 = 0;
  char text15[128] = {};
  int32_t value16 = 0;  // travels as 16 bits
  int32_t value17 = 0;  // travels as 16 bits
  int32_t value18 = 0;  // travels as 16 bits

 protected:
  template <class F> void fields(F& f);
};

// Three lists of rows, each behind its own count. Lists 1 and 2 hold up to
// 127 rows of one form, list 3 up to 31 of another; the arrays have one row
// more. Rows at and above a count are not sent, and a load leaves them.
class MsgDCmdSendList : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdSendList, 332)
  static constexpr uint32_t kListSize = 128;
  static constexpr uint32_t kList3Size = 32;

  struct Row {
    int32_t value1 = 0;
    uint16_t value2 = 0;
    int32_t value3 = 0;  // travels as 16 bits
    int32_t value4 = 0;
    char text5[32] = {};
    char text6[128] = {};
  };
  // On the wire in the order 1, 2, 3, 7, 5, 6, 4.
  struct Row3 {
    int32_t value1 = 0;
    int32_t value2 = 0;  // travels as 16 bits
    int32_t value3 = 0;
    char text4[32] = {};
    char text5[10] = {};
    char text6[10] = {};
    uint16_t value7 = 0;
  };

  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;  // travels as 16 bits
  int16_t list1Count = 0;
  Row list1[kListSize];
  int16_t list2Count = 0;
  Row list2[kListSize];
  int32_t value8 = 0;  // travels as 16 bits
  int16_t list3Count = 0;
  int16_t value10 = 0;  // travels in front of list3Count
  Row3 list3[kList3Size];

 protected:
  template <class F> void fields(F& f);
};

class MsgDCmdContent : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdContent, 333)
  int32_t value1 = 0;
  int32_t value2 = 0;
  int16_t value3 = 0;
  char text[2048] = {};

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- whole commands

// A command's three records, each with its head, then a raw block of up to
// 512 bytes behind its length (no NUL: all 512 may travel) and two values.
// MsgDCmdInsert and MsgDCmdSend are the same body under their own ids.
class MsgDCmdData : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdData, 335)
  static constexpr uint32_t kBlockSize = 512;
  MsgDCmdTitle title;
  MsgDCmdSendList sendList;
  MsgDCmdContent content;
  int16_t blockLength = 0;  // 0 to 512
  uint8_t block[kBlockSize] = {};
  int32_t value6 = 0;
  int16_t value7 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgDCmdInsert : public MsgDCmdData {
  DECLARE_MSG_CLASS(MsgDCmdInsert, 336)
};

class MsgDCmdSend : public MsgDCmdData {
  DECLARE_MSG_CLASS(MsgDCmdSend, 340)
};

class MsgDCmdDelete : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdDelete, 337)
  uint8_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1).i32(value2).i32(value3); }
};

class MsgDCmdTitleLoad : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdTitleLoad, 338)
  uint8_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1).i32(value2).i32(value3); }
};

class MsgDCmdTitleClose : public MsgDCmdTitleLoad {
  DECLARE_MSG_CLASS(MsgDCmdTitleClose, 362)
};

// One command asked for; MsgDCmdLoad2 is the same body under its own id.
class MsgDCmdLoad : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdLoad, 339)
  int32_t value1 = 0;
  int32_t value2 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value1).i32(value2); }
};

class MsgDCmdLoad2 : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdLoad2, 364)
  int32_t value1 = 0;
  int32_t value2 = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value1).i32(value2); }
};

// The numbers first, then the four texts, each behind a length byte.
class MsgDCmdRecv : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdRecv, 341)
  int32_t value1 = 0;
  int32_t value2 = 0;
  char text3[10] = {};
  char text4[10] = {};
  uint16_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;  // travels as 16 bits
  char text9[32] = {};
  char text10[16] = {};

 protected:
  template <class F> void fields(F& f);
};

// A command's title and send list, each with its head, then the block as
// MsgDCmdData has it.
class MsgDCmdStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdStatus, 344)
  static constexpr uint32_t kBlockSize = 512;
  MsgDCmdTitle title;
  MsgDCmdSendList sendList;
  int16_t blockLength = 0;  // 0 to 512
  uint8_t block[kBlockSize] = {};

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- broadcasts

// One wireless broadcast: a message of its own, and the body that a send
// carries without head.
class MsgDcmd_WirelessBroadcast : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDcmd_WirelessBroadcast, 368)
  char text1[128] = {};
  char text2[128] = {};
  int32_t value3 = 0;
  uint8_t value4 = 0;
  uint8_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  uint16_t value8 = 0;
  int32_t value9 = 0;   // travels as 16 bits
  int32_t value10 = 0;  // travels as 16 bits
  int32_t value11 = 0;  // travels as 16 bits
  int32_t value12 = 0;
  int32_t value13 = 0;

 protected:
  template <class F> void fields(F& f);
};

// Up to 16 broadcast bodies behind their count, then the command's own
// members.
class MsgDcmd_BroadCast_Send : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDcmd_BroadCast_Send, 365)
  static constexpr uint32_t kMaxBroadcasts = 16;
  MsgDcmd_WirelessBroadcast broadcasts[kMaxBroadcasts];
  uint8_t broadcastCount = 0;  // 0 to 16
  uint8_t value3 = 0;
  char text4[128] = {};
  char text5[128] = {};
  char text6[16] = {};
  char text7[16] = {};
  int32_t value8 = 0;
  int32_t value9 = 0;
  char text10[32] = {};
  int32_t value11 = 0;
  int32_t value12 = 0;
  uint8_t value13 = 0;
  int32_t value14 = 0;
  char text15[32] = {};
  char text16[32] = {};
  char text17[32] = {};
  char text18[32] = {};
  int32_t value19 = 0;
  uint8_t value20 = 0;
  char text21[512] = {};
  int32_t value22 = 0;  // travels as 16 bits
  int32_t value23 = 0;  // travels as 16 bits
  int32_t value24 = 0;  // travels as 16 bits
  uint8_t value25 = 0;
  int32_t value26 = 0;
  int32_t value27 = 0;  // travels as 16 bits
  uint16_t value28 = 0;
  char text29[64] = {};
  char text30[2048] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgDcmd_BroadCast_Status : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDcmd_BroadCast_Status, 366)
  char text1[128] = {};
  char text2[128] = {};
  int32_t value3 = 0;
  char text4[128] = {};
  int32_t value5 = 0;  // travels as 16 bits
  uint16_t value6 = 0;
  int32_t value7 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgDcmd_BroadCast_Command : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDcmd_BroadCast_Command, 367)
  char text1[128] = {};
  char text2[128] = {};
  uint16_t value3 = 0;

 protected:
  template <class F> void fields(F& f);
};

// ---------------------------------------------------------------- numbering and exchange

// The members that a current-number request and its second form share,
// with their body: member 5, declared last, travels first.
struct DCmdCurrentNoData {
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;  // travels as 16 bits
  int32_t value4 = 0;  // travels as 16 bits
  uint8_t value5 = 0;

  template <class F> void requestFields(F& f) {
    f.u8(value5).i32(value1).i32(value2).i32as16(value3).i32as16(value4);
  }
};

class MsgDCmdCurrentNoRequest : public BaseMsg, public DCmdCurrentNoData {
  DECLARE_MSG_CLASS(MsgDCmdCurrentNoRequest, 342)

 protected:
  template <class F> void fields(F& f) { requestFields(f); }
};

// The request's body, then a text and a number.
class MsgDCmdCurrentNo : public MsgDCmdCurrentNoRequest {
  DECLARE_MSG_CLASS(MsgDCmdCurrentNo, 343)
  char text6[16] = {};
  int32_t value7 = 0;

 protected:
  template <class F> void fields(F& f);
};

// The request's members and body in a class of its own, then two texts.
class MsgDCmdCurrentNoRequest2 : public BaseMsg, public DCmdCurrentNoData {
  DECLARE_MSG_CLASS(MsgDCmdCurrentNoRequest2, 347)
  char text6[16] = {};
  char text7[16] = {};

 protected:
  template <class F> void fields(F& f);
};

// Member 4 travels in front of members 2 and 3.
class MsgDCmdRefresh : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdRefresh, 363)
  uint8_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1).i32(value4).i32(value2).i32(value3).i32(value5); }
};

class MsgDCmdRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdRequest, 345)
  char text[16] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgDCmdAnswer : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDCmdAnswer, 346)
  char text[16] = {};
  int16_t value2 = 0;

 protected:
  template <class F> void fields(F& f);
};
