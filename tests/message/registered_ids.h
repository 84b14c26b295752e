// The type ids of every registered class, for walks over the whole registry
// (tests and the message fuzzer).
#pragma once

#include <cstdint>
#include <vector>

#include "message/basemsg.h"

inline std::vector<uint16_t> registeredIds() {
  std::vector<uint16_t> ids;
  MapWordToPtr& map = BaseMsgFactory::getClassMap();
  for (auto pos = map.GetStartPosition(); pos != nullptr;) {
    uint16_t key;
    void* value;
    map.GetNextAssoc(pos, key, value);
    ids.push_back(key);
  }
  return ids;
}
