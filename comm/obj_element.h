// What the library's containers need of what they hold.
//
// A container holds either plain values (CObjList<int32_t>) or pointers to
// objects that it owns (CObjList<CMyItem*>, CMyItem deriving from
// CObjElement). It deletes the objects it drops and clones the ones it
// copies; values it just copies. Elements are found by identity (==) and
// ordered by Compare. The algorithms at the end serve both containers.
#pragma once

#include <iterator>
#include <type_traits>

namespace COMM_IMPL {

class CObjElement {
 public:
  virtual ~CObjElement() = default;
  // Negative, zero or positive, as this one sorts before, with or after
  // other.
  virtual int Compare(const CObjElement& other) const = 0;
  // A new copy, owned by the caller.
  virtual CObjElement* Clone() const = 0;
  virtual void Delete() { delete this; }
};

template <class E>
struct CElementTraits {
  static_assert(std::is_arithmetic_v<E>, "values, or pointers to CObjElement objects");
  static int Compare(E a, E b) { return a < b ? -1 : (b < a ? 1 : 0); }
  static E Clone(E value) { return value; }
  static void Dispose(E) {}
};

template <class T>
struct CElementTraits<T*> {
  static_assert(std::is_base_of_v<CObjElement, T>, "an owned element derives from CObjElement");
  // A cleared slot (null) sorts first.
  static int Compare(const T* a, const T* b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    return a->Compare(*b);
  }
  static T* Clone(const T* object) { return object != nullptr ? static_cast<T*>(object->Clone()) : nullptr; }
  static void Dispose(T* object) {
    if (object != nullptr) object->Delete();
  }
};

// Where a sorted insert puts element in [first, last): before the first
// element it sorts below, so that equal elements keep their order. With
// equal given, the walk stops at an element that sorts equal and says so.
template <class Traits, class It, class E>
It SortedPosition(It first, It last, const E& element, bool* equal = nullptr) {
  for (; first != last; ++first) {
    const int c = Traits::Compare(element, *first);
    if (equal != nullptr && c == 0) {
      *equal = true;
      return first;
    }
    if (c < 0) break;
  }
  return first;
}

// The sorted inserts of every container: element goes in before the first
// element it sorts below (equal ones keep their order). unique: when an
// element sorts equal, element is dropped and the result is none.
template <class Traits, class Container, class E>
E InsertSorted(Container& items, E element, bool unique) {
  bool equal = false;
  const auto at = SortedPosition<Traits>(items.begin(), items.end(), element, unique ? &equal : nullptr);
  if (equal) {
    Traits::Dispose(element);
    return E{};
  }
  items.insert(at, element);
  return element;
}

// After the last element (from the back) that element sorts above; first
// when there is none.
template <class Traits, class Container, class E>
E InsertSortedFromBack(Container& items, E element) {
  auto at = items.end();
  while (at != items.begin() && Traits::Compare(element, *std::prev(at)) <= 0) --at;
  items.insert(at, element);
  return element;
}

// Removes and drops up to n elements from the back; returns how many.
template <class Traits, class Container>
int DropFromBack(Container& items, int n) {
  int done = 0;
  for (; done < n && !items.empty(); ++done) {
    Traits::Dispose(items.back());
    items.pop_back();
  }
  return done;
}

template <class Traits, class Container>
void DropAll(Container& items) {
  for (auto& item : items) Traits::Dispose(item);
  items.clear();
}

}  // namespace COMM_IMPL
