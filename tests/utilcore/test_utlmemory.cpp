// Growth rule and the growable array.
#include <gtest/gtest.h>

#include <string>

#include "assertlog.h"
#include "utilcore/utlmemory.h"
#include "utilcore/utlvector.h"

namespace {

// With a grow size of 0, the first block is 32 bytes of items, rounded up: 32/4=8, 32/1=32, 32/3
// gives 11, and 64-byte items give at least one. The count then doubles until the request fits: 8,
// 16, 32, 64, 128 for a request of 100. A nonzero grow size rounds the request up to its multiple
// (25 to 30, 101 to 110) whatever the current count. For 16 MiB items, doubling runs 1, 2, 4, 8,
// 16, then steps of 16 reach 48 for a request of 40.
TEST(UtlMemory, CalcNewAllocationCount) {
  struct Row {
    const char* name;
    int count, growSize, requested, itemSize, expected;
  } rows[] = {
      {"first block of ints is 32 bytes", 0, 0, 1, 4, 8},
      {"doubling", 8, 0, 9, 4, 16},
      {"doubling several times", 8, 0, 100, 4, 128},
      {"enough already", 5, 0, 5, 4, 5},
      {"byte items", 0, 0, 1, 1, 32},
      {"large items start at one", 0, 0, 1, 64, 1},
      {"odd item size", 0, 0, 1, 3, 11},
      {"multiple of the grow size", 0, 10, 25, 4, 30},
      {"grow size exact", 0, 10, 30, 4, 30},
      {"grow size ignores count", 100, 10, 101, 4, 110},
      // 16 MiB items: doubling until a step would pass 256 MiB (16 items),
      // then 16 items per step.
      {"steps capped at 256 MiB", 0, 0, 40, 0x1000000, 48},
      {"item larger than 256 MiB steps by one", 1, 0, 4, 0x20000000, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UtlMemory_CalcNewAllocationCount(row.count, row.growSize, row.requested, row.itemSize), row.expected);
  }
}

// An item size of zero or below asserts and then starts from 256 items, doubling to 512 for a
// request of 300.
TEST(UtlMemory, ZeroItemSizeAssertsAndStartsAt256) {
  AssertLog log;
  EXPECT_EQ(UtlMemory_CalcNewAllocationCount(0, 0, 1, 0), 256);
  EXPECT_TRUE(log.Saw("Assertion Failed: nBytesItem is 0 in UtlMemory_CalcNewAllocationCount"));
  EXPECT_EQ(UtlMemory_CalcNewAllocationCount(0, 0, 300, -4), 512);
  EXPECT_TRUE(log.Saw("nBytesItem is -4 in"));
}

// A request of 0x7FFFFFFF comes back unchanged instead of being doubled or rounded up to a
// multiple of 1000.
TEST(UtlMemory, HugeRequestsDoNotOverflow) {
  EXPECT_EQ(UtlMemory_CalcNewAllocationCount(0, 0, 0x7FFFFFFF, 1), 0x7FFFFFFF);
  EXPECT_EQ(UtlMemory_CalcNewAllocationCount(0, 1000, 0x7FFFFFFF, 1), 0x7FFFFFFF);
}

// The first AddToTail allocates 8 ints, and the ninth doubles the allocation to 16. The contents
// go from [-1,0,1..9] to [-1,1..9] by shifting, then to [9,1..8] because FastRemove moves the last
// item into the gap. RemoveAll keeps the allocation, and Purge frees it.
TEST(UtlVector, GrowsByTheRuleAndKeepsOrder) {
  CUtlVector<int> v;
  EXPECT_EQ(v.AddToTail(1), 0);
  EXPECT_EQ(v.NumAllocated(), 8);
  for (int i = 2; i <= 9; ++i) v.AddToTail(i);
  EXPECT_EQ(v.NumAllocated(), 16);
  EXPECT_EQ(v.InsertBefore(0, 0), 0);
  EXPECT_EQ(v.AddToHead(-1), 0);
  v.Remove(1);      // the 0
  v.FastRemove(0);  // the -1; 9 moves to the front
  ASSERT_EQ(v.Count(), 9);
  EXPECT_EQ(v[0], 9);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v.Find(5), 5);
  EXPECT_TRUE(v.FindAndRemove(5));
  EXPECT_EQ(v.Find(5), -1);
  v.RemoveAll();
  EXPECT_EQ(v.Count(), 0);
  EXPECT_EQ(v.NumAllocated(), 16);
  v.Purge();
  EXPECT_EQ(v.NumAllocated(), 0);
}

// With a grow size of 3, seven items need 9 slots. Inserting v[6] before index 2 still stores 'g'
// text, even though the insert shifts the referenced element to index 7. The copy owns its own
// elements, so removing from v leaves it unchanged.
TEST(UtlVector, GrowSizeAndOwnedElements) {
  CUtlVector<std::string> v(3);
  for (int i = 0; i < 7; ++i) v.AddToTail(std::string(40, char('a' + i)));
  EXPECT_EQ(v.NumAllocated(), 9);
  v.InsertBefore(2, v[6]);  // a reference into the array itself
  EXPECT_EQ(v[2], std::string(40, 'g'));
  EXPECT_EQ(v[7], std::string(40, 'g'));
  CUtlVector<std::string> copy(v);
  v.Remove(0);
  EXPECT_EQ(copy.Count(), 8);
  EXPECT_EQ(copy[0], std::string(40, 'a'));
  EXPECT_EQ(v[0], std::string(40, 'b'));
}

// The vector works on the caller's two-int array: a third add returns -1 and asserts. Neither
// Purge nor the destructor lets go of the array, and the values written into it remain.
TEST(UtlVector, ExternalMemoryNeverGrowsOrFrees) {
  AssertLog log;
  int storage[2] = {};
  {
    CUtlVector<int> v(storage, 2);
    EXPECT_EQ(v.AddToTail(1), 0);
    EXPECT_EQ(v.AddToTail(2), 1);
    EXPECT_EQ(v.AddToTail(3), -1);
    EXPECT_TRUE(log.Saw("cannot grow"));
    EXPECT_EQ(v.Count(), 2);
    v.Purge();
    EXPECT_EQ(v.Base(), storage);
  }
  EXPECT_EQ(storage[0], 1);
  EXPECT_EQ(storage[1], 2);
}

// The three out-of-range calls each assert once and leave the single element in place.
TEST(UtlVector, BadIndicesAssertAndChangeNothing) {
  AssertLog log;
  CUtlVector<int> v;
  v.AddToTail(7);
  EXPECT_EQ(v.InsertBefore(3, 1), -1);
  v.Remove(1);
  v.FastRemove(-1);
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(log.Count(), 3u);
}

}  // namespace
