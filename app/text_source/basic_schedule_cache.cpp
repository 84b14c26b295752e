// The cache of a table object: one read sequence of a console's trains at
// a time, over load_basic_schedule.
#include <algorithm>
#include <cstdio>

#include "app/text_source/text_source.h"
#include "schedule/train_store.h"

void cBasicScheduleCache::NameFile(std::string& name, const char* format, uint8_t conid) const {
  char file[32];
  snprintf(file, sizeof file, format, conid);
  name.assign(m_folder).append(file);
}

std::string cBasicScheduleCache::InfoFileName(uint8_t conid) const {
  std::string name;
  NameFile(name, kInfoFile, conid);
  return name;
}

std::string cBasicScheduleCache::ScheduleFileName(uint8_t conid) const {
  std::string name;
  NameFile(name, kScheduleFile, conid);
  return name;
}

void cBasicScheduleCache::EndSequence() {
  m_trains.Clear();
  m_nConsole = kNoConsole;
  m_bHeld = false;
  m_nCursor = 0;
}

const cBasicTrain* cBasicScheduleCache::NextTrain(cTaskInfo* task, uint8_t conid, int16_t& rs) {
  rs = 0;
  if (!m_bHeld || m_nConsole != conid) {
    EndSequence();
    NameFile(m_infoName, kInfoFile, conid);
    NameFile(m_scheduleName, kScheduleFile, conid);
    if (load_basic_schedule(task, conid, m_infoName.c_str(), m_scheduleName.c_str(), m_nTrainLimit, m_trains,
                            m_pCountStream) < 0) {
      rs = -1;  // nothing kept: the next call reads the files again
      return nullptr;
    }
    m_nConsole = conid;
    m_bHeld = true;
  }
  while (m_nCursor < m_trains.taken && !m_trains.IsComplete(m_nCursor)) ++m_nCursor;
  if (m_nCursor >= m_trains.taken) {
    EndSequence();
    rs = 1;
    return nullptr;
  }
  return &m_trains.trains[size_t(m_nCursor++)];
}

int16_t cBasicScheduleCache::LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag) {
  if (closeFlag != 0) {
    EndSequence();
    return 1;
  }
  int16_t rs = 0;
  const cBasicTrain* train = NextTrain(task, conid, rs);
  if (train == nullptr) return rs;
  // As a stored train is assigned to a working copy: the key and header,
  // no engines, texts or comment; then the records the header counts.
  out.Init();
  out.train_index = train->train_index;
  out.info = train->info;
  const int32_t records =
      std::min({int32_t(train->records.size()), int32_t(train->info.rec_count), out.GetMaxRecordCount()});
  out.record_count = int16_t(std::max(records, 0));
  std::copy_n(train->records.begin(), out.record_count, out.records.begin());
  return 0;
}

int16_t cBasicScheduleCache::LoadNextInto(cTaskInfo* task, uint8_t conid, cTrainInfo& store, int32_t& trainIndex) {
  int16_t rs = 0;
  const cBasicTrain* train = NextTrain(task, conid, rs);
  if (train == nullptr) return rs;
  trainIndex = train->train_index;
  // The store's trains hold as many records as a working copy.
  const int32_t records = std::min(int32_t(train->records.size()), ScheduleLimits::RecordsPerTrain());
  return store.InsertTrainRecords(train->train_index, train->info, train->records.data(), records, nullptr) == 0
             ? int16_t(0)
             : int16_t(-2);
}
