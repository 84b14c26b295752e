// The message processor: the handler that a message task hosts.
//
// The task offers every message of the frames it reads to its processor.
// The processor takes the type ids in m_pMsgId (count 0: every id, count
// -1: none), consumes a message in ProcessMsg (1), may mark it handled in
// IsHandled (0) so that it goes no further, and can forward messages or raw
// bytes to its output queue behind a fresh package envelope. When the task
// is idle the processor gets timer calls, and an optional cCron fires
// OnCron at fixed times of the day.
//
// A derived processor passes its task and output queue to the constructor
// and calls its own set_my_msg there, appending its ids with
// append_my_msg. Everything runs on the task's thread; the ready state is
// the one value the starting thread reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/task/cron.h"
#include "framework/task/queue.h"
#include "message/basemsg.h"
#include "message/msg_package.h"

class cMsgTask;
class cTaskInfo;

// Writes a frame, an envelope built from the descriptor followed by the n
// bytes, as one record through the port; 0 or -1 (the port's queue logs
// why).
int16_t WriteFrame(cQueueHandle& port, const MSG_PARA_STRUCT& desc, const void* bytes, uint32_t n,
                   const cQueueTag* tag = nullptr);

class cMsgProcessor {
 public:
  static constexpr int32_t kDefaultTimerInterval = 86400;
  // GetTimerInterval: a timer call at every idle poll.
  static constexpr int32_t kEveryIdlePoll = -1;

  cMsgProcessor(cMsgTask* owner, cQueue* outputQueue);

  // The base empties the id list: every id is taken.
  virtual void set_my_msg();
  virtual ~cMsgProcessor();
  // Once on the task's thread before its loop; -1 stops the process.
  virtual int16_t Start();
  // Once when the task leaves its loop, also after a failed Start.
  virtual int16_t Stop();
  // Around each frame read; -1 from BeforeProcess skips the frame.
  virtual int16_t BeforeProcess(int32_t length, const uint8_t* frame);
  virtual int16_t AfterProcess();
  // One message, head included; 1 when consumed. The base logs it as
  // unknown and returns -1.
  virtual int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity);
  // 0 marks the message handled, so that the task does not pass it on.
  virtual int16_t IsHandled(const MsgHead& head);
  // 0 makes the task poll again at once. The base fires the timetable.
  virtual int16_t OnTimer(int32_t now);
  // Seconds between idle timer calls; kEveryIdlePoll for every idle poll.
  virtual int32_t GetTimerInterval();
  virtual int16_t OnCron();

  // -1 when the list cannot be allocated.
  int16_t append_my_msg(int32_t count, const uint16_t* ids);
  // 0 when the head's type id is taken, else -1.
  int16_t IsMyMsg(const MsgHead& head) const;
  int32_t GetMsgIdCount() const { return m_nMsgIdCount; }
  // Copies up to max ids; -1 when the list is longer.
  int16_t GetMsgIds(int32_t max, uint16_t* ids) const;

  // Creates the timetable; once only.
  int16_t SetCron(int32_t offset, int32_t period);
  const cCron* GetCron() const { return m_pCron.get(); }

  // Only the owner task sets or clears the packer (null clears its source
  // and destination entity).
  int16_t SetPacker(cTaskInfo* task, const MsgPackage* package);
  // The envelope of the frame whose messages are being handled.
  const MsgPackage& GetPacker() const { return m_packer; }

  void SetReady() { m_nState.store(0); }
  // -1 until the task marked the processor ready, then 0.
  int16_t IsNotReady() const { return m_nState.load(); }
  cMsgTask* GetOwner() const { return m_pOwner; }

  // A frame of the n bytes behind a fresh envelope, into the output queue
  // untagged; a failure logs "transfer msg len %d err %s" with the text.
  int16_t WriteRaw(int32_t sourceEntity, int32_t destEntity, int32_t length, const void* data,
                   const char* text);
  int16_t ForwardRaw(int32_t sourceEntity, int32_t destEntity, const MsgHead& head, const uint8_t* msg);
  int16_t ForwardMsg(BaseMsg& msg, int32_t sourceEntity, int32_t destEntity, const char* text);
  int16_t WriteInside(int32_t length, const void* data, int32_t sourceEntity, int32_t destEntity);
  int16_t ForwardMsgInside(BaseMsg& msg, int32_t sourceEntity, int32_t destEntity);

 protected:
  // The ids taken; their count is m_nMsgIdCount (0 every id, -1 none).
  std::vector<uint16_t> m_pMsgId;
  int32_t m_nMsgIdCount = 0;

 private:
  // The envelope of every forward: link 0 and the two entities.
  static MSG_PARA_STRUCT ForwardDescriptor(int32_t sourceEntity, int32_t destEntity);
  void LogTransferError(int32_t length, const char* text);

  std::atomic<int16_t> m_nState{-1};
  MsgPackage m_packer;
  cMsgTask* m_pOwner;
  std::unique_ptr<cCron> m_pCron;
  std::unique_ptr<cQueueHandle> m_pOutput;
};
