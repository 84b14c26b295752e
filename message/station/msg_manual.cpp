/*
 * Registers the manual operation messages and holds the two device-operation helpers that fill a
 * name and copy the fields.
 */
#include "message/station/msg_manual.h"

#include <cstring>

IMPLEMENT_MSG_CLASS(MsgManualButtonPress);
IMPLEMENT_MSG_CLASS(MsgManualButtonCancel);
IMPLEMENT_MSG_CLASS(MsgManualRouteSet);
IMPLEMENT_MSG_CLASS(MsgManualRouteTryLock);
IMPLEMENT_MSG_CLASS(MsgManualDeviceOper);
IMPLEMENT_MSG_CLASS(MsgManualDeviceOperEx);
IMPLEMENT_MSG_CLASS(MsgManualDeviceOperEnable);
IMPLEMENT_MSG_CLASS(MsgManualOperResult);

void MsgManualDeviceOper::setDeviceName(const char* name) {
  if (name == nullptr) {
    std::memset(szDeviceName, 0, kNameSize);
    return;
  }
  // A name of the field's whole size stays without its NUL, as the field
  // travels.
  const size_t n = strnlen(name, kNameSize);
  std::memcpy(szDeviceName, name, n);
  // A name of 5 characters gets 15 zeros, which clear any longer earlier name; at n = 20 nothing
  // is written.
  std::memset(szDeviceName + n, 0, kNameSize - n);
}

void MsgManualDeviceOperEx::copyOperTo(MsgManualDeviceOper& target) const {
  // The cast limits the assignment to the ManualDeviceOperFields part, so the target's BaseMsg
  // part is left alone.
  static_cast<ManualDeviceOperFields&>(target) = *this;
}
