// The comm task's peer entities: the table with their sequence and
// detection state, detect packets and their replies, the silence check,
// and the datagram text service with its commands.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "comm/comm_result.h"
#include "comm/login_handshake.h"
#include "comm/socket_errors.h"
#include "comm/tessel_task_impl.h"

namespace COMM_IMPL {

// ---- the table -------------------------------------------------------------

int CTesselTask::FindEntity(int32_t entity) const {
  // Gives the slot's index or -1. The callers in this file hold m_entityGuard, which covers the
  // index, the slots and the list of slots in use.
  const auto it = m_entityIndex.find(entity);
  return it == m_entityIndex.end() ? -1 : it->second;
}

// An entity has at most one slot in use: AddEntityLocked takes a free slot
// only for an entity it did not find.
void CTesselTask::IndexSlot(int32_t entity, int index) {
  // The list is kept sorted, so that the loops over it go in slot order: adding 3 to {0, 2, 5}
  // gives {0, 2, 3, 5}. The index and the list have to change together.
  m_entityIndex[entity] = index;
  m_slotsInUse.insert(std::lower_bound(m_slotsInUse.begin(), m_slotsInUse.end(), index), index);
}

void CTesselTask::UnindexSlot(int32_t entity, int index) {
  m_entityIndex.erase(entity);
  const auto it = std::lower_bound(m_slotsInUse.begin(), m_slotsInUse.end(), index);
  // lower_bound gives the first value not below index, so the comparison keeps a neighbour from
  // being erased when index is not listed.
  if (it != m_slotsInUse.end() && *it == index) m_slotsInUse.erase(it);
}

void CTesselTask::ResetSlot(ENTITY_SLOT_STRUCT& slot) {
  // Leaves entity, token, last_detect, delay and the two switches alone; callers that need those
  // cleared do it themselves. The slot becomes inactive, not free.
  slot.status = kEntityInactive;
  slot.last_seq1 = kNoSequence;
  slot.last_seq2 = kNoSequence;
  slot.window1 = slot.window2 = SequenceWindow{};
  slot.next_seq = RestartSequence();
  slot.last_recv = 0;
  slot.last_send = 0;
}

int CTesselTask::AddEntityLocked(int32_t entity, int flags) {
  // Adds an entity or changes a known one; returns 0 only when no slot is free. For a known entity
  // flags 0 frees its slot, while other flags keep its status and times.
  int index = FindEntity(entity);
  if (index < 0) {
    // Takes the lowest free slot. The whole table is scanned, as m_slotsInUse lists only the taken
    // ones.
    for (int i = 0; i < kEntitySlots && index < 0; ++i)
      if (m_entities[i].status == kEntityFree) index = i;
    if (index < 0) return 0;
    ENTITY_SLOT_STRUCT& slot = m_entities[index];
    ResetSlot(slot);
    slot.entity = entity;
    slot.token = 0;
    slot.last_detect = 0;
    slot.delay = 0;
    IndexSlot(entity, index);
  } else if (flags == 0) {
    m_entities[index].status = kEntityFree;
    UnindexSlot(entity, index);
  }
  // Reached for a freed slot too, where flags 0 switches off its sequence and detection.
  ENTITY_SLOT_STRUCT& slot = m_entities[index];
  slot.sequence_on = (flags & kEntitySequence) != 0;
  if (slot.sequence_on) {
    // Called again, this restarts the entity's sequences.
    slot.next_seq = RestartSequence();
    slot.last_seq1 = kNoSequence;
    slot.last_seq2 = kNoSequenceSecondStream;
    slot.window1 = slot.window2 = SequenceWindow{};
  }
  slot.detect_on = (flags & kEntityDetect) != 0;
  return 1;
}

int CTesselTask::AddEntity(int32_t entity, int flags) {
  std::lock_guard guard(m_entityGuard);
  return AddEntityLocked(entity, flags);
}

int CTesselTask::SetEntityStatusLocked(int32_t entity, int index, int status, PendingEvent* event) {
  // An index of -1 asks for a lookup by entity. Returns 0 for an unknown or free slot and 1
  // otherwise, also when nothing changed.
  if (index == -1) index = FindEntity(entity);
  if (index < 0 || index >= kEntitySlots || m_entities[index].status == kEntityFree) return 0;
  ENTITY_SLOT_STRUCT& slot = m_entities[index];
  // *event stays as the caller made it, so repeating a status raises no second event.
  if (slot.status == status) return 1;
  if (status == kEntityActive) {
    slot.status = kEntityActive;
    slot.token = 0;
    slot.last_detect = 0;
  } else {
    ResetSlot(slot);  // inactive
  }
  *event = PendingEvent{EVT_ENTITY_STATUS, entity, status, slot.delay};
  return 1;
}

void CTesselTask::RaisePending(const PendingEvent& event) {
  // An event number of 0 means that the status didn't change.
  if (event.event == 0) return;
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = event.entity;
  desc.kind = event.status;
  desc.time = event.time;
  Raise(event.event, desc, nullptr);
  TraceMessage("Entity status changed (eid=%d,status=%d) !\n", event.entity, event.status);
}

int CTesselTask::GetEntityStatus(int32_t entity) {
  std::lock_guard guard(m_entityGuard);
  const int index = FindEntity(entity);
  // An entity without a slot is reported as kEntityFree, the same as an unused slot.
  return index < 0 ? int(kEntityFree) : int(m_entities[index].status);
}

bool CTesselTask::GetEntitySlot(int32_t entity, ENTITY_SLOT_STRUCT* out) {
  std::lock_guard guard(m_entityGuard);
  const int index = FindEntity(entity);
  if (index < 0) return false;
  // Copied under the guard, so the caller gets a consistent slot. With a null out the call only
  // tells whether the entity is known.
  if (out != nullptr) *out = m_entities[index];
  return true;
}

void CTesselTask::NoteSent(int32_t dest, int32_t now) {
  std::lock_guard guard(m_entityGuard);
  const int index = FindEntity(dest);
  // A destination that is not in the table is ignored.
  if (index >= 0) m_entities[index].last_send = now;
}

void CTesselTask::SetDetectData(int link, const uint8_t* bytes, int length) {
  // Bad arguments leave the earlier detect data in place. A length of 0 is valid and stops
  // detection on this link, as DetectStep then returns at once.
  if (!ValidLink(link) || length < 0 || length > kMaxDetectData || (length > 0 && bytes == nullptr)) return;
  std::lock_guard guard(m_entityGuard);
  if (length > 0) std::memcpy(m_links[link].detect, bytes, size_t(length));
  m_links[link].detectLength = length;
}

// ---- detection -------------------------------------------------------------

int CTesselTask::DetectStep(int link) {
  // Sends at most one detect packet for each call: 1 sent, 0 nothing to do, -1 link not set up, -2
  // send failed.
  Link& l = m_links[link];
  {
    std::lock_guard guard(m_entityGuard);
    // Tested before the set-up check, so a link without detect data is not reported as an error.
    if (l.detectLength == 0) return 0;
  }
  if (l.data == nullptr || m_system == nullptr) {
    TraceMessage("Fatal error:Socket not inited in ToDetect()!\n");
    return -1;
  }
  const int32_t now = Now();
  uint8_t bytes[kMaxDetectData];
  int length = 0;
  int32_t entity = 0;
  {
    std::lock_guard guard(m_entityGuard);
    int due = -1;
    for (size_t n = 0; n < m_slotsInUse.size() && due < 0; ++n) {
      const int i = m_slotsInUse[n];
      const ENTITY_SLOT_STRUCT& slot = m_entities[i];
      if (!slot.detect_on) continue;
      // Silence in one direction is enough. Times start at 0, so an entity never heard from is
      // quiet from the start; last_detect then spaces out the repeats.
      const bool quiet = now - slot.last_recv > kDetectQuiet || now - slot.last_send > kDetectQuiet;
      // A last_detect of 0 means that no detect packet is waiting for an answer, so the entity is
      // due at once.
      const bool ready = slot.last_detect == 0 || now - slot.last_detect > kDetectRepeat;
      if (quiet && ready) due = i;
    }
    if (due < 0) return 0;
    // Entity and bytes are copied out, so that the send below runs without the guard.
    entity = m_entities[due].entity;
    length = l.detectLength;
    std::memcpy(bytes, l.detect, size_t(length));
  }
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.dest_entity = entity;
  head.flags = HEAD_FLAG_ACK_REQUIRED;
  head.data_len = uint16_t(length);
  head.sequence = NoSequence();
  // The channel would otherwise send the list of the last packet it sent.
  l.data->SetEntityList(nullptr, 0);
  const int result = l.data->SendData(bytes, &head);
  if (result != 0) {
    TraceMessage("Net error in ToDetect() NRC=%d!\n", result);
    return -2;
  }
  {
    std::lock_guard guard(m_entityGuard);
    // Looked up again, since the entity may have lost its slot while the guard was free. After a
    // failed send this point isn't reached, so the entity is still due on the next call.
    const int index = FindEntity(entity);
    if (index >= 0) {
      // The id that CheckDetectReply compares with the acknowledgement. A token of 0 stands for
      // nothing outstanding.
      m_entities[index].token = head.msg_id;
      m_entities[index].last_detect = now;
      m_entities[index].last_send = now;
    }
  }
  RaiseLinkEvent(EVT_PACKET_SENT, link, entity);
  return 1;
}

int CTesselTask::CheckDetectReply(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t now) {
  // Only an acknowledgement answers a detect packet: a data packet that
  // happens to carry the same id is data.
  if (head.msg_id == 0 || ControlBodyType(head, data) != CONTROL_ACK) return 0;
  PendingEvent event;
  {
    std::lock_guard guard(m_entityGuard);
    const int index = FindEntity(head.source_entity);
    // The id has to match this entity's latest detect packet; an answer to an earlier one, whose
    // token was replaced, gives 0.
    if (index < 0 || m_entities[index].token == 0 || m_entities[index].token != head.msg_id) return 0;
    ENTITY_SLOT_STRUCT& slot = m_entities[index];
    // Cleared here because SetEntityStatusLocked returns early for an entity that is already
    // active and would leave both as they were.
    slot.token = 0;
    slot.last_detect = 0;
    slot.last_recv = now;
    SetEntityStatusLocked(head.source_entity, index, kEntityActive, &event);
  }
  RaisePending(event);
  return 1;
}

void CTesselTask::CheckEntities() {
  if (m_system == nullptr) return;
  const int32_t now = Now();
  if (m_snmp) m_system->ProcessSnmp();
  std::vector<PendingEvent> events;
  {
    std::lock_guard guard(m_entityGuard);
    // Going inactive resets the slot but keeps it listed, so m_slotsInUse doesn't change during
    // the loop.
    for (const int i : m_slotsInUse) {
      // Only active entities can fall silent. At exactly kEntitySilence the entity still counts as
      // active.
      if (m_entities[i].status != kEntityActive || now - m_entities[i].last_recv <= kEntitySilence) continue;
      PendingEvent event;
      SetEntityStatusLocked(m_entities[i].entity, i, kEntityInactive, &event);
      events.push_back(event);
    }
  }
  // Raised after the guard is released, in slot order.
  for (const PendingEvent& event : events) RaisePending(event);
}

// ---- the text service ------------------------------------------------------

void CTesselTask::ServeTextService() {
  // Handles at most one datagram for each call and returns at once when there is none.
  char text[kTextBufferSize];
  char address[kNameSize] = {};
  int port = 0;
  {
    std::lock_guard guard(m_textGuard);
    if (m_text == nullptr || m_text->WaitReadable(0) != 0) return;
    // One byte stays for the terminator; a longer datagram is cut.
    int length = kTextBufferSize - 1;
    const int result = m_text->RecvFrom(text, &length, address, sizeof address, &port, 0);
    // A cut datagram is still served with the bytes that fitted; a time-out with nothing read is
    // handled by the checks above and below.
    if (result != 0 && !(result == WSAEMSGSIZE && length > 0)) return;
    if (length < 0 || length > kTextBufferSize - 1) length = kTextBufferSize - 1;
    text[length] = '\0';
  }
  // Called after the guard's block has ended, because the reply goes through SendText, which takes
  // m_textGuard itself.
  HandleTextCommand(address, port, text);
  // Read once into a local, so the pointer that is tested is the one that is called.
  const TASK_TEXT_CALLBACK callback = m_textCallback;
  if (callback != nullptr) callback(m_context, 0, address, port, text);
}

void CTesselTask::SendText(const char* address, int port, const char* text) {
  std::lock_guard guard(m_textGuard);
  // The + 1 sends the terminating zero as well, so "HELP" would go out as 5 bytes.
  if (m_text != nullptr) m_text->SendTo(text, int(std::strlen(text)) + 1, address, port);
}

int CTesselTask::SendTextReply(int, const char* address, int port, const char* text) {
  if (address == nullptr || text == nullptr) return 0;
  // Without an entry the call gives 0 before it touches the text channel.
  CEntryGuard::Entry entry(m_callers);
  if (!entry.in) return 0;
  std::lock_guard guard(m_textGuard);
  if (m_text == nullptr) return 0;
  return m_text->SendTo(text, int(std::strlen(text)) + 1, address, port) == 0 ? 1 : 0;
}

namespace {

// The integer behind key's first occurrence in text, read as atoi reads
// it; -1 when the key is missing or not followed by '='.
long ValueOfKey(const char* text, const char* key) {
  // Only the first occurrence counts: "KEY=1" gives 1, while "KEY 2 KEY=1" gives -1. Text after
  // '=' that is no number gives 0.
  const char* at = std::strstr(text, key);
  if (at == nullptr) return -1;
  at += std::strlen(key);
  if (*at != '=') return -1;
  return std::strtol(at + 1, nullptr, 10);
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length that the full text needs, not what it stored. For a text of 200
  // characters, n is 200 and the 127 that fitted are appended.
  if (n > 0) out.append(line, size_t(std::min(n, int(sizeof line) - 1)));
}

}  // namespace

int CTesselTask::HandleTextCommand(const char* address, int port, const char* text) {
  // Returns 1 for a command that was answered and 0 for text that is none; the comparisons look
  // only at the start of the text.
  if (text == nullptr) return 0;
  if (address == nullptr) address = "";
  std::string reply;
  if (std::strncmp(text, "HELP", 4) == 0) {
    const int32_t now = Now();
    const time_t seconds = now;
    std::tm t{};
    localtime_r(&seconds, &t);
    const int32_t entity = m_system != nullptr ? m_system->GetLocalEntity() : 0;
    char help[256];
    std::snprintf(help, sizeof help,
                  "<---EntityID=%d  CurrentTime=%d,%04d-%02d-%02d  %02d:%02d:%02d! --->\n"
                  " HELP-show this message.\n STATUS-show commtask&entity status.\n\n",
                  entity, now, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    reply = help;
  } else if (std::strncmp(text, "STATUS", 5) == 0) {
    AppendFormat(reply, "commtask->%d  %d\n", m_links[0].state.load(), m_links[1].state.load());
    std::vector<ENTITY_SLOT_STRUCT> inUse;
    {
      std::lock_guard guard(m_entityGuard);
      // The slots are copied, so that formatting and sending don't hold up the table.
      for (const int i : m_slotsInUse) inUse.push_back(m_entities[i]);
    }
    // A long listing goes out in several datagrams.
    std::string sent;
    for (const ENTITY_SLOT_STRUCT& slot : inUse) {
      AppendFormat(reply, "[%5d]->%d  LastRecvTime=%d LastSendTime=%d LastDetectTime=%d \n", slot.entity,
                   slot.status, slot.last_recv, slot.last_send, slot.last_detect);
      // Checked after the line is added, so a datagram can pass kStatusDatagram by up to one line,
      // but no line is split.
      if (int(reply.size()) > kStatusDatagram) {
        SendText(address, port, reply.c_str());
        sent.swap(reply);
        reply.clear();
      }
    }
    // The last slot's line can itself trigger a send, which leaves reply empty. The trace then
    // shows sent, the last part that went out, and no empty datagram follows.
    if (reply.empty()) {
      TraceMessage("Txt command: %s\n", text);
      TraceMessage("Txt reply: %s\n", sent.c_str());
      return 1;
    }
  } else if (std::strncmp(text, "#XML_DATA#", 10) == 0) {
    // A query without the key, or with another value than 1, is not answered.
    if (ValueOfKey(text, "CMD_QUERYSTATUS") != 1) return 0;
    reply = "#XML_DATA#  #TYPE#=1 RP_ACTIVE=1";
  } else {
    return 0;
  }
  SendText(address, port, reply.c_str());
  TraceMessage("Txt command: %s\n", text);
  TraceMessage("Txt reply: %s\n", reply.c_str());
  return 1;
}

}  // namespace COMM_IMPL
