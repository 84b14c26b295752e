// An array of values or owned objects (obj_element.h), in index order.
// "None" (0 or null) stands for what is not there. Copies clone the
// objects. Meant for small collections.
#pragma once

#include <vector>

#include "comm/obj_element.h"

namespace COMM_IMPL {

template <class E>
class CObjArray {
  using Traits = CElementTraits<E>;

 public:
  CObjArray() = default;
  CObjArray(const CObjArray& other) { CloneFrom(other); }
  CObjArray& operator=(const CObjArray& other) {
    if (this != &other) {
      DeleteAll();
      CloneFrom(other);
    }
    return *this;
  }
  ~CObjArray() { DeleteAll(); }

  E InsertFirst(E element) { m_items.insert(m_items.begin(), element); return element; }
  E Append(E element) { m_items.push_back(element); return element; }
  // At the first slot holding other; appended when none does.
  E InsertBefore(E element, E other) {
    const int i = IndexOf(other);
    if (i < 0) return Append(element);
    m_items.insert(m_items.begin() + i, element);
    return element;
  }
  // Right after the first slot holding other; appended when none does.
  E InsertAfter(E element, E other) {
    const int i = IndexOf(other);
    if (i < 0) return Append(element);
    m_items.insert(m_items.begin() + i + 1, element);
    return element;
  }

  E RemoveFirst() { return RemoveAt(0); }
  E PopLast() {
    if (m_items.empty()) return E{};
    E element = m_items.back();
    m_items.pop_back();
    return element;
  }
  // The first slot holding value; returns value, or none.
  E Remove(E value) { return RemoveAt(IndexOf(value)); }
  E RemoveAt(int index) {
    if (!InRange(index)) return E{};
    E element = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    return element;
  }

  E GetAt(int index) const { return InRange(index) ? m_items[size_t(index)] : E{}; }
  int IndexOf(E value) const {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i] == value) return int(i);
    return -1;
  }
  int GetCount() const { return int(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }

  // Drops the element at index and stores the new one; none out of range
  // (nothing stored).
  E SetAt(int index, E element) {
    if (!InRange(index)) return E{};
    Traits::Dispose(m_items[size_t(index)]);
    m_items[size_t(index)] = element;
    return element;
  }
  // Stores none at index without dropping what was there.
  void ClearSlot(int index) {
    if (InRange(index)) m_items[size_t(index)] = E{};
  }
  // Pops and drops up to n elements; returns how many.
  int DeleteFromEnd(int n) { return DropFromBack<Traits>(m_items, n); }
  void RemoveAll() { m_items.clear(); }
  void DeleteAll() { DropAll<Traits>(m_items); }

  E SortedInsert(E element) { return InsertSorted<Traits>(m_items, element, false); }
  E SortedInsertFromEnd(E element) { return InsertSortedFromBack<Traits>(m_items, element); }
  E UniqueSortedInsert(E element) { return InsertSorted<Traits>(m_items, element, true); }

 private:
  bool InRange(int index) const { return index >= 0 && index < int(m_items.size()); }
  void CloneFrom(const CObjArray& other) {
    m_items.reserve(other.m_items.size());
    for (const E& item : other.m_items) m_items.push_back(Traits::Clone(item));
  }

  std::vector<E> m_items;
};

}  // namespace COMM_IMPL
