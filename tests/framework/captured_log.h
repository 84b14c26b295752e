// A process logger for tests: keeps every record handed to it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/task/process_logger.h"
#include "message/msg_alarm.h"

// Stands in as the process logger and keeps a copy of each record, so tests can compare what was
// logged. The object is published in g_pLogger from construction to destruction. PutLog and Lines
// share one mutex; Texts reads through Lines and must not lock it as well, since std::mutex is not
// recursive.
struct LoggedLine {
  uint8_t kind;
  uint8_t level;
  uint16_t code;
  int32_t time;
  std::string text;
};

class cCapturedLog : public cProcessLogger {
 public:
  cCapturedLog() { g_pLogger.store(this); }
  ~cCapturedLog() override { g_pLogger.store(nullptr); }

  int16_t PutLog(MsgAlarm& record) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.push_back(
        {record.kind, record.level, record.code, record.time, std::string(record.text, record.len)});
    return 0;
  }

  std::vector<LoggedLine> Lines() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
  }

  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const LoggedLine& line : Lines()) texts.push_back(line.text);
    return texts;
  }

 private:
  std::mutex m_mutex;
  std::vector<LoggedLine> m_lines;
};
