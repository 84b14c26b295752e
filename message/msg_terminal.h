// Terminal and system messages.
//
// MsgHugeDataCtrl frames every bulk transfer: a begin message names the type
// id of the messages that follow and the schedule they belong to, and an end
// message repeats that with how many were sent. The other classes are
// registered so that peers' messages of their ids decode.
//
// Members named by a letter carry what peers put there. A member declared
// int32_t and written "as 16" travels as its low 16 bits and comes back
// sign-extended.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgGpcMsgEcho : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGpcMsgEcho, 74)
  explicit MsgGpcMsgEcho(int32_t localValue = 0) : local_value(localValue) {}

  int32_t local_value;  // the receiver's own; never travels
  int32_t value_a = 0;
  int32_t value_b = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value_a).i32(value_b); }
};

class MsgHugeDataCtrl : public BaseMsg {
  DECLARE_MSG_CLASS(MsgHugeDataCtrl, 75)
  enum Phase : int32_t { kBegin = 0, kEnd = 1 };
  // The count travels in the key's upper 16 bits.
  static constexpr uint32_t kMaxCount = 0xFFFF;

  // Keys, built without sign: begin conid << 8 | schd_type, end the same
  // with count << 16. An end key for more than kMaxCount messages does not
  // exist: false, and `key` is left alone.
  static uint32_t beginKey(uint8_t conid, uint8_t schdType) { return uint32_t(conid) << 8 | schdType; }
  static bool endKey(uint32_t count, uint8_t conid, uint8_t schdType, uint32_t& key);

  void setBegin(uint16_t dataId, uint8_t conid, uint8_t schdType);
  // False, with nothing changed, for a count above kMaxCount.
  bool setEnd(uint16_t dataId, uint32_t count, uint8_t conid, uint8_t schdType);

  uint8_t getSchdType() const { return uint8_t(uint32_t(key)); }
  uint8_t getConid() const { return uint8_t(uint32_t(key) >> 8); }
  uint16_t getCount() const { return uint16_t(uint32_t(key) >> 16); }

  uint16_t data_id = 0;  // type id of the messages of the transfer
  int32_t phase = 0;     // as 16; Phase
  int32_t key = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(data_id).i32as16(phase).i32(key); }
};

class MsgBasicTrainListInit : public BaseMsg {
  DECLARE_MSG_CLASS(MsgBasicTrainListInit, 76)
  int32_t value_a = 0;
  uint8_t value_b = 0;
  uint16_t value_c = 0;
  int32_t value_d = 0;
  int32_t value_e = 0;
  int32_t value_f = 0;
  int32_t value_g = 0;
  int32_t value_h = 0;  // as 16, and so on to value_k
  int32_t value_i = 0;
  int32_t value_j = 0;
  int32_t value_k = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgBasicTrainListReply : public BaseMsg {
  DECLARE_MSG_CLASS(MsgBasicTrainListReply, 77)
  int32_t value_a = 0;   // travels behind text_a
  char text_a[10] = {};  // at most 9 characters, terminated after a load too
  int32_t value_b = 0;
  int32_t value_c = 0;
  int32_t value_d = 0;  // as 16, and so on to value_h
  int32_t value_e = 0;
  int32_t value_f = 0;
  int32_t value_g = 0;
  int32_t value_h = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgDssDisplayOrder : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDssDisplayOrder, 78)
  static constexpr int16_t kMaxWords = 1024;

  int16_t count = 0;  // entries; below 1 carries none
  uint16_t words[kMaxWords] = {};
  int32_t value_a = 0;  // as 16

 protected:
  template <class F> void fields(F& f);
};

class MsgTimeSync : public BaseMsg {
  DECLARE_MSG_CLASS(MsgTimeSync, 80)
  int32_t value_a = 0;

 protected:
  template <class F> void fields(F& f) { f.i32(value_a); }
};

class MsgSimButton : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSimButton, 81)
  static constexpr uint8_t kCapacity = 10;

  uint16_t value_a = 0;
  uint8_t count = 0;  // at most kCapacity, though the byte could say more
  int32_t values[kCapacity] = {};

 protected:
  template <class F> void fields(F& f) {
    f.u16(value_a).u8(count).columns(count, kCapacity, values);
  }
};
