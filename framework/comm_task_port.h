// The framework's narrow door to the communication library's comm task.
//
// The back tasks reach the comm task only through cCommTaskPort: the
// operations they call, with the comm task's names and arguments. The
// production port forwards to the library's comm task; a test installs a
// factory of its own that hands out a fake.
//
// The comm task starts no thread: the back task of a link pumps it, and
// every callback (received data, events, text requests) runs on the thread
// that pumps the link concerned. Posting and the queries run on the
// caller's thread; the comm task takes the link's lock callbacks around its
// queues.
#pragma once

#include <cstdint>

#include "comm/ring_queue.h"
#include "message/msg_package.h"

// The events of the event callback (its second argument). The descriptor
// names the link; its kind field carries the status of a status event.
enum CommTaskEvent : int {
  COMM_EVT_CONNECT_STATUS = 1,  // kind: 0 broken, 1 connecting, 2 connected
  COMM_EVT_MSG_ARRIVED = 2,     // source, destination, length; data
  COMM_EVT_ERROR_INFO = 3,
  COMM_EVT_PACKET_RECEIVED = 4,
  COMM_EVT_PACKET_SENT = 5,
  COMM_EVT_ENTITY_STATUS = 6,  // source: the entity; kind: 0 unused, 1 inactive, 2 active
  COMM_EVT_MSG_DELIVERED = 7,
  COMM_EVT_MSG_DUPLICATE = 9,
  COMM_EVT_MSG_DELAYED = 10,
  COMM_EVT_MSG_LOST = 11,  // source: the entity whose messages were lost
};

// What Pump answers.
enum CommPumpStatus : int {
  COMM_PUMP_IDLE = 0,
  COMM_PUMP_BUSY = 1,  // work was done: pump again at once
  COMM_PUMP_FATALERROR = -1,
  COMM_PUMP_NETERROR = -2,
};

// The callbacks' results are not looked at by the comm task.
using CommEventCallback = int (*)(uint32_t context, int event, const MSG_PARA_STRUCT* desc, const void* data);
using CommTextCallback = int (*)(uint32_t context, int reserved, const char* address, int port, const char* text);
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
  // One step of the link: a CommPumpStatus.
  virtual int Pump(int link) = 0;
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
};

// Makes the process's comm task; null when it cannot be made.
using CommTaskFactory = cCommTaskPort* (*)();

// A new comm task from the installed factory, else the library's own.
cCommTaskPort* CreateCommTaskPort();
// Installs a factory, or the library's again for null.
void SetCommTaskFactory(CommTaskFactory factory);
