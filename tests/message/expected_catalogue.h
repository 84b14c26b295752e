// Every message class that the catalogue holds: type id, class name and the
// name it is registered under. The registry must hold exactly these.
#pragma once

#include <cstdint>

struct ExpectedClass {
  uint16_t id;
  const char* className;
  const char* msgIdName;
};

inline constexpr ExpectedClass kExpectedCatalogue[] = {
    {1, "BaseMsg", "MSGID_BASEMSG"},
    {501, "MsgPackage", "MSGID_MsgPackage"},
    {38, "MsgAlarm", "MSGID_MsgAlarm"},
    {131, "MsgAlarmEx", "MSGID_MsgAlarmEx"},
    {317, "MsgAlarmExd", "MSGID_MsgAlarmExd"},
    {488, "MsgAlarmReg", "MSGID_MsgAlarmReg"},
    {489, "MsgAlarmReq", "MSGID_MsgAlarmReq"},
    {185, "CmsMsgAttrRequest", "MSGID_CmsMsgAttrRequest"},
    {186, "CmsMsgSvrRegister", "MSGID_CmsMsgSvrRegister"},
    {187, "CmsMsgSingleAttrReply", "MSGID_CmsMsgSingleAttrReply"},
    {188, "CmsMsgGroupAttrReply", "MSGID_CmsMsgGroupAttrReply"},
    {189, "CmsMsgQueueAttrReply", "MSGID_CmsMsgQueueAttrReply"},
    {190, "CmsMsgAlarm", "MSGID_CmsMsgAlarm"},
    {191, "CmsMsgClientDevRegister", "MSGID_CmsMsgClientDevRegister"},
    {192, "CmsMsgCapaAttrReply", "MSGID_CmsMsgCapaAttrReply"},
    {446, "MsgEventReg", "MSGID_MsgEventReg"},
    {447, "MsgEventData", "MSGID_MsgEventData"},
    {448, "MsgEventReq", "MSGID_MsgEventReq"},
    {507, "MsgDSSDisplayPackage", "MSGID_MsgDSSDisplayPackage"},
    {2, "MsgDSSDisplay", "MSGID_MsgDSSDisplay"},
    {3, "MsgTrainNoOper", "MSGID_MsgTrainNoOper"},
    {4, "MsgTrainConfirm", "MSGID_MsgTrainConfirm"},
    {14, "MsgSetTrainAttrib", "MSGID_MsgSetTrainAttrib"},
    {330, "MsgSetTrainStop", "MSGID_MsgSetTrainStop"},
    {5, "MsgStationDown", "MSGID_MsgStationDown"},
    {6, "MsgStationUp", "MSGID_MsgStationUp"},
    {84, "MsgDssInitComplete", "MSGID_MsgDssInitComplete"},
    {326, "MsgDSSManualDeviceOper", "MSGID_MsgDSSManualDeviceOper"},
    {134, "MsgRouteStatusInform", "MSGID_MsgRouteStatusInform"},
    {135, "MsgGroupTrainWorkFormat", "MSGID_MsgGroupTrainWorkFormat"},
    {136, "MsgGroupTrainWorkDel", "MSGID_MsgGroupTrainWorkDel"},
    {137, "MsgGroupTrainWorkQuery", "MSGID_MsgGroupTrainWorkQuery"},
    {290, "MsgRadioTrainInfo", "MSGID_GSMR_RADIOTRAINID"},
    {291, "MsgMotiveRequestDisplay", "MSGID_GSMR_REQTDISPLAY"},
    {292, "MsgMotiveDeviceAlarm", "MSGID_GSMR_MOTIVEDEVALARM"},
    {293, "MsgRouteForetell", "MSGID_GSMR_ROUTEFORTELL"},
    {294, "MsgRadioMotiveDisplay", "MSGID_GSMR_MOTIVEDISPLAY"},
    {295, "MsgTrainIDUpdate", "MSGID_GSMR_TRAINIDUPDATE"},
    {296, "MsgTrainOutofControl", "MSGID_GSMR_TRAINOUTOFCONTROL"},
    {297, "MsgRadioShuntNoteRequest", "MSGID_GSMR_REQSHUNTNOTE"},
    {298, "MsgRadioShuntNote", "MSGID_GSMR_REPSHUNTNOTE"},
    {299, "MsgQueryTrainPosition", "MSGID_GSMR_QUERYTRAINPOS"},
    {300, "MsgReplyTrainPosition", "MSGID_GSMR_REPLYTRAINPOS"},
    {301, "MsgQueryPreStationList", "MSGID_GSMR_QUEPRESTATION"},
    {302, "MsgReplyPreStationList", "MSGID_GSMR_REPPRESTATION"},
    {303, "MsgGsmrLocalMsg", "MSGID_GSMR_LOCALMSG"},
};
