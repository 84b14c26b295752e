// The schedule group: every schedule a process holds, one slot per console
// and schedule type, each slot with its train and block store over pools
// that all slots share. Sized once at construction; never grows.
//
// cScheduleGroup takes no lock: a private group belongs to one task, and the
// users of the shared group hold its lock. cScheduleGroupLock is the shared
// group: one lock, "SchdGroup_LOCK", guards all of it; only its replacements
// and locked lookups take the lock themselves.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/lock.h"
#include "schedule/block_store.h"
#include "schedule/train_store.h"

class cTaskInfo;

struct ScheduleKey {
  // 255 marks a free slot: no console has that id.
  static constexpr uint8_t kFree = 255;
  uint8_t conid = kFree;
  uint8_t schd_type = kFree;
};

struct ScheduleSlot {
  uint8_t conid = ScheduleKey::kFree;
  uint8_t schd_type = ScheduleKey::kFree;
  std::unique_ptr<cTrainInfo> trains;
  std::unique_ptr<cBlockInfo> blocks;
  // Edits applied to each store since a read last replaced it.
  int32_t trainEdits = 0;
  int32_t blockEdits = 0;
  // Trains the last replacement of the train store could not take: while
  // there are any, the store holds only part of its schedule.
  int32_t trainsLeftOut = 0;
};

class cScheduleGroup {
 public:
  // Builds everything at once. Sizes whose memory cannot be had (asked for
  // as a whole before anything is built), or that pass what 64-bit byte
  // counts and 32-bit text offsets hold, give state -1 and an empty group
  // that must not be used; nothing is thrown.
  cScheduleGroup(cTaskInfo* owner, int32_t slotCount, int32_t textSlots, int32_t commentSlots,
                 int32_t recordSlots, int32_t trainsPerSlot, int32_t recordsPerTrain, int32_t enginesPerTrain,
                 int32_t commentLen, int32_t textLen, int32_t blocksPerSlot);
  virtual ~cScheduleGroup();
  cScheduleGroup(const cScheduleGroup&) = delete;
  cScheduleGroup& operator=(const cScheduleGroup&) = delete;

  // The bytes a group of these sizes asks for at its construction, -1
  // beyond 63 bits.
  static int64_t BytesFor(int32_t slotCount, int32_t textSlots, int32_t commentSlots, int32_t recordSlots,
                          int32_t trainsPerSlot, int32_t recordsPerTrain, int32_t enginesPerTrain, int32_t commentLen,
                          int32_t textLen, int32_t blocksPerSlot);

  // Makes the slot's store an exact copy of the source store. -1 when the
  // table is full or the key is no schedule's, and when a train or block
  // could not be copied (it is logged and left out; the rest is copied).
  // The edits the store took since it was last replaced are gone with it:
  // "the read of conid %d schd_type %d drops %d train edits made since
  // its last read" (or block edits) says how many. A train replacement
  // that leaves trains out says once how many, and the slot keeps the
  // count (GetTrainsLeftOut) until a replacement takes every train.
  virtual int16_t ReplaceBlocks(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cBlockInfo& source);
  virtual int16_t ReplaceTrains(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cTrainInfo& source);
  // Counts an edit applied to the schedule's train or block store, for the
  // replacement that will drop it; nothing for a schedule not held.
  void NoteTrainEdit(uint8_t conid, uint8_t schd_type);
  void NoteBlockEdit(uint8_t conid, uint8_t schd_type);

  int32_t GetState() const { return m_state; }
  int32_t GetSlotCount() const { return m_slotCount; }

  ScheduleSlot* FindSlot(uint8_t conid, uint8_t schd_type);
  // Null also for console 255, which names free slots.
  ScheduleSlot* FindOrAllocSlot(uint8_t conid, uint8_t schd_type);
  int16_t PrepareSlot(uint8_t conid, uint8_t schd_type) { return FindOrAllocSlot(conid, schd_type) ? 0 : -1; }
  cTrainInfo* GetTrainInfo(uint8_t conid, uint8_t schd_type);
  cBlockInfo* GetBlockInfo(uint8_t conid, uint8_t schd_type);
  // The trains the last replacement of the schedule's train store left
  // out; 0 when it took them all, and for a schedule not held.
  int32_t GetTrainsLeftOut(uint8_t conid, uint8_t schd_type);
  int16_t InsertTrain(uint8_t conid, const cTrainTextDef& train, uint8_t schd_type);
  int16_t InsertBlock(uint8_t conid, const cBlockDef& block, uint8_t schd_type);
  // Empties every slot, frees every key and resets the pools.
  void Clear();

  // Monitoring, by slot position; safe to call while other threads edit.
  int32_t GetTrainCount(int32_t slot) const { return m_slots[size_t(slot)].trains->GetCount(); }
  int32_t GetTrainCapacity(int32_t slot) const { return m_slots[size_t(slot)].trains->GetSize(); }
  int32_t GetBlockCount(int32_t slot) const { return m_slots[size_t(slot)].blocks->GetCount(); }
  int32_t GetBlockCapacity(int32_t slot) const { return m_slots[size_t(slot)].blocks->GetCapacity(); }
  int32_t GetTextUsed() const { return m_textPool->GetUsedCount(); }
  int32_t GetTextTotal() const { return m_textPool->GetTotalCount(); }
  int32_t GetCommentUsed() const { return m_commentPool->GetUsedCount(); }
  int32_t GetCommentTotal() const { return m_commentPool->GetTotalCount(); }
  int32_t GetRecordUsed() const { return m_recordPool->GetUsedCount(); }
  int32_t GetRecordTotal() const { return m_recordPool->GetTotalCount(); }

 protected:
  int32_t m_state = -1;

 private:
  std::unique_ptr<cTrainText> m_textPool;
  std::unique_ptr<cTrainText> m_commentPool;
  std::unique_ptr<cTrainRecord> m_recordPool;
  int32_t m_slotCount = 0;
  std::unique_ptr<ScheduleSlot[]> m_slots;
  std::unique_ptr<cTrainTextDef> m_copy;  // one train on its way during a replacement
};

class cScheduleGroupLock : public cScheduleGroup {
 public:
  cScheduleGroupLock(cTaskInfo* owner, int32_t slotCount, int32_t textSlots, int32_t commentSlots,
                     int32_t recordSlots, int32_t trainsPerSlot, int32_t recordsPerTrain, int32_t enginesPerTrain,
                     int32_t commentLen, int32_t textLen, int32_t blocksPerSlot);
  ~cScheduleGroupLock() override;

  // Under the lock; -1 on a time-out, the destination then unchanged.
  int16_t ReplaceBlocks(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cBlockInfo& source) override;
  int16_t ReplaceTrains(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cTrainInfo& source) override;

  // The slot's store looked up under the lock; null when absent or on a
  // time-out. Its contents may change once the lock is released. With
  // leftOut, GetTrainsLeftOut under the same hold.
  cTrainInfo* GetTrainInfoLocked(cTaskInfo* task, uint8_t conid, uint8_t schd_type, int32_t* leftOut = nullptr);
  cBlockInfo* GetBlockInfoLocked(cTaskInfo* task, uint8_t conid, uint8_t schd_type);
  // One lock guards the whole group, whatever the key.
  cLock* GetLock(uint8_t conid = 0, uint8_t schd_type = 0) { return m_lock.get(); }

  // How long the group's own waits last (the framework's lock bound unless
  // set); tests shorten it.
  void SetLockWait(int32_t ms) { m_lockWaitMs = ms; }
  int32_t GetLockWait() const { return m_lockWaitMs; }

 private:
  std::unique_ptr<cLock> m_lock;
  int32_t m_lockWaitMs = kLockWaitMs;
};
