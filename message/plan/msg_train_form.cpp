/*
 * Holds the IMPLEMENT_MSG_CLASS line of each train form message.
 */
#include "message/plan/msg_train_form.h"

IMPLEMENT_MSG_CLASS(MsgLoadTrainFormRequest);
IMPLEMENT_MSG_CLASS(MsgLoadAsmTrainFormHead);
IMPLEMENT_MSG_CLASS(MsgLoadAsmTrainForm);
IMPLEMENT_MSG_CLASS(MsgLoadTrainFormResponse);
