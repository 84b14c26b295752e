/*
 * Implements the route list and route update messages, whose field lists the header builds up from
 * shared base bodies.
 */
#include "message/station/msg_route_update.h"

IMPLEMENT_MSG_CLASS(MsgRouteListRequest);
IMPLEMENT_MSG_CLASS(MsgRouteListRelease);
IMPLEMENT_MSG_CLASS(MsgRouteListResult);
IMPLEMENT_MSG_CLASS(MsgRouteUpdate);
IMPLEMENT_MSG_CLASS(MsgRouteSideUpdate);
IMPLEMENT_MSG_CLASS(MsgRouteButtonUpdate);
IMPLEMENT_MSG_CLASS(MsgRouteGiveWayUpdate);
IMPLEMENT_MSG_CLASS(MsgRouteTrigFlagUpdate);
IMPLEMENT_MSG_CLASS(MsgRouteGroupUpdate);
