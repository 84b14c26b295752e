// Makes the allocations of messages fail for the life of a scope, after the
// first `allowed` of them: what the message operator new gives when memory
// runs out.
#pragma once

#include <atomic>
#include <cstdlib>

#include "message/basemsg.h"

class cFailingMsgAllocation {
 public:
  explicit cFailingMsgAllocation(int allowed = 0) {
    s_allowed.store(allowed);
    BaseMsg::setAllocFunction(&Allocate);
  }
  ~cFailingMsgAllocation() { BaseMsg::setAllocFunction(nullptr); }
  cFailingMsgAllocation(const cFailingMsgAllocation&) = delete;
  cFailingMsgAllocation& operator=(const cFailingMsgAllocation&) = delete;

 private:
  static void* Allocate(size_t size) { return s_allowed.fetch_sub(1) > 0 ? std::malloc(size) : nullptr; }
  static inline std::atomic<int> s_allowed{0};
};
