/*
 * Runs the logging side of the task framework: records arrive through the input port, and the loop
 * inherited from cMsgTask hands them to the logger set as processor. Each pass tests two atomic
 * flags beside the shutdown state, so another thread can steer the end. Exit then empties the
 * queue itself, because PollOnce no longer runs by that time.
 */
#include "framework/task/logger_task.h"

#include <algorithm>

#include "framework/os/os_layer.h"
#include "framework/task/logger.h"
#include "message/msg_alarm.h"
#include "message/msg_frame.h"

cLoggerTask::cLoggerTask(const char* name, cQueue* logQueue) : cMsgTask(name, logQueue, nullptr) {
  // The threshold is a quarter of the slots and at least 1: 1000 slots give 250, and 3 slots are
  // raised to 4 and give 1.
  if (GetInputPort()) GetInputPort()->SetWakeAfter(uint32_t(std::max<int16_t>(logQueue->GetSlotCount(), 4) / 4));
}

void cLoggerTask::SetProcessor(cMsgProcessor* processor) {
  // A processor that is not a cLoggerIntern leaves m_pLogger null: the base still hosts it, but
  // own records go to stderr and Exit skips the drain.
  m_pLogger = dynamic_cast<cLoggerIntern*>(processor);
  cMsgTask::SetProcessor(processor);
}

void cLoggerTask::SetLogger(cLoggerIntern* logger) { SetProcessor(logger); }

void cLoggerTask::PutRecord(MsgAlarm& record) {
  if (m_pLogger && GetThreadHandle() == OsGetThreadId()) {
    m_pLogger->WriteLog(0, record);
    return;
  }
  WriteRecordToStderr(record);
}

void cLoggerTask::DrainFrames(const uint8_t* data, uint32_t size) {
  FrameReader reader(data, size);
  for (FrameReader::Step step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
    switch (step) {
      case FrameReader::kFrame:
        break;
      case FrameReader::kMessage:
        // m_pLogger is used unchecked below, so the caller must have tested it, as Exit does.
        if (reader.messageHead().id != MsgAlarm::getTypeID()) return;
        m_pLogger->ProcessMsg(reader.messageBytes(), reader.messageHead(),
                              reader.package().getSourceEntity());
        break;
      case FrameReader::kFrameEnd:
        if (int32_t(reader.consumed()) != reader.package().getPackageLen()) return;
        break;
      default:
        return;  // a frame that is not whole ends the walk of this read
    }
  }
}

int16_t cLoggerTask::MainProcess() {
  if (StartProcessor() != 0) return -1;
  while (!m_bEndNow.load() && !(IsShutdown() && !m_bOutliveShutdown.load())) PollOnce();
  StopProcessor();
  return 0;
}

int16_t cLoggerTask::Exit() {
  if (m_pLogger && GetInputPort()) {
    cBuffer buffer(kReadBufferSize, kReadBufferStep);
    // The bound lets Exit finish even while other threads keep writing to the queue.
    for (int32_t round = 0; round < kDrainRounds; ++round) {
      if (GetInputPort()->Read(buffer) != 0 || buffer.GetLength() == 0) break;
      DrainFrames(buffer.GetData(), uint32_t(buffer.GetLength()));
    }
  }
  // The logger is shut down before the task is marked dead: whoever waits
  // for the dead task finds the file closed and archived.
  if (m_pLogger) m_pLogger->Shutdown();
  // The base deletes the input port, so the drain has to come before it.
  cMsgTask::Exit();
  return 0;
}
