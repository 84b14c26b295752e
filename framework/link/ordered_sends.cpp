/*
 * Brings every form of send, be it a message, an archive or raw bytes, down to one call of Send,
 * which picks the route: the task's held sends on the task's own thread, SendRaw otherwise. The
 * flush methods take the same path for packed answers: they weigh the next message against the
 * caller's archive and send what is there first when both would not fit. Appending the message and
 * sending the last archive stay with the caller.
 */
#include "framework/link/ordered_sends.h"

#include "framework/link/connect_inf.h"
#include "framework/link/held_sends.h"
#include "framework/task/task.h"
#include "message/basemsg.h"
#include "message/qorin_utility.h"

int16_t cOrderedSends::Send(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length,
                                 const void* data, int32_t sourceEntity) {
  // Another thread's task (tests send so) has its sends waited for as
  // SendRaw waits.
  if (task == nullptr || !task->IsOwnThread()) return m_connect.SendRaw(task, count, entities, length, data, sourceEntity);
  m_connect.WarnIfLong(task, count, entities, length);
  return cHeldSends::Of(*task).Send(&m_connect, count, entities, length, data, sourceEntity);
}

int16_t cOrderedSends::SendData(cTaskInfo* task, int32_t count, const int32_t* entities, const Archive& ar) {
  return Send(task, count, entities, int32_t(ar.getPosition()), ar.getBuffer(), 0);
}

int16_t cOrderedSends::SendDataTo(cTaskInfo* task, int32_t entity, const Archive& ar) {
  // The address of the parameter is enough, because a send that is kept holds its own list of
  // receivers.
  return SendData(task, 1, &entity, ar);
}

int16_t cOrderedSends::SendRawTo(cTaskInfo* task, int32_t entity, int32_t length, const void* data) {
  return Send(task, 1, &entity, length, data, 0);
}

int16_t cOrderedSends::SendMsg(cTaskInfo* task, int32_t count, const int32_t* entities, BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  // Encoding comes first and in full, so a message that fails halfway puts no bytes on the link.
  if (msg.serializeWithHead(ar).isFailed()) {
    LogThrough(task, LOG_LEVEL_ERROR, "msg serialize err to entity count %d e%d", count,
               FirstEntity(count, entities));
    return -1;
  }
  return SendData(task, count, entities, ar);
}

int16_t cOrderedSends::SendMsgTo(cTaskInfo* task, int32_t entity, BaseMsg& msg) {
  return SendMsg(task, 1, &entity, msg);
}

int16_t cOrderedSends::FlushIfFull(cTaskInfo* task, int32_t count, const int32_t* entities, Archive& ar,
                                 int32_t length) {
  if (!m_connect.MustFlush(task, count, entities, ar.getPosition(), length)) return 0;
  const int16_t sent = SendData(task, count, entities, ar);
  // This runs after a failed send too: on -1 the packed messages are gone from the archive, and
  // the caller cannot send them again from it.
  ar.truncate(ar.getCount());
  // Send's 0 becomes 1 here, so that a caller can tell a flush from the 0 that means nothing was
  // sent.
  return sent == 0 ? 1 : -1;
}

int16_t cOrderedSends::FlushBeforeMsg(cTaskInfo* task, int32_t count, const int32_t* entities, Archive& ar,
                                    BaseMsg& msg) {
  // One scratch archive per thread, emptied before each use, so that a bulk
  // answer does not ask the heap for one per message.
  thread_local Archive scratch(Archive::store, 256, 32, 10);
  scratch.truncate(scratch.getCount());
  // The object's own length stands in when encoding fails; that failure is not reported here, and
  // the flush is still decided.
  int32_t length = int32_t(msg.getObjectLength());
  if (msg.serializeWithHead(scratch).isSucceeded()) length = int32_t(scratch.getPosition());
  return FlushIfFull(task, count, entities, ar, length);
}

int16_t cOrderedSends::FlushIfFullTo(cTaskInfo* task, int32_t entity, Archive& ar, int32_t length) {
  return FlushIfFull(task, 1, &entity, ar, length);
}

int16_t cOrderedSends::FlushBeforeMsgTo(cTaskInfo* task, int32_t entity, Archive& ar, BaseMsg& msg) {
  return FlushBeforeMsg(task, 1, &entity, ar, msg);
}

