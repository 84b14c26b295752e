// A task's sends in its order: the door through which the tasks of a
// server process send messages to other processes, over the connection
// interface (connect_inf.h) and the task's held sends (held_sends.h).
//
// A task hands it a message, or a store archive that already holds several
// encoded messages, and one receiver or a list of receivers; a single
// receiver is a list of one. Every operation takes the sending task first:
// its log calls report the warnings and errors. It wraps the interface it
// is made with, costs a pointer, and is made where it is used:
//
//   cOrderedSends(*connect).SendMsgTo(task, entity, msg);
//
// Bulk answers are packed: before each message the sender calls
// FlushBeforeMsg (or FlushIfFull with the message's length), which sends
// and empties the archive when the message would take it past the
// interface's largest send, and then appends the message; after the last
// one it sends what is left. So many small messages travel in few sends of
// at most the maximum length, and a single longer message travels alone.
//
// Results: 0 sent (or nothing to do), -1 failed, and 1 for a flush that
// sent.
#pragma once

#include <cstdint>

class Archive;
class BaseMsg;
class cConnectInf;
class cTaskInfo;

class cOrderedSends {
 public:
  explicit cOrderedSends(cConnectInf& connect) : m_connect(connect) {}

  // The interface's SendRaw in the order of the task's sends: behind what
  // the task keeps, kept itself when the link has no room for it now, and
  // without a wait while the task holds a cSendHold; SendRaw itself for a
  // null task, or one not of the calling thread. 0 when it went or is
  // kept, -1 refused. The sends below go through it.
  int16_t Send(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length, const void* data,
               int32_t sourceEntity);
  // The bytes of a store archive, from its start to its cursor.
  int16_t SendData(cTaskInfo* task, int32_t count, const int32_t* entities, const Archive& ar);
  int16_t SendDataTo(cTaskInfo* task, int32_t entity, const Archive& ar);
  int16_t SendRawTo(cTaskInfo* task, int32_t entity, int32_t length, const void* data);
  // One message with its head; a message that does not encode is logged
  // ("msg serialize err to entity count %d e%d") and not sent: -1.
  int16_t SendMsg(cTaskInfo* task, int32_t count, const int32_t* entities, BaseMsg& msg);
  int16_t SendMsgTo(cTaskInfo* task, int32_t entity, BaseMsg& msg);

  // Before a message of length bytes is appended to the archive: 0 when it
  // still fits (or there is no limit, or the archive is empty, so that the
  // message travels alone); otherwise the archive is sent and emptied,
  // whatever the outcome, and the result is 1 sent or -1 failed. An archive
  // that alone passes the maximum is warned about.
  int16_t FlushIfFull(cTaskInfo* task, int32_t count, const int32_t* entities, Archive& ar, int32_t length);
  // The same with the length of the message encoded with its head; the
  // message is not appended.
  int16_t FlushBeforeMsg(cTaskInfo* task, int32_t count, const int32_t* entities, Archive& ar, BaseMsg& msg);
  int16_t FlushIfFullTo(cTaskInfo* task, int32_t entity, Archive& ar, int32_t length);
  int16_t FlushBeforeMsgTo(cTaskInfo* task, int32_t entity, Archive& ar, BaseMsg& msg);

 private:
  cConnectInf& m_connect;
};
