/*
 * Drives a processor from an input queue: each pass reads once, then either walks the frames read
 * or treats the pass as idle. During a walk the processor holds the current package's envelope,
 * and messages it leaves unhandled gather in m_unhandled until the package ends. StartProcessor
 * must succeed before PollOnce runs, and StopProcessor follows the loop. The ports exist until
 * Exit; apart from GetInputUsage, which takes a lock for it, the loop's state is used without
 * locking and belongs to the task's thread.
 */
#include "framework/task/msg_task.h"

#include <algorithm>
#include <new>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/time_utils.h"

cMsgTask::cMsgTask(const char* name, cQueue* inputQueue, cQueue* outputQueue)
    : cTaskInfo(name, 0, kPollSleepMs) {
  if (inputQueue) m_pInput.reset(new (std::nothrow) cQueueHandle(this, inputQueue));
  if (outputQueue) m_pOutput.reset(new (std::nothrow) cQueueHandle(this, outputQueue));
}

cMsgTask::~cMsgTask() = default;

void cMsgTask::SetProcessor(cMsgProcessor* processor) { m_pProcessor = processor; }

int16_t cMsgTask::Start(cTaskInfo* mainTask) {
  if (cTaskInfo::Start(mainTask) != 0) return -1;
  if (!m_pProcessor) return 0;
  // The new thread ends this wait through SetReady in StartProcessor. If the processor's Start
  // fails there, the shutdown raised instead ends it.
  while (m_pProcessor->IsNotReady() != 0) {
    if (OsIsShutdown()) return -1;
    OsSleep(kIdleSleepMs);
  }
  return 0;
}

int16_t cMsgTask::Init() { return cTaskInfo::Init(); }

int16_t cMsgTask::Exit() {
  {
    // A GetInputUsage call on another thread either finishes with the port first or finds it null
    // afterwards.
    std::lock_guard<std::mutex> guard(m_inputGuard);
    m_pInput.reset();
  }
  m_pOutput.reset();
  return cTaskInfo::Exit();
}

void cMsgTask::GetInputUsage(int32_t& slotCount, int32_t& unread) {
  slotCount = 0;
  unread = 0;
  std::lock_guard<std::mutex> guard(m_inputGuard);
  // A failed query may have left partial values, so both are set back to 0.
  if (m_pInput && m_pInput->GetUsage(slotCount, unread) != 0) {
    slotCount = 0;
    unread = 0;
  }
}

int16_t cMsgTask::MainProcess() {
  if (StartProcessor() != 0) return -1;
  while (!IsShutdown()) PollOnce();
  StopProcessor();
  return 0;
}

int16_t cMsgTask::StartProcessor() {
  cTaskInfo::MainProcess();
  if (!m_pProcessor || m_pProcessor->Start() == -1) {
    LogError("start err");
    // Besides ending the process, this releases the thread waiting in Start, which would otherwise
    // wait for a ready state that is not coming.
    OsShutdown();
    if (m_pProcessor) m_pProcessor->Stop();
    return -1;
  }
  m_pProcessor->SetReady();
  return 0;
}

void cMsgTask::StopProcessor() {
  LogInfo("Want to quit");
  if (m_pProcessor) m_pProcessor->Stop();
}

int16_t cMsgTask::PollOnce() {
  if (!m_pProcessor) return -1;
  // Taken before the read: a record written after it ends the wait below.
  // A read that found nothing, with nothing written for the input since,
  // costs the port no lock.
  const uint32_t seen = m_pInput ? m_pInput->GetWriteCount() : 0;
  // Without an input port the pass counts as idle, so a task with no queue still gets its timer
  // calls.
  const int16_t read = m_pInput ? m_pInput->Read(m_readBuffer) : 1;
  if (read == -1) {
    ReportReadError();
    Sleep(kIdleSleepMs);
    return -1;
  }
  if (read == 0) {
    const int32_t length = m_readBuffer.GetLength();
    const uint8_t* data = m_readBuffer.GetData();
    // A refused read skips AfterProcess too, and the 0 returned lets the loop poll again without a
    // wait.
    if (m_pProcessor->BeforeProcess(length, data) == -1) {
      LogError("trig err before process one frame len %d", length);
      return 0;
    }
    ProcessFrames(length, data);
    if (m_pProcessor->AfterProcess() == -1) {
      LogError("trig err after process one frame len %d", length);
      Sleep(kIdleSleepMs);
    }
    return 0;
  }
  // A timer that returns 0 has more to do, so the wait is left out and the next pass begins at
  // once.
  if (IdleTimer() != 0) WaitForInput(seen);
  return 1;
}

void cMsgTask::WaitForInput(uint32_t seen) {
  if (!m_pInput) {
    Sleep(kIdleSleepMs);
    return;
  }
  cQueueWriteWait wait(*m_pInput, seen);
  // IdleTimer reads this flag on the next idle pass to tell a full wait from one that a write
  // ended early.
  m_bWaitCutShort = WaitFor(kIdleSleepMs, wait);
}

void cMsgTask::ReportReadError() {
  const int64_t now = GetClock().NowMilliseconds();
  // The flag lets the first error through whatever the clock reads. Later ones are measured from
  // the last line told, even if reads succeeded in between.
  if (m_bReadErrorTold && now - m_nReadErrorToldMs < kReadErrorReportMs) return;
  m_bReadErrorTold = true;
  m_nReadErrorToldMs = now;
  LogError("read queue err %s", m_pInput->GetErrorText());
}

int16_t cMsgTask::IdleTimer() {
  // The idle polls are counted as a loop that slept its idle time after
  // each had them: at most one each idle time. After a wait that a write
  // cut short, an idle poll counts only once the idle time has passed
  // since the last one that did (or the clock went back).
  const int64_t nowMs = GetClock().NowMilliseconds();
  // With an idle time of 5 ms and the last counted poll at 1000, a pass at 1002 is not counted,
  // while one at 1005 is. Without this, frequent writes would speed up the timer.
  if (m_bWaitCutShort && nowMs >= m_nCountedIdleMs && nowMs - m_nCountedIdleMs < kIdleSleepMs) return -1;
  m_bWaitCutShort = false;
  m_nCountedIdleMs = nowMs;
  // The count starts at 50: the first idle poll sees 50 and stops here, the second sees 51 and
  // goes on. After a reset to 0, the values 0 to 50 stop 51 polls and the 52nd passes.
  if (m_nIdleCount++ < kTimerCheckCount) return -1;
  const int32_t now = GetCurTime();
  const int32_t interval = m_pProcessor->GetTimerInterval();
  if (interval == cMsgProcessor::kEveryIdlePoll) {
    // Holding the count at the threshold lets the next counted idle poll through as well.
    m_nIdleCount = kTimerCheckCount;
  } else {
    m_nIdleCount = 0;
    // A clock that stepped back re-bases the timer: it fires now and counts
    // from now, rather than waiting until the clock has caught up.
    if (now >= m_nLastTimer && int64_t(now) - m_nLastTimer < interval) return -1;
  }
  m_nLastTimer = now;
  return m_pProcessor->OnTimer(now) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- the walk

void cMsgTask::ProcessFrames(int32_t length, const uint8_t* data) {
  if (length <= 0 || !data) return;
  FrameReader reader(data, uint32_t(length));
  for (;;) {
    switch (reader.next()) {
      case FrameReader::kEnd:
        return;
      case FrameReader::kBadPackageHead:
        // No envelope has been accepted yet, so there is no sender to name; 0 makes the log line
        // leave it out.
        LogInvalidHead(reader.errorHead(), 0);
        DumpAround(data, length, reader.position(), reader.errorHead(), "invalid package head");
        return;
      case FrameReader::kNotPackage:
        LogError("recv invalid msghead id %d from %s", reader.errorHead().id, InputName());
        return;
      case FrameReader::kBadPackage:
        LogError("recv invalid msg package from %s", InputName());
        return;
      case FrameReader::kFrame:
        // Each package starts with an empty collection, so messages are not sent on under another
        // package's entities.
        m_unhandled.clear();
        m_pProcessor->SetPacker(this, &reader.package());
        break;
      case FrameReader::kMessage:
        HandleMessage(reader);
        break;
      case FrameReader::kBadMessageHead:
        LogInvalidHead(reader.errorHead(), reader.package().getSourceEntity());
        DumpAround(data, length, reader.position(), reader.errorHead(), "invalid msghead");
        // What was collected belongs to this package's envelope alone.
        m_unhandled.clear();
        m_pProcessor->SetPacker(this, nullptr);
        return;
      case FrameReader::kFrameEnd:
        FinishPackage(reader);
        break;
    }
  }
}

void cMsgTask::HandleMessage(const FrameReader& reader) {
  const MsgHead head = reader.messageHead();
  const uint8_t* bytes = reader.messageBytes();
  const int32_t source = reader.package().getSourceEntity();
  // Each message is a request of its own: its waits for the link share
  // one deadline (see framework/link/held_sends.h).
  if (cIdleHook* hook = GetIdleHook()) hook->RequestBegins();
  // ProcessMsg sees only ids the processor takes, and only a result of 1 counts as handled.
  bool handled = m_pProcessor->IsMyMsg(head) == 0 && m_pProcessor->ProcessMsg(bytes, head, source) == 1;
  // This is asked for every message, even one that was not offered to ProcessMsg, so a processor
  // can stop messages it does not consume.
  if (m_pProcessor->IsHandled(head) == 0) handled = true;
  if (!handled && m_pOutput) m_unhandled.insert(m_unhandled.end(), bytes, bytes + head.len);
}

void cMsgTask::FinishPackage(const FrameReader& reader) {
  const MsgPackage& package = reader.package();
  // An overrun is only logged; the messages collected are still passed on below.
  if (int64_t(reader.consumed()) > package.getPackageLen())
    LogError("Process message strange package_len %d header %d", int32_t(reader.consumed()),
             package.getPackageLen());
  if (m_pOutput && !m_unhandled.empty()) {
    const int32_t collected = int32_t(m_unhandled.size());
    // The write goes through the processor's own output port; the task's port decides whether to
    // collect and supplies the name for the log.
    if (m_pProcessor->WriteInside(collected, m_unhandled.data(), package.getSourceEntity(),
                                  package.getDestEntity()) != 0)
      LogError("write data len %d into %s err", collected, m_pOutput->GetQueueName());
  }
  m_unhandled.clear();
  m_pProcessor->SetPacker(this, nullptr);
}

void cMsgTask::LogInvalidHead(const MsgHead& head, int32_t sourceEntity) {
  if (sourceEntity != 0)
    LogError("Recv invalid msglen(%d) msg %d in %s from e%d", head.len, head.id, InputName(), sourceEntity);
  else
    LogError("Recv invalid msglen(%d) msg %d in %s", head.len, head.id, InputName());
}

void cMsgTask::DumpAround(const uint8_t* data, int32_t length, uint32_t at, const MsgHead& head,
                          const char* label) {
  // Signed 64-bit arithmetic keeps an offset below 8 from wrapping. A head at 20 with length 10
  // dumps 18 bytes from 12; a head at 3 starts the dump at 0.
  const int64_t from = std::max<int64_t>(0, int64_t(at) - 8);
  const int64_t count = std::min<int64_t>(int64_t(head.len) + 8, length - from);
  LogData(int32_t(count), data + from, label);
}

int16_t cMsgTask::CheckMsgHead(const MsgHead& head, Archive& ar, int32_t sourceEntity) {
  if (head.len > 3 && int32_t(head.len) <= ar.getSurplusCount()) return 0;
  LogInvalidHead(head, sourceEntity);
  return -1;
}

// ---------------------------------------------------------------- filters

int16_t cMsgTask::AddFilter(const cQueueTag& tag) {
  if (!m_pInput) return 0;
  int32_t capacity = m_pProcessor ? m_pProcessor->GetMsgIdCount() : kDefaultFilterCapacity;
  // Counts of 0 and -1 say nothing about how many tags to expect, so the default of 8 is used.
  if (capacity <= 0) capacity = kDefaultFilterCapacity;
  return m_pInput->AddFilter(tag, capacity);
}

int16_t cMsgTask::RemoveFilter(const cQueueTag& tag) { return m_pInput ? m_pInput->RemoveFilter(tag) : 0; }
