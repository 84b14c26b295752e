// When BASIC_SCHD answers a schedule load from memory and when it has the
// schedule read from its source again: a read count per schedule, and the
// reload control files that an operator drops into the log folder.
//
// A schedule's entry is taken on its first use and keeps its key for the
// life of the process; the table has room for 128 schedules. A schedule
// that finds the table full has no entry: it is read from the source
// whenever it is asked for (with a ready database task), and nothing of
// another schedule's entry is touched.
//
// The control file <LogPath><ReloadCtrlName>.<basic|prev>.<NN> asks, by
// its presence alone, for one reload of console NN's basic (type 1) or
// previous (any other type) schedule. The caller deletes it once the
// reload is under way, so that a request that cannot reload leaves it for
// the next one.
#pragma once

#include <cstdint>
#include <string>

class cTaskInfo;

// "%s%s.%s.%02d" of the log folder, the base name, "basic" or "prev" and
// the console, cut to 127 characters.
std::string ReloadControlPath(const char* logPath, const char* baseName, uint8_t conid, uint8_t schdType);

class cScheduleReadCounts {
 public:
  static constexpr int kEntries = 128;
  static constexpr int32_t kMaxPath = 127;

  // forceReadCount: memory answers before the next read from the source
  // (ForceReadDBCount); logPath and baseName make the control files' paths
  // (a null base name: "update_basic"... as the configuration gives it).
  cScheduleReadCounts(int32_t forceReadCount, const char* logPath, const char* baseName);

  // 0 when the schedule is to be read from the source: its control file
  // exists (then *controlFile holds its path and the line "file %s exist,
  // so force to read from db" is logged), it has no entry, or its count
  // reached the force count; -1 when memory may answer.
  int16_t CheckReload(cTaskInfo* task, uint8_t conid, uint8_t schdType, std::string* controlFile);

  // count := 0; count + 1 (a new entry gets 0); count := the force count.
  // Without a free entry they do nothing.
  void ResetReadCount(cTaskInfo* task, uint8_t conid, uint8_t schdType);
  void AddReadCount(cTaskInfo* task, uint8_t conid, uint8_t schdType);
  void MarkForceRead(cTaskInfo* task, uint8_t conid, uint8_t schdType);

  // The schedule's count, -1 when it has no entry.
  int16_t GetReadCount(uint8_t conid, uint8_t schdType) const;

 private:
  struct Entry {
    uint8_t conid = 255;
    uint8_t schd_type = 255;
    int16_t count = -1;  // -1: free
  };
  Entry* Find(uint8_t conid, uint8_t schdType);
  // The schedule's entry, or the first free one taken for it; null, logged
  // the first time, when the table is full.
  Entry* Take(cTaskInfo* task, uint8_t conid, uint8_t schdType);

  int32_t m_nForceReadCount;
  std::string m_strLogPath;
  std::string m_strBaseName;
  Entry m_entries[kEntries];
  bool m_bFullLogged = false;
};
