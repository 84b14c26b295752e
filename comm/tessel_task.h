// The comm task: what a server process talks to. It keeps two redundant
// client links to the communication server (link 0 and link 1), each with
// its own connection, send queue and receive queue; a log queue for remote
// log lines; a table of peer entities with their sequence numbers and
// detection state; and a datagram text service for maintenance commands.
//
// It starts no thread. The application pumps each link (Pump), one small
// step of connecting, receiving, sending, detecting and delivering per
// call, and posts messages from any thread (PostMessage). Between idle
// pumps it waits (Wait) until the link may have work again. Everything the
// task has to tell comes through the callbacks, on the thread that pumps
// the link concerned. Times come from the comm system's clock.
#pragma once

#include <cstdint>

#include "comm/comm_interface.h"
#include "comm/ring_queue.h"
#include "message/msg_package.h"

namespace COMM_IMPL {

// Events, the second argument of the event callback. The descriptor is
// cleared and then filled as each event says; the data pointer is null
// unless the event carries data.
enum TesselEvent : int {
  EVT_CONNECT_STATUS = 1,   // link; status 2 connected, 0 broken
  EVT_MSG_ARRIVED = 2,      // link, source, destination, id, length, time, list; data
  EVT_ERROR_INFO = 3,       // never raised
  EVT_PACKET_RECEIVED = 4,  // link; status: the source entity
  EVT_PACKET_SENT = 5,      // link; status: the destination entity
  EVT_ENTITY_STATUS = 6,    // source: the entity; status; time: its last transit delay
  EVT_MSG_DELIVERED = 7,    // as EVT_MSG_ARRIVED, length 0, id of the acknowledged packet
  EVT_MSG_DUPLICATE = 9,    // the same
  EVT_MSG_DELAYED = 10,     // the same
  EVT_MSG_LOST = 11,        // link; source: the entity whose sequence has a gap
  EVT_CONNECT_FAILED = 12,  // link; status: why; length; data: the CLIENT_ADDR_STRUCT that failed
};

// What Pump answers besides 1 (work done: pump again at once) and 0 (idle).
enum : int {
  PUMP_STATUS_FATALERROR = -1,
  PUMP_STATUS_NETERROR = -2,
};

// The delivery kinds of a posted descriptor (its kind field).
enum TesselPostKind : int32_t {
  kPostPlain = 0,          // no sequence number, no acknowledgement (any other value too)
  kPostSequenced = 1,      // the destination's next sequence number
  kPostAcknowledged = 2,   // the receiver acknowledges
  kPostRestartSequence = 3,
};

// Flags of AddEntity.
enum : int {
  kEntitySequence = 0x01,
  kEntityDetect = 0x02,
};

// The entity statuses.
enum : int { kEntityFree = 0, kEntityInactive = 1, kEntityActive = 2 };

// The value returned by the callbacks is not used.
using TASK_EVENT_CALLBACK = int (*)(uint32_t context, int event, const MSG_PARA_STRUCT* desc, const void* data);
using TASK_TEXT_CALLBACK = int (*)(uint32_t context, int reserved, const char* address, int port, const char* text);

class ITesselTask {
 public:
  // The lock callbacks of a link's send and receive queues, link -1 both;
  // link 0 or -1 also those of the log queue. Called with the callback
  // context around every queue operation.
  virtual void SetLockFunction(int link, TASK_LOCK_CALLBACK lock) = 0;
  virtual void SetUnlockFunction(int link, TASK_LOCK_CALLBACK unlock) = 0;
  virtual void SetCallbackContext(uint32_t context) = 0;
  virtual int SetEventCallback(TASK_EVENT_CALLBACK callback) = 0;
  virtual int SetTextCallback(TASK_TEXT_CALLBACK callback) = 0;
  // flags: kEntitySequence, kEntityDetect; 0 frees the entity's slot. 1,
  // or 0 when the entity has no slot and none is free.
  virtual int AddEntity(int32_t entity, int flags) = 0;
  // The next sequence number to send: 1, or 0 without slot.
  virtual int SetEntitySequence(int32_t entity, int sequence) = 0;
  // The next sequence number to send (0 to 255), or -1 without slot.
  virtual int GetEntitySequence(int32_t entity) = 0;
  // The bytes of link's detect packets (at most 128; 0 sends none).
  virtual void SetDetectData(int link, const uint8_t* bytes, int length) = 0;
  // Not 0: restarts use 128 and packets without number carry 255.
  virtual void SetSequenceStream(int flag) = 0;
  // Reads [COMMTASK] of the file, makes the links (clientSocket, when not
  // null, names link 0 and, with "_2", link 1) and the text service
  // (serviceName, else MSG_SERVICE) and allocates the queues: 0, or
  // SOCKET_ERR_CFG_FAIL, SOCKET_ERR_NO_MEM, SOCKET_ERR_PROG_FATAL.
  virtual int Start(const char* path, const char* clientSocket, const char* serviceName) = 0;
  // Closes everything and frees the queues; afterwards the task can only
  // be destroyed. Waits for a pump that is running. 1.
  virtual int ReleaseLinks() = 0;
  // Closes each link that is connected and connects it again at once; the
  // queues keep what they hold. The link's own pump carries it out.
  virtual void ResetLinks() = 0;
  // One step of link: 1, 0, PUMP_STATUS_FATALERROR or PUMP_STATUS_NETERROR;
  // -1 for a link other than 0 and 1.
  virtual int Pump(int link) = 0;
  // Waits at most timeoutMs until link's pump may have work: bytes on its
  // channel (link 0: also a datagram for the text service), a post to its
  // send queue, a log line (link 0), a reset or the release, or the
  // watched handle readable. 1 then (at once when one of them came since
  // the last wait, and always once released), 0 when the time ran out. Meant for the thread that
  // pumps the link; it holds no lock while it waits.
  virtual int Wait(int link, int timeoutMs) = 0;
  // A descriptor of the application's that ends every Wait while it is
  // readable (the process's shutdown); -1 for none.
  virtual void SetWatchHandle(int handle) = 0;
  // Opens path for the trace (truncated); null only closes.
  virtual void SetTraceFile(const char* path) = 0;
  // PostMessage with a cleared descriptor of link, destination and length.
  virtual int PostData(int link, int32_t dest, const void* data, int length) = 0;
  // Queues one packet on the links the descriptor names (0, 1, or 255 for
  // both) that are connected: 1 when at least one took it.
  virtual int PostMessage(const MSG_PARA_STRUCT* desc, const void* data) = 0;
  // The text and its zero as one datagram through the text service: 1 sent.
  virtual int SendTextReply(int reserved, const char* address, int port, const char* text) = 0;
  // Queues a line for the comm log: 1 queued. The comm log files it under
  // level as its kind (0 debug, 1 sys, 2 train, ...) and takes kind as the
  // record's level. The line is cut to what a record carries.
  virtual int LogMessage(int level, int kind, int ignored, const char* format, ...)
      __attribute__((format(printf, 5, 6))) = 0;
  // 1 connecting, 2 connected, 0 otherwise (also for a bad link).
  virtual int GetLinkState(int link) = 0;
  // Used and free bytes: 1, or 0 for a bad link.
  virtual int GetRecvQueueUsage(int link, int* used, int* free) = 0;
  virtual int GetSendQueueUsage(int link, int* used, int* free) = 0;
  // The bytes the link's channel has sent (or holds to send) that may not
  // have reached the server yet, in wire bytes; 0 without a channel. On
  // the thread that pumps the link, between pumps.
  virtual int GetUnsentBytes(int link) = 0;
  virtual int GetLogQueueUsage(int* used, int* free) = 0;
  // The entity's status, kEntityFree without slot.
  virtual int GetEntityStatus(int32_t entity) = 0;
  // True for link 0 or 1 with a client link.
  virtual bool HasLink(int link) = 0;
  // Packets dropped as late, dropped as repeated, received intact, sent on
  // the link's connection; all 0 without one (then 0, else 1). Any pointer
  // may be null.
  virtual int GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                                uint32_t* sent) = 0;
  // ReleaseLinks, then the queues and buffers go.
  virtual ~ITesselTask() = default;
};

// A new comm task over the process-wide comm system, or null without
// memory. The caller deletes it.
ITesselTask* CreateTesselTaskObject();
// The same over the given comm system: two tasks of two entities can run
// in one process.
ITesselTask* CreateTesselTaskObjectFor(ICommSystem* system);

}  // namespace COMM_IMPL
