// The runner's pointer arrays and counted pointer lists.
#include <gtest/gtest.h>

#include <vector>

#include "runner/core/pointer_array.h"

namespace {

// Counts destructions, through a virtual destructor as the runner's records
// have.
struct Record {
  explicit Record(int id, std::vector<int>* log) : id(id), log(log) {}
  virtual ~Record() { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

TEST(PointerArray, DeleteOutsideTheArrayChangesNothing) {
  std::vector<int> log;
  Record r(1, &log);
  cArray<Record*> plain(5);
  plain[4] = &r;
  EXPECT_FALSE(plain.Delete(5));
  EXPECT_FALSE(plain.Delete(-1));
  EXPECT_EQ(plain.Get(4), &r);
  EXPECT_TRUE(plain.Delete(4));
  EXPECT_EQ(plain.Get(4), nullptr);
  EXPECT_TRUE(log.empty()) << "the plain array never destroys";
  cArray<Record*> empty;
  EXPECT_FALSE(empty.Delete(0));
}

TEST(PointerArray, OwningResizeDestroysCutSlotsAndAddsNullOnes) {
  std::vector<int> log;
  {
    cOwningArrayDelete<Record*> owning(4);
    for (int i = 0; i < 4; ++i) owning[i] = new Record(i, &log);
    owning.Resize(2);
    EXPECT_EQ(log, (std::vector<int>{2, 3}));
    owning.Resize(6);
    EXPECT_EQ(owning.Length(), 6);
    EXPECT_EQ(owning.Get(4), nullptr);
    EXPECT_EQ(owning.Get(5), nullptr);
    EXPECT_EQ(owning.Get(1)->id, 1);
    owning.Resize(6);  // same length: nothing
    EXPECT_EQ(log.size(), 2u);
  }
  // The destructor destroyed what was left.
  EXPECT_EQ(log, (std::vector<int>{2, 3, 0, 1}));
}

TEST(PointerArray, ClearAndDestroyThroughTheBase) {
  std::vector<int> log;
  cArray<Record*>* array = new cOwningArrayDelete<Record*>(3);
  array->Set(0, new Record(7, &log));
  array->Set(2, new Record(8, &log));
  array->Resize(0);
  EXPECT_EQ(log, (std::vector<int>{7, 8}));
  EXPECT_EQ(array->Length(), 0);
  array->Resize(1);
  array->Set(0, new Record(9, &log));
  delete array;  // virtual: the owning clear runs
  EXPECT_EQ(log, (std::vector<int>{7, 8, 9}));
}

TEST(PointerList, RemoveTakesEveryCopyAndKeepsOrder) {
  int a = 0, b = 0, c = 0;
  PointerList<int> list;
  EXPECT_FALSE(PointerList_Remove(list, &a)) << "empty list";
  for (int* p : {&a, &b, &a, &c, &b}) list.Add(p);
  EXPECT_TRUE(PointerList_Remove(list, &a));
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.items[0], &b);
  EXPECT_EQ(list.items[1], &c);
  EXPECT_EQ(list.items[2], &b);
  EXPECT_FALSE(PointerList_Remove(list, &a));
  // Growth past the first block keeps the entries.
  for (int i = 0; i < 40; ++i) list.Add(&c);
  EXPECT_EQ(list.count, 43);
  EXPECT_TRUE(PointerList_Remove(list, &c));
  EXPECT_EQ(list.count, 2);
}

}  // namespace
