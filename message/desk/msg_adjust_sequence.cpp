/*
 * Expands the class implementation macro for each of the five adjustment messages.
 */
#include "message/desk/msg_adjust_sequence.h"

IMPLEMENT_MSG_CLASS(MsgAdjustSequenceLoad);
IMPLEMENT_MSG_CLASS(MsgAdjustSequenceData);
IMPLEMENT_MSG_CLASS(MsgAutoAdjustInform);
IMPLEMENT_MSG_CLASS(MsgAutoAdjustSingleInform);
IMPLEMENT_MSG_CLASS(MsgAutoAdjustUndo);
