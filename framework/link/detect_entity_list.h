// The peer entity table: the peer processes whose state a server process
// follows, with what the communication layer last said of each (active,
// inactive, or unknown) and when its state was last asked for.
//
// The subscribing processors append the servers they depend on at their
// start; the link processor sets the states from the communication
// library's events and the communication server's status messages, sets
// every entity to unknown when a link breaks, and asks the communication
// server for the entities whose state is unknown, at most once every 301 s
// per entity. Entries are only appended, never removed.
//
// Readers take no lock: an entry is complete (id, probe time, state) before
// the count covers it, and states and probe times are single atomic words,
// so a reader on another thread sees either the old or the new value.
// Appends are serialised among themselves and find an id already there
// through an index of their own; lookups are linear scans over the count,
// which is small (the servers that a process subscribes to).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

class cDetectEntityList {
 public:
  enum State : int16_t { kInactive = 1, kActive = 2, kUnknown = 3 };
  // An unknown entity is asked for again after this many seconds.
  static constexpr int32_t kProbeInterval = 301;

  // A negative capacity, or one that memory cannot hold, leaves the table
  // without arrays (IsCreated -1).
  explicit cDetectEntityList(int32_t capacity);
  virtual ~cDetectEntityList();
  cDetectEntityList(const cDetectEntityList&) = delete;
  cDetectEntityList& operator=(const cDetectEntityList&) = delete;

  int16_t IsCreated() const { return m_pIds && m_pProbeTimes && m_pStates ? 0 : -1; }
  // 1 when the entity is in the table already (nothing changes), -1 when
  // the table is full, else 0: appended in state unknown, never asked.
  int16_t Add(int32_t entity);
  // The entity's State, -1 when it is not in the table.
  int16_t GetState(int32_t entity) const;
  // -1 when the entity is not in the table.
  int16_t SetActive(int32_t entity);
  // -1 when the entity is not in the table. Entity 0 (a link broke) sets
  // every entry to unknown and keeps their probe times.
  int16_t SetInactive(int32_t entity);
  // 0 when in the table and active; -1 otherwise.
  int16_t IsActive(int32_t entity) const;
  // 0 when in the table and not active; -1 when active or not in the table.
  int16_t IsNotActive(int32_t entity) const;
  int16_t Contains(int32_t entity) const { return Find(entity) >= 0 ? 0 : -1; }
  int32_t GetCount() const { return m_nCount.load(std::memory_order_acquire); }
  int32_t GetCapacity() const { return m_nCapacity; }
  // The entity at the index when it is due for a state request (unknown,
  // and never asked or asked at least kProbeInterval seconds before now),
  // its probe time then becoming now; 0 otherwise.
  int32_t GetDueEntity(int32_t index, int32_t now);
  // -1 after construction and ClearChanged, 0 after an entity was added.
  int16_t ClearChanged() {
    m_nChanged.store(-1);
    return -1;
  }
  int16_t IsChanged() const { return m_nChanged.load(); }

 private:
  int32_t Find(int32_t entity) const;

  int32_t m_nCapacity;
  std::atomic<int16_t> m_nChanged{-1};
  std::atomic<int32_t> m_nCount{0};
  // An id is written before the count covers its entry and never again.
  std::unique_ptr<int32_t[]> m_pIds;
  std::unique_ptr<std::atomic<int32_t>[]> m_pProbeTimes;
  std::unique_ptr<std::atomic<int16_t>[]> m_pStates;
  std::mutex m_appending;
  // The ids appended, so that a long run of appends is not quadratic.
  std::unordered_set<int32_t> m_appended;  // under m_appending
};

// The process's peer entity table, set by the main task.
extern std::atomic<cDetectEntityList*> g_pDetectEntityList;
