// Items for the item table tests: one key word, a text as the data, and a
// table with simple rules.
#pragma once

#include <cstring>
#include <string>

#include "framework/task/item.h"

inline cItemData TestItem(uint8_t type, int32_t key, uint8_t oper, const std::string& data = "") {
  cItemData item;
  item.data_type = type;
  item.oper_type = oper;
  item.key_count = 1;
  item.keys[0] = key;
  item.data_len = uint16_t(data.size());
  std::memcpy(item.GetData(), data.data(), data.size());
  return item;
}

inline std::string TestItemText(const cItemData& item) {
  return std::string(reinterpret_cast<const char*>(item.GetData()), item.data_len);
}

inline constexpr uint8_t kCancel = 9;

// Operation kCancel cancels the pending entry; a report of 0 ends an entry.
class cTestItem : public cItem {
 public:
  using cItem::cItem;
  int16_t CheckOper(const cItemData&) override { return 0; }
  int16_t CheckType(const cItemData&) override { return 0; }
  int16_t MergeItem(cItemEntry& entry, cItemData& item) override {
    ++merges;
    return item.oper_type == kCancel ? -1 : 0;
  }
  int16_t CheckExecStatus(cItemEntry&, const cItemData&, int16_t status) override {
    ++checks;
    return status == 0 ? -1 : 0;
  }
  int merges = 0;
  int checks = 0;
};
