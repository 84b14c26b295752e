/*
 * Exercises a map from 16-bit keys to pointers: setting, looking up, removing and iterating, and
 * how it allocates its associations in blocks. The constructor argument is the number of
 * associations in a block. The pointers are plain numbers cast by ptr and are compared but not
 * dereferenced.
 */
#include <gtest/gtest.h>

#include <map>

#include "message/qorin_utility.h"

namespace {

void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(MapWordToPtr, SetGetRemove) {
  MapWordToPtr map(10);
  EXPECT_EQ(map.GetAt(5), nullptr);
  map.SetAt(5, ptr(50));
  map.SetAt(21, ptr(210));   // another bucket
  map.SetAt(6, ptr(60));     // same bucket as 5
  map.SetAt(5, ptr(55));     // replaces
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_EQ(map.GetAt(5), ptr(55));
  void* v = nullptr;
  EXPECT_TRUE(map.Lookup(21, v));
  EXPECT_EQ(v, ptr(210));
  EXPECT_FALSE(map.Lookup(7, v));
  EXPECT_FALSE(map.HasKey(7));
  EXPECT_EQ(map.GetCount(), 3);  // lookups add nothing

  EXPECT_TRUE(map.RemoveKey(5));
  EXPECT_FALSE(map.RemoveKey(5));
  // Key 6 shares the bucket of the removed 5, so this shows that the removal kept the rest of the
  // chain.
  EXPECT_EQ(map.GetAt(6), ptr(60));
}

TEST(MapWordToPtr, AssociationsComeInBlocks) {
  MapWordToPtr map(10);
  for (uint16_t k = 1; k <= 347; ++k) map.SetAt(k, ptr(k));
  // 34 blocks of ten hold 340 keys and the last seven need a 35th; the table stays at 17 buckets.
  EXPECT_EQ(map.GetBlockCount(), 35);
  EXPECT_EQ(map.GetHashTableSize(), 17u);
}

TEST(MapWordToPtr, RemovingTheLastKeyFreesEverything) {
  MapWordToPtr map(10);
  map.SetAt(1, ptr(1));
  map.SetAt(2, ptr(2));
  map.RemoveKey(1);
  EXPECT_EQ(map.GetBlockCount(), 1);
  map.RemoveKey(2);
  EXPECT_EQ(map.GetBlockCount(), 0);
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  map.SetAt(3, ptr(3));  // allocates again
  EXPECT_EQ(map.GetAt(3), ptr(3));
  EXPECT_EQ(map.GetBlockCount(), 1);
}

TEST(MapWordToPtr, IterationVisitsEveryAssociationOnce) {
  MapWordToPtr map(4);
  std::map<uint16_t, uintptr_t> expected;
  for (uint16_t k : {0, 1, 15, 16, 300, 272, 65535}) {
    // The value is the key plus one, so that key 0 also gets a pointer that is not null.
    map.SetAt(k, ptr(k + 1u));
    expected[k] = k + 1u;
  }
  std::map<uint16_t, uintptr_t> seen;
  for (auto pos = map.GetStartPosition(); pos != nullptr;) {
    uint16_t key;
    void* value;
    // Fills key and value and moves pos on, leaving it null after the last association; emplace
    // reports false if a key turns up twice.
    map.GetNextAssoc(pos, key, value);
    EXPECT_TRUE(seen.emplace(key, reinterpret_cast<uintptr_t>(value)).second);
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
