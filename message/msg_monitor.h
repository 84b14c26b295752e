// The maintenance system's monitoring messages.
//
// They travel between a manager and the UDP monitoring agent, one message
// behind the datagram prefix "#BIN_DATA#": the manager asks for attributes
// (CmsMsgAttrRequest) and registers for pushes (CmsMsgSvrRegister); the
// agent answers in one of four reply shapes and pushes alarms (CmsMsgAlarm).
// CmsMsgClientDevRegister only has to decode.
//
// Lists and texts carry their count or length in front; a count read from
// the wire above the class's room (compared unsigned, so a negative one
// too) fails the decode with code 1 before any element is read.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

// The fields that open a request and its replies: who asked, and who
// answers. Replies copy them from the request.
struct CmsExchangeHead {
  int32_t requestNo = 0;    // the manager's number for its request; 0 in pushes
  int32_t managerId = 0;
  int32_t agentId = 0;      // entity id of the agent's process
  uint8_t managerKind = 0;  // chosen by the manager, repeated in replies

 protected:
  template <class F>
  void exchangeFields(F& f) { f.i32(requestNo).i32(managerId).i32(agentId).u8(managerKind); }
};

class CmsMsgAttrRequest : public BaseMsg, public CmsExchangeHead {
  DECLARE_MSG_CLASS(CmsMsgAttrRequest, 185)
  static constexpr uint32_t kNameSize = 20;
  static constexpr uint32_t kClientTextSize = 128;

  uint8_t attrType = 0;    // 1 to 7
  int32_t handle = 0;
  int16_t attrId = 0;      // negative: every id of types 2, 3 and 6
  uint16_t replyPort = 0;  // the manager's UDP port for the replies
  int32_t extraInt = 0;    // type 4: 0 asks for every queue
  uint8_t extraByte = 0;
  // Storing cuts both texts to their buffer less one byte.
  char attrName[kNameSize] = {};
  char clientText[kClientTextSize] = {};

 protected:
  template <class F> void fields(F& f);
};

class CmsMsgSvrRegister : public BaseMsg {
  DECLARE_MSG_CLASS(CmsMsgSvrRegister, 186)
  int32_t managerId = 0;
  int32_t agentId = 0;  // not read by the agent
  uint8_t managerKind = 0;
  uint16_t pushPort = 0;  // the manager's UDP port for pushes and alarms

 protected:
  template <class F> void fields(F& f) { f.i32(managerId).i32(agentId).u8(managerKind).u16(pushPort); }
};

// One attribute and its value text.
class CmsMsgSingleAttrReply : public BaseMsg, public CmsExchangeHead {
  DECLARE_MSG_CLASS(CmsMsgSingleAttrReply, 187)
  static constexpr uint32_t kValueSize = 800;

  uint8_t attrType = 0;
  int32_t handle = 0;
  int16_t attrId = 0;
  int32_t reserved = 0;
  int32_t value = 0;
  int32_t total = 0;  // a capacity where the value is an amount used
  char valueBytes[kValueSize] = {};
  int16_t valueLength = 0;  // 0 to 800

 protected:
  template <class F> void fields(F& f);
};

// The values of consecutive ids of one type (type 2: words of a bit array).
class CmsMsgGroupAttrReply : public BaseMsg, public CmsExchangeHead {
  DECLARE_MSG_CLASS(CmsMsgGroupAttrReply, 188)
  static constexpr uint32_t kMaxValues = 200;

  uint8_t attrType = 0;
  int32_t handle = 0;
  int32_t values[kMaxValues] = {};
  int16_t firstId = 0;
  int16_t count = 0;  // travels before firstId

 protected:
  template <class F> void fields(F& f);
};

// Queue entries (type 4).
class CmsMsgQueueAttrReply : public BaseMsg, public CmsExchangeHead {
  DECLARE_MSG_CLASS(CmsMsgQueueAttrReply, 189)
  static constexpr uint32_t kMaxEntries = 60;

  struct Entry {
    int32_t extraInt = 0;
    uint8_t extraByte = 0;
    int16_t attrId = 0;
    int32_t value = 0;
    int32_t total = 0;
  };

  int32_t handle = 0;
  int32_t reserved = 0;
  Entry entries[kMaxEntries] = {};
  uint8_t count = 0;

  // Peers expect 16 bytes per entry, the size of an entry in memory, though
  // an entry travels in 15.
  uint32_t getBodyLength() const override { return 22 + 16u * count; }

 protected:
  template <class F> void fields(F& f);
};

class CmsMsgAlarm : public BaseMsg {
  DECLARE_MSG_CLASS(CmsMsgAlarm, 190)
  static constexpr uint32_t kTextSize = 256;

  int32_t agentId = 0;
  uint8_t agentKind = 0;
  int32_t time = 0;  // seconds since 1970
  uint8_t alarmCode1 = 0;
  uint8_t alarmCode2 = 0;
  uint8_t reserved1 = 0;
  int32_t reserved2 = 0;
  int16_t reserved3 = 0;
  char alarmText[kTextSize] = {};  // storing cuts it to 255 bytes

 protected:
  template <class F> void fields(F& f);
};

class CmsMsgClientDevRegister : public BaseMsg {
  DECLARE_MSG_CLASS(CmsMsgClientDevRegister, 191)
  static constexpr uint32_t kMaxDevices = 200;

  struct Device {
    int32_t devId = 0;
    uint8_t devKind = 0;
  };

  int32_t clientId = 0;
  uint16_t clientWord = 0;
  Device devices[kMaxDevices] = {};
  uint8_t count = 0;

  // 8 bytes per device, its size in memory; a device travels in 5.
  uint32_t getBodyLength() const override { return 7 + 8u * count; }

 protected:
  template <class F> void fields(F& f);
};

// Value pairs of consecutive ids of type 3; no attribute type on the wire.
class CmsMsgCapaAttrReply : public BaseMsg, public CmsExchangeHead {
  DECLARE_MSG_CLASS(CmsMsgCapaAttrReply, 192)
  static constexpr uint32_t kMaxPairs = 100;

  int32_t handle = 0;
  int32_t values[kMaxPairs] = {};
  int32_t totals[kMaxPairs] = {};
  int16_t firstId = 0;
  int16_t count = 0;  // travels before firstId

 protected:
  template <class F> void fields(F& f);
};
