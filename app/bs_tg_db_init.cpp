/*
 * Walks the access object through both schedule types of each console and copies what it yields
 * into the shared group. Load gathers the console ids listed under each type, merges them, then
 * prepares a slot and reads its trains and its blocks. Both reads run through one template, and
 * overloads on the definition's type pick the train or the block calls. The console and type
 * selected on the access object are shared state that the reads depend on. The first failure ends
 * the load, and what was inserted before it stays in the group.
 */
#include "app/bs_tg_db_init.h"

#include <algorithm>
#include <memory>

#include "app/basic_config.h"
#include "framework/task/task.h"
#include "schedule/block_def.h"
#include "schedule/schedule_group.h"
#include "schedule/train_def.h"

namespace {

// The overloads from here to indexOf let loadSchedule be written once for trains and blocks.
int16_t readFrom(cDBTg& access, cTrainTextDef& train, int16_t close) {
  return access.DBLoadTrain(-1, -1, train, close);
}
int16_t readFrom(cDBTg& access, cBlockDef& block, int16_t close) { return access.DBLoadBlock(-1, -1, block, close); }
int16_t insertInto(cScheduleGroup& group, uint8_t conid, const cTrainTextDef& train, uint8_t schdType) {
  return group.InsertTrain(conid, train, schdType);
}
int16_t insertInto(cScheduleGroup& group, uint8_t conid, const cBlockDef& block, uint8_t schdType) {
  return group.InsertBlock(conid, block, schdType);
}
int32_t indexOf(const cTrainTextDef& train) { return train.GetTrainIndex(); }
int32_t indexOf(const cBlockDef& block) { return block.GetBlockIndex(); }

// Reads the schedule of the access object's loader into the group: 0, or
// -1 when the read or an insert failed. kind: "train" or "block".
template <class Def>
int16_t loadSchedule(cTaskInfo* task, cDBTg& access, cScheduleGroup& group, const char* kind, uint8_t conid,
                     uint8_t schdType) {
  // Console and type are selected before the first read, because the read calls below do not carry
  // them.
  access.SetConId(conid);
  access.SetSchdType(schdType);
  auto def = std::make_unique<Def>();
  // Only the returns inside end this loop; count is the number of definitions already inserted, so
  // a failure on the third one logs 2.
  for (int32_t count = 0;; ++count) {
    // One definition object serves the whole sequence and is reset before each read.
    def->Init();
    const int16_t rs = readFrom(access, *def, 0);
    if (rs == -1) {
      LogThrough(task, LOG_LEVEL_ERROR, "load %s from db err count %d conid %d", kind, count, conid);
      return -1;
    }
    if (rs == 1) {
      LogThrough(task, LOG_LEVEL_INFO, "load %s from db count %d conid %d schd_type %d", kind, count, conid, schdType);
      return 0;
    }
    if (insertInto(group, conid, *def, schdType) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "load %s into mem tn%d err count %d conid %d schd_type %d", kind, indexOf(*def),
                 count, conid, schdType);
      // The insert failed in mid-sequence, so a closing call is needed before the same access
      // object starts another schedule. The log line comes first because it takes the index from
      // the definition that is reset here.
      def->Init();
      readFrom(access, *def, 1);  // ends the read sequence
      return -1;
    }
  }
}

}  // namespace

cBsTgDBInit::cBsTgDBInit(cTaskInfo* owner, cScheduleGroup* shared) : cTgDBInit(owner), m_pShared(shared) {}

int32_t cBsTgDBInit::MergeConids(const uint8_t* first, int32_t firstCount, const uint8_t* second, int32_t secondCount,
                                 uint8_t* merged, int32_t capacity, int32_t& leftOut) {
  // The ids are 8-bit, so 256 entries cover each possible index.
  bool seen[256] = {};  // by console id
  int32_t count = 0;
  leftOut = 0;
  auto take = [&](const uint8_t* ids, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (seen[ids[i]]) continue;
      // Marked before the room is tested, so an id left out is counted once however often it is
      // listed. With first {3, 5, 3}, second {5, 7} and capacity 2, merged is {3, 5}, leftOut is 1
      // for the 7, and the result is 2.
      seen[ids[i]] = true;
      if (count < capacity)
        merged[count++] = ids[i];
      else
        ++leftOut;
    }
  };
  take(first, firstCount);
  take(second, secondCount);
  return count;
}

int16_t cBsTgDBInit::Load() {
  cBasicConfig* config = g_pBasicConfig.load();
  // A missing configuration counts as InitLoad OFF and gives success, whereas a missing access
  // object or group, tested next, is a failure.
  if (!config || config->GetInitLoad() == -1) return 0;
  if (!m_pDBAccess || !m_pShared) return -1;

  uint8_t lists[2][kMaxConids] = {};
  // Each count goes in as the room in its list and is read afterwards as the number of ids found.
  int16_t counts[2] = {kMaxConids, kMaxConids};
  for (int type = 0; type < 2; ++type) {
    m_pDBAccess->SetSchdType(uint8_t(type + 1));
    if (m_pDBAccess->ReadConids(counts[type], lists[type], 0) == -1) {
      LogThrough(m_pOwner, LOG_LEVEL_ERROR, "read distinct conid for basic schedule err");
      return -1;
    }
    // The count bounds the loops over arrays of kMaxConids entries, so it is forced into that
    // range before use.
    counts[type] = std::clamp<int16_t>(counts[type], 0, kMaxConids);
  }
  uint8_t conids[kMaxConids];
  int32_t leftOut = 0;
  const int32_t count = MergeConids(lists[0], counts[0], lists[1], counts[1], conids, kMaxConids, leftOut);
  if (leftOut > 0)
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "more than %d conid for basic schedule, %d left out", kMaxConids, leftOut);

  // The basic schedules of all consoles come before the first previous one, so a failure at type 2
  // leaves the basic ones loaded.
  for (uint8_t type = 1; type <= 2; ++type) {
    for (int32_t i = 0; i < count; ++i) {
      if (m_pShared->PrepareSlot(conids[i], type) == -1) {
        LogThrough(m_pOwner, LOG_LEVEL_ERROR, "cannot load all train, to conid %d count %d all %d overflow", conids[i],
                   i, count);
        return -1;
      }
      if (LoadTrain(conids[i], type) == -1) {
        LogThrough(m_pOwner, LOG_LEVEL_ERROR, "load train data while init for conid %d schd_type %d err", conids[i],
                   type);
        return -1;
      }
      if (LoadBlock(conids[i], type) == -1) {
        LogThrough(m_pOwner, LOG_LEVEL_ERROR, "load block data while init for conid %d schd_type %d err", conids[i],
                   type);
        return -1;
      }
    }
  }
  return 0;
}

int16_t cBsTgDBInit::LoadTrain(uint8_t conid, uint8_t schdType) {
  return loadSchedule<cTrainTextDef>(m_pOwner, *m_pDBAccess, *m_pShared, "train", conid, schdType);
}

int16_t cBsTgDBInit::LoadBlock(uint8_t conid, uint8_t schdType) {
  return loadSchedule<cBlockDef>(m_pOwner, *m_pDBAccess, *m_pShared, "block", conid, schdType);
}
