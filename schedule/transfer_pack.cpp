#include "schedule/transfer_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "framework/link/connect_inf.h"
#include "framework/link/held_sends.h"
#include "framework/link/ordered_sends.h"
#include "framework/task/config.h"
#include "framework/task/task.h"
#include "framework/task/time_utils.h"
#include "message/msg_terminal.h"
#include "message/schedule/msg_train.h"

namespace {

// The longest message a head can say.
constexpr uint32_t kMaxMessageBytes = 0xFFFF;

// A piece of that capacity, its bytes not cleared: the messages overwrite
// them.
cTransferPiece NewPiece(uint32_t capacity) {
  cTransferPiece piece;
  piece.bytes.reset(new (std::nothrow) uint8_t[capacity]);
  piece.capacity = piece.bytes ? capacity : 0;
  return piece;
}

std::vector<uint8_t> Encoded(MsgHugeDataCtrl* first, MsgHugeDataCtrl& second) {
  Archive pack(Archive::store, 64, 32, 10);
  if (first) pack << *first;
  pack << second;
  return std::vector<uint8_t>(pack.getBuffer(), pack.getBuffer() + pack.getPosition());
}

// What a failed transfer of that data id and slot ends with.
cHeldSends::cNotice NoticeOf(uint16_t dataId, uint8_t conid, uint8_t schdType) {
  MsgHugeDataCtrl start, end;
  start.setBegin(dataId, conid, schdType);
  end.setEnd(dataId, MsgHugeDataCtrl::kMaxCount, conid, schdType);
  char name[64];
  std::snprintf(name, sizeof name, "data %d conid %d schd_type %d", dataId, conid, schdType);
  return {name, Encoded(nullptr, end), Encoded(&start, end)};
}

}  // namespace

cTransferPack::cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities)
    : m_pTask(task), m_pConnect(g_pConnectInf.load()) {
  if (entityCount > 0 && entities) m_entities.assign(entities, entities + entityCount);
}

cTransferPack::~cTransferPack() { Close(); }

void cTransferPack::Close() {
  if (m_nTransfer == 0) return;
  if (m_pHeld->Close(m_nTransfer) != 0) m_bFailed = true;
  m_nTransfer = 0;
}

bool cTransferPack::Begin(const char* kind, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t begin,
                          int32_t end, bool hasStore) {
  const int32_t count = int32_t(m_entities.size());
  if (!m_pConnect) {
    LogThrough(m_pTask, LOG_LEVEL_ERROR, "send %s to elist count %d no connection", kind, count);
    return false;
  }
  if (m_pTask && m_pTask->IsOwnThread()) {
    m_pHeld = &cHeldSends::Of(*m_pTask);
    m_nTransfer = m_pHeld->Open(m_pConnect, count, m_entities.data(), NoticeOf(dataId, conid, schdType));
  }
  MsgHugeDataCtrl control;
  control.setBegin(dataId, conid, schdType);
  Append(control);
  LogThrough(m_pTask, LOG_LEVEL_INFO, "begin send %s to elist count %d schedule conid %d schd_type %d %d-%d %s", kind,
             count, conid, schdType, begin, end, hasStore ? "" : "0");
  for (int32_t i = 0; i < count; ++i)
    LogThrough(m_pTask, LOG_LEVEL_DEBUG, "send %s to %d e%d", kind, i, m_entities[size_t(i)]);
  m_nDataId = dataId;
  m_nConid = conid;
  m_nSchdType = schdType;
  return true;
}

int16_t cTransferPack::Append(BaseMsg& msg) {
  const int32_t count = int32_t(m_entities.size());
  // Behind what the piece holds there is always room for the longest
  // message, so that it is encoded there at once, its length known without
  // a measure of its own; a pack without a limit doubles.
  const uint32_t need = m_piece.size + kMaxMessageBytes;
  if (m_piece.capacity < need) {
    cTransferPiece grown = NewPiece(std::max(need, 2 * m_piece.capacity));
    if (!grown.bytes) return kCannotTravel;
    std::copy_n(m_piece.bytes.get(), m_piece.size, grown.bytes.get());
    grown.size = m_piece.size;
    m_piece = std::move(grown);
  }
  const uint8_t* written = m_piece.bytes.get() + m_piece.size;
  Archive ar(Archive::store, m_piece.capacity - m_piece.size, m_piece.bytes.get() + m_piece.size);
  if (msg.serializeWithHead(ar).isFailed()) {
    // Too long to travel, or it does not encode: what the pack holds goes
    // as it would have before a message of that length.
    const uint32_t length = msg.getObjectLength();
    if (length > kMaxMessageBytes) return kCannotTravel;
    if (m_pConnect && m_pConnect->MustFlush(m_pTask, count, m_entities.data(), m_piece.size, int32_t(length)) &&
        SendPiece() == -1)
      return -1;
    return kCannotTravel;
  }
  const uint32_t length = ar.getPosition();
  if (m_pConnect && m_pConnect->MustFlush(m_pTask, count, m_entities.data(), m_piece.size, int32_t(length))) {
    // The piece goes without the message, whose bytes stay where they were
    // written (a kept piece is a copy of what it holds); the message then
    // opens the emptied piece.
    if (SendPiece() == -1) return -1;
    if (m_piece.capacity < length) return kCannotTravel;
    std::memmove(m_piece.bytes.get(), written, length);
  }
  m_piece.size += length;
  return 0;
}

int16_t cTransferPack::SendPiece() {
  if (m_piece.size == 0) return 0;
  if (m_bFailed) return -1;
  const int32_t count = int32_t(m_entities.size());
  const int16_t sent = m_nTransfer != 0 ? m_pHeld->SendPiece(m_nTransfer, int32_t(m_piece.size), m_piece.bytes.get())
                                        : cOrderedSends(*m_pConnect).Send(m_pTask, count, m_entities.data(),
                                                                  int32_t(m_piece.size), m_piece.bytes.get(), 0);
  m_piece.size = 0;
  if (sent == 0) return 0;
  m_bFailed = true;
  return -1;
}

int16_t cTransferPack::Finish(uint32_t count) {
  MsgHugeDataCtrl control;
  control.setEnd(m_nDataId, count, m_nConid, m_nSchdType);
  if (Append(control) == -1 || SendPiece() == -1) {
    Close();
    return -1;
  }
  Close();
  return m_bFailed ? -1 : 0;
}

int16_t cTransferPack::Send() { return SendPiece(); }

void StampTransferItem(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index) {
  stamp.conid = conid;
  stamp.schd_type = schdType;
  stamp.index = index;
  stamp.stamp_time = GetCurTime();
  cConfig* config = g_pConfig.load();
  stamp.stamp_entity = config ? config->GetLocalEntity() : 0;
}
