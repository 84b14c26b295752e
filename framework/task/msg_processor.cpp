/*
 * Supplies the default behaviour of a message handler and the ways it sends data on. Incoming
 * messages are first matched against the id list, and the virtual hooks then do the work; a
 * derived class overrides those it needs. Everything sent goes out through one output port: raw
 * bytes pass through WriteRaw and WriteFrame, message objects through ForwardMsg, and both build
 * the same kind of envelope. Without an output port each of these sends returns -1 and logs
 * nothing.
 */
#include "framework/task/msg_processor.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "framework/task/msg_task.h"
#include "message/msg_frame.h"

int16_t WriteFrame(cQueueHandle& port, const MSG_PARA_STRUCT& desc, const void* bytes, uint32_t n,
                   const cQueueTag* tag) {
  // The frame is built completely in memory first, so a failed encoding puts nothing into the
  // queue.
  Archive frame(Archive::store, 256, 32, 10);
  if (encodeFrameBytes(frame, desc, bytes, n).isFailed()) return -1;
  return port.Write(int32_t(frame.getPosition()), frame.getBuffer(), tag);
}

cMsgProcessor::cMsgProcessor(cMsgTask* owner, cQueue* outputQueue) : m_pOwner(owner) {
  // A failed allocation leaves the port null, which the senders treat like a processor without an
  // output queue.
  if (outputQueue) m_pOutput.reset(new (std::nothrow) cQueueHandle(owner, outputQueue));
}

cMsgProcessor::~cMsgProcessor() = default;

void cMsgProcessor::set_my_msg() {
  m_pMsgId.clear();
  m_nMsgIdCount = 0;
}

int16_t cMsgProcessor::Start() { return 0; }
int16_t cMsgProcessor::Stop() { return 0; }
int16_t cMsgProcessor::BeforeProcess(int32_t, const uint8_t*) { return 0; }
int16_t cMsgProcessor::AfterProcess() { return 0; }

int16_t cMsgProcessor::ProcessMsg(const uint8_t*, const MsgHead& head, int32_t sourceEntity) {
  if (m_pOwner) m_pOwner->LogError("recv unknown message %d from e%d", head.id, sourceEntity);
  return -1;
}

int16_t cMsgProcessor::IsHandled(const MsgHead&) { return -1; }

int16_t cMsgProcessor::OnTimer(int32_t now) {
  if (m_pCron && m_pCron->IsDue(now) == 0) return OnCron();
  return -1;
}

int32_t cMsgProcessor::GetTimerInterval() { return kDefaultTimerInterval; }

int16_t cMsgProcessor::OnCron() { return -1; }

int16_t cMsgProcessor::append_my_msg(int32_t count, const uint16_t* ids) {
  // An empty append changes nothing, so a list with count 0 goes on taking every id.
  if (count <= 0 || !ids) return 0;
  try {
    // A negative count means that no id is taken; stale entries must go before the count turns
    // positive again.
    if (m_nMsgIdCount < 0) m_pMsgId.clear();
    m_pMsgId.insert(m_pMsgId.end(), ids, ids + count);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The first append turns "every id" into "only these": two ids added to an empty list move the
  // count from 0 to 2. Duplicates are kept and counted.
  m_nMsgIdCount = int32_t(m_pMsgId.size());
  return 0;
}

int16_t cMsgProcessor::IsMyMsg(const MsgHead& head) const {
  if (m_nMsgIdCount == 0) return 0;
  if (m_nMsgIdCount < 0) return -1;
  return std::find(m_pMsgId.begin(), m_pMsgId.end(), head.id) != m_pMsgId.end() ? 0 : -1;
}

int16_t cMsgProcessor::GetMsgIds(int32_t max, uint16_t* ids) const {
  int32_t count = std::max(m_nMsgIdCount, 0);
  // With 5 ids and a max of 3, three are copied and the result is -1. A count of -1 is treated as
  // 0, so nothing is copied.
  int32_t copied = std::min(count, std::max(max, 0));
  if (ids) std::copy(m_pMsgId.begin(), m_pMsgId.begin() + copied, ids);
  return count > max ? -1 : 0;
}

int16_t cMsgProcessor::SetCron(int32_t offset, int32_t period) {
  if (m_pCron) {
    if (m_pOwner) m_pOwner->LogError("set cron err already set");
    return -1;
  }
  m_pCron.reset(new (std::nothrow) cCron(offset, period));
  if (!m_pCron) {
    if (m_pOwner) m_pOwner->LogError("create cron failed");
    return -1;
  }
  return 0;
}

int16_t cMsgProcessor::SetPacker(cTaskInfo* task, const MsgPackage* package) {
  // The task may pass null as the package but not a foreign task pointer: the envelope belongs to
  // the walk that the owner is running.
  if (task != static_cast<cTaskInfo*>(m_pOwner)) {
    if (task) task->LogError("cannot set packer for %s", m_pOwner ? m_pOwner->GetName().GetStr() : "");
    return -1;
  }
  m_packer = package;
  return 0;
}

MSG_PARA_STRUCT cMsgProcessor::ForwardDescriptor(int32_t sourceEntity, int32_t destEntity) {
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = 0;
  desc.source_entity = sourceEntity;
  desc.dest_entity = destEntity;
  return desc;
}

void cMsgProcessor::LogTransferError(int32_t length, const char* text) {
  if (!m_pOwner) return;
  // A null text gets its own format, since passing null to %s is undefined.
  if (text)
    m_pOwner->LogError("transfer msg len %d err %s", length, text);
  else
    m_pOwner->LogError("transfer msg len %d err", length);
}

int16_t cMsgProcessor::WriteRaw(int32_t sourceEntity, int32_t destEntity, int32_t length, const void* data,
                                const char* text) {
  if (!m_pOutput) return -1;
  // The sign is tested before the cast, because -1 would become a length of 4294967295 bytes.
  if (length < 0 ||
      WriteFrame(*m_pOutput, ForwardDescriptor(sourceEntity, destEntity), data, uint32_t(length)) != 0) {
    LogTransferError(length, text);
    return -1;
  }
  return 0;
}

int16_t cMsgProcessor::ForwardRaw(int32_t sourceEntity, int32_t destEntity, const MsgHead& head,
                                  const uint8_t* msg) {
  // Even "msgid 65535" needs only 12 bytes with its terminator, and snprintf would cut anything
  // longer.
  char text[16];
  snprintf(text, sizeof text, "msgid %d", head.id);
  return WriteRaw(sourceEntity, destEntity, head.len, msg, text);
}

int16_t cMsgProcessor::ForwardMsg(BaseMsg& msg, int32_t sourceEntity, int32_t destEntity, const char* text) {
  if (!m_pOutput) return -1;
  Archive frame(Archive::store, 256, 32, 10);
  if (encodeFrame(frame, ForwardDescriptor(sourceEntity, destEntity), msg).isFailed()) {
    LogTransferError(int32_t(msg.getObjectLength()), text);
    return -1;
  }
  if (m_pOutput->Write(int32_t(frame.getPosition()), frame.getBuffer()) != 0) {
    // The position covers the envelope as well, so its length is taken off to log the length of
    // the message alone.
    LogTransferError(int32_t(frame.getPosition() - MsgPackage::kLength), text);
    return -1;
  }
  return 0;
}

int16_t cMsgProcessor::WriteInside(int32_t length, const void* data, int32_t sourceEntity,
                                   int32_t destEntity) {
  return WriteRaw(sourceEntity, destEntity, length, data, "write inside queue");
}

int16_t cMsgProcessor::ForwardMsgInside(BaseMsg& msg, int32_t sourceEntity, int32_t destEntity) {
  return ForwardMsg(msg, sourceEntity, destEntity, "write inside queue");
}
