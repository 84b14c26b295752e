// The train edit operator: applies one train edit to the train store of one
// schedule, queues its database item, and passes the applied edit on to
// the registered peers, or answers the sender of a refused edit with a
// MsgSchdMsgEcho whose result says why (1002: the train is not held; 1:
// anything else).
//
// An edit is applied whole or not at all: its database item is made before
// the store changes, so that an edit whose item cannot be had changes
// nothing, and when the table refuses the item after the change the train
// is put back as it was, at its place in the store. Nothing refused is
// passed on.
//
// One operator serves one edit, on the stack of the group processor, whose
// caller holds the group lock. cGroupTrainOperator passes edits on through
// the group processor's collector.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/item.h"
#include "framework/task/msg_processor.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train_edit.h"

class cCollectProc;
class cTgDBItem;
class cTrainInfo;
struct cTrainTextDef;
struct DBEditKind;
struct cPrivateScheduleDef;

// Echo result codes.
inline constexpr int32_t kEchoFailed = 1;
inline constexpr int32_t kEchoTrainNotHeld = 1002;

// Sends a refused edit's echo to its source through the connection
// interface: 0, or -1 with "send source e%d train operator echo %d-%d err".
int16_t send_operator_echo(cTaskInfo* task, int32_t sourceEntity, MsgSchdMsgEcho& echo);
// The echo of a refused edit, made from the edit's type id, the result
// code and the edit's stamp, sent as send_operator_echo sends it.
int16_t send_edit_echo(cTaskInfo* task, int32_t sourceEntity, uint16_t msgId, int32_t result,
                       const MsgSchdStamp& stamp);

// Hands an applied edit, encoded with its head, to the collector as a
// message of the process's own entity: the collector's result, or -1 when
// the edit does not encode.
int16_t broadcast_to_collector(cCollectProc* collector, BaseMsg& msg);

class cTrainInfoOperator : public cMsgProcessor {
 public:
  cTrainInfoOperator(cMsgTask* owner, cQueue* outputQueue, cTrainInfo* store, cTgDBItem* items, uint8_t conid);
  ~cTrainInfoOperator() override;

  // The six train edits.
  void set_my_msg() override;
  // Decodes one of the six edits and applies it: 1 when the operation
  // returned 1, else 0; -1 for an edit that does not decode. Other ids go
  // to the base.
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;

  // 0 when the edit was applied and passed on; SendEcho's result when it
  // was refused; -1 when passing it on failed.
  int16_t AddTrain(int32_t sourceEntity, MsgTrainAdd& msg);
  int16_t UpdateTrain(int32_t sourceEntity, MsgTrainUpdate& msg);
  int16_t DeleteTrain(int32_t sourceEntity, MsgTrainDelete& msg);
  int16_t UpdateTrainInfo(int32_t sourceEntity, MsgTrainUpdateInfo& msg);
  int16_t UpdateTrainEngine(int32_t sourceEntity, MsgTrainUpdateEngine& msg);
  // Carried out as an update of the whole train with the records replaced.
  int16_t UpdateTrainRecord(int32_t sourceEntity, MsgTrainUpdateRecord& msg);

  // Gives the copy its index and window and drops the engines without an
  // id1; removed counts them. 0.
  virtual int16_t ReorgTrain(int32_t trainIndex, cTrainTextDef& copy, int32_t& removed);
  // Passes an applied edit on.
  virtual int16_t Broadcast(BaseMsg& msg) = 0;
  int16_t SendEcho(int32_t sourceEntity, MsgSchdMsgEcho& echo);

  // 0 when the train's record count and times can be stored, else -1.
  int16_t CheckTrain(int32_t trainIndex, const MsgTrain& msg);
  // 0 applied, 1 refused.
  int16_t InsertNewTrain(int32_t sourceEntity, MsgStampedTrain& msg);
  int16_t ReplaceTrain(int32_t sourceEntity, MsgStampedTrain& msg);

  uint8_t GetConId() const { return m_nConId; }

 private:
  // The operation of each edit, for ProcessMsg.
  int16_t Apply(int32_t sourceEntity, MsgTrainUpdateRecord& msg) { return UpdateTrainRecord(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgTrainUpdate& msg) { return UpdateTrain(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgTrainAdd& msg) { return AddTrain(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgTrainDelete& msg) { return DeleteTrain(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgTrainUpdateInfo& msg) { return UpdateTrainInfo(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgTrainUpdateEngine& msg) { return UpdateTrainEngine(sourceEntity, msg); }
  int16_t Echo(int32_t sourceEntity, uint16_t msgId, int32_t result, const MsgSchdStamp& stamp);
  // The held train of the stamp's index read into the copy: false, with
  // "<search> search t%d not exist from e%d" logged, the edit echoed
  // kEchoTrainNotHeld and the echo's result in *refused, when it is not held.
  bool ReadHeldTrain(int32_t sourceEntity, uint16_t msgId, const MsgSchdStamp& stamp, const char* search,
                     int16_t* refused);
  // What the lines of a partial update call it.
  struct PartNames {
    const char* search;    // "<search> search t%d not exist from e%d"
    const char* received;  // "recv <received> t%d conid %d from e%d"
    const char* step;      // "db item <step> t%d err", "mem <step> t%d err"
  };
  // A partial update of a held train, its header or its engines: the train
  // read into the copy, the edit put into it by put(copy) (false, with its
  // own line, when the edit cannot be), the train kept, the item made, the
  // store changed by store(copy) (0 when it took the change), the item
  // queued. The edit is then broadcast (its result returned) or else echoed
  // kEchoFailed.
  template <class Edit, class Put, class Store>
  int16_t UpdatePart(int32_t sourceEntity, Edit& msg, const DBEditKind& kind, const PartNames& names, Put put,
                     Store store);
  // The item of the edit, made before the store changes: false when it
  // cannot be (the item table logged why).
  bool MakeItem(const DBEditKind& kind, int32_t trainIndex, BaseMsg& payload, const cPrivateScheduleDef& window);
  // Keeps the train as the store holds it, to put it back.
  void Keep(int32_t trainIndex);
  // Queues the item made; when the table refuses it, puts the kept train
  // back and returns false.
  bool QueueItem(const DBEditKind& kind, int32_t trainIndex);
  void Restore(int32_t trainIndex);

  uint8_t m_nConId;
  cTrainInfo* m_pStore;
  cTgDBItem* m_pItems;
  std::unique_ptr<cTrainTextDef> m_pCopy;  // the working copy
  std::unique_ptr<cTrainTextDef> m_pKept;  // the train before the change
  bool m_bKeptHeld = false;
  int32_t m_nKeptPosition = -1;
  std::unique_ptr<cItemData> m_pItem;  // the edit's database item
};

class cGroupTrainOperator : public cTrainInfoOperator {
 public:
  cGroupTrainOperator(cMsgTask* owner, cTrainInfo* store, cTgDBItem* items, uint8_t conid, cCollectProc* collector);

  int16_t Broadcast(BaseMsg& msg) override;

 private:
  cCollectProc* m_pCollector;
};
