#include "message/msg_server_link.h"

IMPLEMENT_MSG_CLASS(MsgDataRequest);
IMPLEMENT_MSG_CLASS(MsgServerProcessEcho);
IMPLEMENT_MSG_CLASS(MsgQueryTrainForRoute);
IMPLEMENT_MSG_CLASS(MsgAnswerTrainForRoute);
IMPLEMENT_MSG_CLASS(MsgCommStatusReport);
IMPLEMENT_MSG_CLASS(MsgPeerDetect);

// The route count is tested once it is through, before any route.
template <class F> void MsgQueryTrainForRoute::fields(F& f) {
  f.i32(queryKey).u16(queryWord).u8(routeCount);
  f.rows(routeCount, kMaxRoutes, [&](uint32_t i) {
    f.i16(routeNo[i]).text(routeText[i], kRouteTextSize, MsgFields::kTermOnLoad);
  });
  f.i32as8(tailByte).u16(tailWord);
}
