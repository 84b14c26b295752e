/*
 * Forwards each received message undecoded into one queue, in a new envelope that carries the
 * sender's entity and a tag made from the message id.
 */
#include "app/dispatch_proc.h"

#include <new>

#include "framework/task/msg_task.h"

cDispatchProc::cDispatchProc(cMsgTask* owner, cQueue* dispatchQueue)
    : cMsgProcessor(owner, nullptr), m_pWriter(new (std::nothrow) cQueueHandle(owner, dispatchQueue)) {}

cDispatchProc::~cDispatchProc() = default;

int16_t cDispatchProc::ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) {
  // The writer is allocated without throwing, so a failed allocation shows here as null.
  if (!m_pWriter) return -1;
  const cQueueTag tag(head.id, 0);
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = sourceEntity;
  return WriteFrame(*m_pWriter, desc, msg, head.len, &tag);
}
