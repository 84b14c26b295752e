// Items for the item table tests: one key word, a text as the data.
#pragma once

#include <cstring>
#include <string>

#include "framework/item.h"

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
