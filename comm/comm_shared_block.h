// The comm system's shared block: one contiguous area, given by the
// application or allocated by the comm system, that holds in order
//   six 32-bit counters (bytes and packets received and sent, two spare),
//   the delivery-status table (256 entries of 16 bytes),
//   the connection slots (one of 72 bytes per pooled data socket),
//   the message hotel's area (comm_hotel.h),
//   64 spare bytes.
// Its least size for C slots and H hotel entries is 72 C + 36 H + 4196
// bytes. The block lives only inside this process: these records never
// travel and are never stored.
#pragma once

#include <cstdint>

#include "comm/comm_hotel.h"

namespace COMM_IMPL {

enum CommCounter : int {
  kBytesReceived = 0,
  kBytesSent = 1,
  kPacketsReceived = 2,
  kPacketsSent = 3,
  kCounterCount = 6,  // two spare counters follow
};

// Delivery states.
enum : uint8_t {
  kDeliveryFree = 0x55,      // 'U'
  kDeliveryPending = 0x77,   // 'w'
  kDeliveryFinished = 0x66,  // 'f'
  kDeliveryExpired = 0x88,
};
constexpr uint8_t kNoAckYet = 0xFF;
constexpr int kDeliveryTableSize = 256;

struct DELIVERY_STATUS_STRUCT {
  int32_t dest_entity;
  int32_t msg_id;
  int32_t time;       // seconds, when the packet was sent
  uint8_t state;
  uint8_t result;     // the acknowledgement's status; kNoAckYet while none came
  uint16_t data_sum;  // of the packet sent, to tell it from a later one of the same id
};

constexpr int kPeerNameSize = 60;

// Who is on the other end of a connection: the host name under which the
// host file lists the peer's address (or the address itself) and the
// entity it logged in as.
struct CONN_INFO_STRUCT {
  char peer_name[kPeerNameSize];
  int32_t peer_entity;
};

struct CONN_SLOT_STRUCT {
  CONN_INFO_STRUCT info;
  uint8_t use_count;
  uint8_t superseded;
  uint8_t spare[6];
};

constexpr int kSpareTail = 64;

static_assert(sizeof(DELIVERY_STATUS_STRUCT) == 16);
static_assert(sizeof(CONN_SLOT_STRUCT) == 72);

constexpr int64_t kSharedBlockFixedSize =
    int64_t(kCounterCount) * 4 + int64_t(kDeliveryTableSize) * sizeof(DELIVERY_STATUS_STRUCT) +
    CCommHotel::kHeaderSize + kSpareTail;
static_assert(kSharedBlockFixedSize == 4196);

// The least size of a block for the given slots and hotel entries, in 64
// bits so that no configuration can wrap it.
constexpr int64_t SharedBlockSize(int64_t slots, int64_t hotelEntries) {
  return int64_t(sizeof(CONN_SLOT_STRUCT)) * slots + int64_t(CCommHotel::kEntrySize) * hotelEntries +
         kSharedBlockFixedSize;
}

}  // namespace COMM_IMPL
