/*
 * Holds the IMPLEMENT_MSG_CLASS line of each simple station car message.
 */
#include "message/plan/msg_simple_station_car.h"

IMPLEMENT_MSG_CLASS(MsgSimpleStationCarFormat);
IMPLEMENT_MSG_CLASS(MsgSimpleStationCarCtrl);
IMPLEMENT_MSG_CLASS(MsgSimpleStationCarQuery);
IMPLEMENT_MSG_CLASS(MsgSimpleStationCarConvert);
