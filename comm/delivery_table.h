// The delivery-status table: what became of the packets this process sent
// asking for an acknowledgement, by destination entity and message id.
//
// An entry is pending from the send until the acknowledgement comes
// (finished, with the acknowledgement's status), expired once MAX_DELAY
// has passed without one, and free again after twice that. Reading a
// finished entry frees it. A packet is told from a later one of the same
// id by its data sum: sending the same packet again (over the other link)
// keeps the result that came for it, a new packet starts a new wait.
//
// The entries live in the comm system's shared block; the table takes no
// lock of its own (the comm system calls it under its lock).
#pragma once

#include <cstdint>

#include "comm/comm_shared_block.h"

namespace COMM_IMPL {

class CDeliveryTable {
 public:
  // Lays the table over kDeliveryTableSize entries and frees them all.
  void Attach(DELIVERY_STATUS_STRUCT* entries);
  bool IsAttached() const { return m_entries != nullptr; }
  // Every entry free, with no result.
  void Clear();

  // now in seconds; maxDelay = MAX_DELAY / 1000 seconds. An entry that is
  // not free expires when now - its time >= maxDelay and becomes free at
  // 2 x maxDelay.
  void Expire(int32_t now, int32_t maxDelay);
  // Makes the entry of (dest, msgId) pending from now: the entry that has
  // the pair, else the first free one. The index, or -1 when the table is
  // full. A finished entry of the same pair and data sum is the same
  // packet sent again: its index is returned as it stands.
  int Record(int32_t dest, int32_t msgId, uint16_t dataSum, int32_t now);
  // Finishes the entry of (dest, msgId) that is not free with result; a
  // result of 0 (delivered) already there stays. 1 when the entry was
  // found, else 0.
  int SetResult(int32_t dest, int32_t msgId, uint8_t result);
  // The entry of (dest, msgId) that is not free, or -1.
  int Find(int32_t dest, int32_t msgId) const;

  // One look at entry index (0 to kDeliveryTableSize - 1):
  //   SOCKET_ERR_INVALID_CALL free;  SOCKET_ERR_TIME_OUT expired;
  //   SOCKET_ERR_NO_DATA still pending;
  //   finished: 0 for status 0, SOCKET_ERR_DUPLICATE_MSG for 1,
  //   SOCKET_ERR_DELAYED_MSG for 2, SOCKET_ERR_PROG_FATAL for any other;
  //   the entry is then free.
  int Look(int index);
  void Free(int index);

  const DELIVERY_STATUS_STRUCT& Entry(int index) const { return m_entries[index]; }

 private:
  DELIVERY_STATUS_STRUCT* m_entries = nullptr;
};

}  // namespace COMM_IMPL
