// The connection interface: what the tasks of a server process send
// through to other processes, raw bytes to one receiver or a list of them,
// and what it can tell of the link: whether it is logged in, its breaks,
// and how far what was sent has gone. A task does not send through it
// directly: cOrderedSends (ordered_sends.h) puts a task's sends in its order
// over it, with the task's held sends (held_sends.h), and packs bulk
// answers to the interface's largest send.
//
// Every operation takes the sending task first: its log calls report the
// interface's warnings and errors. The interface holds nothing that changes
// after construction: any task calls it on its own thread.
#pragma once

#include <atomic>
#include <cstdint>

class Archive;
class BaseMsg;
class cBackTask;
class cLinkStatus;
class cTaskInfo;

class cConnectInf {
 public:
  // The largest number of bytes for one send; -1 for no limit.
  explicit cConnectInf(int32_t maxLength) : m_nMaxLength(maxLength) {}
  virtual ~cConnectInf() = default;
  cConnectInf(const cConnectInf&) = delete;
  cConnectInf& operator=(const cConnectInf&) = delete;

  virtual int16_t Init() { return 0; }
  // Whether the link the sends go out on is logged in to the
  // communication server (while it is not, a send would be refused). An
  // interface that cannot tell answers true.
  virtual bool IsLoggedIn() const { return true; }
  // Sends length bytes to the count entities of the list; a source entity
  // of 0 lets the communication layer put in the process's own. A send the
  // link cannot take at once for lack of room waits for room, bounded.
  virtual int16_t SendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length,
                          const void* data, int32_t sourceEntity) = 0;
  // SendRaw without the wait for room: kNoRoom, nothing sent and nothing
  // logged, when the link is up but cannot take the bytes now. An
  // interface that never lacks room sends as SendRaw does. It does not
  // warn of a long send: the caller warns once (WarnIfLong), as it may try
  // a send again and again.
  static constexpr int16_t kNoRoom = 1;
  virtual int16_t TrySendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length,
                             const void* data, int32_t sourceEntity) {
    return SendRaw(task, count, entities, length, data, sourceEntity);
  }
  // What SendRaw warns of a send of that length; nothing in the base.
  virtual void WarnIfLong(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length) const {}
  // How often the link the sends go out on has broken. A break drops what
  // still waits to be sent: sends between two readings that give the same
  // count went out on one connection. 0 for an interface that cannot tell.
  virtual int32_t GetLinkBreaks() const { return 0; }
  // A mark of everything sent so far, and whether all of it has left the
  // process's send queue (true) or some still waits there. An interface
  // without a queue answers true.
  virtual uint64_t GetSendMark() const { return 0; }
  virtual bool HasLeftQueue(uint64_t mark) const { return true; }
  // Where the bytes up to mark, sent while the break count was breaks,
  // are: kDelivered once they have reached the communication server as far
  // as the link can tell (out of the send queue, and out of the process's
  // socket with the server's acknowledgement), kNotYet while they may
  // still, kLost once the link broke before they were known delivered
  // (they may have arrived, or not). An interface without a socket takes
  // what left its queue as delivered, and what a break found still there
  // as lost.
  enum class cDelivery : int8_t { kDelivered, kNotYet, kLost };
  virtual cDelivery GetDelivery(uint64_t mark, int32_t breaks) const;
  // Waits at most ms for the queue to move (bytes taken or dropped), then
  // a look at HasLeftQueue may tell more; sleeps the ms without a queue.
  virtual void WaitForSendProgress(int32_t ms) const;
  // Record sends are not offered by any interface of this system.
  virtual int16_t SendRecord(cTaskInfo* task, const void* record) { return -1; }
  virtual int16_t SendRecordList(cTaskInfo* task, int32_t count, const void* records) { return -1; }

  // The decision of cOrderedSends::FlushIfFull for held bytes already packed: true when
  // they are to be sent before the next message; warns about held bytes
  // that alone pass the maximum.
  bool MustFlush(cTaskInfo* task, int32_t count, const int32_t* entities, int64_t held, int32_t length);

  int32_t GetMaxLength() const { return m_nMaxLength; }

 private:
  int32_t m_nMaxLength;
};

// Sends through the back task of link 0.
class cCommConnectInf : public cConnectInf {
 public:
  cCommConnectInf(cBackTask* backTask, int32_t maxLength) : cConnectInf(maxLength), m_pBackTask(backTask) {}

  // A send longer than CommLength (read at every call) is warned about and
  // sent all the same; the back task posts it in batches of entities.
  int16_t SendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length, const void* data,
                  int32_t sourceEntity) override;
  int16_t TrySendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length, const void* data,
                     int32_t sourceEntity) override;
  void WarnIfLong(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length) const override;
  // By link 0's break counter (CommBroken00) and its back task's posts.
  int32_t GetLinkBreaks() const override;
  uint64_t GetSendMark() const override;
  bool HasLeftQueue(uint64_t mark) const override;
  cDelivery GetDelivery(uint64_t mark, int32_t breaks) const override;
  void WaitForSendProgress(int32_t ms) const override;
  // By the login state of link 0, which the main task hands over once it
  // has made the link's processor: false until then.
  bool IsLoggedIn() const override;
  void SetLoginStatus(const cLinkStatus* status) { m_pLoginStatus.store(status); }

 private:
  cBackTask* m_pBackTask;
  std::atomic<const cLinkStatus*> m_pLoginStatus{nullptr};
};

// The process's connection interface, set by the main task.
extern std::atomic<cConnectInf*> g_pConnectInf;

// The entity that a log line about a list names: the first, or 0 for an
// empty list.
int32_t FirstEntity(int32_t count, const int32_t* entities);
