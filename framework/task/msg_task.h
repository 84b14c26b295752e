// The message task: the loop that every message-driven part of a server
// runs in.
//
// It reads its input queue, walks the frames it reads (a package envelope,
// then the messages it announces), offers every message to its one
// processor, passes the messages that nobody handled on to its output queue
// as one new frame per package, and gives the processor timer calls while
// the queue is idle: first at the second idle poll, then at every idle poll
// (timer interval -1) or every 52nd one, when the interval has passed (or
// the clock went back, which restarts the interval from then). An idle
// poll is followed by a wait of at most the idle time that a write to the
// queue passing the input's filter ends at once; the idle polls are
// counted as if each had slept the idle time.
//
// A malformed frame or message ends the walk of the data read; what it
// held after that point is dropped, and so are the unhandled messages
// already collected from the package it broke in. A read that fails is
// followed by the idle sleep, and told once a minute while it keeps
// failing, so that a queue that cannot be read costs no more than an empty
// one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/task/buffer.h"
#include "framework/task/msg_processor.h"
#include "framework/task/queue.h"
#include "framework/task/task.h"
#include "message/msg_frame.h"

class cMsgTask : public cTaskInfo {
 public:
  static constexpr int32_t kReadBufferSize = 4096;
  static constexpr int32_t kReadBufferStep = 16;
  static constexpr int32_t kFirstIdleCount = 50;
  static constexpr int32_t kTimerCheckCount = 51;
  static constexpr int32_t kDefaultFilterCapacity = 8;
  // A queue that keeps failing to be read is told at most this often.
  static constexpr int64_t kReadErrorReportMs = 60000;

  // A port on each queue given (either may be null).
  cMsgTask(const char* name, cQueue* inputQueue, cQueue* outputQueue);
  ~cMsgTask() override;

  // Starts the thread and waits, in 5 ms steps, until the processor has
  // run its Start there; -1 when the thread does not start or a shutdown is
  // asked for meanwhile.
  int16_t Start(cTaskInfo* mainTask) override;
  // The loop until shutdown; -1 when the processor's Start fails.
  int16_t MainProcess() override;
  int16_t Init() override;
  // Deletes both ports.
  int16_t Exit() override;
  virtual void SetProcessor(cMsgProcessor* processor);

  // A tag for the input port's filter, created on first use for as many
  // ids as the processor takes (8 when it takes any or has none); 0
  // without an input port.
  int16_t AddFilter(const cQueueTag& tag);
  int16_t RemoveFilter(const cQueueTag& tag);
  // 0 when the head's length is above 3 and within the archive's bytes
  // left, else -1 and "Recv invalid msglen(%d) msg %d in %s ..." logged.
  int16_t CheckMsgHead(const MsgHead& head, Archive& ar, int32_t sourceEntity);

  cMsgProcessor* GetProcessor() const { return m_pProcessor; }
  cQueueHandle* GetInputPort() const { return m_pInput.get(); }
  // The input queue's slot count and the records the input port has not
  // read; 0 and 0 without an input port. Another thread (the watcher) may
  // ask while the task reads: the look holds the input queue's lock alone,
  // so it waits for a read in progress and holds up the next one, and the
  // input guard keeps Exit from deleting the port meanwhile.
  void GetInputUsage(int32_t& slotCount, int32_t& unread);
  cQueueHandle* GetOutputPort() const { return m_pOutput.get(); }

  // The loop's steps, which MainProcess runs in order. StartProcessor
  // marks the task active and starts the processor (0, or -1 with the
  // shutdown raised); PollOnce is one pass of the loop, waiting when idle
  // (0 data walked, 1 idle, -1 read error); StopProcessor ends it.
  int16_t StartProcessor();
  int16_t PollOnce();
  void StopProcessor();
  // Walks the frames of one read.
  void ProcessFrames(int32_t length, const uint8_t* data);

 private:
  void LogInvalidHead(const MsgHead& head, int32_t sourceEntity);
  // Dumps from 8 bytes before the head, the head's length and 8 more,
  // within the data read.
  void DumpAround(const uint8_t* data, int32_t length, uint32_t at, const MsgHead& head, const char* label);
  void HandleMessage(const FrameReader& reader);
  void FinishPackage(const FrameReader& reader);
  // 0 when the timer ran and asks for another poll at once.
  int16_t IdleTimer();
  // The idle wait: until a record is written to the input after seen was
  // taken, the shutdown, or the idle time.
  void WaitForInput(uint32_t seen);
  // "read queue err %s", at most once every kReadErrorReportMs.
  void ReportReadError();
  const char* InputName() const { return m_pInput ? m_pInput->GetQueueName() : ""; }

  cMsgProcessor* m_pProcessor = nullptr;
  std::unique_ptr<cQueueHandle> m_pInput;
  std::unique_ptr<cQueueHandle> m_pOutput;
  // Held by Exit while it deletes the input port and by GetInputUsage,
  // which another thread calls.
  std::mutex m_inputGuard;
  cBuffer m_readBuffer{kReadBufferSize, kReadBufferStep};
  std::vector<uint8_t> m_unhandled;  // of the package being walked
  int32_t m_nIdleCount = kFirstIdleCount;
  int32_t m_nLastTimer = 0;
  bool m_bWaitCutShort = false;  // the last idle wait ended for a write
  int64_t m_nCountedIdleMs = 0;  // steady clock of the last counted idle poll
  bool m_bReadErrorTold = false;
  int64_t m_nReadErrorToldMs = 0;  // steady clock
};
