// The table "WATCH_ITEM": the text queries of the maintenance system that
// reached the process through the comm task's text service and wait for
// the watcher to answer them, one at a time.
//
// A query is an item of type 0 and operation 0 keyed by six words: the
// text service's reserved value, the four numbers of the peer's IPv4
// address and the peer's port; its data is the query text and its zero,
// cut to the item size less one. A newer query from the same peer, port and
// reserved value replaces the one still waiting; an answered query goes.
#pragma once

#include <cstdint>

#include "framework/task/item.h"

class cWatchItem : public cItem {
 public:
  static constexpr int32_t kCapacity = 32;
  static constexpr int32_t kItemSize = 512;
  static constexpr uint8_t kKeyCount = 6;

  explicit cWatchItem(cTaskInfo* owner) : cItem(owner, "WATCH_ITEM", kCapacity, kItemSize) {}

  int16_t CheckOper(const cItemData&) override { return 0; }
  int16_t CheckType(const cItemData&) override { return 0; }
  int16_t MergeItem(cItemEntry&, cItemData&) override { return 0; }
  int16_t CheckExecStatus(cItemEntry&, const cItemData&, int16_t) override { return -1; }

  // Queues a query: the result of AddItem, or -1 (nothing stored) when the
  // address is not four numbers from 0 to 255 separated by points. The
  // context is not used.
  int16_t AddRequest(cTaskInfo* task, uint32_t context, int reserved, const char* address, int port,
                     const char* text);
};

// The four numbers of a dotted IPv4 address into parts: true, or false for
// any other text.
bool ParseDottedAddress(const char* address, int32_t parts[4]);
