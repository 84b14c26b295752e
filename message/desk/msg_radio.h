// Messages exchanged with trains and locomotives over the railway radio,
// type ids 290 to 303.
//
// A fixed text travels as all the bytes of its array; loading ends it in its
// last byte, so at most size - 1 characters arrive (the first text of
// MsgGsmrLocalMsg alone arrives as sent). A count or length travels in front
// of what it counts, is written or read before it is tested, and when a load
// fails on it, it is cleared: it never names more than its array holds.
// Members whose meaning the system does not use carry their position as
// their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// The three members that open the messages 290 to 298.
struct GsmrHead {
  static constexpr uint32_t kIdSize = 10;
  char text1[kIdSize] = {};
  char text2[kIdSize] = {};
  uint8_t value3 = 0;

 protected:
  template <class F>
  void headFields(F& f);
};

// Always 91 bytes; subscriptions key it by its station, at body offset 21.
class MsgRadioTrainInfo : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgRadioTrainInfo, 290)
  uint16_t station = 0;
  int32_t value5 = 0;
  int16_t value6 = 0;
  int16_t value7 = 0;
  int16_t value8 = 0;
  int32_t value9 = 0;
  uint8_t value10 = 0;
  uint8_t value11 = 0;
  char text12[20] = {};
  char text13[10] = {};
  char text14[22] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgMotiveRequestDisplay : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgMotiveRequestDisplay, 291)
  uint16_t value4 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgMotiveDeviceAlarm : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgMotiveDeviceAlarm, 292)
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint8_t textLength = 0;
  char text[256] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgRouteForetell : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgRouteForetell, 293)
  uint16_t value4 = 0;
  uint8_t value5 = 0;
  uint8_t value6 = 0;
  uint8_t textLength = 0;
  char text[256] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgRadioMotiveDisplay : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgRadioMotiveDisplay, 294)
  static constexpr uint32_t kDataSize = 600;
  uint16_t value4 = 0;
  uint16_t dataLength = 0;  // at most 600
  char data[kDataSize] = {};  // raw bytes

 protected:
  template <class F> void fields(F& f);
};

class MsgTrainIDUpdate : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgTrainIDUpdate, 295)
  char text4[10] = {};
  char text5[22] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgTrainOutofControl : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgTrainOutofControl, 296)

 protected:
  template <class F> void fields(F& f) { headFields(f); }
};

class MsgRadioShuntNoteRequest : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgRadioShuntNoteRequest, 297)
  uint16_t value4 = 0;
  uint16_t value5 = 0;
  uint8_t value6 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgRadioShuntNote : public BaseMsg, public GsmrHead {
  DECLARE_MSG_CLASS(MsgRadioShuntNote, 298)
  static constexpr uint32_t kTextSize = 64;
  static constexpr uint32_t kMaxRows = 16;

  struct Row {
    uint16_t value1 = 0;
    uint16_t value2 = 0;
    int16_t value3 = 0;
    uint16_t value4 = 0;
    uint16_t value5 = 0;
    uint16_t value6 = 0;
    uint8_t text1Length = 0;
    char text1[256] = {};
    uint8_t text2Length = 0;
    char text2[256] = {};
  };

  uint16_t value4 = 0;
  uint16_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;
  char text9[20] = {};
  char text10[20] = {};
  uint8_t textLength = 0;  // at most 64: a text of 64 fills the array
  char text[kTextSize] = {};
  uint8_t rowCount = 0;  // at most 16
  Row rows[kMaxRows] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgQueryTrainPosition : public BaseMsg {
  DECLARE_MSG_CLASS(MsgQueryTrainPosition, 299)
  char text1[10] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgReplyTrainPosition : public BaseMsg {
  DECLARE_MSG_CLASS(MsgReplyTrainPosition, 300)
  static constexpr uint32_t kMaxRows = 8;

  struct Row {
    char text1[10] = {};
    uint8_t value2 = 0;
    uint16_t value3 = 0;
  };

  char text1[10] = {};
  uint8_t rowCount = 0;  // at most 8
  Row rows[kMaxRows] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgQueryPreStationList : public BaseMsg {
  DECLARE_MSG_CLASS(MsgQueryPreStationList, 301)
  char text1[10] = {};
  uint16_t value2 = 0;
  uint8_t value3 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgReplyPreStationList : public BaseMsg {
  DECLARE_MSG_CLASS(MsgReplyPreStationList, 302)
  static constexpr uint32_t kMaxStations = 8;
  char text1[10] = {};
  uint16_t value2 = 0;
  uint8_t stationCount = 0;  // at most 8
  uint16_t stations[kMaxStations] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgGsmrLocalMsg : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGsmrLocalMsg, 303)
  static constexpr uint32_t kDataSize = 4096;
  char text1[24] = {};  // loaded as received, no byte set to 0
  uint16_t value2 = 0;
  uint8_t value3 = 0;
  uint8_t value4 = 0;
  uint16_t dataLength = 0;  // at most 4096
  uint8_t data[kDataSize] = {};

 protected:
  template <class F> void fields(F& f);
};
