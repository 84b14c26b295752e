/*
 * Stores, loads or measures nested messages out of line, since msg_fields.h only declares BaseMsg.
 */
#include "message/msg_fields.h"

#include "message/basemsg.h"

MsgResult serializeNested(BaseMsg& msg, Archive& ar, bool withHead) {
  return withHead ? msg.serializeWithHead(ar) : msg.serialize(ar);
}

// Takes the same withHead as serializeNested, or the measured length omits or adds a head.
uint32_t measureNested(const BaseMsg& msg, bool withHead) {
  return withHead ? msg.getObjectLength() : msg.getBodyLength();
}
