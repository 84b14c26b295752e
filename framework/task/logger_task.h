// The Logger task: the message task that reads the queue LOG and hands
// every record to its logger (logger.h).
//
// Its own log lines skip the queue: on the Logger's thread they go to the
// logger's WriteLog at once. Called from any other thread (before its
// thread runs, for instance) they are written to the standard error
// stream, so that the file is only ever touched by the Logger's thread and
// a queue that refuses a line never makes the Logger log again.
//
// A log line is never urgent: a write to LOG does not wake the Logger, whose
// next pass (its idle wait's time-out) finds it, unless a quarter of the
// queue's slots have filled since its wait began, well before the queue
// would drop lines it has not read.
//
// Its loop ends at shutdown, or, once told to outlive the shutdown (the main
// task does), only when it is told to end: the main task ends it after it
// has joined every other task, so that their last lines reach the file.
// Exit then drains what is still queued, shuts the logger down ("shutdown
// !!!" is the last line and the file is archived as .end), and only then
// marks the task dead.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/task/msg_task.h"

class cLoggerIntern;

class cLoggerTask : public cMsgTask {
 public:
  static constexpr int32_t kDrainRounds = 10000;

  cLoggerTask(const char* name, cQueue* logQueue);

  // The loop, until shutdown or, with OutliveShutdown, until EndNow.
  int16_t MainProcess() override;
  // Drains the queue, shuts the logger down and ends the task; 0.
  int16_t Exit() override;
  // Call before the start: the loop goes on after the shutdown counter is
  // raised, until EndNow.
  void OutliveShutdown() { m_bOutliveShutdown.store(true); }
  // Ends the loop at its next pass.
  void EndNow() { m_bEndNow.store(true); }
  // Keeps the logger and makes it the task's processor.
  void SetProcessor(cMsgProcessor* processor) override;
  void SetLogger(cLoggerIntern* logger);
  cLoggerIntern* GetLogger() const { return m_pLogger; }

 protected:
  void PutRecord(MsgAlarm& record) override;

 private:
  // Hands the MsgAlarm records of the frames read to the logger, up to the
  // first frame or message that is something else.
  void DrainFrames(const uint8_t* data, uint32_t size);

  cLoggerIntern* m_pLogger = nullptr;
  std::atomic<bool> m_bOutliveShutdown{false};
  std::atomic<bool> m_bEndNow{false};
};
