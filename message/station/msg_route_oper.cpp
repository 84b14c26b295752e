/*
 * Implements the messages that insert, delete, move and trigger routes and report the results.
 */
#include "message/station/msg_route_oper.h"

IMPLEMENT_MSG_CLASS(MsgRouteInsert);
IMPLEMENT_MSG_CLASS(MsgRouteDelete);
IMPLEMENT_MSG_CLASS(MsgRouteMove);
IMPLEMENT_MSG_CLASS(MsgRouteTrig);
IMPLEMENT_MSG_CLASS(MsgRouteGroupTrig);
IMPLEMENT_MSG_CLASS(MsgRouteOperResult);
IMPLEMENT_MSG_CLASS(MsgRouteGroupOperResult);
