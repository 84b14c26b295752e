// The surroundings of a database access object in the tests: a connection
// interface that keeps what is sent, a configuration that names an alarm
// server, and an access object that records the operations it is given.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/link/connect_inf.h"
#include "framework/os/clock.h"
#include "message/msg_alarm.h"
#include "schedule/db_access.h"
#include "tests/framework/config_files.h"

namespace schedule_test {

// Where the manual clock of the database tests stands: 2026-03-10 00:00:00
// in UTC+8.
inline constexpr int64_t kNow = 1773072000;

// An alarm as it was sent.
struct SentAlarm {
  int32_t entity;
  uint8_t kind;
  uint8_t level;
  uint16_t code;
  int32_t time;
  std::string text;
  bool operator==(const SentAlarm&) const = default;
};

// Keeps every message sent through it, published as g_pConnectInf for its
// life; the sent messages decode as alarms.
class cRecordingConnectInf : public cConnectInf {
 public:
  cRecordingConnectInf() : cConnectInf(-1) { g_pConnectInf.store(this); }
  ~cRecordingConnectInf() override { g_pConnectInf.store(nullptr); }

  int16_t SendRaw(cTaskInfo*, int32_t count, const int32_t* entities, int32_t length, const void* data,
                  int32_t) override {
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgAlarm alarm;
    const bool decoded = (ar >> alarm).isSucceeded();
    std::lock_guard<std::mutex> hold(m_mutex);
    for (int32_t i = 0; i < count; ++i)
      m_alarms.push_back(decoded ? SentAlarm{entities[i], alarm.kind, alarm.level, alarm.code, alarm.time,
                                             std::string(alarm.getText())}
                                 : SentAlarm{entities[i], 0, 0, 0, 0, "not an alarm"});
    return 0;
  }

  std::vector<SentAlarm> Alarms() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_alarms;
  }

  bool IsLoggedIn() const override { return loggedIn; }
  bool loggedIn = true;

 private:
  std::mutex m_mutex;
  std::vector<SentAlarm> m_alarms;
};

// A process configuration whose alarm server is the entity 1004
// ("svr_alarm"), or none, published as g_pConfig.
class cAlarmServerConfig {
 public:
  explicit cAlarmServerConfig(bool withAlarmServer = true)
      : m_files(withAlarmServer ? "AlarmName = svr_alarm\n" : "AlarmName = nobody\n") {}

  int32_t AlarmEntity() { return m_config.Get().GetAlarmEntity(); }

 private:
  cConfigFiles m_files;
  cPublishedConfig m_config;
};

// One operation an access object was given.
struct DBCall {
  std::string name;
  int32_t conid;
  int32_t index;  // train or block index
  int32_t count;  // engines of an engine update, records of a train, else -1
  int32_t whole;  // of a record or block update, else 0
  bool operator==(const DBCall&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const DBCall& c) {
    return os << c.name << " conid " << c.conid << " #" << c.index << " count " << c.count << " whole " << c.whole;
  }
};

// Records every train and block operation (from any thread) and answers
// with `result`; `during` runs inside the next operation, once, as work of
// another task would that comes at that moment.
class cRecordingDB : public cDBTg {
 public:
  explicit cRecordingDB(cTaskInfo* owner) : cDBTg(owner, kNoConsole) {}

  void SetTableName() override { ++tableNamesSet; }
  int16_t InsertTrain(const cTrainTextDef& t) override { return Note("InsertTrain", t.train_index, t.record_count); }
  int16_t DeleteTrain(const cTrainTextDef& t) override { return Note("DeleteTrain", t.train_index, t.record_count); }
  int16_t UpdateTrain(const cTrainTextDef& t) override { return Note("UpdateTrain", t.train_index, t.record_count); }
  int16_t UpdateTrainInfo(int32_t index, const cTrainTextDef& t) override {
    return Note("UpdateTrainInfo", index, -1, 0, t.info.train_id);
  }
  int16_t UpdateEngineInfo(int32_t index, uint16_t count, const EngineRecord* engines) override {
    return Note("UpdateEngineInfo", index, count, 0, count > 0 ? engines[count - 1].id1 : "");
  }
  int16_t UpdateTrainRecord(int32_t index, const cTrainTextDef& t, int16_t whole) override {
    return Note("UpdateTrainRecord", index, t.record_count, whole);
  }
  int16_t InsertBlock(const cBlockDef& b) override { return Note("InsertBlock", b.GetBlockIndex(), -1); }
  int16_t DeleteBlock(const cBlockDef& b) override { return Note("DeleteBlock", b.GetBlockIndex(), -1); }
  int16_t UpdateBlock(const cBlockDef& b, int16_t whole) override {
    return Note("UpdateBlock", b.GetBlockIndex(), -1, whole);
  }

  std::vector<DBCall> Calls() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_calls;
  }
  // The last text of each call (an engine's id, a header's train number).
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_texts;
  }
  // The process clock's milliseconds at each call.
  std::vector<int64_t> Times() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_times;
  }

  int16_t result = 0;
  int tableNamesSet = 0;
  std::function<void()> during;

 private:
  int16_t Note(const char* name, int32_t index, int32_t count, int32_t whole = 0, const char* text = "") {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_calls.push_back({name, GetConId(), index, count, whole});
      m_texts.push_back(text);
      m_times.push_back(GetClock().NowMilliseconds());
    }
    if (during) {
      const std::function<void()> run = std::move(during);
      during = nullptr;
      run();
    }
    return result;
  }

  std::mutex m_mutex;
  std::vector<DBCall> m_calls;
  std::vector<std::string> m_texts;
  std::vector<int64_t> m_times;
};

}  // namespace schedule_test
