// The processor of BASIC_SCHD_ARCHIVE: it answers the archive requests
// (MsgDataStyleReq4) from the text source through a table object of its
// own, independently of BASIC_DB, and checks that object's link every 30 s
// (the first check connects it and sends the connect alarm).
//
// It subscribes to nothing: its timer is the link check, not the
// collection requests of cTgRegister, and the connection statuses of the
// train-graph servers ask it for nothing.
#pragma once

#include <cstdint>

#include "app/db_basic_schedule.h"
#include "framework/tg_register.h"

class cBasicSchdArchiveProc : public cTgRegister {
 public:
  static constexpr int32_t kTimerInterval = 30;

  explicit cBasicSchdArchiveProc(cMsgTask* task);
  ~cBasicSchdArchiveProc() override;

  // cTgRegister's ids, then MsgDataStyleReq4.
  void set_my_msg() override;
  // "register to tg and rt failed" or "connect to db failed": -1.
  int16_t Start() override;
  int16_t Stop() override;
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;
  // The link check, then the daily timetable.
  int16_t OnTimer(int32_t now) override;
  int32_t GetTimerInterval() override { return kTimerInterval; }

  cDBBasicSchedule& GetSchedule() { return m_schedule; }

 private:
  cDBBasicSchedule m_schedule;
};
