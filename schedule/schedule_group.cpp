/*
 * Claims slots by console and schedule type, fills each slot's train and block stores over the
 * shared pools, and looks them up again. The constructor checks the whole size, then builds
 * everything; after that slots only change keys and contents. A replacement claims a slot, reports
 * the edits it is about to lose, empties the store and copies the source in item by item. The
 * locking subclass wraps the same replacements and lookups in one exclusive lock with a bounded
 * wait. GetState must be 0 before anything else is called.
 */
#include "schedule/schedule_group.h"

#include <new>

#include "framework/os/os_layer.h"
#include "framework/task/lock.h"
#include "framework/task/task.h"
#include "schedule/byte_count.h"

int64_t cScheduleGroup::BytesFor(int32_t slotCount, int32_t textSlots, int32_t commentSlots, int32_t recordSlots,
                                 int32_t trainsPerSlot, int32_t recordsPerTrain, int32_t enginesPerTrain,
                                 int32_t commentLen, int32_t textLen, int32_t blocksPerSlot) {
  // One slot costs its struct, its train store and its block store. With slotCount 3 this sum is
  // taken three times, while the three pools and the working copy are added once, because all
  // slots share them.
  const int64_t slot = BytesPlus(
      BytesPlus(sizeof(ScheduleSlot),
                cTrainInfo::BytesFor(trainsPerSlot, recordsPerTrain, enginesPerTrain, commentLen, textLen)),
      cBlockInfo::BytesFor(blocksPerSlot));
  int64_t bytes = BytesTimes(Count(slotCount), slot);
  bytes = BytesPlus(bytes, cTrainText::BytesFor(textSlots, textLen));
  bytes = BytesPlus(bytes, cTrainText::BytesFor(commentSlots, commentLen));
  bytes = BytesPlus(bytes, cTrainRecord::BytesFor(recordSlots));
  // The working copy of a replacement.
  return BytesPlus(bytes, cTrainTextDef::BytesFor(recordsPerTrain, enginesPerTrain, commentLen, textLen));
}

namespace {

// Whether the system gives that much memory at once. Asked (and given
// back) before the group builds anything: a group too large for memory
// should neither fail part way through nor fill memory until the process
// is killed. The block is mapped, never touched.
bool CanHave(cTaskInfo* owner, int64_t bytes) {
  void* block = nullptr;
  // The sign is tested first, so the -1 that BytesFor gives for an overflow never reaches the
  // allocator as a size.
  if (bytes < 0 || OsAllocZeroed(bytes, &block) != 0) return false;
  OsFreeZeroed(block, bytes);
  return true;
}

}  // namespace

cScheduleGroup::cScheduleGroup(cTaskInfo* owner, int32_t slotCount, int32_t textSlots, int32_t commentSlots,
                               int32_t recordSlots, int32_t trainsPerSlot, int32_t recordsPerTrain,
                               int32_t enginesPerTrain, int32_t commentLen, int32_t textLen,
                               int32_t blocksPerSlot) {
  const int64_t bytes = BytesFor(slotCount, textSlots, commentSlots, recordSlots, trainsPerSlot, recordsPerTrain,
                                 enginesPerTrain, commentLen, textLen, blocksPerSlot);
  // Returning here leaves the member defaults in place: state -1, no slots and a slot count of 0.
  if (!CanHave(owner, bytes)) {
    if (owner) owner->LogError("create schedule group err, want to alloc mem size %lld", (long long)bytes);
    return;
  }
  // The probe has already given its memory back, so an allocation below can still fail; the catch
  // turns that into state -1.
  try {
    // The pools come before the slots because every train store is handed raw pointers to them.
    // They are also declared before m_slots, so the stores are destroyed first and never outlive
    // their pools. Keep both orders.
    m_textPool = std::make_unique<cTrainText>(textSlots, textLen);
    m_commentPool = std::make_unique<cTrainText>(commentSlots, commentLen);
    m_recordPool = std::make_unique<cTrainRecord>(recordSlots);
    // An invalid part does not stop the construction. It only clears this flag, which decides the
    // state once all slots are built.
    bool built = m_textPool->IsValid() && m_commentPool->IsValid() && m_recordPool->IsValid();
    // A negative count becomes 0, which allocates an empty array and ends in state -1 below.
    const int32_t count = slotCount > 0 ? slotCount : 0;
    m_slots.reset(new ScheduleSlot[size_t(count)]);
    // Set only once the array exists, since every scan of m_slots is bounded by this count.
    m_slotCount = count;
    for (int32_t i = 0; i < m_slotCount; ++i) {
      ScheduleSlot& slot = m_slots[size_t(i)];
      slot.trains =
          std::make_unique<cTrainInfo>(m_recordPool.get(), m_textPool.get(), m_commentPool.get(),
                                       trainsPerSlot, recordsPerTrain, enginesPerTrain, commentLen, textLen);
      slot.trains->SetLogTask(owner);
      slot.blocks = std::make_unique<cBlockInfo>(blocksPerSlot);
      built = built && slot.trains->IsValid() && slot.blocks->IsValid();
    }
    m_copy = std::make_unique<cTrainTextDef>();
    // State 0 needs all three pools valid, each slot's two stores valid, and at least one slot.
    m_state = built && m_slotCount > 0 ? 0 : -1;
  } catch (const std::bad_alloc&) {
    // Given back at once; the group is left empty with state -1.
    m_slots.reset();
    // With the array gone the count must be 0 too, or FindSlot would index a null array.
    m_slotCount = 0;
    m_copy.reset();
  }
}

cScheduleGroup::~cScheduleGroup() = default;

// A linear scan on both key fields. A free slot carries 255 in both, so the key 255/255 would
// match it; the getters and FindOrAllocSlot turn console 255 away before they come here.
ScheduleSlot* cScheduleGroup::FindSlot(uint8_t conid, uint8_t schd_type) {
  for (int32_t i = 0; i < m_slotCount; ++i) {
    ScheduleSlot& slot = m_slots[size_t(i)];
    if (slot.conid == conid && slot.schd_type == schd_type) return &slot;
  }
  return nullptr;
}

// The search for the key runs over the whole table before a free slot is taken, so a key never
// gets two slots. With slots 3/1, free, 4/0, a call for 4/0 returns the third slot instead of
// claiming the second.
ScheduleSlot* cScheduleGroup::FindOrAllocSlot(uint8_t conid, uint8_t schd_type) {
  if (conid == ScheduleKey::kFree) return nullptr;
  if (ScheduleSlot* slot = FindSlot(conid, schd_type)) return slot;
  for (int32_t i = 0; i < m_slotCount; ++i) {
    ScheduleSlot& slot = m_slots[size_t(i)];
    // The console alone tells whether a slot is free; the type is not looked at.
    if (slot.conid == ScheduleKey::kFree) {
      slot.conid = conid;
      slot.schd_type = schd_type;
      return &slot;
    }
  }
  return nullptr;
}

// Without the test for 255 a lookup of 255/255 would hand out the store of an unclaimed slot.
cTrainInfo* cScheduleGroup::GetTrainInfo(uint8_t conid, uint8_t schd_type) {
  if (conid == ScheduleKey::kFree) return nullptr;
  ScheduleSlot* slot = FindSlot(conid, schd_type);
  return slot ? slot->trains.get() : nullptr;
}

cBlockInfo* cScheduleGroup::GetBlockInfo(uint8_t conid, uint8_t schd_type) {
  if (conid == ScheduleKey::kFree) return nullptr;
  ScheduleSlot* slot = FindSlot(conid, schd_type);
  return slot ? slot->blocks.get() : nullptr;
}

// A 0 does not prove that the schedule is held; a caller that needs to know must also check
// GetTrainInfo for null.
int32_t cScheduleGroup::GetTrainsLeftOut(uint8_t conid, uint8_t schd_type) {
  if (conid == ScheduleKey::kFree) return 0;
  ScheduleSlot* slot = FindSlot(conid, schd_type);
  return slot ? slot->trainsLeftOut : 0;
}

// The slot is claimed before the insert is tried and is not given back if the insert fails, so a
// refused first train still uses up a slot.
int16_t cScheduleGroup::InsertTrain(uint8_t conid, const cTrainTextDef& train, uint8_t schd_type) {
  ScheduleSlot* slot = FindOrAllocSlot(conid, schd_type);
  return slot ? slot->trains->InsertTrain(train, nullptr) : int16_t(-1);
}

int16_t cScheduleGroup::InsertBlock(uint8_t conid, const cBlockDef& block, uint8_t schd_type) {
  ScheduleSlot* slot = FindOrAllocSlot(conid, schd_type);
  return slot ? slot->blocks->InsertBlock(block) : int16_t(-1);
}

// The store objects survive, so a pointer got from GetTrainInfo or GetBlockInfo stays valid, but
// the store behind it is empty and may later serve another key.
void cScheduleGroup::Clear() {
  for (int32_t i = 0; i < m_slotCount; ++i) {
    ScheduleSlot& slot = m_slots[size_t(i)];
    if (slot.conid == ScheduleKey::kFree) continue;
    // The pools are cleared below, every slot of theirs with them.
    slot.trains->Forget();
    slot.blocks->Clear();
    // From here on FindOrAllocSlot can give the slot to any schedule.
    slot.conid = ScheduleKey::kFree;
    slot.schd_type = ScheduleKey::kFree;
    slot.trainsLeftOut = 0;
  }
  // The pools are reset as a whole, so this belongs after the loop: by then no claimed slot still
  // refers to a pool entry.
  m_textPool->Clear();
  m_commentPool->Clear();
  m_recordPool->Clear();
}

namespace {

// Tells of the edits a replacement drops, and counts afresh.
void DropEdits(cTaskInfo* task, int32_t& edits, uint8_t conid, uint8_t schd_type, const char* what) {
  if (edits > 0 && task)
    task->LogError("the read of conid %d schd_type %d drops %d %s edits made since its last read", conid, schd_type,
                   edits, what);
  // Reset even when there is no task to log through, so the next replacement counts only its own
  // edits.
  edits = 0;
}

}  // namespace

// Looks the slot up without claiming one, so counting an edit can never use up a free slot.
void cScheduleGroup::NoteTrainEdit(uint8_t conid, uint8_t schd_type) {
  if (ScheduleSlot* slot = FindSlot(conid, schd_type)) ++slot->trainEdits;
}

void cScheduleGroup::NoteBlockEdit(uint8_t conid, uint8_t schd_type) {
  if (ScheduleSlot* slot = FindSlot(conid, schd_type)) ++slot->blockEdits;
}

// Copies train by train and carries on past failures, so one bad train costs only itself. The
// source must not be the slot's own store, which is emptied before the source is read.
int16_t cScheduleGroup::ReplaceTrains(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cTrainInfo& source) {
  ScheduleSlot* slot = FindOrAllocSlot(conid, schd_type);
  if (slot == nullptr) {
    if (task)
      task->LogError("cannot contain more schedule count %d for train conid %d schd_type %d", m_slotCount, conid,
                     schd_type);
    return -1;
  }
  DropEdits(task, slot->trainEdits, conid, schd_type, "train");
  cTrainInfo& dest = *slot->trains;
  dest.Clear();
  // Texts dropped for want of pool room are told once for the whole copy.
  dest.SetQuietDrops(true);
  // Taken and thrown away, so that the tally taken after the loop covers this copy alone.
  dest.TakeDropped();
  // Each train goes from the source's pools into the slot's as a read of
  // it into the working copy and an insert of that would take it.
  cTrainTextDef& train = *m_copy;
  int32_t leftOut = 0;
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    const cTrainDef* stored = source.StoredAt(i);
    if (stored == nullptr) {
      if (task) task->LogError("read schedule conid %d train t%d %d from mem err", conid, train.train_index, i);
      ++leftOut;
      continue;
    }
    int32_t code = 0;
    // The store is empty and the source holds each index once.
    if (dest.AppendTrainFrom(source, *stored, train, &code) != 0) {
      if (task)
        task->LogError("insert schedule conid %d train t%d into mem err %s %d", conid, train.train_index,
                       cTrainInfo::GetResultName(code), code);
      ++leftOut;
    }
  }
  // A store that holds part of its schedule must not answer for the whole
  // of it: the slot keeps the count for those who answer from memory.
  slot->trainsLeftOut = leftOut;
  // If 3 of 120 source trains fail, the store holds 117, the slot keeps 3 and the result is -1.
  if (leftOut > 0 && task)
    task->LogError(
        "memory holds %d of the %d trains of conid %d schd_type %d, %d did not fit: it is not answered from memory "
        "until it holds them all",
        dest.GetCount(), source.GetCount(), conid, schd_type, leftOut);
  dest.SetQuietDrops(false);
  const cTrainInfo::DroppedTexts dropped = dest.TakeDropped();
  if (dropped.trains > 0 && task)
    task->LogError(
        "pool full, %d trains of conid %d schd_type %d stored without %d record texts and %d comments",
        dropped.trains, conid, schd_type, dropped.texts, dropped.comments);
  // Missing texts are no failure: trains stored without some of their comments still give 0 as
  // long as none was left out.
  return leftOut > 0 ? int16_t(-1) : int16_t(0);
}

// Works like ReplaceTrains, but the slot keeps no count of blocks left out; the caller learns of
// them only from the -1 and the log. Here too the source must be a different store from the
// slot's.
int16_t cScheduleGroup::ReplaceBlocks(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cBlockInfo& source) {
  ScheduleSlot* slot = FindOrAllocSlot(conid, schd_type);
  if (slot == nullptr) {
    if (task)
      task->LogError("cannot contain more schedule for block count %d conid %d schd_type %d", m_slotCount, conid,
                     schd_type);
    return -1;
  }
  DropEdits(task, slot->blockEdits, conid, schd_type, "block");
  cBlockInfo& dest = *slot->blocks;
  dest.Clear();
  cBlockDef block;
  int16_t result = 0;
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    if (source.ReadBlockAt(i, block) != 0) {
      if (task) task->LogError("read schedule conid %d block b%d %d from mem err", conid, block.block_index, i);
      // The failure is remembered and the loop goes on, so the remaining blocks are still copied.
      result = -1;
      continue;
    }
    if (dest.InsertBlock(block) != 0) {
      if (task) task->LogError("insert schedule conid %d block b%d into mem err", conid, block.block_index);
      result = -1;
    }
  }
  return result;
}

// ---------------------------------------------------------------- cScheduleGroupLock

cScheduleGroupLock::cScheduleGroupLock(cTaskInfo* owner, int32_t slotCount, int32_t textSlots,
                                       int32_t commentSlots, int32_t recordSlots, int32_t trainsPerSlot,
                                       int32_t recordsPerTrain, int32_t enginesPerTrain, int32_t commentLen,
                                       int32_t textLen, int32_t blocksPerSlot)
    : cScheduleGroup(owner, slotCount, textSlots, commentSlots, recordSlots, trainsPerSlot, recordsPerTrain,
                     enginesPerTrain, commentLen, textLen, blocksPerSlot) {
  // A group that failed to build gets no lock, so m_lock stays null; check the state before any
  // call that locks.
  if (m_state != 0) return;
  m_lock = std::make_unique<cLock>(owner, "SchdGroup_LOCK");
  // The slots are built by now, but without a working lock the group counts as unusable.
  if (!m_lock->IsValid()) m_state = -1;
}

cScheduleGroupLock::~cScheduleGroupLock() { m_lock.reset(); }

// The lock is held from here until the function returns, so other users of the lock see the store
// before or after the replacement, never half copied.
int16_t cScheduleGroupLock::ReplaceTrains(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cTrainInfo& source) {
  if (task) task->LogInfo("update basic schedule of train conid %d schd_type %d", conid, schd_type);
  cExclusiveLockCtrl hold(task, m_lock.get(), m_lockWaitMs);
  if (!hold.IsLocked()) {
    if (task) task->LogError("lock for update traininfo of conid %d schd_type %d err timeout", conid, schd_type);
    return -1;
  }
  // Named with its class, because a plain call would be virtual and come back to this override.
  int16_t result = cScheduleGroup::ReplaceTrains(task, conid, schd_type, source);
  if (task) {
    if (result != 0)
      task->LogError("update basic schedule err of train conid %d schd_type %d", conid, schd_type);
    else
      task->LogInfo("update basic schedule success of train conid %d schd_type %d", conid, schd_type);
  }
  return result;
}

// Same course as ReplaceTrains: on a time-out it returns before the base is called, so the edit
// count is kept as well.
int16_t cScheduleGroupLock::ReplaceBlocks(cTaskInfo* task, uint8_t conid, uint8_t schd_type, cBlockInfo& source) {
  if (task) task->LogInfo("update basic schedule of block conid %d schd_type %d", conid, schd_type);
  cExclusiveLockCtrl hold(task, m_lock.get(), m_lockWaitMs);
  if (!hold.IsLocked()) {
    if (task) task->LogError("lock for update blockinfo of conid %d schd_type %d err timeout", conid, schd_type);
    return -1;
  }
  int16_t result = cScheduleGroup::ReplaceBlocks(task, conid, schd_type, source);
  if (task) {
    if (result != 0)
      task->LogError("update basic schedule err of block conid %d schd_type %d", conid, schd_type);
    else
      task->LogInfo("update basic schedule success of block conid %d schd_type %d", conid, schd_type);
  }
  return result;
}

cTrainInfo* cScheduleGroupLock::GetTrainInfoLocked(cTaskInfo* task, uint8_t conid, uint8_t schd_type,
                                                   int32_t* leftOut) {
  // Set before the wait, so a time-out leaves a defined 0 with the null result.
  if (leftOut) *leftOut = 0;
  cExclusiveLockCtrl hold(task, m_lock.get(), m_lockWaitMs);
  if (!hold.IsLocked()) {
    if (task) task->LogError("lock for get traininfo of conid %d schd_type %d err timeout", conid, schd_type);
    return nullptr;
  }
  // GetTrainsLeftOut and GetTrainInfo take no lock themselves, so they can run inside this hold,
  // and no replacement can come between the count and the store.
  if (leftOut) *leftOut = GetTrainsLeftOut(conid, schd_type);
  return GetTrainInfo(conid, schd_type);
}

// Null has two meanings here, and only the time-out is logged. The hold ends on return, so a
// caller that reads the store's contents needs the group's lock for that itself.
cBlockInfo* cScheduleGroupLock::GetBlockInfoLocked(cTaskInfo* task, uint8_t conid, uint8_t schd_type) {
  cExclusiveLockCtrl hold(task, m_lock.get(), m_lockWaitMs);
  if (!hold.IsLocked()) {
    if (task) task->LogError("lock for get blockinfo of conid %d err timeout", conid);
    return nullptr;
  }
  return GetBlockInfo(conid, schd_type);
}
