// An array that a schedule message owns: the records or engines of a train,
// made for a count that came from the wire or from a sender.
//
// Allocation never throws: a failed one leaves the array empty, and the
// message reports it as a failed serialize. size() is what the array holds,
// which a message's count may not exceed when it is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

template <class T>
class MsgArray {
 public:
  // Replaces the entries by n freshly constructed ones. False, and no
  // entries, when n is not positive or the memory is not there.
  bool allocate(int32_t n) {
    m_items.reset(n > 0 ? new (std::nothrow) T[size_t(n)] : nullptr);
    m_size = m_items ? n : 0;
    return m_items != nullptr;
  }
  void clear() {
    m_items.reset();
    m_size = 0;
  }

  int32_t size() const { return m_size; }
  T& operator[](size_t i) { return m_items[i]; }
  const T& operator[](size_t i) const { return m_items[i]; }
  T* data() { return m_items.get(); }
  const T* data() const { return m_items.get(); }

 private:
  std::unique_ptr<T[]> m_items;
  int32_t m_size = 0;
};
