/*
 * Implements the RM messages, whose field lists stand in the header.
 */
#include "message/station/msg_rm.h"

IMPLEMENT_MSG_CLASS(MsgRMRequest);
IMPLEMENT_MSG_CLASS(MsgRMResult);
IMPLEMENT_MSG_CLASS(MsgRMReport);
IMPLEMENT_MSG_CLASS(MsgRMRegister);
IMPLEMENT_MSG_CLASS(MsgRMOperPack);
