// The recent-message caches of the desk's radio train messages and quick
// reports.
#pragma once

#include "message/desk/msg_radio.h"
#include "message/desk/msg_subao.h"
#include "message/msg_dup_cache.h"

class MsgRadioTrainInfoDupCache : public RecentMsgCache<MsgRadioTrainInfoDupCache, MsgRadioTrainInfo> {
 public:
  static void copyMsg(MsgRadioTrainInfo& target, const MsgRadioTrainInfo& source);
  static bool sameMsg(const MsgRadioTrainInfo& a, const MsgRadioTrainInfo& b);
};

class MsgSubaoFormatDupCache : public RecentMsgCache<MsgSubaoFormatDupCache, MsgSubaoFormat> {
 public:
  // Every member of the report's body: its numbers, its nine texts and all
  // eight list entries, whatever the list counts say.
  static void copyMsg(MsgSubaoFormat& target, const MsgSubaoFormat& source);
  static bool sameMsg(const MsgSubaoFormat& a, const MsgSubaoFormat& b);
};
