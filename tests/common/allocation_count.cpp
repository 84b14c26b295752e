/*
 * Replaces the global operator new and delete, sending each request through the innermost counting
 * scope of its thread and then to malloc. The scopes form a stack through a thread-local pointer:
 * the constructor pushes itself and the destructor puts the outer one back, so they must end in
 * reverse order on the thread that made them.
 */
#include "tests/common/allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local cAllocationCount* t_pCount = nullptr;

void* Allocate(size_t size) {
  // A nested scope hides its requests from the outer one.
  if (cAllocationCount* count = t_pCount; count && !count->Take(size)) return nullptr;
  // malloc(0) may return null, which AllocateOrThrow would take for exhaustion.
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(size_t size) {
  void* memory = Allocate(size);
  if (!memory) throw std::bad_alloc();
  return memory;
}

}  // namespace

cAllocationCount::cAllocationCount(int64_t ceiling) : m_nCeiling(ceiling), m_pOuter(t_pCount) { t_pCount = this; }

cAllocationCount::~cAllocationCount() { t_pCount = m_pOuter; }

bool cAllocationCount::Take(size_t size) {
  const int64_t bytes = size > size_t(INT64_MAX) ? INT64_MAX : int64_t(size);
  ++m_nRequests;
  if (bytes > m_nLargest) m_nLargest = bytes;
  // Subtracting avoids overflowing the sum: ceiling 100 with 60 granted refuses 41.
  if (bytes > m_nCeiling - m_nBytes) {
    ++m_nRefused;
    return false;
  }
  m_nBytes += bytes;
  return true;
}

// Every form without an alignment of its own; the aligned forms stay the
// library's, which pair with each other.
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
