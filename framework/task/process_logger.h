// Where a task's log lines go, and what filters them.
//
// g_pLogger is the process logger (the Logger's processor) from the moment
// the main task has started the Logger until its exit; while it is null
// every log line is written to the standard error stream. g_pLogConfig is
// the configuration published for logging at the end of the main task's
// init; until then no line is dropped.
#pragma once

#include <atomic>
#include <cstdint>

class MsgAlarm;

class cProcessLogger {
 public:
  virtual ~cProcessLogger() = default;
  // Hands one log record on to the Logger; 0 when it was taken.
  virtual int16_t PutLog(MsgAlarm& record) = 0;
};

// The two configuration values that decide which log lines are kept.
class cLogConfig {
 public:
  virtual ~cLogConfig() = default;
  // 0 (ON): every line is kept; -1 (OFF): lines above the Verbose level are
  // dropped.
  virtual int16_t GetDebug() = 0;
  // The highest level kept when Debug is OFF: 0 errors, 1 information, 2
  // detail.
  virtual int32_t GetVerbose() = 0;
};

extern std::atomic<cProcessLogger*> g_pLogger;
extern std::atomic<cLogConfig*> g_pLogConfig;
