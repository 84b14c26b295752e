/*
 * Expands the class macro for the six equipment messages, whose field lists stand in the header.
 */
#include "message/station/msg_field_equipment.h"

IMPLEMENT_MSG_CLASS(MsgTrainDepartPredict);
IMPLEMENT_MSG_CLASS(MsgCISFIRAlarm);
IMPLEMENT_MSG_CLASS(MsgTrackCircuit);
IMPLEMENT_MSG_CLASS(MsgStPlanAutoTrigUpdate);
IMPLEMENT_MSG_CLASS(MsgStPlanAutoTrigUpdateResult);
IMPLEMENT_MSG_CLASS(MsgDestEntityUpdate);
