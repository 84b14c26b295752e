/*
 * Expands the class macro for the seven concrete control-mode messages; their shared bodies
 * StationModeMsg and RouteModeMsg get none.
 */
#include "message/station/msg_control_mode.h"

IMPLEMENT_MSG_CLASS(MsgStationModeRequest);
IMPLEMENT_MSG_CLASS(MsgStationModeResult);
IMPLEMENT_MSG_CLASS(MsgRouteModeRequest);
IMPLEMENT_MSG_CLASS(MsgRouteModeResult);
IMPLEMENT_MSG_CLASS(MsgStationModeReport);
IMPLEMENT_MSG_CLASS(MsgStationCTCFlagSet);
IMPLEMENT_MSG_CLASS(MsgStationModeQuery);
