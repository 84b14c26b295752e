// Messages that steer the schedule service and answer its requesters: the
// echo of a failed edit, the two conversion requests (their echoes are the
// same classes), a load request for one schedule, the selected station
// records of one train with its header, and a notice about a neighbour's
// schedule, which is registered only.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_edit.h"

// The answer to a failed train or block edit; the body is 32 bytes.
class MsgSchdMsgEcho : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSchdMsgEcho, 437)
  explicit MsgSchdMsgEcho(int32_t = 0) {}
  // The edit's stamp, all but the stamp's own first int.
  void setStamp(const MsgSchdStamp& edit) { stamp.copyFrom(edit); }

  int32_t reserved = 0;
  uint16_t msg_id = 0;  // type id of the edit that failed
  int32_t result = 0;   // the edit operator's result code
  MsgSchdStamp stamp;

 protected:
  template <class F> void fields(F& f);
};

// Converts a console's basic schedule; the body is 7 bytes. flag travels as
// its low 16 bits. Request: 0 or 1; echo: 2 done, 3 failed.
class MsgConvertBasicSchd : public BaseMsg {
  DECLARE_MSG_CLASS(MsgConvertBasicSchd, 438)
  explicit MsgConvertBasicSchd(int32_t reserved = 0) : reserved(reserved) {}

  int32_t reserved = 0;
  uint8_t conid = 0;
  int32_t flag = 0;

 protected:
  template <class F> void fields(F& f);
};

// Loads one schedule over a window; the body is 14 bytes and two per
// station. The count is bounded as an unsigned number: 0 to 127.
class MsgSchdLoad : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSchdLoad, 439)
  static constexpr int kStationRoom = 128;
  static constexpr int kMaxStations = 127;
  explicit MsgSchdLoad(int32_t reserved = 0) : reserved(reserved) {}

  int32_t reserved = 0;  // not on the wire
  uint8_t conid = 0;
  uint8_t schd_type = 0;
  int32_t begin_time = 0;  // -1 none
  int32_t end_time = 0;    // -1 none
  int32_t station_count = 0;
  uint16_t stations[kStationRoom] = {};

 protected:
  template <class F> void fields(F& f);
};

// The body is 21 bytes, the byte between the third and the fourth int.
class MsgNoticeNeigbourReceiveSchd : public BaseMsg {
  DECLARE_MSG_CLASS(MsgNoticeNeigbourReceiveSchd, 440)
  explicit MsgNoticeNeigbourReceiveSchd(int32_t reserved = 0) : reserved(reserved) {}

  int32_t reserved = 0;  // not on the wire
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t int3 = 0;
  uint8_t byte1 = 0;
  int32_t int4 = 0;
  int32_t int5 = 0;

 protected:
  template <class F> void fields(F& f);
};

// The station records of one train at one station, then its header.
class MsgTrainRecordData : public MsgTrainUpdateRecord {
  DECLARE_MSG_CLASS(MsgTrainRecordData, 441)
  MsgTrainInfo train_info;

 protected:
  template <class F> void fields(F& f);
};

// Converts one schedule type of a console into another; the body is 9
// bytes. flag travels as its low 16 bits. Request: 0; echo: 1 done, 2 failed
// or refused. A copy carries all five members.
class MsgConvertBasicSchdNew : public BaseMsg {
  DECLARE_MSG_CLASS(MsgConvertBasicSchdNew, 442)
  explicit MsgConvertBasicSchdNew(int32_t reserved = 0) : reserved(reserved) {}
  MsgConvertBasicSchdNew(const MsgConvertBasicSchdNew& other);

  int32_t reserved = 0;
  uint8_t conid = 0;
  uint8_t from_schd_type = 0;
  uint8_t to_schd_type = 0;
  int32_t flag = 0;

 protected:
  template <class F> void fields(F& f);
};
