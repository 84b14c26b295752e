// Every message class that the catalogue holds: type id, class name and the
// name it is registered under. The registry must hold exactly these.
#pragma once

#include <cstdint>

// One row of the catalogue. The registered name is spelled out because it can't always be built
// from the class name: most rows put "MSGID_" before it, but BaseMsg is registered as
// "MSGID_BASEMSG".
struct ExpectedClass {
  uint16_t id;
  const char* className;
  const char* msgIdName;
};

// Rows are not sorted by id: 501 comes second, and 79 stands between 46 and 151. Code that
// compares this table with the registry therefore has to search by id and can't use a row's
// position or a binary search. Ids are unique here, so a lookup by id finds at most one row.
// Registering a class, removing one or changing its id or either name calls for the same change
// here. Fixture classes that tests declare but never register, such as TestRows with id 602, get
// no row. Being inline, the table is one object however many test sources include it.
inline constexpr ExpectedClass kExpectedCatalogue[] = {
    {1, "BaseMsg", "MSGID_BASEMSG"},
    {501, "MsgPackage", "MSGID_MsgPackage"},
    {38, "MsgAlarm", "MSGID_MsgAlarm"},
    {131, "MsgAlarmEx", "MSGID_MsgAlarmEx"},
    {317, "MsgAlarmExd", "MSGID_MsgAlarmExd"},
    {488, "MsgAlarmReg", "MSGID_MsgAlarmReg"},
    {489, "MsgAlarmReq", "MSGID_MsgAlarmReq"},
    {39, "MsgLogin", "MSGID_MsgLogin"},
    {40, "MsgLoginReply", "MSGID_MsgLoginReply"},
    {41, "MsgEntityConnStatus", "MSGID_MsgEntityConnStatus"},
    {42, "MsgGpcAccessInfo", "MSGID_MsgGpcAccessInfo"},
    {43, "MsgGpcAccessReply", "MSGID_MsgGpcAccessReply"},
    {44, "MsgGpcLogin", "MSGID_MsgGpcLogin"},
    {45, "MsgReportTime", "MSGID_MsgReportTime"},
    {46, "MsgReportTrainId", "MSGID_MsgReportTrainId"},
    {79, "MsgEntityConnStatusOrder", "MSGID_MsgEntityConnStatusOrder"},
    {151, "MsgDataStyleReq", "MSGID_MsgDataStyleReq"},
    {74, "MsgGpcMsgEcho", "MSGID_MsgGpcMsgEcho"},
    {75, "MsgHugeDataCtrl", "MSGID_MsgHugeDataCtrl"},
    {76, "MsgBasicTrainListInit", "MSGID_MsgBasicTrainListInit"},
    {77, "MsgBasicTrainListReply", "MSGID_MsgBasicTrainListReply"},
    {78, "MsgDssDisplayOrder", "MSGID_MsgDssDisplayOrder"},
    {80, "MsgTimeSync", "MSGID_MsgTimeSync"},
    {81, "MsgSimButton", "MSGID_MsgSimButton"},
    {323, "MsgPackRequest", "MSGID_MsgPackRequest"},
    {324, "MsgCollector", "MSGID_MsgCollector"},
    {325, "MsgPackAnswer", "MSGID_MsgPackAnswer"},
    {502, "MsgCollectorEcho", "MSGID_MsgCollectorEcho"},
    {503, "MsgTgRelayCtrl", "MSGID_MsgTgRelayCtrl"},
    {504, "MsgBstRelaySet", "MSGID_MsgBstRelaySet"},
    {505, "MsgSubaoRelaySet", "MSGID_MsgSubaoRelaySet"},
    {506, "MsgStringMessageWithKey", "MSGID_MsgStringMessageWithKey"},
    {154, "MsgDataRequest", "MSGID_MsgDataRequest"},
    {155, "MsgServerProcessEcho", "MSGID_MsgServerProcessEcho"},
    {156, "MsgQueryTrainForRoute", "MSGID_MsgQueryTrainForRoute"},
    {157, "MsgAnswerTrainForRoute", "MSGID_MsgAnswerTrainForRoute"},
    {158, "MsgCommStatusReport", "MSGID_MsgCommStatusReport"},
    {159, "MsgPeerDetect", "MSGID_MsgPeerDetect"},
    {497, "MsgStringMessage2", "MSGID_MsgStringMessage2"},
    {498, "MsgReportTimeTransfer", "MSGID_MsgReportTimeTransfer"},
    {499, "MsgStringMessage", "MSGID_MsgStringMessage"},
    {121, "MsgSubaoFormat", "MSGID_MsgSubaoFormat"},
    {122, "MsgSubaoQuery", "MSGID_MsgSubaoQuery"},
};
