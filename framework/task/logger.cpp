/*
 * Carries log records across a queue: PutLog frames a record and queues it on the caller's thread,
 * and ProcessMsg later decodes such a frame and hands it to WriteLog, which prints it and writes
 * it to the log file. WriteLog is virtual, so cLogger can send a record to the remote log before
 * the common steps. The queue keeps the callers of PutLog away from the file.
 */
#include "framework/task/logger.h"

#include <cstdio>
#include <new>

#include "framework/task/config.h"
#include "framework/task/msg_task.h"
#include "framework/task/remote_log.h"
#include "framework/task/time_utils.h"
#include "message/msg_frame.h"

std::atomic<cRemoteLog*> g_pRemoteLog{nullptr};

cLoggerIntern::cLoggerIntern(cMsgTask* owner, const char* name, cQueue* logQueue, const char* folder,
                             int32_t consoleLevel, int16_t debug)
    : cMsgProcessor(owner, nullptr), m_nConsoleLevel(consoleLevel), m_nDebug(debug), m_file(folder, name) {
  set_my_msg();
  // A null queue or a failed allocation leaves the handle empty, and PutLog then returns -1.
  if (logQueue) m_pQueueHandle.reset(new (std::nothrow) cQueueHandle(owner, logQueue));
}

cLoggerIntern::~cLoggerIntern() = default;

void cLoggerIntern::set_my_msg() {
  const uint16_t ids[] = {MsgAlarm::getTypeID()};
  append_my_msg(1, ids);
}

int16_t cLoggerIntern::Start() {
  m_file.Start();
  return 0;
}

int16_t cLoggerIntern::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  if (head.id != MsgAlarm::getTypeID()) return cMsgProcessor::ProcessMsg(msg, head, sourceEntity);
  MsgAlarm record;
  uint8_t* cursor = const_cast<uint8_t*>(msg);
  if (record.serializeWithHead(Archive::load, &cursor, head.len).isFailed()) {
    if (GetOwner())
      GetOwner()->LogError("MsgAlarm serialize err msgid %d msglen %d from e%d", head.id, head.len,
                           sourceEntity);
    return -1;
  }
  return WriteLog(sourceEntity, record) == 1 ? 1 : 0;
}

int16_t cLoggerIntern::WriteLog(int32_t sourceEntity, const MsgAlarm& record) {
  const std::string_view text = record.getText();
  if (record.level <= m_nConsoleLevel) {
    fwrite(text.data(), 1, text.size(), stdout);
    fputc('\n', stdout);
  }
  // With console level 3, a record of level 4 is not printed and reaches the file only while Debug
  // is 0.
  if (m_nDebug != 0 && record.level > m_nConsoleLevel) return 0;
  m_file.Write(record.time, text);
  return 0;
}

int16_t cLoggerIntern::PutLog(MsgAlarm& record) {
  if (!m_pQueueHandle) return -1;
  Archive frame(Archive::store, 512, 32, 10);
  if (encodeFrame(frame, zeroDescriptor(), record).isFailed()) return -1;
  return m_pQueueHandle->Write(int32_t(frame.getPosition()), frame.getBuffer());
}

void cLoggerIntern::Shutdown() {
  MsgAlarm last;
  last.kind = MsgAlarm::kLogLine;
  last.level = 0;
  last.time = GetCurTime();
  last.setText("shutdown !!!");
  // Written before the file is closed. The call is virtual, so a cLogger with its remote log on
  // sends this line there too.
  WriteLog(0, last);
  m_file.Shutdown();
}

namespace {

cConfig* Config() { return g_pConfig.load(); }

}  // namespace

// Each value has a default for a process without a configuration; -1 keeps the remote log off,
// since only 0 turns it on.
cLogger::cLogger(cMsgTask* owner, const char* name, cQueue* logQueue)
    : cLoggerIntern(owner, name, logQueue, Config() ? Config()->GetLogPath() : "../log/",
                    Config() ? Config()->GetVerbose() : cConfigDataIntern::kDefaultVerbose,
                    Config() ? Config()->GetDebug() : cConfigDataIntern::kDefaultDebug),
      m_nRemoteLog(Config() ? Config()->GetRemoteLog() : -1) {}

int16_t cLogger::WriteLog(int32_t sourceEntity, const MsgAlarm& record) {
  if (GetDebug() != 0 && record.level > GetConsoleLevel()) return 0;
  if (m_nRemoteLog == 0) {
    if (cRemoteLog* remote = g_pRemoteLog.load()) {
      const std::string_view text = record.getText();
      // A string_view need not end in a zero byte, so the text is copied and terminated here.
      char line[MsgAlarm::kTextSize + 1];
      text.copy(line, text.size());
      line[text.size()] = '\0';
      remote->LogMessage(record.level, record.kind, record.code, line);
    }
  }
  return cLoggerIntern::WriteLog(sourceEntity, record);
}
