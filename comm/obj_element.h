// What the library's containers need of what they hold.
//
// A container holds either plain values (CObjList<int32_t>) or pointers to
// objects that it owns (CObjList<CMyItem*>, CMyItem deriving from
// CObjElement). It deletes the objects it drops and clones the ones it
// copies; values it just copies. Elements are found by identity (==) and
// ordered by Compare.
#pragma once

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

}  // namespace COMM_IMPL
