// The watcher: the processor of the task "Watcher", which measures the
// process through its watch objects (watch_objects.h).
//
// Driven only by its timer (interval 1 s) on the Watcher's thread, it
//   - every 120 s checks every object: tables near full, queues read too
//     slowly and tasks whose heartbeat is overdue are logged (and, by
//     cWatcher, overdue tasks alarmed and usage published);
//   - otherwise polls the maintenance system's UDP agent (cWatcher), which
//     answers attribute requests through GetAttribute and to which changed
//     event counters and link states are pushed;
//   - at most once every 4 s answers one text query ("QUEUE" or "q...":
//     the speed objects; "MEMORY" or "m...": the space objects) waiting in
//     the watch-item table.
//
// cWatcherIntern checks and logs; cWatcher adds the agent, the alarms, the
// published figures and the query answers over the communication library.
//
// The five tables (space 16, speed 16, task 32, event 16, connection status
// 16 objects) are filled in registration order and guarded by one lock:
// Register may come from any thread while the Watcher walks them. A table
// slot may hold null; every walk skips it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "comm/host_list.h"
#include "framework/process/watch_objects.h"
#include "framework/task/cstring.h"
#include "framework/task/msg_processor.h"

class MsgAlarm;
class cItem;
class cItemData;
class cMsgTask;

namespace COMM_IMPL {
class IMSAgent;
struct MS_GEN_STATUS;
}  // namespace COMM_IMPL

class cWatcherIntern : public cMsgProcessor {
 public:
  static constexpr int32_t kMaxSpaceObjects = 16;
  static constexpr int32_t kMaxSpeedObjects = 16;
  static constexpr int32_t kMaxTaskObjects = 32;
  static constexpr int32_t kMaxEventObjects = 16;
  static constexpr int32_t kMaxCommStatusObjects = 16;
  // Seconds between two checks, and at least between two query answers.
  static constexpr int32_t kCheckInterval = 120;
  static constexpr int32_t kQueryInterval = 4;
  // A share of a capacity above this is reported.
  static constexpr double kNearFull = 0.8;

  // The watch-item table holds the text queries (the process's
  // "WATCH_ITEM"); it may be null.
  cWatcherIntern(cMsgTask* task, cItem* watchItems);
  // Deletes every registered object.
  ~cWatcherIntern() override;

  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;
  // A check when more than 120 s passed since the last one (at once the
  // first time); otherwise the agent's poll; otherwise, once 4 s passed
  // since the last answer, the oldest query. 0 when something was done, so
  // that the task polls again at once.
  int16_t OnTimer(int32_t now) override;
  int32_t GetTimerInterval() override { return 1; }

  // Logs at error level every space object above 80 % of its capacity,
  // every speed object with more than 80 % waiting and every task object
  // whose heartbeat is overdue.
  virtual void CheckWatch();
  // 0 when the agent did something worth another poll at once; the base
  // has no agent: -1.
  virtual int16_t PollAgent();
  // Answers one query; the status handed to the table (the base answers
  // nothing: 0).
  virtual int16_t ProcWatchItem(const cItemData& query);

  // Appends the object to its family's table: 0. A full table deletes the
  // object at once and refuses it: -1. A null object takes a slot.
  int16_t Register(cDataSpaceWatcher* object);
  int16_t Register(cProcessSpeedWatcher* object);
  int16_t Register(cTaskStatusWatcher* object);
  int16_t Register(cEventStatusWatcher* object);
  int16_t Register(cCommStatusWatcher* object);

  // What is answered to a query nobody knows: nothing. 0.
  int16_t AnswerUnknown(int32_t reserved, const char* address, int32_t port);

  cItem* GetWatchItems() const { return m_pWatchItems; }

 protected:
  // The tables, under m_tablesLock. Objects are never removed before the
  // watcher is deleted.
  std::vector<std::unique_ptr<cDataSpaceWatcher>> m_space;
  std::vector<std::unique_ptr<cProcessSpeedWatcher>> m_speed;
  std::vector<std::unique_ptr<cTaskStatusWatcher>> m_tasks;
  std::vector<std::unique_ptr<cEventStatusWatcher>> m_events;
  std::vector<std::unique_ptr<cCommStatusWatcher>> m_links;
  std::mutex m_tablesLock;

 private:
  int32_t m_nLastCheck = 0;
  cItem* m_pWatchItems;
  int32_t m_nLastQuery = 0;
};

class cWatcher : public cWatcherIntern {
 public:
  // The maintenance agent a watcher makes at its start; a test replaces it.
  using AgentFactory = COMM_IMPL::IMSAgent* (*)();
  // The attribute callback's text buffer: 799 characters and a zero.
  static constexpr int32_t kAttrTextSize = 799;

  // agentName names the process to the maintenance system (object names
  // are prefixed with it and "."); logName is the Logger's log name, which
  // names the status list file and the program in alarms.
  cWatcher(cMsgTask* task, cItem* watchItems, const char* agentName, const char* logName);
  // Releases an agent still held.
  ~cWatcher() override;

  // Publishes the watcher as g_pWatcher and, with a UDP port for this
  // process and an attribute map, starts the agent. 0; -1 when no agent
  // can be made.
  int16_t Start() override;
  // Clears g_pWatcher and releases the agent. 0.
  int16_t Stop() override;
  // The base's check, then an alarm for every overdue task, then the
  // published figures.
  void CheckWatch() override;
  // One poll of the agent, then the pushes of changed counters and link
  // states: -1 (also without an agent).
  int16_t PollAgent() override;
  // "QUEUE..." or "q...": "<name> <all> <wait>" for every speed object;
  // "MEMORY..." or "m...": "<name> <all> <used>" for every space object;
  // one reply datagram each, 0. Anything else: nothing, -1.
  int16_t ProcWatchItem(const cItemData& query) override;

  // The agent's attribute request: type 6 with an index below 2 from the
  // link statistics, else the first task, space or speed object mapped to
  // (type, index). The name is copied into name (at most nameCapacity
  // bytes, not terminated when it fills them). 0, or -1 when unknown.
  int16_t GetAttribute(uint16_t type, int32_t index, int32_t nameCapacity, char* name, int32_t& used,
                       int32_t& all);
  // Percentages of the space and speed objects for the comm system's SNMP
  // objects, with a line for each once a day.
  void PublishUsage();
  // Maps watch objects to attributes from the section EntityName (upper
  // case) of the maintenance list file: 0, or -1 when the file or the
  // section is missing.
  int16_t ReadAttributeMap();
  // <LogPath><log name>.ms.status: the objects the map left unmapped.
  void WriteStatusList();
  // The highest index mapped under the type; 0 when none is above 0.
  int32_t GetMaxAttrIndex(int16_t type);

  COMM_IMPL::IMSAgent* GetAgent() const { return m_pAgent; }
  // Null installs the real agent again.
  static void SetAgentFactory(AgentFactory factory);

 private:
  // The task-fault alarm for one overdue task, to the alarm server.
  void SendTaskAlarm(const char* taskName);
  // Through the connection interface: 0, or -1 when it is not there or
  // refuses.
  int16_t SendAlarm(int32_t entity, MsgAlarm& alarm);
  // One datagram through the back task of link 0.
  void SendTextReply(int32_t reserved, const char* address, int32_t port, const char* text);
  // The first of the four statistics counters of the link; 0 when it
  // cannot be had.
  int32_t LinkStatistic(int32_t link);
  void ReleaseAgent();

  cString m_strPrefix;
  COMM_IMPL::IMSAgent* m_pAgent = nullptr;
  cString m_strLogName;
  bool m_bUsageStarted = false;
  int32_t m_nLastDailyLog = 0;
  COMM_IMPL::CHostList m_managers;
};

// The process's watcher: published by the main task as soon as it has made
// it, so that the objects the application's tasks make while they start
// register before the watcher runs; by Start when no main task did; null
// after its Stop.
extern std::atomic<cWatcher*> g_pWatcher;

// The agent's attribute callback: asks g_pWatcher. 1 with value (used),
// total (all), the name in valueBytes and its length in valueLength; 0
// when the watcher cannot answer.
int OnAgentAttrRequest(COMM_IMPL::MS_GEN_STATUS* status);
