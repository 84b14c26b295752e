// The memory of the group's pools and stores: blocks sized for the most a
// pool or store may hold, zero-filled by the system and untouched until
// used, so that they cost what they hold.
//
// cPoolBlock is the raw block. cPoolArray<T> is a fixed array over one,
// whose entries are built on first use, in order: entries 0 to Built() - 1
// are live objects; the rest have never been used (zero bytes that take no
// memory) or were used before the last Reset, which keeps their pages: a
// page once touched is dear to touch afresh, and the next fill reuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "framework/os/os_layer.h"

class cPoolBlock {
 public:
  cPoolBlock() = default;
  // No memory (IsValid false) when the system cannot give the bytes; a
  // block of no bytes is valid.
  explicit cPoolBlock(int64_t bytes) {
    if (bytes >= 0 && OsAllocZeroed(bytes, &m_pData) == 0) m_nBytes = bytes;
    m_bValid = m_nBytes == bytes;
  }
  ~cPoolBlock() { OsFreeZeroed(m_pData, m_nBytes); }
  cPoolBlock(cPoolBlock&& other) noexcept { *this = std::move(other); }
  cPoolBlock& operator=(cPoolBlock&& other) noexcept {
    std::swap(m_pData, other.m_pData);
    std::swap(m_nBytes, other.m_nBytes);
    std::swap(m_bValid, other.m_bValid);
    return *this;
  }

  bool IsValid() const { return m_bValid; }
  unsigned char* Data() const { return static_cast<unsigned char*>(m_pData); }
  int64_t Size() const { return m_nBytes; }
  int64_t ResidentBytes() const { return OsResidentBytes(m_pData, m_nBytes); }

 private:
  void* m_pData = nullptr;
  int64_t m_nBytes = 0;
  bool m_bValid = false;
};

template <class T>
class cPoolArray {
 public:
  // No entries (IsValid false) when the block cannot be had.
  explicit cPoolArray(int32_t capacity)
      : m_block(int64_t(capacity > 0 ? capacity : 0) * int64_t(sizeof(T))),
        m_nCapacity(m_block.IsValid() && capacity > 0 ? capacity : 0) {}
  ~cPoolArray() { destroyBuilt(); }
  cPoolArray(const cPoolArray&) = delete;
  cPoolArray& operator=(const cPoolArray&) = delete;

  bool IsValid() const { return m_block.IsValid(); }
  int32_t Capacity() const { return m_nCapacity; }
  int32_t Built() const { return m_nBuilt; }

  // REQUIRES: i < Built().
  T& operator[](int32_t i) { return *std::launder(reinterpret_cast<T*>(m_block.Data() + size_t(i) * sizeof(T))); }
  const T& operator[](int32_t i) const {
    return *std::launder(reinterpret_cast<const T*>(m_block.Data() + size_t(i) * sizeof(T)));
  }
  // Builds entry Built() from the arguments: the entry, or null when T's
  // own allocations cannot be had (nothing is built then).
  // REQUIRES: Built() < Capacity().
  template <class... Args>
  T* Build(Args&&... args) {
    T* entry = nullptr;
    try {
      entry = new (m_block.Data() + size_t(m_nBuilt) * sizeof(T)) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    ++m_nBuilt;
    return entry;
  }
  // Ends every entry: Built() is 0. Touches nothing but what the entries'
  // destructors touch.
  void Reset() {
    destroyBuilt();
    m_nBuilt = 0;
  }
  const cPoolBlock& Block() const { return m_block; }

 private:
  void destroyBuilt() {
    for (int32_t i = 0; i < m_nBuilt; ++i) (*this)[i].~T();
  }

  cPoolBlock m_block;
  int32_t m_nCapacity;
  int32_t m_nBuilt = 0;
};
