#include "message/desk/msg_desk_collection.h"

IMPLEMENT_MSG_CLASS(MsgSubaoRelaySet);
IMPLEMENT_MSG_CLASS(MsgStringMessageWithKey);

// The base part measured, and the fixed allowance for the report.
uint32_t MsgSubaoRelaySet::getBodyLength() const {
  MsgFieldMeasure f;
  const_cast<MsgSubaoRelaySet*>(this)->MsgTgRelayCtrl::fields(f);
  return f.measured() + kFormatAllowance;
}
