#include <gtest/gtest.h>

#include "runner/core/memory.h"
#include "runner/script/breakpoints.h"
#include "runner/script/instance_id_map.h"

namespace {

struct BreakpointTest : ::testing::Test {
  void SetUp() override { Breakpoints_Reset(); }
  void TearDown() override { Breakpoints_Reset(); }

  static void Place(int index, uint32_t* word, uint32_t saved) {
    DebugBreakpoint& e = DebugBreakpointTable()[index];
    e.address = reinterpret_cast<uintptr_t>(word);
    e.savedWord = saved;
  }
};

TEST_F(BreakpointTest, ResetFreesEveryEntryAndItsCondition) {
  uint32_t word = 0;
  Place(7, &word, 0x1234);
  DebugBreakpoint& e = DebugBreakpointTable()[7];
  e.condition = static_cast<uint8_t*>(MemoryManager::Alloc(16));  // freed by the reset (leak check)
  e.conditionSize = 16;
  int32_t counter = 20000;
  Breakpoints_ResetForStart(&counter);
  EXPECT_EQ(counter, 0);
  for (int i = 0; i < kBreakpointCount; ++i) {
    EXPECT_EQ(DebugBreakpointTable()[i].address, kBreakpointFree) << i;
    EXPECT_EQ(DebugBreakpointTable()[i].savedWord, 0u) << i;
    EXPECT_EQ(DebugBreakpointTable()[i].condition, nullptr) << i;
  }
}

TEST_F(BreakpointTest, RestoreWritesSavedWordsBackLastEntryFirst) {
  uint32_t a = 0xDEAD, b = 0xDEAD;
  Place(1, &a, 0x1111);
  Place(5, &a, 0x5555);  // same word patched twice: entry 1 holds the original
  Place(255, &b, 0xBBBB);
  Breakpoints_RestoreCode();
  EXPECT_EQ(a, 0x1111u);
  EXPECT_EQ(b, 0xBBBBu);
}

TEST_F(BreakpointTest, ClearFreesTheFirstMatchIncludingTheLastEntry) {
  uint32_t a = 0xDEAD, b = 0xDEAD;
  Place(2, &a, 0x2222);
  Place(9, &a, 0x9999);
  Place(255, &b, 0xBBBB);
  Breakpoint_Clear(reinterpret_cast<uintptr_t>(&a));
  EXPECT_EQ(DebugBreakpointTable()[2].address, kBreakpointFree);
  EXPECT_EQ(DebugBreakpointTable()[9].address, reinterpret_cast<uintptr_t>(&a));
  Breakpoint_Clear(reinterpret_cast<uintptr_t>(&b));
  EXPECT_EQ(DebugBreakpointTable()[255].address, kBreakpointFree);
  Breakpoints_RestoreCode();
  EXPECT_EQ(a, 0x9999u);
  EXPECT_EQ(b, 0xDEADu) << "a cleared breakpoint writes nothing back";
}

struct InstanceIdMapTest : ::testing::Test {
  void SetUp() override { InstanceIdMap_Clear(); }
  void TearDown() override { InstanceIdMap_Clear(); }
};

CInstance* Fake(int& storage) { return reinterpret_cast<CInstance*>(&storage); }

TEST_F(InstanceIdMapTest, FindsTheFirstNodeOfAnIdWithinItsBucket) {
  int a = 0, b = 0, c = 0;
  InstanceIdMap_Add(100001, Fake(a));
  InstanceIdMap_Add(100001 + 512, Fake(b));  // same bucket, other id
  InstanceIdMap_Add(100001, Fake(c));
  EXPECT_EQ(Instance_FindById(100001), Fake(a));
  EXPECT_EQ(Instance_FindById(100001 + 512), Fake(b));
  EXPECT_EQ(Instance_FindById(100002), nullptr);
  EXPECT_EQ(Instance_FindById(-1), nullptr);
  EXPECT_EQ(Instance_FindById(-4), nullptr);

  EXPECT_TRUE(InstanceIdMap_Remove(100001, Fake(a)));
  EXPECT_EQ(Instance_FindById(100001), Fake(c));
  EXPECT_TRUE(InstanceIdMap_Remove(100001));
  EXPECT_FALSE(InstanceIdMap_Remove(100001));
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  EXPECT_EQ(InstanceIdMap_Count(), 1);
}

}  // namespace
