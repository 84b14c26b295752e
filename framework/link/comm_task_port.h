// The framework's narrow door to the communication library's comm task.
//
// The back tasks reach the comm task only through cCommTaskPort: the
// operations they call, with the comm task's names and arguments. The
// production port forwards to the library's comm task (ITesselTask); a test
// installs a factory of its own that hands out a fake.
//
// The comm task starts no thread: the back task of a link pumps it, and
// every callback (received data, events, text requests) runs on the thread
// that pumps the link concerned. Posting and the queries run on the
// caller's thread; the comm task takes the link's lock callbacks around its
// queues.
#pragma once

#include <cstdint>

#include "comm/ring_queue.h"
#include "comm/tessel_task.h"
#include "message/msg_package.h"

// The events (COMM_IMPL::EVT_*), the pump's error results
// (COMM_IMPL::PUMP_STATUS_*) and the callback types are the comm task's own
// (comm/tessel_task.h); beside its errors, a pump answers these two.
enum : int {
  COMM_PUMP_IDLE = 0,
  COMM_PUMP_BUSY = 1,  // work was done: pump again at once
};
using CommEventCallback = COMM_IMPL::TASK_EVENT_CALLBACK;
using CommTextCallback = COMM_IMPL::TASK_TEXT_CALLBACK;
using CommLockCallback = COMM_IMPL::TASK_LOCK_CALLBACK;

class cCommTaskPort {
 public:
  virtual ~cCommTaskPort() = default;

  // Reads the comm task's section of the file and makes its links (the
  // client socket name may be null) and its text service: 0, or a
  // communication result code.
  virtual int Start(const char* file, const char* clientSocket, const char* serviceName) = 0;
  // The lock and unlock callbacks of a link's queues (link 0: also its log
  // queue and entity table).
  virtual void SetLockFunction(int link, CommLockCallback lock) = 0;
  virtual void SetUnlockFunction(int link, CommLockCallback unlock) = 0;
  virtual int SetEventCallback(CommEventCallback callback) = 0;
  virtual int SetTextCallback(CommTextCallback callback) = 0;
  // One step of the link: 1 work done, 0 idle, or a PUMP_STATUS_ code.
  virtual int Pump(int link) = 0;
  // The wait after an idle pump, on the pumping thread: at most timeoutMs
  // until the link may have work (received bytes, a post, a log line, a
  // reset) or the watched handle is readable; 1 then, 0 when the time ran
  // out.
  virtual int Wait(int link, int timeoutMs) = 0;
  // A descriptor that ends every Wait while readable: the shutdown's.
  virtual void SetWatchHandle(int handle) = 0;
  // Closes each connected link and connects it again.
  virtual void ResetLinks() = 0;
  // Closes everything; afterwards the comm task can only be deleted.
  virtual int ReleaseLinks() = 0;
  // Queues one packet on the links the descriptor names: 1 when taken.
  virtual int PostMessage(const MSG_PARA_STRUCT* desc, const void* data) = 0;
  // A finished line for the comm log, not a format: 1 when queued.
  virtual int LogMessage(int level, int kind, int code, const char* text) = 0;
  // One datagram through the text service: 1 when sent.
  virtual int SendTextReply(int reserved, const char* address, int port, const char* text) = 0;
  virtual int GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                                uint32_t* sent) = 0;
  // Used and free bytes of a queue: 1, or 0 when refused.
  virtual int GetRecvQueueUsage(int link, int* used, int* free) = 0;
  virtual int GetSendQueueUsage(int link, int* used, int* free) = 0;
  virtual int GetLogQueueUsage(int* used, int* free) = 0;
  // What the link's channel has sent that may not have reached the server
  // (ITesselTask::GetUnsentBytes); on the pumping thread. 0 for a port
  // that cannot tell.
  virtual int GetUnsentBytes(int link) { return 0; }
};

// Makes the process's comm task; null when it cannot be made.
using CommTaskFactory = cCommTaskPort* (*)();

// A new comm task from the installed factory, else the library's own
// (CreateTesselTaskObject) behind the production port; null when it cannot
// be made.
cCommTaskPort* CreateCommTaskPort();
// Installs a factory, or the library's again for null.
void SetCommTaskFactory(CommTaskFactory factory);
