// Schedule requests and schedule-name records.
//
// MsgDataStyleReq2 asks for schedules and subscribes to their changes: a
// list of entries (a console or station id, a mask of data-style bits, a
// close flag that turns the entry into a cancellation) and one time window
// for all of them. MsgDataStyleReq3 and MsgDataStyleReq4 add one byte per
// entry: the console of a station-filtered load, the schedule type of an
// archive stream.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

enum DataStyle : int32_t {
  DATA_STYLE_PREV_TRAIN = 0x200,
  DATA_STYLE_PREV_BLOCK = 0x400,
  DATA_STYLE_BASIC_TRAIN = 0x800,
  DATA_STYLE_BASIC_BLOCK = 0x1000,
  DATA_STYLE_ARCHIVE_TRAIN = 0x20000,
  DATA_STYLE_SCHEDULE_NAME = 0x40000,
};

class MsgDataStyleReq2 : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDataStyleReq2, 173)
  static constexpr int kMaxEntries = 1024;  // the count byte carries at most 255

  uint8_t count = 0;
  uint16_t id[kMaxEntries] = {};  // the console id in its low byte, or a station
  int32_t data_style[kMaxEntries] = {};
  int32_t close[kMaxEntries] = {};  // not 0: the entry cancels
  int32_t begin_time = 0;           // -1 none
  int32_t end_time = 0;             // -1 none

  uint8_t conidOf(int entry) const { return uint8_t(id[entry]); }

 protected:
  template <class F> void fields(F& f);
};

class MsgDataStyleReq3 : public MsgDataStyleReq2 {
  DECLARE_MSG_CLASS(MsgDataStyleReq3, 179)
  uint8_t conids[kMaxEntries] = {};  // the console whose trains are filtered to the entry's station

 protected:
  template <class F> void fields(F& f);
};

class MsgDataStyleReq4 : public MsgDataStyleReq2 {
  DECLARE_MSG_CLASS(MsgDataStyleReq4, 183)
  uint8_t schd_types[kMaxEntries] = {};  // the schedule type of the entry's console

 protected:
  template <class F> void fields(F& f);
};

// Data-style requests, over the first `count` entries of the first request.
// copy: window, count and each entry's id, mask and close flag; returns the
// target. match: 0 when window, count, ids and masks are equal, else -1 (the
// close flags are not compared). equal: match, and the close flags too.
MsgDataStyleReq2& copyDataStyleReq2(MsgDataStyleReq2& target, const MsgDataStyleReq2& source);
int matchDataStyleReq2(const MsgDataStyleReq2& a, const MsgDataStyleReq2& b);
int equalDataStyleReq2(const MsgDataStyleReq2& a, const MsgDataStyleReq2& b);

// One schedule-name record of a console; the body is always 278 bytes.
class MsgBasicScheduleSet : public BaseMsg {
  DECLARE_MSG_CLASS(MsgBasicScheduleSet, 184)
  static constexpr int kNameSize = 256;

  uint8_t conid = 0;
  uint8_t schd_type = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t result = 0;  // echo of a setting: -1 when storing it failed
  int32_t int3 = 0;
  int32_t int4 = 0;
  char name[kNameSize] = {};

 protected:
  template <class F> void fields(F& f);
};
