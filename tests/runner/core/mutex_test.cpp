#include "runner/core/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Mutex, RecursiveLockOnOneThreadThenFree) {
  Mutex* m = Mutex_Construct("TestMutex");
  EXPECT_TRUE(Mutex_Lock(m));
  EXPECT_TRUE(Mutex_Lock(m));  // re-entry by the owner must not deadlock
  Mutex_Unlock(m);
  Mutex_Unlock(m);

  // Fully released: another thread can take it at once.
  bool taken = false;
  std::thread other([&] {
    taken = m->TryLock();
    if (taken) m->Unlock();
  });
  other.join();
  EXPECT_TRUE(taken);
  Mutex_Destroy(m);
}

TEST(Mutex, OneUnlockOfTwoKeepsItHeld) {
  Mutex m("TestMutex");
  m.Lock();
  m.Lock();
  m.Unlock();
  bool taken = true;
  std::thread other([&] {
    taken = m.TryLock();
    if (taken) m.Unlock();
  });
  other.join();
  EXPECT_FALSE(taken);
  m.Unlock();
}

TEST(Mutex, ExcludesAcrossThreads) {
  Mutex m("TestMutex");
  int64_t counter = 0;  // deliberately not atomic: only the lock protects it
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      Mutex_Lock(&m);
      if (inside.fetch_add(1) != 0) overlap = true;
      ++counter;
      inside.fetch_sub(1);
      Mutex_Unlock(&m);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(counter, 40000);
}
