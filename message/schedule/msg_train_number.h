// Train-number queries that the system's processes exchange: whether a
// number is already used, a unique number, a number list, and a train by
// its number. Registered so that they decode; pontar builds none.
//
// A result derives from its request and carries the request's body first.
// A count of list entries above 24 fails; a negative one carries no entries
// and does not fail.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/schedule/msg_train_members.h"

class MsgCheckDupilicateTrainID : public BaseMsg {
  DECLARE_MSG_CLASS(MsgCheckDupilicateTrainID, 482)
  static constexpr int kMaxWords = 24;
  void copyFrom(const MsgCheckDupilicateTrainID& other);

  char train_id[kTrainNumberSize] = {};  // travels whole
  uint8_t byte1 = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t count = 0;
  uint16_t words[kMaxWords] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgCheckDupilicateTrainIDResult : public MsgCheckDupilicateTrainID {
  DECLARE_MSG_CLASS(MsgCheckDupilicateTrainIDResult, 484)
  MsgCheckDupilicateTrainIDResult() = default;
  explicit MsgCheckDupilicateTrainIDResult(const MsgCheckDupilicateTrainID& request) { copyFrom(request); }

  int32_t result = 0;
  int32_t int3 = 0;
  uint8_t byte2 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgFindUniqeTrainID : public BaseMsg {
  DECLARE_MSG_CLASS(MsgFindUniqeTrainID, 483)
  static constexpr int kMaxWords = 24;
  void copyFrom(const MsgFindUniqeTrainID& other);

  char text1[8] = {};  // travels whole
  uint8_t byte1 = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t int3 = 0;
  int32_t int4 = 0;
  int32_t count = 0;
  uint16_t words[kMaxWords] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgFindUniqeTrainIDResult : public MsgFindUniqeTrainID {
  DECLARE_MSG_CLASS(MsgFindUniqeTrainIDResult, 485)
  MsgFindUniqeTrainIDResult() = default;
  explicit MsgFindUniqeTrainIDResult(const MsgFindUniqeTrainID& request) { copyFrom(request); }

  int32_t result = 0;

 protected:
  template <class F> void fields(F& f);
};

// A number list request and its reply: entries, then text_len bytes of text.
class MsgGetTrainIDList : public BaseMsg {
  DECLARE_MSG_CLASS(MsgGetTrainIDList, 486)
  static constexpr int kMaxWords = 24;
  static constexpr int kTextSize = 2048;
  MsgGetTrainIDList() = default;
  MsgGetTrainIDList(const MsgGetTrainIDList& other) : BaseMsg() { copyFrom(other); }
  void copyFrom(const MsgGetTrainIDList& other);

  uint8_t byte1 = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  int32_t count = 0;
  int32_t text_len = 0;  // 0 to 2048
  uint16_t words[kMaxWords] = {};
  char text[kTextSize] = {};  // raw bytes, no terminator

 protected:
  template <class F> void fields(F& f);
};

class MsgQueryTrainByID : public BaseMsg {
  DECLARE_MSG_CLASS(MsgQueryTrainByID, 487)
  char train_id[kTrainNumberSize] = {};  // travels whole
  int32_t int1 = 0;
  int32_t int2 = 0;

 protected:
  template <class F> void fields(F& f);
};
