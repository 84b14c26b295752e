// What the link processor keeps for the watcher: named counters of link
// events (CommBroken00, CommSkip00) and the login state of each link
// (Comm_Status00). The back task of the link writes them; the watcher reads
// them from its own thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/task/cstring.h"

class cEventCounter {
 public:
  explicit cEventCounter(const char* name) : m_strName(name) {}
  virtual ~cEventCounter() = default;
  cEventCounter(const cEventCounter&) = delete;
  cEventCounter& operator=(const cEventCounter&) = delete;

  virtual const char* GetName() const { return m_strName.GetStr(); }
  // The count and the time of the last event (seconds, 0 before the first);
  // either pointer may be null. 0.
  virtual int16_t GetCount(int32_t* count, int32_t* time) const;
  // One event at that time.
  void Count(int32_t time);

 private:
  cString m_strName;
  std::atomic<int32_t> m_nCount{0};
  std::atomic<int32_t> m_nTime{0};
};

// The state of one link, by its name.
class cLinkStatus {
 public:
  static constexpr int kNameSize = 32;
  enum Status : int32_t { kBroken = 0, kConnected = 1, kLoginSent = 2, kLoggedIn = 3 };

  // The name is cut to 31 characters.
  explicit cLinkStatus(const char* name);

  int32_t GetStatus() const { return status.load(); }
  void SetStatus(int32_t value) { status.store(value); }
  const char* GetName() const { return name; }

  std::atomic<int32_t> status{kBroken};
  char name[kNameSize] = {};
  int32_t attr_index = -1;  // the maintenance system's attribute; -1 unmapped
};
