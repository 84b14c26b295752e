// A doubly linked list of values or owned objects (obj_element.h), and a
// position on it. "None" (0 or null) stands for what is not there: the
// element of an empty list, of an index past the end, of a position past
// either end. Meant for small collections.
#pragma once

#include <iterator>
#include <list>

#include "comm/obj_element.h"

namespace COMM_IMPL {

template <class E>
class CObjList;

// A node of a list, or past either end. The list must outlive it, and the
// node it stands on must not be removed while it is used.
template <class E>
class CObjListPos {
 public:
  explicit CObjListPos(const CObjList<E>& list) : m_list(&list.m_items), m_at(m_list->end()) {}

  void StartAtHead() { m_at = m_list->begin(); }
  void StartAtTail() { m_at = m_list->empty() ? m_list->end() : std::prev(m_list->end()); }
  bool IsNull() const { return m_at == m_list->end(); }
  E Get() const { return IsNull() ? E{} : *m_at; }
  // 1 when it moved to another node, 0 when it left the list.
  int Next() {
    if (IsNull()) return 0;
    ++m_at;
    return IsNull() ? 0 : 1;
  }
  int Prev() {
    if (IsNull()) return 0;
    if (m_at == m_list->begin()) {
      m_at = m_list->end();
      return 0;
    }
    --m_at;
    return 1;
  }
  bool HasNext() const { return !IsNull() && std::next(m_at) != m_list->end(); }
  bool HasPrev() const { return !IsNull() && m_at != m_list->begin(); }

 private:
  friend class CObjList<E>;
  using Iter = typename std::list<E>::const_iterator;
  CObjListPos(const std::list<E>* list, Iter at) : m_list(list), m_at(at) {}

  const std::list<E>* m_list;
  Iter m_at;
};

template <class E>
class CObjList {
  using Traits = CElementTraits<E>;
  using Iter = typename std::list<E>::iterator;

 public:
  CObjList() = default;
  CObjList(const CObjList&) = delete;
  CObjList& operator=(const CObjList&) = delete;
  ~CObjList() { DeleteAll(); }

  E AddHead(E element) { m_items.push_front(element); return element; }
  E AddTail(E element) { m_items.push_back(element); return element; }
  // Before the first node (from the head) holding other; at the tail when
  // none does.
  E InsertBefore(E element, E other) {
    m_items.insert(FindFirst(other), element);
    return element;
  }
  // After the last node (from the tail) holding other; at the head when
  // none does.
  E InsertAfter(E element, E other) {
    for (auto it = m_items.end(); it != m_items.begin();) {
      if (*--it == other) {
        m_items.insert(std::next(it), element);
        return element;
      }
    }
    m_items.push_front(element);
    return element;
  }

  E RemoveHead() { return m_items.empty() ? E{} : Take(m_items.begin()); }
  E RemoveTail() { return m_items.empty() ? E{} : Take(std::prev(m_items.end())); }
  // Unlinks the first node holding value; returns value, or none.
  E Remove(E value) {
    const auto it = FindFirst(value);
    return it == m_items.end() ? E{} : Take(it);
  }

  E GetAt(int index) const {
    const auto it = At(index);
    return it == m_items.end() ? E{} : *it;
  }
  CObjListPos<E> Find(E value) const {
    auto it = m_items.begin();
    while (it != m_items.end() && !(*it == value)) ++it;
    return CObjListPos<E>(&m_items, it);
  }
  int IndexOf(E value) const {
    int i = 0;
    for (const E& item : m_items) {
      if (item == value) return i;
      ++i;
    }
    return -1;
  }
  E GetHead() const { return m_items.empty() ? E{} : m_items.front(); }
  E GetTail() const { return m_items.empty() ? E{} : m_items.back(); }
  int GetCount() const { return int(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }

  // Drops the index-th element and stores the new one in its place;
  // returns it. Past the end: none, and nothing is stored.
  E SetAt(int index, E element) {
    const auto it = At(index);
    if (it == m_items.end()) return E{};
    Traits::Dispose(*it);
    *it = element;
    return element;
  }
  // Removes and drops up to n elements from the tail; returns how many.
  int DeleteFromTail(int n) { return DropFromBack<Traits>(m_items, n); }
  void RemoveAll() { m_items.clear(); }
  void DeleteAll() { DropAll<Traits>(m_items); }

  // Before the first element the new one sorts below; appended when none.
  E SortedInsert(E element) { return InsertSorted<Traits>(m_items, element, false); }
  // After the last element the new one sorts above; first when none.
  E SortedInsertFromTail(E element) { return InsertSortedFromBack<Traits>(m_items, element); }
  // As SortedInsert; when an element sorts equal the new one is dropped
  // and the result is none.
  E UniqueSortedInsert(E element) { return InsertSorted<Traits>(m_items, element, true); }

 private:
  friend class CObjListPos<E>;

  Iter FindFirst(E value) {
    auto it = m_items.begin();
    while (it != m_items.end() && !(*it == value)) ++it;
    return it;
  }
  typename std::list<E>::const_iterator At(int index) const {
    if (index < 0 || index >= int(m_items.size())) return m_items.end();
    return std::next(m_items.begin(), index);
  }
  Iter At(int index) {
    if (index < 0 || index >= int(m_items.size())) return m_items.end();
    return std::next(m_items.begin(), index);
  }
  E Take(Iter it) {
    E element = *it;
    m_items.erase(it);
    return element;
  }

  std::list<E> m_items;
};

}  // namespace COMM_IMPL
