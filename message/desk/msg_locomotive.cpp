/*
 * Implements the locomotive messages, whose field lists stand in their classes; the shunting note
 * alone is given a name string explicitly.
 */
#include "message/desk/msg_locomotive.h"

IMPLEMENT_MSG_CLASS(MsgLiRCToGpc);
IMPLEMENT_MSG_CLASS_AS(MsgShuntNoteSend2LocoMotive, "MSGID_MsgShuntNoteSend2Lirc");
IMPLEMENT_MSG_CLASS(MsgShuntNote2LocoMotiveStatus);
IMPLEMENT_MSG_CLASS(MsgQueryLocomotiveInfo);
IMPLEMENT_MSG_CLASS(MsgLocomotiveInfo);
IMPLEMENT_MSG_CLASS(MsgElecArmSet);
IMPLEMENT_MSG_CLASS(MsgElecArmAnswer);
IMPLEMENT_MSG_CLASS(MsgElecArmQuery);
IMPLEMENT_MSG_CLASS(MsgTrainDelayTime);
