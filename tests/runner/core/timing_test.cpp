#include "runner/core/timing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/main_thread.h"

namespace {

std::vector<std::pair<int64_t, bool>> g_sleeps;
void RecordSleep(int64_t microseconds, bool precise) { g_sleeps.emplace_back(microseconds, precise); }

int64_t g_fakeNow = 0;
int64_t FakeClock() { return g_fakeNow; }

int g_pumpTurns = 0;
int64_t g_pumpStep = 0;
void StepPump() {
  ++g_pumpTurns;
  g_fakeNow += g_pumpStep;
}

class TimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::Claim();
    g_sleeps.clear();
    g_fakeNow = 0;
    g_pumpTurns = 0;
    g_pumpStep = 0;
    margin_ = Timing_GetSleepMargin();
  }
  void TearDown() override {
    Timing_SetClockSource(nullptr);
    Timing_SetSleepHook(nullptr);
    Timing_SetMessagePump(nullptr);
    Timing_SetSleepMargin(margin_);
  }

 private:
  int32_t margin_ = 10;
};

TEST_F(TimingTest, ClockIsMonotonicAndCountsSleptTime) {
  int64_t last = Timing_Microseconds();
  EXPECT_GE(last, 0);
  for (int i = 0; i < 10000; ++i) {
    int64_t now = Timing_Microseconds();
    ASSERT_GE(now, last);
    last = now;
  }
  int64_t before = Timing_Microseconds();
  Timing_Sleep(3000, false);
  EXPECT_GE(Timing_Microseconds() - before, 3000);
}

TEST_F(TimingTest, InjectedClockStandsInForTheRealOne) {
  Timing_SetClockSource(FakeClock);
  g_fakeNow = 123456789;
  EXPECT_EQ(Timing_Microseconds(), 123456789);
  Timing_SetClockSource(nullptr);
  EXPECT_LT(Timing_Microseconds(), 123456789) << "the real clock is back";
}

TEST_F(TimingTest, SleepSkipsNothingAndClampsToThreeSeconds) {
  Timing_SetSleepHook(RecordSleep);
  Timing_Sleep(0, false);
  Timing_Sleep(-25, true);
  Timing_Sleep(10000000, false);
  Timing_Sleep(3000001, true);
  Timing_Sleep(1500, true);
  std::vector<std::pair<int64_t, bool>> expected = {{3000000, false}, {3000000, true}, {1500, true}};
  EXPECT_EQ(g_sleeps, expected);
}

TEST_F(TimingTest, PreciseSleepSpinsOnTheClockUntilTheTimeHasPassed) {
  // With the margin above the duration there is no coarse wait: every
  // microsecond is spun, pumping messages each turn.
  Timing_SetClockSource(FakeClock);
  Timing_SetMessagePump(StepPump);
  Timing_SetSleepMargin(2);
  g_fakeNow = 1000;
  g_pumpStep = 100;
  Timing_Sleep(1500, true);
  EXPECT_EQ(g_pumpTurns, 15);
  EXPECT_EQ(g_fakeNow, 2500);

  // A clock that jumps back before the start ends the spin too.
  g_pumpTurns = 0;
  g_pumpStep = -1;
  Timing_Sleep(1500, true);
  EXPECT_EQ(g_pumpTurns, 1);
}

TEST_F(TimingTest, PreciseSleepOnTheRealClockLastsItsTime) {
  Timing_SetSleepMargin(0);
  int64_t before = Timing_Microseconds();
  Timing_Sleep(2500, true);
  EXPECT_GE(Timing_Microseconds() - before, 2500);
}

struct ThreadProbe {
  std::atomic<bool> started{false};
  bool sawStop = false;
  bool onMainThread = true;
  char name[16] = {};
};

int ProbeRoutine(ThreadRecord* record) {
  auto* probe = static_cast<ThreadProbe*>(record->data);
  probe->onMainThread = MainThread::IsCurrent();
  pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
  probe->started.store(true);
  while (!Thread_StopRequested(record)) Timing_Sleep(100, false);
  probe->sawStop = true;
  return 7;
}

TEST_F(TimingTest, StartedThreadRunsNamedUntilItSeesItsStopFlag) {
  // The probes outlive the record, whose thread uses them until it ends.
  ThreadProbe probe;
  ThreadProbe again;
  ThreadRecord record;
  ASSERT_TRUE(Thread_Start(&record, ProbeRoutine, &probe, "A Thread Named Too Long", 1));
  while (!probe.started.load()) Timing_Sleep(100, false);
  EXPECT_TRUE(record.running.load());
  EXPECT_FALSE(Thread_StopRequested(&record));

  // A record whose thread still runs cannot start another.
  EXPECT_FALSE(Thread_Start(&record, ProbeRoutine, &probe, "second", 1));
  EXPECT_EQ(record.lastError, EBUSY);

  Thread_RequestStop(&record);
  EXPECT_EQ(Thread_WaitForExit(&record), 7);
  EXPECT_TRUE(probe.sawStop);
  EXPECT_FALSE(record.running.load());
  EXPECT_FALSE(probe.onMainThread);
  EXPECT_STREQ(probe.name, "A Thread Named ") << "system names keep 15 characters";

  // Waited for, the record can run again; any priority value starts.
  ASSERT_TRUE(Thread_Start(&record, ProbeRoutine, &again, "again", 5));
  while (!again.started.load()) Timing_Sleep(100, false);
  EXPECT_FALSE(Thread_StopRequested(&record)) << "a new start clears the stop flag";
  // The record's destructor asks the thread to stop and waits for it.
}

}  // namespace
