// Counts what the current thread asks of operator new while a scope lives:
// the requests, their bytes and the largest. With a ceiling, a request that
// would take the bytes granted past it is refused as memory that runs out
// is (std::bad_alloc, or null from the nothrow forms), so that a test of
// code that asks for everything ends with a count, not with the machine's
// memory.
//
// The test binary that uses it links allocation_count.cpp, which replaces
// the global operator new and delete; outside a scope they are malloc and
// free.
#pragma once

#include <cstddef>
#include <cstdint>

class cAllocationCount {
 public:
  explicit cAllocationCount(int64_t ceiling = INT64_MAX);
  ~cAllocationCount();
  cAllocationCount(const cAllocationCount&) = delete;
  cAllocationCount& operator=(const cAllocationCount&) = delete;

  int64_t Requests() const { return m_nRequests; }
  int64_t Bytes() const { return m_nBytes; }  // granted
  int64_t Largest() const { return m_nLargest; }  // asked, granted or not
  int64_t Refused() const { return m_nRefused; }

  // One request: true when it is granted.
  bool Take(size_t size);

 private:
  int64_t m_nCeiling;
  int64_t m_nRequests = 0;
  int64_t m_nBytes = 0;
  int64_t m_nLargest = 0;
  int64_t m_nRefused = 0;
  cAllocationCount* m_pOuter;
};
