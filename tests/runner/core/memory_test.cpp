#include "runner/core/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct HookCapture {
  int calls = 0;
  std::string text;
  int flag = 0;
};
HookCapture g_hook;

void CaptureHook(const char* text, int flag) {
  ++g_hook.calls;
  g_hook.text = text;
  g_hook.flag = flag;
}

uint32_t WordAt(const void* p, ptrdiff_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(p) + offset, 4);
  return v;
}

bool AllBytes(const void* p, size_t n, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != value) return false;
  return true;
}

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryManager::EnablePools();
    // Every pool gets its first chunk now, so that heap byte counts taken in
    // a test see only the test's own blocks.
    for (size_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) MemoryManager::Free(MemoryManager::Alloc(size));
    savedHook_ = MemoryManager::GetFailureHook();
    MemoryManager::SetFailureHook(CaptureHook);
    g_hook = HookCapture{};
  }
  void TearDown() override { MemoryManager::SetFailureHook(savedHook_); }

 private:
  MemoryManager::FailureHook savedHook_ = nullptr;
};

TEST_F(MemoryManagerTest, RequestsLandInThePoolNamedAtItsBoundaries) {
  const struct {
    size_t request;
    uint32_t element;
  } cases[] = {
      {1, 8},     {8, 8},     {9, 16},    {16, 16},   {17, 32},   {32, 32},     {33, 64},        {64, 64},
      {65, 128},  {128, 128}, {129, 256}, {256, 256}, {257, 512}, {512, 512},   {16384, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.request));
    void* p = MemoryManager::Alloc(c.request);
    CBucketBase* pool = MemoryManager::FindPool(p);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->ElementSize(), c.element);
    EXPECT_EQ(pool, MemoryManager::PoolForSize(c.request));
    EXPECT_FALSE(MemoryManager::IsHeapBlock(p));
    EXPECT_EQ(MemoryManager::GetSize(p), c.element);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.element, 0u) << "elements are aligned to their size";
    MemoryManager::Free(p);
  }
}

TEST_F(MemoryManagerTest, OtherSizesAreHeapBlocksWithTheirHeader) {
  for (size_t request : {size_t{513}, size_t{600}, size_t{16383}, size_t{16385}, size_t{100000}}) {
    SCOPED_TRACE("request " + std::to_string(request));
    int64_t before = MemoryManager::LiveHeapBytes();
    void* p = MemoryManager::Alloc(request);
    EXPECT_EQ(MemoryManager::FindPool(p), nullptr);
    EXPECT_TRUE(MemoryManager::IsHeapBlock(p));
    EXPECT_EQ(MemoryManager::GetSize(p), request);
    EXPECT_EQ(WordAt(p, -32), 0u);
    EXPECT_EQ(WordAt(p, -28), 0u);
    EXPECT_EQ(WordAt(p, -24), request);
    EXPECT_EQ(WordAt(p, -20), 0xDEADC0DEu);
    EXPECT_EQ(WordAt(p, -16), 0xBAADB00Bu);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(MemoryManager::LiveHeapBytes(), before + static_cast<int64_t>(request));
    EXPECT_GE(MemoryManager::PeakHeapBytes(), MemoryManager::LiveHeapBytes());
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::LiveHeapBytes(), before);
  }
}

TEST_F(MemoryManagerTest, SizeZeroAndNullAreNothing) {
  EXPECT_EQ(MemoryManager::Alloc(0), nullptr);
  EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemoryManager::AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
  EXPECT_EQ(MemoryManager::GetSize(nullptr), 0u);
  EXPECT_FALSE(MemoryManager::IsHeapBlock(nullptr));
  MemoryManager::Free(nullptr);
  EXPECT_EQ(g_hook.calls, 0);
}

TEST_F(MemoryManagerTest, FreedElementIsHandedOutNextAndCleared) {
  auto* p = static_cast<unsigned char*>(MemoryManager::AllocUncleared(40));
  std::memset(p, 0xAB, 64);
  MemoryManager::Free(p);
  auto* q = static_cast<unsigned char*>(MemoryManager::Alloc(33));
  EXPECT_EQ(q, p) << "last in, first out";
  EXPECT_TRUE(AllBytes(q, 64, 0)) << "the whole element is cleared, not just the request";

  std::memset(q, 0xCD, 64);
  MemoryManager::Free(q);
  auto* r = static_cast<unsigned char*>(MemoryManager::AllocUncleared(64));
  EXPECT_EQ(r, q);
  EXPECT_EQ(r[8], 0xCD) << "an uncleared element keeps its old bytes past the free-list link";
  MemoryManager::Free(r);

  void* heap = MemoryManager::Alloc(5000, __FILE__, __LINE__, true);
  EXPECT_TRUE(AllBytes(heap, 5000, 0));
  MemoryManager::Free(heap);
  void* object = Operator_New(700);
  EXPECT_TRUE(AllBytes(object, 700, 0));
  Operator_Delete(object);
}

TEST_F(MemoryManagerTest, ReallocationWithinTheElementKeepsThePointer) {
  auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(10));
  for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
  auto* same = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 16));
  ASSERT_EQ(same, p);
  EXPECT_TRUE(AllBytes(same + 10, 6, 0)) << "growth reads as zero";

  auto* moved = static_cast<unsigned char*>(MemoryManager::ReAlloc(same, 12));
  EXPECT_NE(moved, same) << "12 is not the element size, so the block moves";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(moved[i], i + 1);
  EXPECT_TRUE(AllBytes(moved + 10, 6, 0));
  MemoryManager::Free(moved);
}

TEST_F(MemoryManagerTest, ReallocationMovesBetweenPoolsAndHeapKeepingContents) {
  // Sizes cross pool -> pool -> heap -> heap -> pool -> pool.
  const size_t steps[] = {24, 200, 3000, 20000, 100, 8};
  auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(steps[0]));
  for (size_t i = 0; i < steps[0]; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
  size_t filled = steps[0];
  for (size_t k = 1; k < std::size(steps); ++k) {
    size_t size = steps[k];
    SCOPED_TRACE("to " + std::to_string(size));
    p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, size));
    ASSERT_NE(p, nullptr);
    size_t kept = std::min(filled, size);
    for (size_t i = 0; i < kept; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    EXPECT_TRUE(AllBytes(p + kept, size - kept, 0));
    for (size_t i = kept; i < size; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    filled = size;
  }
  EXPECT_EQ(MemoryManager::ReAlloc(p, 0), nullptr);

  auto* fresh = static_cast<unsigned char*>(MemoryManager::ReAlloc(nullptr, 700));
  EXPECT_TRUE(AllBytes(fresh, 700, 0));
  int64_t live = MemoryManager::LiveHeapBytes();
  EXPECT_EQ(MemoryManager::ReAlloc(fresh, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(MemoryManager::LiveHeapBytes(), live - 700) << "size 0 frees the block";

  void* held = MemoryManager::Alloc(40);
  void* result = MemoryManager::ReAllocInPlace(held, 2000, __FILE__, __LINE__);
  EXPECT_EQ(result, held);
  EXPECT_TRUE(MemoryManager::IsHeapBlock(held));
  MemoryManager::Free(held);
}

TEST_F(MemoryManagerTest, AlignedBlocksAreAlignedAndReleasedWhole) {
  int64_t live = MemoryManager::LiveHeapBytes();
  for (size_t alignment : {size_t{16}, size_t{64}, size_t{256}, size_t{4096}}) {
    for (size_t size : {size_t{1}, size_t{100}, size_t{3000}}) {
      SCOPED_TRACE(std::to_string(size) + " at " + std::to_string(alignment));
      auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(size, alignment, __FILE__, __LINE__, true));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      EXPECT_TRUE(AllBytes(p, size, 0));
      EXPECT_GE(MemoryManager::GetSize(p), size);
      std::memset(p, 0x5A, size);
      MemoryManager::Free(p);
    }
  }
  EXPECT_EQ(MemoryManager::LiveHeapBytes(), live) << "every underlying heap block went back";

  // A reallocated aligned block becomes an ordinary one with the same bytes.
  auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(600, 1024, __FILE__, __LINE__, true));
  for (int i = 0; i < 600; ++i) p[i] = static_cast<unsigned char>(i);
  EXPECT_TRUE(MemoryManager::IsHeapBlock(p));
  auto* q = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, 800));
  for (int i = 0; i < 600; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i));
  EXPECT_TRUE(AllBytes(q + 600, 200, 0));
  MemoryManager::Free(q);
  EXPECT_EQ(MemoryManager::LiveHeapBytes(), live);
}

TEST_F(MemoryManagerTest, FailureReportsTheSizeThroughTheHookAndGivesNull) {
  const size_t huge = SIZE_MAX - 8;
  EXPECT_EQ(MemoryManager::Alloc(huge, __FILE__, __LINE__, true), nullptr);
  EXPECT_EQ(g_hook.calls, 1);
  EXPECT_EQ(g_hook.flag, 1);
  EXPECT_EQ(g_hook.text, "Memory allocation failed: Attempting to allocate " + std::to_string(huge) + " bytes\n");

  // An overflowing count x size fails the same way instead of wrapping.
  EXPECT_EQ(MemoryManager::AllocArray(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(g_hook.calls, 2);
  EXPECT_EQ(g_hook.text, "Memory allocation failed: Attempting to allocate " + std::to_string(SIZE_MAX) + " bytes\n");

  // A failed reallocation leaves the old block alone.
  auto* p = static_cast<char*>(MemoryManager::Alloc(20));
  std::strcpy(p, "still here");
  EXPECT_EQ(MemoryManager::ReAlloc(p, huge, __FILE__, __LINE__), nullptr);
  EXPECT_STREQ(p, "still here");
  MemoryManager::Free(p);

  // The raw form never reports.
  EXPECT_EQ(MemoryManager::AllocRaw(huge, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(g_hook.calls, 3);
}

TEST_F(MemoryManagerTest, StatsReportTheNonZeroFigures) {
  void* held = MemoryManager::Alloc(30000);
  struct Seen {
    int64_t totalUsed = 0, free = 0, peak = 0;
    int calls = 0;
  } seen;
  MemoryManager::GetStats(
      [](void* context, const char* name, int64_t value) {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        if (std::string(name) == "totalUsed") s->totalUsed = value;
        if (std::string(name) == "free") s->free = value;
        if (std::string(name) == "peakUsage") s->peak = value;
      },
      &seen, true);
  MemoryManager::Figures f = MemoryManager::GetFigures();
  EXPECT_EQ(seen.calls, 3);
  EXPECT_EQ(seen.free, MemoryManager::GetPoolUsage());
  EXPECT_GE(seen.totalUsed, 30000);
  EXPECT_GE(seen.peak, seen.totalUsed);
  EXPECT_EQ(f.totalUsed + f.free, MemoryManager::LiveHeapBytes()) << "pool chunks count as heap bytes";
  MemoryManager::Free(held);
}

TEST_F(MemoryManagerTest, StrDupCopiesIntoAnExactBlock) {
  char* copy = MemoryManager::StrDup("hello, pools");
  EXPECT_STREQ(copy, "hello, pools");
  EXPECT_EQ(MemoryManager::FindPool(copy)->ElementSize(), 16u);
  MemoryManager::Free(copy);
  EXPECT_EQ(MemoryManager::StrDup(nullptr), nullptr);
}

TEST_F(MemoryManagerTest, ConcurrentAllocationKeepsBlocksApartAndFreeListsSound) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 4000;
  std::atomic<int> corrupted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &corrupted] {
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      const size_t sizes[] = {8, 12, 16, 30, 64, 100, 256, 500, 16384, 700};
      std::vector<std::pair<unsigned char*, size_t>> held;
      for (int round = 0; round < kRounds; ++round) {
        if (held.size() < 64 && (held.empty() || rng() % 3 != 0)) {
          size_t size = sizes[rng() % std::size(sizes)];
          auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(size));
          std::memset(p, t + 1, size);
          held.emplace_back(p, size);
        } else {
          size_t at = rng() % held.size();
          auto [p, size] = held[at];
          if (!AllBytes(p, size, static_cast<unsigned char>(t + 1))) corrupted.fetch_add(1);
          if (rng() % 2) {
            size_t grown = size < 4096 ? size * 2 + 1 : size / 2 + 1;
            p = static_cast<unsigned char*>(MemoryManager::ReAlloc(p, grown));
            std::memset(p, t + 1, grown);
            held[at] = {p, grown};
          } else {
            MemoryManager::Free(p);
            held.erase(held.begin() + static_cast<ptrdiff_t>(at));
          }
        }
      }
      for (auto [p, size] : held) {
        if (!AllBytes(p, size, static_cast<unsigned char>(t + 1))) corrupted.fetch_add(1);
        MemoryManager::Free(p);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(corrupted.load(), 0);

  int64_t found = MemoryManager::FreeElementsFound();
  int64_t expected = 0;
  for (size_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) {
    CBucketBase* pool = MemoryManager::PoolForSize(size);
    pool->CheckFreeList();  // stops the process on corruption
    expected += pool->FreeCount();
  }
  EXPECT_EQ(MemoryManager::FreeElementsFound() - found, expected);
}

TEST_F(MemoryManagerTest, OwnedPoolsCheckTheirElementsAndGrowByChunks) {
  auto pool = std::make_unique<CBucket<32, 0x400, 0>>();
  ASSERT_EQ(pool->ElementsPerChunk(), 0x400u / 32 - 1);
  std::vector<void*> elements;
  for (uint32_t i = 0; i < pool->ElementsPerChunk() + 1; ++i) elements.push_back(pool->Alloc(true));
  EXPECT_EQ(pool->UsedCount(), static_cast<int32_t>(elements.size()));
  EXPECT_EQ(pool->FreeCount(), static_cast<int32_t>(pool->ElementsPerChunk()) - 1) << "a second chunk was added";
  for (void* e : elements) EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 32, 0u);
  // Elements are handed out from the top of a chunk downward.
  EXPECT_EQ(static_cast<char*>(elements[0]) - static_cast<char*>(elements[1]), 32);

  int outsider = 0;
  EXPECT_FALSE(pool->Free(&outsider)) << "an untrusted pool refuses what is not its own";
  EXPECT_EQ(pool->UsedCount(), static_cast<int32_t>(elements.size()));
  for (void* e : elements) EXPECT_TRUE(pool->Free(e));
  EXPECT_EQ(pool->UsedCount(), 0);
  EXPECT_EQ(pool->Alloc(false), elements.back());
  pool->CheckFreeList();
}

TEST_F(MemoryManagerTest, ReallocatingAForeignBlockStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* foreign = static_cast<char*>(std::calloc(1, 64));
  EXPECT_DEATH(MemoryManager::ReAlloc(foreign + 32, 100), "Why are we reallocing a block that we didn't alloc");
  std::free(foreign);
}

}  // namespace
