/*
 * Sets the wire order of the monitoring messages. One field list per message serves both storing
 * and loading, so moving a call changes the format in both directions. Requests and their replies
 * open with the 13 bytes of exchange fields, while alarms and device registrations start with
 * their own ids.
 */
#include "message/msg_monitor.h"

IMPLEMENT_MSG_CLASS(CmsMsgAttrRequest);
IMPLEMENT_MSG_CLASS(CmsMsgSvrRegister);
IMPLEMENT_MSG_CLASS(CmsMsgSingleAttrReply);
IMPLEMENT_MSG_CLASS(CmsMsgGroupAttrReply);
IMPLEMENT_MSG_CLASS(CmsMsgQueueAttrReply);
IMPLEMENT_MSG_CLASS(CmsMsgAlarm);
IMPLEMENT_MSG_CLASS(CmsMsgClientDevRegister);
IMPLEMENT_MSG_CLASS(CmsMsgCapaAttrReply);

template <class F> void CmsMsgAttrRequest::fields(F& f) {
  exchangeFields(f);
  f.u8(attrType).i32(handle).i16(attrId).u16(replyPort).i32(extraInt).u8(extraByte);
  f.text8(attrName, kNameSize - 1, MsgFields::kTermOnStore);
  f.text8(clientText, kClientTextSize - 1, MsgFields::kTermOnStore);
}

template <class F> void CmsMsgSingleAttrReply::fields(F& f) {
  exchangeFields(f);
  // valueLength stands last here because a load must have filled it before chars takes it as the
  // length.
  f.u8(attrType).i32(handle).i16(attrId).i32(reserved).i32(value).i32(total).i16(valueLength);
  // A negative length reads as a length above 800.
  f.chars(valueBytes, uint16_t(valueLength), kValueSize);
}

template <class F> void CmsMsgGroupAttrReply::fields(F& f) {
  exchangeFields(f);
  f.u8(attrType).i32(handle).i16(count).i16(firstId);
  f.columns(count, kMaxValues, values);
}

template <class F> void CmsMsgCapaAttrReply::fields(F& f) {
  exchangeFields(f);
  f.i32(handle).i16(count).i16(firstId);
  f.columns(count, kMaxPairs, values, totals);
}

template <class F> void CmsMsgQueueAttrReply::fields(F& f) {
  exchangeFields(f);
  f.i32(handle).i32(reserved).u8(count);
  // Two entries travel in 22 + 2 * 15 = 52 bytes, while getBodyLength reports 54.
  f.rows(count, kMaxEntries, [&](uint32_t i) {
    Entry& e = entries[i];
    f.u8(e.extraByte).i32(e.extraInt).i32(e.value).i32(e.total).i16(e.attrId);
  });
}

template <class F> void CmsMsgAlarm::fields(F& f) {
  f.i32(agentId).u8(agentKind).i32(time).u8(alarmCode1).u8(alarmCode2);
  f.u8(reserved1).i32(reserved2).i16(reserved3);
  f.text8(alarmText, kTextSize - 1, MsgFields::kTermOnStore);
}

template <class F> void CmsMsgClientDevRegister::fields(F& f) {
  // These 7 bytes precede the devices: three of them make 22 bytes on the wire, against 31
  // reported.
  f.i32(clientId).u16(clientWord).u8(count);
  f.rows(count, kMaxDevices, [&](uint32_t i) { f.u8(devices[i].devKind).i32(devices[i].devId); });
}
