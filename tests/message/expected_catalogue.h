// Every message class that the catalogue holds: type id, class name and the
// name it is registered under. The registry must hold exactly these.
#pragma once

#include <cstdint>

struct ExpectedClass {
  uint16_t id;
  const char* className;
  const char* msgIdName;
};

inline constexpr ExpectedClass kExpectedCatalogue[] = {
    {1, "BaseMsg", "MSGID_BASEMSG"},
    {501, "MsgPackage", "MSGID_MsgPackage"},
    {38, "MsgAlarm", "MSGID_MsgAlarm"},
    {131, "MsgAlarmEx", "MSGID_MsgAlarmEx"},
    {317, "MsgAlarmExd", "MSGID_MsgAlarmExd"},
    {488, "MsgAlarmReg", "MSGID_MsgAlarmReg"},
    {489, "MsgAlarmReq", "MSGID_MsgAlarmReq"},
    {121, "MsgSubaoFormat", "MSGID_MsgSubaoFormat"},
    {122, "MsgSubaoQuery", "MSGID_MsgSubaoQuery"},
};
