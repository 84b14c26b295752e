// The dispatching processor: it hands every message the process received
// on to the tasks that serve it.
//
// Each message of a frame read from LOGIC_Q is written, behind a fresh
// envelope of its own, as one record into the dispatch queue, tagged with
// its type id, so that every reader's filter lets through the ids its
// processor took. The processor decodes nothing and consumes nothing: it
// takes every id, and the task it runs in has no output queue.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/msg_processor.h"
#include "framework/task/queue.h"

class cDispatchProc : public cMsgProcessor {
 public:
  static constexpr int32_t kTimerInterval = 180;

  // The writer port goes on the queue given (DISPATCH_Q).
  cDispatchProc(cMsgTask* owner, cQueue* dispatchQueue);
  ~cDispatchProc() override;

  // The result of the write: 0 written, -1 not (the message is lost).
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;
  int16_t OnTimer(int32_t now) override { return -1; }
  int32_t GetTimerInterval() override { return kTimerInterval; }

 private:
  std::unique_ptr<cQueueHandle> m_pWriter;
};
