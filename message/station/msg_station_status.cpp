/*
 * Implements the station status messages and sets the starting pairs of MsgCTCOutput.
 */
#include "message/station/msg_station_status.h"

#include <algorithm>
#include <iterator>

IMPLEMENT_MSG_CLASS(MsgBitblock);
IMPLEMENT_MSG_CLASS(MsgIndiChange);
IMPLEMENT_MSG_CLASS(MsgMasterStatus);
IMPLEMENT_MSG_CLASS(MsgLiRCStatusReport);
IMPLEMENT_MSG_CLASS(MsgLiRCStatusReportNew);
IMPLEMENT_MSG_CLASS(MsgCTCOutput);
IMPLEMENT_MSG_CLASS(MsgTrainDepartTime);
IMPLEMENT_MSG_CLASS(MsgIPTrainOper);
IMPLEMENT_MSG_CLASS(MsgIconCTCStatus);

MsgCTCOutput::MsgCTCOutput() {
  // An empty initializer would give zeros, so the 64 entries of each column are filled with -1
  // here.
  std::fill(std::begin(nPairFirst), std::end(nPairFirst), int16_t(-1));
  std::fill(std::begin(nPairSecond), std::end(nPairSecond), int16_t(-1));
}
