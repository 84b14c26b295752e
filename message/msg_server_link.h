// Server and link messages.
//
// Peers exchange these among themselves and over their links; this process
// registers them so that it can decode them. MsgPeerDetect, the probe that
// peers send over a link, is nothing but its head.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgDataRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDataRequest, 154)
  uint16_t kind = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(kind); }
};

class MsgServerProcessEcho : public BaseMsg {
  DECLARE_MSG_CLASS(MsgServerProcessEcho, 155)
  uint16_t kind = 0;
  int32_t code = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(kind).i32(code); }
};

class MsgQueryTrainForRoute : public BaseMsg {
  DECLARE_MSG_CLASS(MsgQueryTrainForRoute, 156)
  static constexpr uint8_t kMaxRoutes = 6;
  static constexpr uint32_t kRouteTextSize = 20;
  // The body with every route, which the class reports whatever the count.
  static constexpr uint32_t kReportedBodyLength = 142;

  uint32_t getBodyLength() const override { return kReportedBodyLength; }

  int32_t queryKey = 0;
  uint16_t queryWord = 0;
  uint8_t routeCount = 0;  // 0 to 6
  int16_t routeNo[kMaxRoutes] = {};
  char routeText[kMaxRoutes][kRouteTextSize] = {};  // at most 19 characters arrive
  uint16_t tailWord = 0;
  int32_t tailByte = 0;  // its low byte travels

 protected:
  template <class F> void fields(F& f);
};

class MsgAnswerTrainForRoute : public BaseMsg {
  DECLARE_MSG_CLASS(MsgAnswerTrainForRoute, 157)
  int32_t queryKey = 0;
  uint16_t answerWord1 = 0;
  uint16_t answerWord2 = 0;
  char trainNo[10] = {};  // at most 9 characters arrive

 protected:
  template <class F> void fields(F& f) {
    f.i32(queryKey).u16(answerWord1).u16(answerWord2).text(trainNo, sizeof trainNo, MsgFields::kTermOnLoad);
  }
};

class MsgCommStatusReport : public BaseMsg {
  DECLARE_MSG_CLASS(MsgCommStatusReport, 158)
  uint8_t value1 = 0;
  uint8_t value2 = 0;

 protected:
  template <class F> void fields(F& f) { f.u8(value1).u8(value2); }
};

class MsgPeerDetect : public BaseMsg {
  DECLARE_MSG_CLASS(MsgPeerDetect, 159)
};
