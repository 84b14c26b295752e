// The message hotel: the heads of packets received lately, so that a packet
// that comes again (sent again, or over the other link) is recognised.
//
// It lives in an area of the comm system's shared block: a 12-byte header
// (capacity, highest index in use or -1, expiry in seconds), then capacity
// entries of 36 bytes, each a packet head and the time it was stored (0: a
// free entry). Two heads are the same message when message id, data length,
// source entity and sequence agree. An entry older than the expiry matches
// nothing: it is freed when a walk meets it.
//
// No lock of its own: the comm system calls it under its lock.
#pragma once

#include <cstdint>

#include "comm/wire_codec.h"

namespace COMM_IMPL {

class CCommHotel {
 public:
  static constexpr int kHeaderSize = 12;
  static constexpr int kEntrySize = 36;
  static constexpr uint32_t kDefaultExpiry = 120;

  // Clears the area and lays the hotel in it: as many entries as fit behind
  // the header, none in use, expiry 120 s. REQUIRES: area is 4-byte aligned
  // and stays put while the hotel uses it. An area too small for the header
  // leaves no hotel.
  void Attach(void* area, int length);
  void SetExpiry(uint32_t seconds);

  // now: seconds since 1970.
  //   0 the hotel holds the same message, stored at most the expiry ago;
  //   1 the head was stored;
  //   -1 no area, or every entry was stored at now or later (the hotel is
  //   full: "Hotel full, can not add more" on the standard error stream).
  // A full hotel otherwise gives way: the oldest entry is replaced.
  int CheckAndAdd(const PACKET_HEAD_STRUCT& head, uint32_t now);

  // Entries in use, and the smallest and largest stored time (0 and 0 when
  // empty).
  int GetTimeRange(uint32_t* oldest, uint32_t* newest) const;
  // Frees the entries stored more than age seconds before now (age 0: the
  // expiry) and lowers the highest index past the free entries at its top.
  void ExpireEntries(uint32_t now, uint32_t age);
  int GetHighestIndex() const;
  int GetCapacity() const;

 private:
  struct Header {
    uint32_t capacity;
    int32_t highest;
    uint32_t expiry;
  };
  struct Entry {
    PACKET_HEAD_STRUCT head;
    uint32_t time;
  };
  static_assert(sizeof(Header) == kHeaderSize && sizeof(Entry) == kEntrySize);

  bool Expired(const Entry& entry, uint32_t now, uint32_t age) const;
  void LowerHighest();

  Header* m_header = nullptr;
  Entry* m_entries = nullptr;
};

}  // namespace COMM_IMPL
