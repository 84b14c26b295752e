/*
 * Tracks sent packets in a fixed array supplied through Attach, where an entry goes from pending
 * to finished or expired and back to free. Record opens a wait, SetResult closes it, and Look
 * hands a finished outcome over once. Entries age only when Expire is called. Apart from Clear,
 * the methods use the array unchecked, so Attach must come first.
 */
#include "comm/delivery_table.h"

#include "comm/comm_result.h"
#include "comm/wire_codec.h"

namespace COMM_IMPL {

void CDeliveryTable::Attach(DELIVERY_STATUS_STRUCT* entries) {
  m_entries = entries;
  Clear();
}

void CDeliveryTable::Clear() {
  if (m_entries == nullptr) return;
  for (int i = 0; i < kDeliveryTableSize; ++i) m_entries[i] = {0, 0, 0, kDeliveryFree, kNoAckYet, 0};
}

// Age counts from the recorded send time whatever the state, so a finished result that nobody
// reads is lost too. With maxDelay 30, an entry turns expired at age 30 and free at 60.
void CDeliveryTable::Expire(int32_t now, int32_t maxDelay) {
  for (int i = 0; i < kDeliveryTableSize; ++i) {
    DELIVERY_STATUS_STRUCT& e = m_entries[i];
    if (e.state == kDeliveryFree) continue;
    const int64_t age = int64_t(now) - e.time;
    if (age >= 2 * int64_t(maxDelay)) e.state = kDeliveryFree;
    else if (age >= maxDelay) e.state = kDeliveryExpired;
  }
}

int CDeliveryTable::Record(int32_t dest, int32_t msgId, uint16_t dataSum, int32_t now) {
  int found = -1, firstFree = -1;
  // The search goes on past a free slot, because the pair may sit further on and must not get a
  // second entry.
  for (int i = 0; i < kDeliveryTableSize && (found < 0 || firstFree < 0); ++i) {
    const DELIVERY_STATUS_STRUCT& e = m_entries[i];
    if (found < 0 && e.dest_entity == dest && e.msg_id == msgId) found = i;
    if (firstFree < 0 && e.state == kDeliveryFree) firstFree = i;
  }
  if (found >= 0 && m_entries[found].state == kDeliveryFinished && m_entries[found].data_sum == dataSum)
    return found;
  const int index = found >= 0 ? found : firstFree;
  if (index < 0) return -1;
  m_entries[index] = {dest, msgId, now, kDeliveryPending, kNoAckYet, dataSum};
  return index;
}

int CDeliveryTable::Find(int32_t dest, int32_t msgId) const {
  for (int i = 0; i < kDeliveryTableSize; ++i) {
    const DELIVERY_STATUS_STRUCT& e = m_entries[i];
    if (e.state != kDeliveryFree && e.dest_entity == dest && e.msg_id == msgId) return i;
  }
  return -1;
}

int CDeliveryTable::SetResult(int32_t dest, int32_t msgId, uint8_t result) {
  const int index = Find(dest, msgId);
  if (index < 0) return 0;
  DELIVERY_STATUS_STRUCT& e = m_entries[index];
  // A later duplicate or delayed answer must not hide that a copy was delivered. An expired entry
  // still takes a late result.
  if (!(e.state == kDeliveryFinished && e.result == ACK_DELIVERED)) {
    e.state = kDeliveryFinished;
    e.result = result;
  }
  return 1;
}

int CDeliveryTable::Look(int index) {
  DELIVERY_STATUS_STRUCT& e = m_entries[index];
  switch (e.state) {
    case kDeliveryFree: return SOCKET_ERR_INVALID_CALL;
    case kDeliveryExpired: return SOCKET_ERR_TIME_OUT;
    case kDeliveryFinished: break;
    default: return SOCKET_ERR_NO_DATA;
  }
  e.state = kDeliveryFree;
  switch (e.result) {
    case ACK_DELIVERED: return SOCKET_SUCCESS;
    case ACK_DUPLICATE: return SOCKET_ERR_DUPLICATE_MSG;
    case ACK_DELAYED: return SOCKET_ERR_DELAYED_MSG;
    default: return SOCKET_ERR_PROG_FATAL;
  }
}

void CDeliveryTable::Free(int index) { m_entries[index].state = kDeliveryFree; }

}  // namespace COMM_IMPL
