// The message descriptor and the package envelope.
//
// MSG_PARA_STRUCT goes with every message between the communication library
// and the framework. Its layout is fixed (544 bytes, little-endian fields):
// the network record writes it raw.
//
// MsgPackage (type id 501) opens every frame that tasks pass to one another:
// its body carries the comm context and event words and six fields of a
// descriptor, whose data length is the byte count of the messages packed
// behind the envelope. Link, entity count and list do not travel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "message/basemsg.h"

struct MSG_PARA_STRUCT {
  static constexpr int kMaxEntities = 128;

  uint8_t link;          // 0 or 1; 255 both links
  int32_t source_entity; // posting: 0 is the process's own entity
  int32_t dest_entity;   // posting: 0 is the link's communication server
  uint32_t msg_id;       // packet identifier; 0 is generated on sending
  int32_t data_len;      // data bytes with the descriptor
  int32_t kind;          // posting: delivery kind; events: the status
  int32_t time;          // seconds
  uint16_t entity_count; // further addressees, 0 to 128
  int32_t entity_list[kMaxEntities];
};
static_assert(sizeof(MSG_PARA_STRUCT) == 544, "the descriptor travels raw in the network record");
static_assert(offsetof(MSG_PARA_STRUCT, source_entity) == 4 && offsetof(MSG_PARA_STRUCT, time) == 24 &&
              offsetof(MSG_PARA_STRUCT, entity_count) == 28 && offsetof(MSG_PARA_STRUCT, entity_list) == 32);

// A descriptor cleared to zero, as every filler starts from.
MSG_PARA_STRUCT zeroDescriptor();

enum CommEvent : int32_t {
  kCommEventNone = 0,
  kCommEventLinkStatus = 1,
  kCommEventMessage = 2,
  kCommEventEntityStatus = 6,
  kCommEventLostMessages = 11,
};

class MsgPackage : public MSG_PARA_STRUCT, public BaseMsg {
  DECLARE_MSG_CLASS(MsgPackage, 501)
  static constexpr uint32_t kLength = 36;  // head included

  MsgPackage();
  MsgPackage(uint32_t commContext, int32_t commEvent, const MSG_PARA_STRUCT& desc);
  // The whole descriptor and both own words of the other package; a null
  // package zeroes only source and destination entity.
  MsgPackage& operator=(const MsgPackage* other);

  int32_t getSourceEntity() const { return source_entity; }
  int32_t getDestEntity() const { return dest_entity; }
  uint32_t getMsgId() const { return msg_id; }
  int32_t getTime() const { return time; }
  int32_t getPackageLen() const { return data_len; }
  void setPackageLen(int32_t len) { data_len = len; }

  // 0 when the head opens a frame, else -1.
  static int16_t checkPackageHead(const MsgHead& head) { return head.id == kTypeId ? 0 : -1; }

  uint32_t comm_context = 0;
  int32_t comm_event = 0;

 protected:
  template <class F> void fields(F& f);
};
