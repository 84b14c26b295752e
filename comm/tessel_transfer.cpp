// The comm task's traffic: posting into the send queues, the exchange step
// of a connected link (receive, else send and detect), delivery of what was
// received, sequence numbers, and the log queue.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "comm/comm_log.h"
#include "comm/comm_result.h"
#include "comm/tessel_task_impl.h"

namespace COMM_IMPL {

// ---- sequence numbers ------------------------------------------------------

uint8_t NextSequence(uint8_t x) {
  const int low = x & 0x7F;
  return uint8_t((x & 0x80) | (low >= 126 ? 1 : low + 1));
}

namespace {

// A stream's numbers stand in a cycle of 126 places, 1 to 126; a restart's
// 0 stands where 126 does, since 1 follows both.
constexpr int kCycle = 126;
// The places a window remembers, the stored number's the last of them.
constexpr int kWindow = 63;

int Place(uint8_t s) {
  const int low = s & 0x7F;
  return low == 0 ? kCycle : low;
}

// The places from a on to b: 0 to 125.
int Ahead(uint8_t a, uint8_t b) { return (Place(b) - Place(a) + kCycle) % kCycle; }

bool Brought(const SequenceWindow& w, int link, int place) { return (w.seen[link][place / 64] >> (place % 64)) & 1; }

void Mark(SequenceWindow& w, int link, int place) { w.seen[link][place / 64] |= uint64_t(1) << (place % 64); }

// Forgets the count places after place, over both links; all of them when
// count reaches the cycle.
void Forget(SequenceWindow& w, int place, int count) {
  if (count >= kCycle) {
    for (uint64_t* bits : w.seen) bits[0] = bits[1] = 0;
    return;
  }
  for (int i = 0; i < count; ++i) {
    place = place % kCycle + 1;
    for (uint64_t* bits : w.seen) bits[place / 64] &= ~(uint64_t(1) << (place % 64));
  }
}

}  // namespace

SequenceVerdict JudgeSequence(uint8_t& stored, SequenceWindow& window, int link, uint8_t s) {
  if (!CarriesSequence(s)) return SequenceVerdict::kIgnore;
  link &= 1;
  const int place = Place(s);
  const uint8_t last = window.last[link];
  window.last[link] = s;
  const bool here = Brought(window, link, place);
  const bool there = Brought(window, link ^ 1, place);
  // What was received once is one packet, whichever link brings it again.
  if (there && !here) {
    Mark(window, link, place);
    return SequenceVerdict::kCopy;
  }
  const bool restart = (s & 0x7F) == 0;
  if (restart || !CarriesSequence(stored)) {
    Forget(window, 0, kCycle);
  } else {
    // A lagging link that brings its next number, one behind the stored
    // number that came over neither link, fills what the other link lost.
    const int behind = Ahead(s, stored);
    if (!here && CarriesSequence(last) && place == Place(NextSequence(last)) && behind >= 1 && behind < kWindow) {
      Mark(window, link, place);
      return SequenceVerdict::kCopy;
    }
  }
  // Anything but the successor is a gap: a number skipped ahead, one that
  // came before over this very link, one out of order.
  SequenceVerdict verdict = SequenceVerdict::kAccept;
  if (!restart && CarriesSequence(stored)) {
    if (place != Place(NextSequence(stored))) verdict = SequenceVerdict::kGap;
    Forget(window, Place(stored), Ahead(stored, s) + kWindow);
  }
  stored = s;
  Mark(window, link, place);
  return verdict;
}

void CTesselTask::CheckSequence(int link, const PACKET_HEAD_STRUCT& head, int32_t now) {
  uint8_t r1 = 0, r2 = 0;
  {
    std::lock_guard guard(m_entityGuard);
    int index = FindEntity(head.source_entity);
    if (index < 0) {
      // A full table leaves the entity unchecked.
      if (!CarriesSequence(head.sequence) || AddEntityLocked(head.source_entity, kEntitySequence) == 0) return;
      index = FindEntity(head.source_entity);
      if (index < 0) return;
    }
    ENTITY_SLOT_STRUCT& slot = m_entities[index];
    slot.last_recv = now;
    slot.delay = now - int32_t(head.send_time);
    if (!slot.sequence_on) return;
    const bool first = head.sequence < 128;
    r1 = slot.last_seq1;
    r2 = slot.last_seq2;
    const SequenceVerdict verdict = JudgeSequence(first ? slot.last_seq1 : slot.last_seq2,
                                                  first ? slot.window1 : slot.window2, link, head.sequence);
    if (verdict != SequenceVerdict::kGap) return;
  }
  TraceMessage("Seq check error recved_seq=%d  stored_seq=%d,%d\n", head.sequence, r1, r2);
  RaiseMsgLost(link, head.source_entity);
}

void CTesselTask::RaiseMsgLost(int link, int32_t source) {
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(link);
  desc.source_entity = source;
  Raise(EVT_MSG_LOST, desc, nullptr);
}

int CTesselTask::SetEntitySequence(int32_t entity, int sequence) {
  std::lock_guard guard(m_entityGuard);
  const int index = FindEntity(entity);
  if (index < 0) return 0;
  m_entities[index].next_seq = uint8_t(sequence);
  return 1;
}

int CTesselTask::GetEntitySequence(int32_t entity) {
  std::lock_guard guard(m_entityGuard);
  const int index = FindEntity(entity);
  return index < 0 ? -1 : m_entities[index].next_seq;
}

void CTesselTask::SetSequenceStream(int flag) { m_secondStream = flag != 0; }

// ---- queue records ---------------------------------------------------------

int WriteQueueRecordHead(const PACKET_HEAD_STRUCT& head, const int32_t* ids, int count, uint8_t* out) {
  const int n = WritePacketHead(head, out);
  return n + WriteEntityList(ids, count, out + n);
}

int ReadQueueRecord(const uint8_t* record, int length, QueueRecord* out) {
  if (record == nullptr || length < kRecordHeadSize) return -1;
  if (ReadPacketHead(record, length, &out->head) < 0) return -1;
  const int list = ReadEntityList(record + kPacketHeadSize, length - kPacketHeadSize, out->ids, &out->count);
  if (list < 0) return -1;
  const int used = kPacketHeadSize + list;
  if (used + out->head.data_len != length) return -1;
  out->data = record + used;
  return 0;
}

// ---- posting ---------------------------------------------------------------

int CTesselTask::PostData(int link, int32_t dest, const void* data, int length) {
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(link);
  desc.dest_entity = dest;
  desc.data_len = length;
  desc.kind = kPostPlain;
  return PostMessage(&desc, data);
}

int CTesselTask::PostMessage(const MSG_PARA_STRUCT* desc, const void* data) {
  if (desc == nullptr) return 0;
  CEntryGuard::Entry entry(m_callers);
  if (!entry.in) return 0;
  // A descriptor is read only as far as it holds.
  if (desc->entity_count > MSG_PARA_STRUCT::kMaxEntities || desc->data_len < 0 ||
      (desc->data_len > 0 && data == nullptr)) {
    TraceMessage("Fatal error:invalid para in PostMessage(count=%d,len=%d) !\n", desc->entity_count,
                 desc->data_len);
    return 0;
  }
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.source_entity = desc->source_entity;
  head.dest_entity = desc->dest_entity;
  head.data_len = uint16_t(desc->data_len);  // a longer message is refused by the queue
  head.msg_id = desc->msg_id;
  if (desc->kind == kPostAcknowledged) head.flags = HEAD_FLAG_ACK_REQUIRED;
  head.sequence = NoSequence();
  if (desc->kind == kPostSequenced || desc->kind == kPostRestartSequence) {
    // The number is used up even when no link takes the packet.
    std::lock_guard guard(m_entityGuard);
    const int index = FindEntity(desc->dest_entity);
    if (index >= 0 && m_entities[index].sequence_on) {
      ENTITY_SLOT_STRUCT& slot = m_entities[index];
      if (desc->kind == kPostRestartSequence) slot.next_seq = RestartSequence();
      head.sequence = slot.next_seq;
      slot.next_seq = NextSequence(slot.next_seq);
    }
  }

  int queued = 0;
  uint8_t record[kMaxPacketHeadBytes];
  for (int i = 0; i < kLinkCount; ++i) {
    if (desc->link != 255 && desc->link != i) continue;
    Link& l = m_links[i];
    PACKET_HEAD_STRUCT h = head;
    if (h.dest_entity == 0) h.dest_entity = l.serverEntity;
    if (h.dest_entity == 0) continue;
    const int headBytes = WriteQueueRecordHead(h, desc->entity_list, desc->entity_count, record);
    std::lock_guard send(l.sendGuard);
    if (!l.connected || m_system == nullptr) {
      TraceMessage("Fatal error:Socket err! so ignore PostMessage!\n");
      continue;
    }
    if (l.send.FreeBytes() < desc->data_len + headBytes) {
      TraceMessage("No ava space in queue, error in PostMessage(len=%d) !\n", desc->data_len);
      continue;
    }
    if (l.send.PutToQueue(record, headBytes, data, desc->data_len, nullptr, 0) != 0) {
      TraceMessage("PutToQueue error in PostMessage(len=%d) !\n", desc->data_len);
      continue;
    }
    ++queued;
    WakeLink(i);
  }
  return queued > 0 ? 1 : 0;
}

// ---- the exchange step -----------------------------------------------------

int CTesselTask::ExchangeStep(int link, int32_t now) {
  const int received = ReceiveStep(link);
  if (received == 1) return 1;
  if (received < 0) return received == PUMP_STATUS_FATALERROR ? PUMP_STATUS_FATALERROR : PUMP_STATUS_NETERROR;
  const int sent = SendStep(link);
  if (sent < 0) return sent == PUMP_STATUS_FATALERROR ? PUMP_STATUS_FATALERROR : PUMP_STATUS_NETERROR;
  if (sent == 1 && SendQueueEmpty(link)) {
    // The receive step found nothing just before the send, and the next
    // pass has nothing to send: it goes on to the wait, whose look at the
    // socket stands for its own. A send that left records behind lets the
    // next pass look, so that what comes in goes on between the sends of
    // a long transfer.
    m_links[link].data->NoteQuiet();
  }
  if (DetectStep(link) < 0) return PUMP_STATUS_NETERROR;
  return sent == 1 ? 1 : 0;
}

int CTesselTask::ReceiveStep(int link) {
  Link& l = m_links[link];
  if (l.data == nullptr || m_system == nullptr) {
    TraceMessage("Fatal error:Socket not inited in ToReceive()!\n");
    return PUMP_STATUS_FATALERROR;
  }
  const int32_t now = Now();
  PACKET_HEAD_STRUCT head;
  int result = l.data->ReceivePacket(&head, 0);
  if (result == SOCKET_ERR_NO_DATA) return 0;
  if (result != 0) {
    TraceMessage("Net 2 error:in ToReceive(),NRC=%d!\n", result);
    return PUMP_STATUS_NETERROR;
  }
  if (PrepareDataBuffer(link, head.data_len + 1024) == 0) {
    TraceMessage("Fatal error in PrepareDataBuffer(size=%d) in ToReceive!\n", head.data_len);
    return PUMP_STATUS_FATALERROR;
  }
  // A raw packet has no list of its own: the channel's is an earlier one.
  const bool raw = head.flags & HEAD_FLAG_RAW;
  int32_t ids[kMaxEntityList];
  const int count = raw ? 0 : l.data->GetEntityList(ids, kMaxEntityList);
  uint8_t* work = l.work.get();
  const int headBytes = WriteQueueRecordHead(head, ids, count, work);
  // The channel is given no more room than the receive queue has for the
  // data (none when even the head would not fit): a packet too long for a
  // record, or for the room left, is refused before it is acknowledged, so
  // its sender never hears it was delivered.
  const int workRoom = l.workSize - headBytes;
  const int queueRoom = l.recv.RecordRoom() - headBytes;
  result = l.data->RecvData(work + headBytes, std::min(workRoom, queueRoom), &head);
  if (result == SOCKET_ERR_NO_DATA) return 0;  // late or repeated: the channel answered it
  if (result == SOCKET_ERR_BUFFER_OVERFLOW && queueRoom < workRoom) return LoseUnqueued(link, head, now);
  if (result != 0) {
    TraceMessage("Net error:in ToReceive(),NRC=%d!\n", result);
    return PUMP_STATUS_NETERROR;
  }
  // The channel may have changed the head: acknowledgement flags and id,
  // a raw packet's length.
  WritePacketHead(head, work);
  const uint8_t* data = work + headBytes;
  if (CheckDetectReply(head, data, now)) return 1;
  // The pump's delivery step, which comes next, takes the first record of
  // the receive queue: a record that would be the only one there is
  // delivered from the work buffer instead, after the same steps.
  const int recordBytes = headBytes + head.data_len;
  const bool direct = l.recv.UsedBytes() == 0 && recordBytes <= l.recv.RecordRoom();
  if (!direct && l.recv.PutToQueue(work, recordBytes, nullptr, 0, nullptr, 0) != 0)
    return LoseUnqueued(link, head, now);
  if (!raw) CheckSequence(link, head, now);
  RaiseLinkEvent(EVT_PACKET_RECEIVED, link, head.source_entity);
  TraceData("Recv:", head.source_entity, head.dest_entity, data, head.data_len);
  if (direct) DeliverRecord(link, work, recordBytes);
  return 1;
}

int CTesselTask::LoseUnqueued(int link, const PACKET_HEAD_STRUCT& head, int32_t now) {
  // The packet is lost, not the link. It did arrive: its number is no gap
  // for the next one to report again.
  if (!(head.flags & HEAD_FLAG_RAW)) CheckSequence(link, head, now);
  TraceMessage("Fatal error: fail to PutToQueue in ToReceive()!\n");
  m_system->Log(kLogSys, 1, 0, 0, "Recv queue refused a packet (len=%d, source=%d) on link %d, packet lost!",
                int(head.data_len), int(head.source_entity), link);
  RaiseMsgLost(link, head.source_entity);
  return 1;
}

bool CTesselTask::SendQueueEmpty(int link) {
  Link& l = m_links[link];
  std::lock_guard send(l.sendGuard);
  return l.send.PeekLength() == 0;
}

int CTesselTask::SendStep(int link) {
  Link& l = m_links[link];
  if (l.data == nullptr || m_system == nullptr) {
    TraceMessage("Fatal error:Socket not inited in ToSend()!\n");
    return PUMP_STATUS_FATALERROR;
  }
  int length;
  {
    std::lock_guard send(l.sendGuard);
    length = l.send.PeekLength();
  }
  if (length == 0) return 0;
  if (l.data->WaitWritable(1) != 0) return 0;  // stays queued
  // Without a trace the records queued behind the first go with it in one
  // send, up to kSendBatch of them and kSendBatchBytes: each packet is
  // made as it would be alone, and their events follow the send. A trace,
  // which shows each record's data after its send, sends one a step.
  const bool batch = !m_tracing.load();
  PACKET_HEAD_STRUCT heads[kSendBatch];
  const uint8_t* traced = nullptr;
  int sent = 0;
  int batchBytes = 0;
  int result = 0;
  if (batch) l.data->HoldSends(true);
  for (;;) {
    if (PrepareDataBuffer(link, length + 256) == 0) {
      TraceMessage("Fatal error in PrepareDataBuffer(size=%d) in ToSend!\n", length);
      result = PUMP_STATUS_FATALERROR;
      break;
    }
    // A record that does not wrap is sent from where it lies in the queue
    // and taken once it went: posts only write behind it, and only this
    // pump takes records.
    const uint8_t* bytes = nullptr;
    {
      std::lock_guard send(l.sendGuard);
      if (batch) bytes = l.send.PeekRecord(&length);
      if (bytes == nullptr) length = l.send.Get(l.work.get(), l.workSize);
    }
    auto take = [&] {
      if (bytes == nullptr) return;
      std::lock_guard send(l.sendGuard);
      l.send.Drop();
    };
    if (length < 1) {
      TraceMessage("Fatal error:datelen from queue <0 in ToSend()!\n");
      result = PUMP_STATUS_FATALERROR;
      break;
    }
    QueueRecord record;
    if (ReadQueueRecord(bytes != nullptr ? bytes : l.work.get(), length, &record) != 0) {
      take();
      TraceMessage("Fatal error:datelen cau error in ToSend()!\n");
      result = PUMP_STATUS_FATALERROR;
      break;
    }
    l.data->SetEntityList(record.ids, record.count);
    PACKET_HEAD_STRUCT& head = heads[sent];
    head = record.head;
    const int sendResult = l.data->SendData(record.data, &head);
    take();
    if (sendResult != 0) {
      TraceMessage("Net error in ToSend(),NRC=%d!\n", sendResult);
      result = PUMP_STATUS_NETERROR;
      // A held send that fails may have been the flush of the records
      // before it: none of the batch counts as sent.
      if (batch) sent = 0;
      break;
    }
    // Traced only unbatched, when the record was taken into the work buffer.
    traced = record.data;
    batchBytes += length;
    if (++sent == kSendBatch || !batch) break;
    {
      std::lock_guard send(l.sendGuard);
      length = l.send.PeekLength();
    }
    if (length == 0 || batchBytes + length > kSendBatchBytes) break;
  }
  if (batch) {
    const int flushed = l.data->FlushSends();
    l.data->HoldSends(false);
    if (flushed != 0) {
      // What went of the batch is not known: none of it counts as sent.
      TraceMessage("Net error in ToSend(),NRC=%d!\n", flushed);
      return PUMP_STATUS_NETERROR;
    }
  }
  for (int i = 0; i < sent; ++i) {
    NoteSent(heads[i].dest_entity, Now());
    RaiseLinkEvent(EVT_PACKET_SENT, link, heads[i].dest_entity);
  }
  if (sent == 1 && !batch)
    TraceData("Send:", heads[0].source_entity, heads[0].dest_entity, traced, heads[0].data_len);
  if (result != 0) return result;
  return 1;
}

// ---- delivery --------------------------------------------------------------

int CTesselTask::DeliverStep(int link) {
  if (!ValidLink(link)) return 0;
  Link& l = m_links[link];
  const int length = l.recv.PeekLength();
  if (length == 0) return 0;
  if (PrepareDataBuffer(link, length + 256) == 0) {
    TraceMessage("Fatal error in PrepareDataBuffer(size=%d) in ToDeliverReceivedData!\n", length);
    return PUMP_STATUS_FATALERROR;
  }
  const int got = l.recv.Get(l.work.get(), l.workSize);
  if (got < 1) return 0;
  return DeliverRecord(link, l.work.get(), got);
}

int CTesselTask::DeliverRecord(int link, const uint8_t* bytes, int length) {
  QueueRecord record;
  if (ReadQueueRecord(bytes, length, &record) != 0) {
    TraceMessage("Fatal error:datelen cau error in ToDeliverReceivedData()!\n");
    return PUMP_STATUS_FATALERROR;
  }
  const PACKET_HEAD_STRUCT& head = record.head;
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(link);
  desc.source_entity = head.source_entity;
  desc.dest_entity = head.dest_entity;
  desc.msg_id = head.msg_id;
  desc.data_len = head.data_len;
  desc.time = int32_t(head.send_time);
  desc.entity_count = uint16_t(record.count);
  std::memcpy(desc.entity_list, record.ids, sizeof(int32_t) * size_t(record.count));

  // What an acknowledgement reported is in its head's flags.
  constexpr uint16_t kDuplicate = HEAD_FLAG_CONTROL | HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DUPLICATE;
  constexpr uint16_t kDelayed = HEAD_FLAG_CONTROL | HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DELAY_CHECK;
  int event = EVT_MSG_ARRIVED;
  if (head.flags & HEAD_FLAG_ACK_DELIVERED) event = EVT_MSG_DELIVERED;
  else if ((head.flags & kDuplicate) == kDuplicate) event = EVT_MSG_DUPLICATE;
  else if ((head.flags & kDelayed) == kDelayed) event = EVT_MSG_DELAYED;
  if (event == EVT_MSG_ARRIVED) {
    Raise(event, desc, record.data);
  } else {
    desc.data_len = 0;
    Raise(event, desc, nullptr);
  }
  TraceData("Deliver:", head.source_entity, head.dest_entity, record.data, head.data_len);
  return 1;
}

// ---- the log queue ---------------------------------------------------------

int CTesselTask::LogMessage(int level, int kind, int, const char* format, ...) {
  CEntryGuard::Entry entry(m_callers);
  if (!entry.in || !m_remoteLog || format == nullptr) return 0;
  uint8_t record[kLogRecordSize] = {};
  PutUInt16(record, uint16_t(level));
  PutUInt16(record + 2, uint16_t(kind));
  // A longer text is cut to what a record carries.
  char* text = reinterpret_cast<char*>(record + 4);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, kMaxLogText + 1, format, args);
  va_end(args);
  const int length = int(std::strlen(text));
  int put;
  {
    std::lock_guard log(m_logGuard);
    put = m_log.Put(record, 4 + length + 1);
  }
  if (put != 0) {
    TraceMessage("No ava space in queue, error in LogMessage(len=%d) !\n", length);
    return 0;
  }
  WakeLink(0);  // the log queue goes with link 0
  TraceMessage("Log:%s\n", text);
  return 1;
}

int CTesselTask::LogStep() {
  if (m_system == nullptr) {
    TraceMessage("Fatal error:socket not inited in ToLog()!\n");
    return -1;
  }
  int length;
  {
    std::lock_guard log(m_logGuard);
    length = m_log.PeekLength();
  }
  if (length == 0) return 0;
  if (PrepareDataBuffer(0, length + 256) == 0) {
    TraceMessage("Fatal error in PrepareDataBuffer(size=%d) in ToLog!\n", length);
    return -1;
  }
  uint8_t* work = m_links[0].work.get();
  {
    std::lock_guard log(m_logGuard);
    length = m_log.Get(work, m_links[0].workSize);
  }
  if (length < 5) {
    TraceMessage("Fatal error:datasend=%d in ToLog()!\n", length);
    return -1;
  }
  work[length] = '\0';  // the buffer has room behind the record
  uint16_t level = 0, kind = 0;
  GetUInt16(work, &level);
  GetUInt16(work + 2, &kind);
  // The level given to LogMessage goes where the comm log takes its kind
  // (0 debug, 1 sys, 2 train), and the kind where it takes the level: the
  // level files the line and picks its receivers.
  m_system->Log(int16_t(level), int16_t(kind), 0, 0, "%s", reinterpret_cast<const char*>(work + 4));
  return 1;
}

}  // namespace COMM_IMPL
