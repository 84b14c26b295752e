// Every service message class as the registry creates it: the body it
// stores and the length it reports, which some classes fix at their
// largest body.
#include <gtest/gtest.h>

#include <memory>

#include "message/basemsg.h"
#include "tests/message/wire_bytes.h"

namespace {

struct LengthCase {
  uint16_t id;
  uint32_t stored;
  uint32_t reported;
};

class FreshBody : public testing::TestWithParam<LengthCase> {};

TEST_P(FreshBody, StoredAndReportedLengths) {
  const LengthCase& c = GetParam();
  std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->getTypeIDVirtual(), c.id);
  EXPECT_EQ(bodyOf(*msg).size(), c.stored);
  EXPECT_EQ(msg->getBodyLength(), c.reported);
  EXPECT_EQ(msg->getObjectLength(), c.reported + 4);

  // What it stored decodes into a fresh message of its class, whole.
  Bytes bytes = withHead(c.id, bodyOf(*msg));
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsgFromArchive(ar));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(ar.isEOF());
}

INSTANTIATE_TEST_SUITE_P(
    ServiceMessages, FreshBody,
    testing::Values(
        LengthCase{39, 6, 10246},   // MsgLogin
        LengthCase{40, 1, 1},       // MsgLoginReply
        LengthCase{41, 13, 13},     // MsgEntityConnStatus
        LengthCase{42, 26, 26},     // MsgGpcAccessInfo
        LengthCase{43, 86, 86},     // MsgGpcAccessReply
        LengthCase{44, 26, 26},     // MsgGpcLogin
        LengthCase{45, 46, 46},     // MsgReportTime
        LengthCase{46, 28, 28},     // MsgReportTrainId
        LengthCase{79, 4, 4},       // MsgEntityConnStatusOrder
        LengthCase{151, 1, 1},      // MsgDataStyleReq
        LengthCase{74, 8, 8},       // MsgGpcMsgEcho
        LengthCase{75, 8, 8},       // MsgHugeDataCtrl
        LengthCase{76, 31, 31},     // MsgBasicTrainListInit
        LengthCase{77, 32, 32},     // MsgBasicTrainListReply
        LengthCase{78, 4, 4},       // MsgDssDisplayOrder
        LengthCase{80, 4, 4},       // MsgTimeSync
        LengthCase{81, 3, 3},       // MsgSimButton
        LengthCase{323, 4, 4},      // MsgPackRequest
        LengthCase{324, 26, 26},    // MsgCollector
        LengthCase{325, 32, 32},    // MsgPackAnswer
        LengthCase{502, 26, 26},    // MsgCollectorEcho
        LengthCase{503, 41, 41},    // MsgTgRelayCtrl
        LengthCase{504, 130, 130},  // MsgBstRelaySet
        LengthCase{505, 76, 389},   // MsgSubaoRelaySet: the report's allowance
        LengthCase{506, 13, 13},    // MsgStringMessageWithKey
        LengthCase{154, 2, 2},      // MsgDataRequest
        LengthCase{155, 6, 6},      // MsgServerProcessEcho
        LengthCase{156, 10, 142},   // MsgQueryTrainForRoute: six routes
        LengthCase{157, 18, 18},    // MsgAnswerTrainForRoute
        LengthCase{158, 2, 2},      // MsgCommStatusReport
        LengthCase{159, 0, 0},      // MsgPeerDetect
        LengthCase{121, 31, 31},    // MsgSubaoFormat
        LengthCase{122, 12, 12},    // MsgSubaoQuery
        LengthCase{497, 24, 24},    // MsgStringMessage2
        LengthCase{498, 48, 48},    // MsgReportTimeTransfer
        LengthCase{499, 8, 8}),     // MsgStringMessage
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

// The desk messages report exactly what they store.
INSTANTIATE_TEST_SUITE_P(
    DeskMessages, FreshBody,
    testing::Values(
        LengthCase{127, 8, 8},        // MsgNotePadFormat
        LengthCase{128, 6, 6},        // MsgNotePadQuery
        LengthCase{129, 13, 13},      // MsgAccidentOper
        LengthCase{130, 6, 6},        // MsgAccidentQuery
        LengthCase{132, 4, 4},        // MsgUserManager
        LengthCase{133, 0, 0},        // MsgUserManagerQuery
        LengthCase{140, 1, 1},        // MsgAdjustSequenceLoad
        LengthCase{141, 5, 5},        // MsgAdjustSequenceData
        LengthCase{142, 11, 11},      // MsgAutoAdjustInform
        LengthCase{143, 11, 11},      // MsgAutoAdjustSingleInform
        LengthCase{144, 1, 1},        // MsgAutoAdjustUndo
        LengthCase{400, 4, 4},        // MsgLiRCToGpc
        LengthCase{152, 34, 34},      // MsgShuntNoteSend2LocoMotive
        LengthCase{153, 17, 17},      // MsgShuntNote2LocoMotiveStatus
        LengthCase{318, 12, 12},      // MsgQueryLocomotiveInfo
        LengthCase{319, 14, 14},      // MsgLocomotiveInfo
        LengthCase{320, 18, 18},      // MsgElecArmSet
        LengthCase{321, 6, 6},        // MsgElecArmQuery
        LengthCase{322, 18, 18},      // MsgElecArmAnswer
        LengthCase{327, 16, 16},      // MsgTrainDelayTime
        LengthCase{174, 5, 5},        // MsgParamentRequest
        LengthCase{175, 10, 10},      // MsgParamentReply
        LengthCase{176, 6, 6},        // MsgSetDDyName
        LengthCase{177, 5, 5},        // MsgGetDDyName
        LengthCase{178, 7, 7},        // MsgGiveDDyName
        LengthCase{350, 28, 28},      // MsgGpcMessage
        LengthCase{401, 132, 132}),   // MsgDirectOutput
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

// The station messages report exactly what they store.
INSTANTIATE_TEST_SUITE_P(
    StationMessages, FreshBody,
    testing::Values(
        LengthCase{7, 30, 30},        // MsgManualButtonPress
        LengthCase{8, 30, 30},        // MsgManualButtonCancel
        LengthCase{9, 27, 27},        // MsgManualRouteSet
        LengthCase{13, 17, 17},       // MsgManualRouteTryLock
        LengthCase{12, 37, 37},       // MsgManualDeviceOper
        LengthCase{166, 41, 41},      // MsgManualDeviceOperEx
        LengthCase{165, 11, 11},      // MsgManualDeviceOperEnable
        LengthCase{15, 6, 6},         // MsgManualOperResult
        LengthCase{16, 9, 9},         // MsgStationModeRequest
        LengthCase{17, 11, 11},       // MsgStationModeResult
        LengthCase{18, 3, 3},         // MsgRouteModeRequest
        LengthCase{19, 5, 5},         // MsgRouteModeResult
        LengthCase{20, 12, 12},       // MsgStationModeReport
        LengthCase{21, 6, 6},         // MsgStationCTCFlagSet
        LengthCase{150, 2, 2},        // MsgStationModeQuery
        LengthCase{22, 7, 7},         // MsgRouteListRequest
        LengthCase{23, 7, 7},         // MsgRouteListRelease
        LengthCase{24, 8, 8},         // MsgRouteListResult
        LengthCase{25, 21, 21},       // MsgRouteUpdate
        LengthCase{160, 12, 12},      // MsgRouteSideUpdate
        LengthCase{161, 14, 14},      // MsgRouteButtonUpdate
        LengthCase{162, 14, 14},      // MsgRouteGiveWayUpdate
        LengthCase{163, 11, 11},      // MsgRouteTrigFlagUpdate
        LengthCase{328, 14, 14},      // MsgRouteGroupUpdate
        LengthCase{26, 32, 32},       // MsgRouteInsert
        LengthCase{27, 10, 10},       // MsgRouteDelete
        LengthCase{28, 14, 14},       // MsgRouteMove
        LengthCase{29, 15, 15},       // MsgRouteTrig
        LengthCase{168, 13, 13},      // MsgRouteGroupTrig
        LengthCase{30, 13, 13},       // MsgRouteOperResult
        LengthCase{169, 12, 12},      // MsgRouteGroupOperResult
        LengthCase{31, 52, 52},       // MsgRouteLongInfo
        LengthCase{329, 63, 63},      // MsgRouteLongInfoNew
        LengthCase{32, 12, 12},       // MsgRouteShortInfo
        LengthCase{33, 10, 10},       // MsgRouteInfoDel
        LengthCase{34, 14, 14},       // MsgRouteInfoMove
        LengthCase{145, 6, 6},        // MsgRouteInfoRefresh
        LengthCase{164, 6, 6},        // MsgRouteCompare
        LengthCase{35, 4, 4},         // MsgBitblock
        LengthCase{36, 4, 4},         // MsgIndiChange
        LengthCase{37, 4, 4},         // MsgMasterStatus
        LengthCase{147, 34, 34},      // MsgLiRCStatusReport
        LengthCase{410, 30, 30},      // MsgLiRCStatusReportNew
        LengthCase{82, 8, 8},         // MsgCTCOutput
        LengthCase{148, 21, 21},      // MsgTrainDepartTime
        LengthCase{149, 3, 3},        // MsgIPTrainOper
        LengthCase{167, 2, 2},        // MsgIconCTCStatus
        LengthCase{451, 79, 79},      // MsgRBCTrainInfo
        LengthCase{454, 5, 5},        // MsgRBCTrainOperation
        LengthCase{453, 22, 22},      // MsgRBCAlarm
        LengthCase{456, 4, 4},        // MsgRBCStatusReport
        LengthCase{459, 156, 156},    // MsgRBCTxt
        LengthCase{457, 25, 25},      // MsgRBCEmergencySend
        LengthCase{458, 28, 28},      // MsgRBCEmergencyResult
        LengthCase{496, 31, 31},      // MsgTrainDepartPredict
        LengthCase{495, 4, 4},        // MsgCISFIRAlarm
        LengthCase{492, 2, 2},        // MsgTrackCircuit
        LengthCase{86, 14, 14},       // MsgStPlanAutoTrigUpdate
        LengthCase{494, 12, 12},      // MsgStPlanAutoTrigUpdateResult
        LengthCase{493, 8, 8},        // MsgDestEntityUpdate
        LengthCase{73, 9, 9},         // MsgShuntStatusUpdate
        LengthCase{285, 14, 14},      // MsgShuntTimeReport
        LengthCase{286, 12, 12},      // MsgShuntRouteGroupRequest
        LengthCase{287, 25, 25},      // MsgShuntLocoNoOper
        LengthCase{460, 104, 104},    // MsgRMRequest
        LengthCase{461, 9, 9},        // MsgRMResult
        LengthCase{462, 77, 77},      // MsgRMReport
        LengthCase{463, 8, 8},        // MsgRMRegister
        LengthCase{464, 8, 8}),       // MsgRMOperPack
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

INSTANTIATE_TEST_SUITE_P(
    TrainControlMessages, FreshBody,
    testing::Values(
        LengthCase{200, 26, 26},    // IPMsgTrainMove
        LengthCase{201, 24, 24},    // IPMsgRouteStatus
        LengthCase{202, 14, 14},    // IPMsgSideStatus
        LengthCase{203, 16, 16},    // IPMsgTrainStatus
        LengthCase{307, 85, 85},    // MsgTccCommand
        LengthCase{308, 85, 85},    // MsgTccCommandAdd
        LengthCase{309, 22, 22},    // MsgTccCommandDel
        LengthCase{310, 2, 2},      // MsgTccCommandDump
        LengthCase{311, 4, 4},      // MsgTccCommandQuery
        LengthCase{313, 33, 33},    // MsgTccCommandStatusChanged
        LengthCase{304, 36, 36},    // MsgStccCmdSend
        LengthCase{305, 31, 31},    // MsgStccCmdStatus
        LengthCase{306, 46, 46},    // MsgStccReport
        LengthCase{312, 54, 54},    // MsgStccCommandSend
        LengthCase{314, 60, 60},    // MsgStccCommandSendResult
        LengthCase{315, 6, 6},      // MsgStccCommandListQuery
        LengthCase{316, 53, 53},    // MsgStccCommandList
        LengthCase{411, 60, 60},    // MsgStccCommandDetail
        LengthCase{355, 121, 121},  // MsgTccCommand2
        LengthCase{360, 121, 121},  // MsgTccCommandAdd2
        LengthCase{361, 123, 123},  // MsgTccCommandData2
        LengthCase{357, 32, 32},    // MsgTccCommandQuery2
        LengthCase{358, 36, 36},    // MsgTccCommandSet
        LengthCase{359, 26, 26},    // MsgTccCommandOperEcho
        LengthCase{352, 5, 5},      // MsgStccReport2
        LengthCase{354, 87, 87},    // MsgStccCommandSend2
        LengthCase{356, 93, 93},    // MsgStccCommandSendResult2
        LengthCase{353, 89, 89},    // MsgStccCommandList2
        LengthCase{412, 72, 72},    // MsgStccCommandDetail2
        LengthCase{351, 74, 74},    // MsgStccInitComplete
        LengthCase{471, 82, 82},    // MsgTSRCmdSend
        LengthCase{472, 125, 125},  // MsgTSRCmdSendResult
        LengthCase{477, 61, 61},    // MsgTSRCmdOperation
        LengthCase{478, 63, 63},    // MsgTSRCmdOperResult
        LengthCase{479, 64, 64},    // MsgTSRCmdAlarm
        LengthCase{473, 62, 62},    // MsgTSRCmdStatus
        LengthCase{476, 69, 69},    // MsgTSRCmdDisplay
        LengthCase{474, 7, 7},      // MsgTSRCmdQuery
        LengthCase{481, 1, 1},      // MsgTSRServerRequest
        LengthCase{480, 7, 7},      // MsgTSRServerStatus
        LengthCase{475, 10, 10}),   // MsgTSRCmdCount
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

// The plan, shunting and form messages report exactly what they store.
INSTANTIATE_TEST_SUITE_P(
    PlanMessages, FreshBody,
    testing::Values(
        LengthCase{47, 49, 49},         // MsgStPlanSendOrder
        LengthCase{48, 4, 4},           // MsgStPlanStatusRequest
        LengthCase{49, 65, 65},         // MsgStPlanStatusAnswer
        LengthCase{85, 17, 17},         // MsgStPlanRequest
        LengthCase{50, 34, 34},         // MsgStPlanSendInit
        LengthCase{51, 66, 66},         // MsgStPlanInsert
        LengthCase{52, 22, 22},         // MsgStPlanDelete
        LengthCase{53, 9, 9},           // MsgStPlanSendComplete
        LengthCase{54, 10, 10},         // MsgStPlanTrainRecv
        LengthCase{55, 41, 41},         // MsgStPlanRecvALL
        LengthCase{110, 25, 25},        // MsgNextPlanSendOrder
        LengthCase{111, 19, 19},        // MsgNextPlanRequest
        LengthCase{112, 23, 23},        // MsgNextPlanSendInit
        LengthCase{113, 25, 25},        // MsgNextPlanSendComplete
        LengthCase{114, 52, 52},        // MsgNextPlanInsert
        LengthCase{115, 54, 54},        // MsgNextPlanTrainRecv
        LengthCase{116, 30, 30},        // MsgNextPlanRecvStatus
        LengthCase{117, 32, 32},        // MsgNextPlanSignStatus
        LengthCase{118, 31, 31},        // MsgWordPhasePlanSend
        LengthCase{119, 32, 32},        // MsgWordPhasePlanStatus
        LengthCase{120, 7, 7},          // MsgWordPhasePlanQuery
        LengthCase{56, 16, 16},         // MsgShuntNoteInit
        LengthCase{57, 16, 16},         // MsgShuntNoteComplete
        LengthCase{170, 18, 18},        // MsgShuntNoteSingleGouInit
        LengthCase{171, 18, 18},        // MsgShuntNoteSingleGouComplete
        LengthCase{83, 10, 10},         // MsgShuntNoteGpcOperEcho
        LengthCase{58, 31, 31},         // MsgShuntNoteSendOrder
        LengthCase{59, 26, 26},         // MsgShuntNoteRecvALL
        LengthCase{172, 28, 28},        // MsgShuntNoteSingleGouRecvALL
        LengthCase{60, 8, 8},           // MsgShuntNoteDelete
        LengthCase{61, 6, 6},           // MsgShuntNoteInsert
        LengthCase{62, 8, 8},           // MsgShuntNoteUpdate
        LengthCase{63, 10, 10},         // MsgShuntNoteListRequest
        LengthCase{64, 3, 3},           // MsgShuntNoteListInit
        LengthCase{65, 5, 5},           // MsgShuntNoteListComplete
        LengthCase{66, 6, 6},           // MsgShuntNoteRequest
        LengthCase{67, 22, 22},         // MsgShuntNoteStatus
        LengthCase{68, 33, 33},         // MsgShuntNoteHead
        LengthCase{69, 22, 22},         // MsgShuntNoteGou
        LengthCase{70, 22, 22},         // MsgShuntNoteRouteList
        LengthCase{71, 8, 8},           // MsgShuntNoteStoreCar
        LengthCase{72, 12, 12},         // MsgShuntNotePicture
        LengthCase{123, 17, 17},        // MsgSimpleStationCarFormat
        LengthCase{124, 10, 10},        // MsgSimpleStationCarCtrl
        LengthCase{125, 12, 12},        // MsgSimpleStationCarQuery
        LengthCase{126, 14, 14},        // MsgSimpleStationCarConvert
        LengthCase{87, 46, 46},         // MsgLoadTrainFormRequest
        LengthCase{88, 74, 74},         // MsgLoadAsmTrainFormHead
        LengthCase{89, 55, 55},         // MsgLoadAsmTrainForm
        LengthCase{90, 15, 15},         // MsgLoadTrainFormResponse
        LengthCase{95, 32, 32},         // MsgLoadSscRequest
        LengthCase{96, 17, 17},         // MsgLoadSscResponse
        LengthCase{91, 15, 15},         // MsgUpdateSscRequest
        LengthCase{92, 9, 9},           // MsgUpdateSscRequestEnd
        LengthCase{93, 9, 9},           // MsgUpdateSscResponse
        LengthCase{94, 17, 17},         // MsgUpdateSscResponseEnd
        LengthCase{97, 38, 38},         // MsgLoadSscBlock
        LengthCase{98, 38, 38},         // MsgUpdateSscBlock
        LengthCase{103, 38, 38},        // MsgInsertSscBlock
        LengthCase{99, 9, 9},           // MsgUpdateSscBlockPos
        LengthCase{100, 14, 14},        // MsgUpdateSscBlockStatus
        LengthCase{101, 9, 9},          // MsgUpdateSscBlockNote
        LengthCase{102, 7, 7},          // MsgDeleteSscBlock
        LengthCase{104, 9, 9},          // MsgOperBlockReaponse
        LengthCase{105, 78, 78},        // MsgLoadSscCarriage
        LengthCase{106, 78, 78},        // MsgUpdateSscCarriage
        LengthCase{108, 78, 78},        // MsgInsertSscCarriage
        LengthCase{107, 10, 10},        // MsgDeleteSscCarriage
        LengthCase{109, 12, 12}),       // MsgOperSscCarriageReaponse
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

// The dispatch command messages, their nested records included, report
// exactly what they store.
INSTANTIATE_TEST_SUITE_P(
    DispatchCommandMessages, FreshBody,
    testing::Values(
        LengthCase{331, 45, 45},  // MsgDCmdTitle
        LengthCase{332, 20, 20},  // MsgDCmdSendList: three empty lists
        LengthCase{333, 12, 12},  // MsgDCmdContent
        LengthCase{335, 97, 97},  // MsgDCmdData: three records with their heads, the block, two values
        LengthCase{336, 97, 97},  // MsgDCmdInsert
        LengthCase{340, 97, 97},  // MsgDCmdSend
        LengthCase{337, 9, 9},    // MsgDCmdDelete
        LengthCase{338, 9, 9},    // MsgDCmdTitleLoad
        LengthCase{362, 9, 9},    // MsgDCmdTitleClose
        LengthCase{339, 8, 8},    // MsgDCmdLoad
        LengthCase{364, 8, 8},    // MsgDCmdLoad2
        LengthCase{341, 24, 24},  // MsgDCmdRecv
        LengthCase{344, 75, 75},  // MsgDCmdStatus: two records with their heads, the block
        LengthCase{368, 34, 34},  // MsgDcmd_WirelessBroadcast
        LengthCase{365, 67, 67},  // MsgDcmd_BroadCast_Send: no broadcast
        LengthCase{366, 18, 18},  // MsgDcmd_BroadCast_Status
        LengthCase{367, 6, 6},    // MsgDcmd_BroadCast_Command
        LengthCase{342, 13, 13},  // MsgDCmdCurrentNoRequest
        LengthCase{343, 18, 18},  // MsgDCmdCurrentNo
        LengthCase{347, 15, 15},  // MsgDCmdCurrentNoRequest2
        LengthCase{363, 17, 17},  // MsgDCmdRefresh
        LengthCase{345, 1, 1},    // MsgDCmdRequest
        LengthCase{346, 3, 3}),   // MsgDCmdAnswer
    [](const testing::TestParamInfo<LengthCase>& info) { return std::to_string(info.param.id); });

}  // namespace
