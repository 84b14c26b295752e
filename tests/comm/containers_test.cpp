/*
 * Checks the linked list and the array with plain integers and with owned Item pointers. The
 * integer tests look at order, positions and the 0 that stands for "nothing there"; the Item tests
 * also count deletions, which shows who frees an element that is refused, replaced or dropped.
 * Values and ItemValues turn a container into a vector, so one comparison covers both order and
 * count. Within a test each step builds on the contents left by the one before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comm/obj_array.h"
#include "comm/obj_list.h"

namespace COMM_IMPL {
namespace {

// An owned element that counts how often elements are dropped.
class Item : public CObjElement {
 public:
  explicit Item(int v) : value(v) {}
  // The sign gives the order and 0 means equal. The subtraction needs values too close together to
  // overflow, as the small ones here are.
  int Compare(const CObjElement& other) const override {
    return value - static_cast<const Item&>(other).value;
  }
  CObjElement* Clone() const override { return new Item(value); }
  // Elements must come from new. The counter is static, so it can still be read once the element
  // is gone.
  void Delete() override {
    ++deleted;
    delete this;
  }
  int value;
  // Shared by the tests, so each one that counts sets it to 0 first.
  static inline int deleted = 0;
};

template <class List>
std::vector<int32_t> Values(const List& list) {
  std::vector<int32_t> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i));
  return out;
}

// Reads through the pointers, so no slot may be null.
template <class List>
std::vector<int> ItemValues(const List& list) {
  std::vector<int> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i)->value);
  return out;
}

TEST(ObjList, InsertingAroundElements) {
  CObjList<int32_t> list;
  // The new element comes first, the one to look for second.
  list.InsertBefore(1, 9);  // empty: at the head
  list.AddTail(2);
  list.AddTail(1);
  list.InsertBefore(5, 1);  // before the first 1
  list.InsertAfter(6, 1);   // after the last 1
  list.InsertBefore(7, 42); // nobody holds 42: at the tail
  list.InsertAfter(8, 42);  // ... and here at the head
  EXPECT_EQ(Values(list), (std::vector<int32_t>{8, 5, 1, 2, 1, 6, 7}));
  EXPECT_EQ(list.IndexOf(1), 2);
  EXPECT_EQ(list.IndexOf(42), -1);
  // One past the end and -1 both read as 0, which a stored 0 would look like too; this list
  // therefore holds none.
  EXPECT_EQ(list.GetAt(list.GetCount()), 0);
  EXPECT_EQ(list.GetAt(-1), 0);
  EXPECT_EQ(list.Remove(1), 1);
  EXPECT_EQ(list.Remove(42), 0);
  EXPECT_EQ(Values(list), (std::vector<int32_t>{8, 5, 2, 1, 6, 7}));
  EXPECT_EQ(list.RemoveHead(), 8);
  EXPECT_EQ(list.RemoveTail(), 7);
  // Only 5, 2, 1 and 6 are left, so asking for ten deletes four.
  EXPECT_EQ(list.DeleteFromTail(10), 4);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.RemoveHead(), 0);
}

TEST(ObjList, RemovingTheOnlyNodeEmptiesIt) {
  CObjList<int32_t> list;
  list.AddHead(3);
  // Taking the last node from the tail end must clear the head as well, hence the look at both
  // ends.
  EXPECT_EQ(list.RemoveTail(), 3);
  EXPECT_EQ(list.GetHead(), 0);
  EXPECT_EQ(list.GetTail(), 0);
  CObjListPos<int32_t> pos(list);
  pos.StartAtHead();
  EXPECT_TRUE(pos.IsNull());
}

TEST(ObjList, SortedInserts) {
  Item::deleted = 0;
  CObjList<Item*> list;
  for (int v : {1, 3, 5}) list.AddTail(new Item(v));
  list.SortedInsert(new Item(4));
  EXPECT_EQ(ItemValues(list), (std::vector<int>{1, 3, 4, 5}));
  // The list owns what it is handed even when it refuses it: the second 3 is deleted, and the
  // caller's pointer is dead.
  EXPECT_EQ(list.UniqueSortedInsert(new Item(3)), nullptr);
  EXPECT_EQ(Item::deleted, 1);
  list.UniqueSortedInsert(new Item(2));
  list.SortedInsertFromTail(new Item(0));
  list.SortedInsertFromTail(new Item(9));
  list.SortedInsertFromTail(new Item(4));  // after the last element it sorts above: 3
  EXPECT_EQ(ItemValues(list), (std::vector<int>{0, 1, 2, 3, 4, 4, 5, 9}));

  Item* replacement = new Item(7);
  EXPECT_EQ(list.SetAt(1, replacement), replacement);
  // The replaced 1 was deleted, the second deletion after the refused 3.
  EXPECT_EQ(Item::deleted, 2);
  // Index 8 is one past the end. Nothing is deleted on this failure, as the count of 4 below
  // confirms, so the replacement stays valid in slot 1.
  EXPECT_EQ(list.SetAt(8, replacement), nullptr);
  EXPECT_EQ(list.DeleteFromTail(2), 2);
  EXPECT_EQ(Item::deleted, 4);
  list.DeleteAll();
  // Six were left, and 4 + 6 accounts for the ten items created in this test.
  EXPECT_EQ(Item::deleted, 10);
}

TEST(ObjList, PositionsWalkBothWays) {
  CObjList<int32_t> list;
  for (int v : {1, 2, 3}) list.AddTail(v);
  CObjListPos<int32_t> pos = list.Find(2);
  EXPECT_EQ(pos.Get(), 2);
  EXPECT_TRUE(pos.HasNext());
  EXPECT_TRUE(pos.HasPrev());
  EXPECT_EQ(pos.Next(), 1);
  EXPECT_EQ(pos.Get(), 3);
  EXPECT_FALSE(pos.HasNext());
  // Stepping off the end returns 0 and leaves the position null, from where StartAtTail can set it
  // again.
  EXPECT_EQ(pos.Next(), 0);
  EXPECT_TRUE(pos.IsNull());
  EXPECT_EQ(pos.Get(), 0);
  pos.StartAtTail();
  EXPECT_EQ(pos.Prev(), 1);
  EXPECT_EQ(pos.Prev(), 1);
  EXPECT_EQ(pos.Get(), 1);
  EXPECT_EQ(pos.Prev(), 0);
  EXPECT_TRUE(pos.IsNull());
  EXPECT_TRUE(list.Find(4).IsNull());
}

TEST(ObjArray, InsertingAroundElements) {
  CObjArray<int32_t> array;
  array.Append(1);
  array.Append(2);
  array.InsertBefore(0, 1);  // slot 0: first
  array.InsertAfter(5, 1);
  array.InsertAfter(6, 2);   // the last: appended
  array.InsertBefore(7, 42); // nobody holds 42: appended
  // Unlike the list, which puts an unmatched InsertAfter at the head.
  array.InsertAfter(8, 42);  // appended too
  array.InsertFirst(9);
  EXPECT_EQ(Values(array), (std::vector<int32_t>{9, 0, 1, 5, 2, 6, 7, 8}));
  EXPECT_EQ(array.RemoveFirst(), 9);
  EXPECT_EQ(array.PopLast(), 8);
  EXPECT_EQ(array.Remove(5), 5);
  // The 0 could also be a stored element; the contents compared below show that nothing was
  // removed.
  EXPECT_EQ(array.RemoveAt(10), 0);
  EXPECT_EQ(array.RemoveAt(1), 1);
  EXPECT_EQ(Values(array), (std::vector<int32_t>{0, 2, 6, 7}));
  // Clearing empties the slot without closing the gap, so 7 is still found at index 3.
  array.ClearSlot(1);
  EXPECT_EQ(array.GetAt(1), 0);
  EXPECT_EQ(array.GetAt(4), 0);
  EXPECT_EQ(array.IndexOf(7), 3);
  array.RemoveAll();
  EXPECT_TRUE(array.IsEmpty());
  EXPECT_EQ(array.PopLast(), 0);
  EXPECT_EQ(array.RemoveFirst(), 0);
}

TEST(ObjArray, SortedInsertsAndCopies) {
  Item::deleted = 0;
  CObjArray<Item*> array;
  for (int v : {1, 3, 5}) array.Append(new Item(v));
  array.SortedInsert(new Item(4));
  EXPECT_EQ(array.UniqueSortedInsert(new Item(3)), nullptr);
  array.SortedInsertFromEnd(new Item(0));
  // An equal element is accepted here, where UniqueSortedInsert has just refused one.
  array.SortedInsertFromEnd(new Item(3));
  EXPECT_EQ(ItemValues(array), (std::vector<int>{0, 1, 3, 3, 4, 5}));
  EXPECT_EQ(Item::deleted, 1);

  CObjArray<Item*> copy(array);
  ASSERT_EQ(ItemValues(copy), ItemValues(array));
  EXPECT_NE(copy.GetAt(0), array.GetAt(0));  // clones, not the same objects
  // Self-assignment must not drop the elements it is about to copy. The count of 7 below, one
  // refused item plus six clones, shows that it deleted nothing.
  copy = copy;
  EXPECT_EQ(copy.GetCount(), 6);
  copy = CObjArray<Item*>();
  EXPECT_EQ(Item::deleted, 7);  // the copy dropped its six clones
  EXPECT_EQ(array.DeleteFromEnd(2), 2);
  EXPECT_EQ(Item::deleted, 9);
}

}  // namespace
}  // namespace COMM_IMPL
