// Watch objects: the small adapters through which the watcher (watcher.h)
// measures one resource of the process without knowing its type.
//
// Four families, each with its own base:
//   space objects (cDataSpaceWatcher): how much of a capacity is used;
//     task objects (cTaskStatusWatcher) are space objects with a table of
//     their own in the watcher;
//   speed objects (cProcessSpeedWatcher): how much work waits out of a
//     capacity;
//   event objects (cEventStatusWatcher): a counter of events, reported when
//     it changes;
//   connection status objects (cCommStatusWatcher): a link's state,
//     reported when it changes.
// Every figure is a 32-bit integer. Each object also carries the attribute
// type and index under which the maintenance system knows it, both -1 until
// the watcher maps them from its list file.
//
// The owner makes an object and hands it to the watcher's Register; from
// then on the watcher owns it and deletes it with itself. The watched
// object must outlive it. Measurements run on the Watcher's thread and read
// the watched objects without their locks: counts, heartbeats and states
// are single atomic words written by other threads.
#pragma once

#include <cstdint>

#include "framework/task/cstring.h"

class cBackTask;
class cDetectEntityList;
class cEventCounter;
class cItem;
class cLinkStatus;
class cMsgTask;
class cTaskInfo;

// The maintenance system's name of a watch object: -1 for both while it is
// not mapped.
class cWatchAttribute {
 public:
  int16_t GetAttrType() const { return m_nAttrType; }
  int32_t GetAttrIndex() const { return m_nAttrIndex; }
  void SetAttr(int16_t type, int32_t index) {
    m_nAttrType = type;
    m_nAttrIndex = index;
  }

 private:
  int32_t m_nAttrIndex = -1;
  int16_t m_nAttrType = -1;
};

// ---------------------------------------------------------------- space

class cDataSpaceWatcher : public cWatchAttribute {
 public:
  explicit cDataSpaceWatcher(const char* name) : m_strName(name ? name : "") {}
  virtual ~cDataSpaceWatcher() = default;
  cDataSpaceWatcher(const cDataSpaceWatcher&) = delete;
  cDataSpaceWatcher& operator=(const cDataSpaceWatcher&) = delete;

  virtual const char* GetName() const { return m_strName.GetStr(); }
  // all: the capacity; used: how much of it is in use.
  virtual void GetSpace(int32_t& all, int32_t& used) = 0;

 private:
  cString m_strName;
};

// A task's heartbeat against a limit in seconds: named "<name>_Task"; a
// limit of 0 or below is 100.
class cTaskStatusWatcher : public cDataSpaceWatcher {
 public:
  static constexpr int32_t kDefaultLimit = 100;

  cTaskStatusWatcher(cTaskInfo* task, const char* name, int32_t limit);

  // all: the limit; used: the seconds since the task's last heartbeat.
  void GetSpace(int32_t& all, int32_t& used) override;
  // The seconds since the last heartbeat when they exceed the limit, else 0.
  virtual int32_t GetNotGoodTime();
  int32_t GetLimit() const { return m_nLimit; }

 private:
  int32_t SinceHeartbeat() const;

  cTaskInfo* m_pTask;
  int32_t m_nLimit;
};

// The peer entity table: its capacity and its count.
class cBackSpaceWatcher : public cDataSpaceWatcher {
 public:
  cBackSpaceWatcher(const char* name, cDetectEntityList* entities)
      : cDataSpaceWatcher(name), m_pEntities(entities) {}

  void GetSpace(int32_t& all, int32_t& used) override;

 private:
  cDetectEntityList* m_pEntities;
};

// ---------------------------------------------------------------- speed

class cProcessSpeedWatcher : public cWatchAttribute {
 public:
  explicit cProcessSpeedWatcher(const char* name) : m_strName(name ? name : "") {}
  virtual ~cProcessSpeedWatcher() = default;
  cProcessSpeedWatcher(const cProcessSpeedWatcher&) = delete;
  cProcessSpeedWatcher& operator=(const cProcessSpeedWatcher&) = delete;

  // all: the capacity; wait: the work waiting in it.
  virtual void GetSpeed(int32_t& all, int32_t& wait) = 0;
  const char* GetName() const { return m_strName.GetStr(); }

 private:
  cString m_strName;
};

// A message task's input port, named "<name>_Queue": the queue's slot count
// and the records the port has not read; 0 and 0 without an input port.
// The port is asked for through its task, which may delete it at its exit
// while the Watcher measures.
class cQueueSpeedWatcher : public cProcessSpeedWatcher {
 public:
  cQueueSpeedWatcher(cMsgTask* task, const char* name);

  void GetSpeed(int32_t& all, int32_t& wait) override;

 private:
  cMsgTask* m_pTask;
};

// An item table: its capacity and its pending items.
class cDBItemSpeedWatcher : public cProcessSpeedWatcher {
 public:
  cDBItemSpeedWatcher(const char* name, cItem* items) : cProcessSpeedWatcher(name), m_pItems(items) {}

  void GetSpeed(int32_t& all, int32_t& wait) override;

 private:
  cItem* m_pItems;
};

// The queues of a communication back task. Each reports 1 and 1 when the
// back task cannot say.
class cTesselQueueSpeedWatcher : public cProcessSpeedWatcher {
 public:
  cTesselQueueSpeedWatcher(const char* name, cBackTask* backTask)
      : cProcessSpeedWatcher(name), m_pBackTask(backTask) {}

  // The receive queue of the back task's link.
  void GetSpeed(int32_t& all, int32_t& wait) override;

 protected:
  cBackTask* m_pBackTask;
};

// The comm task's log queue.
class cTesselLogQueueSpeedWatcher : public cTesselQueueSpeedWatcher {
 public:
  using cTesselQueueSpeedWatcher::cTesselQueueSpeedWatcher;
  void GetSpeed(int32_t& all, int32_t& wait) override;
};

// The comm system's hotel of delayed packets.
class cTesselHotelItemSpeedWatcher : public cTesselQueueSpeedWatcher {
 public:
  using cTesselQueueSpeedWatcher::cTesselQueueSpeedWatcher;
  void GetSpeed(int32_t& all, int32_t& wait) override;
};

// ---------------------------------------------------------------- events

// A counter of events, reported when its count changed: the first call
// always reports.
class cEventStatusWatcher : public cWatchAttribute {
 public:
  explicit cEventStatusWatcher(cEventCounter* counter) : m_pCounter(counter) {}
  virtual ~cEventStatusWatcher() = default;
  cEventStatusWatcher(const cEventStatusWatcher&) = delete;
  cEventStatusWatcher& operator=(const cEventStatusWatcher&) = delete;

  // The counter when its count differs from the one seen at the last call
  // that reported (which it then becomes), else null.
  virtual cEventCounter* GetChanged();
  // The counter's count and the time of its last event.
  virtual void GetCount(int32_t& count, int32_t& time);
  virtual const char* GetName() const;

 private:
  cEventCounter* m_pCounter;
  int32_t m_nLastCount = -1;
};

// ---------------------------------------------------------------- links

// A link's status record, reported when the status changed: the first call
// always reports. Deleted as itself, never through a base.
class cCommStatusWatcher : public cWatchAttribute {
 public:
  explicit cCommStatusWatcher(cLinkStatus* status) : m_pStatus(status) {}
  cCommStatusWatcher(const cCommStatusWatcher&) = delete;
  cCommStatusWatcher& operator=(const cCommStatusWatcher&) = delete;

  // The record when its status differs from the one seen at the last call
  // that reported (which it then becomes), else null.
  cLinkStatus* GetChanged();
  // all: 1; used: the status seen last.
  void GetStatus(int32_t& all, int32_t& used) const;
  const char* GetName() const;

 private:
  cLinkStatus* m_pStatus;
  int32_t m_nLastStatus = -1;
};
