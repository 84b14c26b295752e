// The block edit operator: applies one block edit to the block store of
// one schedule, queues its database item, and passes the applied edit on
// to the registered peers, or echoes result 1 to the sender of a refused
// edit. It works as the train edit operator does, whole or not at all: the
// item is made before the store changes, and a block whose item the table
// refuses is put back as it was, at its place in the store.
//
// The item of an update names what changed: 1 the element list, 2 the
// window; neither makes it a partial update.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/item.h"
#include "framework/task/msg_processor.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "schedule/block_def.h"

class cBlockInfo;
class cCollectProc;
class cTgDBItem;
struct DBEditKind;

// Change flags of a block update.
inline constexpr int32_t kBlockElementsChanged = 1;
inline constexpr int32_t kBlockWindowChanged = 2;

// What differs between the stored block and the new one.
int32_t block_change_flags(const cBlockDef& stored, const cBlockDef& next);

class cBlockInfoOperator : public cMsgProcessor {
 public:
  cBlockInfoOperator(cMsgTask* owner, cQueue* outputQueue, cBlockInfo* store, cTgDBItem* items, uint8_t conid);
  ~cBlockInfoOperator() override;

  // The three block edits.
  void set_my_msg() override;
  // Decodes one of the three edits and applies it: 1 when the operation
  // returned 1, else 0; -1 for an edit that does not decode. Other ids go
  // to the base.
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;

  // 0 when the edit was applied and passed on; SendEcho's result when it
  // was refused; else Broadcast's result.
  int16_t AddBlock(int32_t sourceEntity, MsgSchdBlockAdd& msg);
  int16_t UpdateBlock(int32_t sourceEntity, MsgSchdBlockUpdate& msg);
  int16_t DeleteBlock(int32_t sourceEntity, MsgSchdBlockDelete& msg);

  // 0 applied, 1 refused.
  int16_t InsertNewBlock(int32_t sourceEntity, MsgStampedBlock& msg);
  int16_t ReplaceBlock(int32_t sourceEntity, MsgStampedBlock& msg);

  // Passes an applied edit on.
  virtual int16_t Broadcast(BaseMsg& msg) = 0;
  int16_t SendEcho(int32_t sourceEntity, MsgSchdMsgEcho& echo);

  uint8_t GetConId() const { return m_nConId; }

 private:
  // The operation of each edit, for ProcessMsg.
  int16_t Apply(int32_t sourceEntity, MsgSchdBlockUpdate& msg) { return UpdateBlock(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgSchdBlockAdd& msg) { return AddBlock(sourceEntity, msg); }
  int16_t Apply(int32_t sourceEntity, MsgSchdBlockDelete& msg) { return DeleteBlock(sourceEntity, msg); }
  int16_t Echo(int32_t sourceEntity, uint16_t msgId, const MsgSchdStamp& stamp);
  // As the train operator's: the item made before the change, the block
  // kept, the item queued after it or the block put back.
  bool MakeItem(const DBEditKind& kind, int32_t blockIndex, BaseMsg& payload, const cBlockDef& block);
  void Keep(int32_t blockIndex);
  bool QueueItem(const DBEditKind& kind, int32_t blockIndex);
  void Restore(int32_t blockIndex);

  uint8_t m_nConId;
  cBlockInfo* m_pStore;
  cTgDBItem* m_pItems;
  cBlockDef m_kept;
  bool m_bKeptHeld = false;
  int32_t m_nKeptPosition = -1;
  std::unique_ptr<cItemData> m_pItem;  // the edit's database item
};

class cGroupBlockOperator : public cBlockInfoOperator {
 public:
  cGroupBlockOperator(cMsgTask* owner, cBlockInfo* store, cTgDBItem* items, uint8_t conid, cCollectProc* collector);

  int16_t Broadcast(BaseMsg& msg) override;

 private:
  cCollectProc* m_pCollector;
};
