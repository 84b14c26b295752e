// The Logger: the one log sink of a server process.
//
// Every task's log call builds a MsgAlarm record (task.h) and hands it to
// the process logger, g_pLogger, whose PutLog frames it and writes it into
// the queue LOG on the caller's thread. The Logger task (logger_task.h)
// reads that queue, and its processor, a cLoggerIntern, writes each record
// to the console and to the log file (log_file.h): a record whose level is
// at most the console level is printed on the standard output, and, while
// Debug is OFF, only those are written to the file.
//
// cLogger is the processor of a process with a configuration: its folder,
// console level and Debug flag are LogPath, Verbose and Debug, and with
// RemoteLog ON every line also goes to the remote log (remote_log.h).
//
// The log file is used only on the Logger's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/task/log_file.h"
#include "framework/task/msg_processor.h"
#include "framework/task/process_logger.h"
#include "framework/task/queue.h"
#include "message/msg_alarm.h"

class cMsgTask;

class cLoggerIntern : public cMsgProcessor, public cProcessLogger {
 public:
  // debug: 0 (ON) writes every record to the file.
  cLoggerIntern(cMsgTask* owner, const char* name, cQueue* logQueue, const char* folder, int32_t consoleLevel,
                int16_t debug);
  ~cLoggerIntern() override;

  // The processor takes MsgAlarm only.
  void set_my_msg() override;
  // Opens the log file (a leftover one archived first); 0.
  int16_t Start() override;
  int16_t Stop() override { return 0; }
  // Decodes a MsgAlarm and writes it: 1 when WriteLog returned 1, else 0;
  // -1 for a record that does not decode ("MsgAlarm serialize err msgid %d
  // msglen %d from e%d") and for any other message.
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;
  // Prints and writes one record as the console level and Debug say; 0.
  virtual int16_t WriteLog(int32_t sourceEntity, const MsgAlarm& record);

  // Any task's entry: one frame into the queue LOG. 0, -1 without a queue
  // handle, or the queue's result.
  int16_t PutLog(MsgAlarm& record) override;
  // Writes "shutdown !!!" as the last line, closes the file and archives it
  // as .end.
  void Shutdown();

  cLogFile& GetLogFile() { return m_file; }
  int32_t GetConsoleLevel() const { return m_nConsoleLevel; }
  int16_t GetDebug() const { return m_nDebug; }

 private:
  std::unique_ptr<cQueueHandle> m_pQueueHandle;
  int32_t m_nConsoleLevel;
  int16_t m_nDebug;
  cLogFile m_file;
};

class cLogger : public cLoggerIntern {
 public:
  // Folder, console level and Debug from the published configuration
  // (g_pConfig): LogPath, Verbose and Debug.
  cLogger(cMsgTask* owner, const char* name, cQueue* logQueue);

  int16_t WriteLog(int32_t sourceEntity, const MsgAlarm& record) override;

 private:
  int16_t m_nRemoteLog;
};
