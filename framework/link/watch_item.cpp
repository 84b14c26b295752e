/*
 * Turns a peer's address, port and query text into a keyed item and hands it to AddItem; a bad
 * address ends the request before an item is built.
 */
#include "framework/link/watch_item.h"

#include <algorithm>
#include <cstring>

bool ParseDottedAddress(const char* address, int32_t parts[4]) {
  if (!address) return false;
  const char* p = address;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    int32_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      // Three digits at most keep the value under 1000, so it cannot overflow: "007" passes as 7,
      // "0001" fails.
      if (++digits > 3) return false;
      value = value * 10 + (*p - '0');
    }
    if (digits == 0 || value > 255) return false;
    // Parts are written as they are read, so after a false result the first ones may already be
    // changed.
    parts[part] = value;
  }
  return *p == '\0';
}

int16_t cWatchItem::AddRequest(cTaskInfo* task, uint32_t, int reserved, const char* address, int port,
                               const char* text) {
  int32_t parts[4];
  if (!ParseDottedAddress(address, parts)) return -1;
  cItemData item;
  item.data_type = 0;
  item.oper_type = 0;
  item.key_count = kKeyCount;
  item.keys[0] = reserved;
  std::copy(parts, parts + 4, item.keys + 1);
  item.keys[5] = port;
  const char* query = text ? text : "";
  // One byte is set aside for the closing zero: with a bound of 512, a query of 600 characters
  // keeps 511 and data_len becomes 512.
  const int32_t room = std::min(GetItemSize(), item.GetDataSize()) - 1;
  if (room < 0) return -1;
  const size_t length = std::min(std::strlen(query), size_t(room));
  std::memcpy(item.GetData(), query, length);
  item.GetData()[length] = 0;
  item.data_len = uint16_t(length + 1);
  return AddItem(task, item);
}
