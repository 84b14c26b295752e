// Login, connection and access messages.
//
// The link to the communication server sends MsgLogin and
// MsgEntityConnStatusOrder and reads MsgLoginReply and MsgEntityConnStatus;
// collection keys MsgReportTime by its key_id. The other classes are
// registered so that peers' messages of their ids decode.
//
// Members named by a letter carry what peers put there; this system sends
// them as 0. A member declared int32_t and written "as 16" travels as its
// low 16 bits and comes back sign-extended.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgLogin : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLogin, 39)
  static constexpr uint16_t kMaxWords = 1024;
  static constexpr uint16_t kMaxEntities = 2048;
  // The largest body, which the class reports whatever its counts.
  static constexpr uint32_t kReportedBodyLength = 10246;
  // link_flag of a process that keeps two links to the communication server.
  static constexpr uint8_t kFirstLink = 64;
  static constexpr uint8_t kSecondLink = 128;

  uint32_t getBodyLength() const override { return kReportedBodyLength; }

  uint16_t word_count = 0;
  uint16_t words[kMaxWords] = {};
  uint16_t entity_count = 0;
  int32_t entities[kMaxEntities] = {};
  uint8_t value_a = 0;
  uint8_t link_flag = 0;  // 64 or 128 with two links, else 0

 protected:
  template <class F> void fields(F& f);
};

class MsgLoginReply : public BaseMsg {
  DECLARE_MSG_CLASS(MsgLoginReply, 40)
  enum Result : uint8_t { kAccepted = 0, kRelog = 1, kInvalid = 2 };

  uint8_t result = 0;  // 0 accepted; any other value refuses

 protected:
  template <class F> void fields(F& f) { f.u8(result); }
};

class MsgEntityConnStatus : public BaseMsg {
  DECLARE_MSG_CLASS(MsgEntityConnStatus, 41)
  enum Status : int32_t { kConnected = 0, kClosed = 1, kLost = 2 };

  int32_t value_a = 0;
  int32_t entity = 0;  // 0: the link to the communication server itself
  uint16_t value_b = 0;
  uint8_t value_c = 0;
  int32_t status = 0;  // as 16; Status

 protected:
  template <class F> void fields(F& f) {
    f.i32(value_a).i32(entity).u16(value_b).u8(value_c).i32as16(status);
  }
};

class MsgGpcAccessInfo : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGpcAccessInfo, 42)
  char text_a[20] = {};  // at most 19 characters travel
  uint8_t value_a = 0;
  uint16_t value_b = 0;
  uint8_t value_c = 0;
  int32_t value_d = 0;  // as 16

 protected:
  template <class F> void fields(F& f);
};

class MsgGpcAccessReply : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGpcAccessReply, 43)
  char text_a[20] = {};  // at most 19 characters travel
  uint8_t value_a = 0;
  uint16_t value_b = 0;
  uint8_t value_c = 0;
  char text_b[20] = {};
  char text_c[20] = {};
  uint8_t raw_a[4] = {};
  uint8_t raw_b[16] = {};
  int32_t value_d = 0;  // as 16; travels before raw_a

 protected:
  template <class F> void fields(F& f);
};

class MsgGpcLogin : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGpcLogin, 44)
  static constexpr uint16_t kMaxWords = 1024;
  static constexpr uint16_t kMaxEntities = 2048;

  uint16_t word_count = 0;
  uint16_t words[kMaxWords] = {};
  uint16_t entity_count = 0;
  int32_t entities[kMaxEntities] = {};
  int32_t entity_values[kMaxEntities] = {};  // as 16
  uint8_t value_a = 0;
  uint8_t value_b = 0;
  char text_a[20] = {};  // at most 19 characters, terminated after a load too

 protected:
  template <class F> void fields(F& f);
};

// The members of a time report, apart so that a report can be copied into
// another message without the copy taking over the message's references.
struct ReportTimeData {
  uint8_t value_a = 0;  // travels last
  char text_a[10] = {};  // at most 9 characters, terminated after a load too
  int32_t value_b = 0;
  uint8_t value_c = 0;
  int32_t value_d = 0;
  int32_t value_e = 0;  // as 16
  int32_t value_f = 0;  // as 16
  int32_t value_g = 0;  // as 16
  uint16_t key_id = 0;  // the id by which collection keys the report
  uint16_t value_h = 0;
  uint16_t value_i = 0;
  int16_t value_j = 0;
  int16_t value_k = 0;
  int16_t value_l = 0;
  int32_t value_m = 0;
  int32_t value_n = 0;
};

class MsgReportTime : public BaseMsg, public ReportTimeData {
  DECLARE_MSG_CLASS(MsgReportTime, 45)

 protected:
  template <class F> void fields(F& f) {
    f.text(text_a, sizeof text_a, MsgFields::kTermBoth);
    f.i32(value_b).u8(value_c).i32(value_d);
    f.i32as16(value_e).i32as16(value_f).i32as16(value_g);
    f.u16(key_id).u16(value_h).u16(value_i);
    f.i16(value_j).i16(value_k).i16(value_l);
    f.i32(value_m).i32(value_n).u8(value_a);
  }
};

class MsgReportTrainId : public BaseMsg {
  DECLARE_MSG_CLASS(MsgReportTrainId, 46)
  char text_a[10] = {};  // at most 9 characters, terminated after a load too
  char text_b[10] = {};  // the same
  int32_t value_a = 0;
  uint16_t value_b = 0;
  int32_t value_c = 0;  // as 16

 protected:
  template <class F> void fields(F& f);
};

class MsgEntityConnStatusOrder : public BaseMsg {
  DECLARE_MSG_CLASS(MsgEntityConnStatusOrder, 79)
  static constexpr int16_t kMaxEntities = 2048;

  int16_t count = 0;  // entries; below 1 carries none
  int16_t words[kMaxEntities] = {};
  int32_t entities[kMaxEntities] = {};  // the entities whose state is asked
  int32_t value_a = 0;                  // as 16

 protected:
  template <class F> void fields(F& f);
};

class MsgDataStyleReq : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDataStyleReq, 151)
  static constexpr int kCapacity = 1024;

  uint8_t count = 0;
  uint16_t words[kCapacity] = {};
  int32_t values[kCapacity] = {};

 protected:
  template <class F> void fields(F& f);
};
