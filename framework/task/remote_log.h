// Where log lines go besides the log file when RemoteLog is ON: the
// communication library's remote log, reached through the back task of
// link 0. The main task publishes that back task here when it publishes it
// as g_pCommBackTask, and clears it before the back task goes.
#pragma once

#include <atomic>
#include <cstdint>

class cRemoteLog {
 public:
  virtual ~cRemoteLog() = default;
  // Queues one line for the remote log; the logger does not look at the
  // result.
  virtual int16_t LogMessage(uint8_t level, uint8_t kind, uint16_t code, const char* text) = 0;
};

extern std::atomic<cRemoteLog*> g_pRemoteLog;
