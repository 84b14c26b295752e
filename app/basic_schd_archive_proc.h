// The processor of BASIC_SCHD_ARCHIVE: it answers the archive requests
// (MsgDataStyleReq4) from the text source through a table object of its
// own, independently of BASIC_DB, and checks that object's link every 30 s
// (the first check connects it and sends the connect alarm).
//
// Every entry that asks for archive trains (DATA_STYLE_ARCHIVE_TRAIN, not
// closed) gets a stream of its own: a start (MsgHugeDataCtrl of data id
// 429, key conid << 8 | schd_type), one MsgTrainData per train in the
// source's order, stamped with the entry's console and schedule type, and
// an end whose count is that of the trains sent, or 0xFFFF when the read
// or a send failed. It never touches the shared group: the stream shows
// the files as they are, whatever memory holds. A window without a bound
// (-1) asks for everything; a bound is handed to the source as a shift id.
// A train whose message cannot be encoded is logged and left out.
//
// It subscribes to nothing: its timer is the link check, not the
// collection requests of cTgRegister, and the connection statuses of the
// train-graph servers ask it for nothing.
#pragma once

#include <cstdint>

#include "app/db_basic_schedule.h"
#include "framework/collection/tg_register.h"

class MsgDataStyleReq4;

class cBasicSchdArchiveProc : public cTgRegister {
 public:
  static constexpr int32_t kTimerInterval = 30;
  // While the access object's alarms wait for link 0 to log in.
  static constexpr int32_t kKeptAlarmInterval = 1;
  // The phases of SendHugeDataCtrl.
  static constexpr int16_t kStart = 1;
  static constexpr int16_t kEnd = 2;

  explicit cBasicSchdArchiveProc(cMsgTask* task);
  ~cBasicSchdArchiveProc() override;

  // cTgRegister's ids, then MsgDataStyleReq4.
  void set_my_msg() override;
  // "register to tg and rt failed" or "connect to db failed": -1.
  int16_t Start() override;
  int16_t Stop() override;
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;

  // The streams of the request's entries: 0, or -1 when a control message
  // could not be sent (the entries after it get nothing).
  int16_t proc_msg(int32_t sourceEntity, const MsgDataStyleReq4& request);
  // One control message of the trains' data id, phase kStart or kEnd, with
  // count in the end's key: 0 or -1.
  int16_t SendHugeDataCtrl(int32_t requester, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t count,
                           int16_t phase);
  // The trains of the schedule read from the source: the count sent, or -1
  // when the read or a send failed.
  int32_t SendTrains(uint8_t conid, uint8_t schdType, int32_t begin, int32_t end, int32_t requester);
  // The link check, then the daily timetable.
  int16_t OnTimer(int32_t now) override;
  // kTimerInterval; kKeptAlarmInterval while an alarm of the access object
  // waits, so that it goes soon after link 0 has logged in.
  int32_t GetTimerInterval() override {
    return m_schedule.HasKeptAlarms() ? kKeptAlarmInterval : kTimerInterval;
  }

  cDBBasicSchedule& GetSchedule() { return m_schedule; }

 private:
  cDBBasicSchedule m_schedule;
};
