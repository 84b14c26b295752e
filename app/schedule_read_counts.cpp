/*
 * Decides for each console and schedule type whether memory may answer, by a linear search through
 * a table of counts. CheckReload and GetReadCount only look an entry up, while the three writers
 * go through Take, which claims a free entry on first use. A count of -1 marks an entry as free,
 * so the writers store 0 or above.
 */
#include "app/schedule_read_counts.h"

#include <algorithm>
#include <cstdio>

#include "framework/os/os_layer.h"
#include "framework/task/task.h"

// Nulls count as empty. No separator is added, so logPath brings its own: "/log/", "upd", 5 and 1
// give "/log/upd.basic.05".
std::string ReloadControlPath(const char* logPath, const char* baseName, uint8_t conid, uint8_t schdType) {
  char path[cScheduleReadCounts::kMaxPath + 1];
  std::snprintf(path, sizeof path, "%s%s.%s.%02d", logPath ? logPath : "", baseName ? baseName : "",
                schdType == 1 ? "basic" : "prev", conid);
  return path;
}

cScheduleReadCounts::cScheduleReadCounts(int32_t forceReadCount, const char* logPath, const char* baseName)
    : m_nForceReadCount(forceReadCount), m_strLogPath(logPath ? logPath : ""), m_strBaseName(baseName ? baseName : "") {}

int16_t cScheduleReadCounts::CheckReload(cTaskInfo* task, uint8_t conid, uint8_t schdType, std::string* controlFile) {
  const std::string path = ReloadControlPath(m_strLogPath.c_str(), m_strBaseName.c_str(), conid, schdType);
  // A path from the root is looked up from there, any other from the
  // current folder.
  const bool rooted = !path.empty() && path[0] == '/';
  // The root folder already supplies the leading slash, so the name is passed without it.
  if (OsFileExists(rooted ? "/" : "./", rooted ? path.c_str() + 1 : path.c_str()) == 0) {
    LogThrough(task, LOG_LEVEL_INFO, "file %s exist, so force to read from db", path.c_str());
    if (controlFile) *controlFile = path;
    return 0;
  }
  const Entry* entry = Find(conid, schdType);
  if (!entry) return 0;
  // With a force count of 3, counts 0 to 2 let memory answer and 3 does not.
  return entry->count < m_nForceReadCount ? -1 : 0;
}

cScheduleReadCounts::Entry* cScheduleReadCounts::Find(uint8_t conid, uint8_t schdType) {
  // Free entries start with key 255/255, so without the count test that key would match one.
  for (Entry& entry : m_entries)
    if (entry.count != -1 && entry.conid == conid && entry.schd_type == schdType) return &entry;
  return nullptr;
}

int16_t cScheduleReadCounts::GetReadCount(uint8_t conid, uint8_t schdType) const {
  for (const Entry& entry : m_entries)
    if (entry.count != -1 && entry.conid == conid && entry.schd_type == schdType) return entry.count;
  return -1;
}

// A claimed entry keeps count -1 until the caller stores one; AddReadCount relies on this, as -1 +
// 1 gives 0.
cScheduleReadCounts::Entry* cScheduleReadCounts::Take(cTaskInfo* task, uint8_t conid, uint8_t schdType) {
  if (Entry* entry = Find(conid, schdType)) return entry;
  for (Entry& entry : m_entries) {
    if (entry.count != -1) continue;
    entry.conid = conid;
    entry.schd_type = schdType;
    return &entry;
  }
  if (!m_bFullLogged) {
    LogThrough(task, LOG_LEVEL_ERROR, "read count table full, conid %d schd_type %d is read from db every time",
               conid, schdType);
    m_bFullLogged = true;
  }
  return nullptr;
}

void cScheduleReadCounts::ResetReadCount(cTaskInfo* task, uint8_t conid, uint8_t schdType) {
  if (Entry* entry = Take(task, conid, schdType)) entry->count = 0;
}

void cScheduleReadCounts::AddReadCount(cTaskInfo* task, uint8_t conid, uint8_t schdType) {
  // Saturates: a count never wraps back to the free mark.
  if (Entry* entry = Take(task, conid, schdType)) entry->count = int16_t(std::min(entry->count + 1, int(INT16_MAX)));
}

void cScheduleReadCounts::MarkForceRead(cTaskInfo* task, uint8_t conid, uint8_t schdType) {
  // The lower bound keeps a negative force count from storing the free mark.
  if (Entry* entry = Take(task, conid, schdType))
    entry->count = int16_t(std::clamp(m_nForceReadCount, int32_t(0), int32_t(INT16_MAX)));
}
