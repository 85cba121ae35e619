#include "runner/core/job_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runner/core/main_thread.h"
#include "runner/core/timing.h"

namespace {

std::vector<std::string> g_reports;
void CaptureReport(const char* text) { g_reports.emplace_back(text); }

// Jobs that note their number in run order.
struct OrderLog {
  std::mutex mutex;
  std::vector<int> order;
};
struct Numbered {
  OrderLog* log;
  int number;
};
void NoteNumber(void* data) {
  auto* job = static_cast<Numbered*>(data);
  std::lock_guard<std::mutex> guard(job->log->mutex);
  job->log->order.push_back(job->number);
}

int64_t g_fakeNow = 0;
int64_t FakeClock() { return g_fakeNow; }
// A main-thread job that takes 100 microseconds of the fake clock.
void Take100(void* data) {
  g_fakeNow += 100;
  ++*static_cast<int*>(data);
}

bool WaitUntil(const std::atomic<bool>& flag, int64_t timeoutMicroseconds = 5000000) {
  int64_t start = Timing_Microseconds();
  while (!flag.load()) {
    if (Timing_Microseconds() - start > timeoutMicroseconds) return false;
    Timing_Sleep(200, false);
  }
  return true;
}

class JobManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainThread::Claim();
    g_reports.clear();
    g_fakeNow = 0;
    JobManager::SetReportHook(CaptureReport);
  }
  void TearDown() override {
    Timing_SetClockSource(nullptr);
    JobManager::SetReportHook(nullptr);
  }
};

TEST_F(JobManagerTest, WorkerCountLeavesTwoProcessorsToTheRest) {
  const struct {
    int32_t processors, workers;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {16, 14}};
  for (const auto& c : cases) EXPECT_EQ(JobManager::WorkerCountFor(c.processors), c.workers) << c.processors;
  JobManager manager;
  EXPECT_EQ(manager.WorkerCount(), JobManager::WorkerCountFor(JobManager::LogicalProcessors()));
}

TEST_F(JobManagerTest, NullCallbackQueuesNothing) {
  JobManager manager(0);
  EXPECT_EQ(manager.PushJob(nullptr, 0, nullptr, -1, nullptr, 0, true), -1);
  EXPECT_EQ(manager.MainThreadWorker()->queued.load(), 0);
  int ran = 0;
  int64_t first = manager.PushJob(Take100, 0, &ran, -1, nullptr, 0, true);
  int64_t second = manager.PushJob(Take100, 0, &ran, -1, nullptr, 0, true);
  EXPECT_GE(first, 0);
  EXPECT_GT(second, first) << "ids come from one rising counter";
}

struct GatedJob {
  std::atomic<bool> gate{false};
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
};
void RunGated(void* data) {
  auto* job = static_cast<GatedJob*>(data);
  job->started.store(true);
  while (!job->gate.load()) Timing_Sleep(100, false);
  job->finished.store(true);
}

struct DependentJob {
  GatedJob* dependency;
  std::atomic<bool> ran{false};
  bool dependencyWasFinished = false;
  bool onMainThread = true;
};
void RunDependent(void* data) {
  auto* job = static_cast<DependentJob*>(data);
  job->dependencyWasFinished = job->dependency->finished.load();
  job->onMainThread = MainThread::IsCurrent();
  job->ran.store(true);
}

TEST_F(JobManagerTest, DependentJobWaitsUntilEveryJobOfTheTokenHasRun) {
  JobManager manager(2);
  manager.StartThreads();
  int32_t token = manager.NewTaskToken();
  GatedJob group;
  DependentJob dependent{&group};
  // The dependent job is queued first, on the first worker, where it waits;
  // the job of the group then goes to the idle second worker.
  manager.PushJob(RunDependent, 0, &dependent, -1, &token, 1, false);
  manager.PushJob(RunGated, 0, &group, token, nullptr, 0, false);
  // The maker's own reference goes now; the queued job still holds the token.
  manager.ReleaseTaskToken(token);
  ASSERT_TRUE(WaitUntil(group.started));

  Timing_Sleep(20000, false);
  EXPECT_FALSE(dependent.ran.load()) << "the token is still held by a running job";
  EXPECT_TRUE(manager.TokenExists(token));

  group.gate.store(true);
  ASSERT_TRUE(WaitUntil(dependent.ran));
  EXPECT_TRUE(dependent.dependencyWasFinished);
  EXPECT_FALSE(dependent.onMainThread) << "worker jobs run on a worker thread";
  EXPECT_FALSE(manager.TokenExists(token));
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(JobManagerTest, SpareTimeRunsMainThreadJobsWithinTheBudget) {
  Timing_SetClockSource(FakeClock);
  JobManager manager(1);  // no threads started: nothing else runs these
  int ran = 0;
  EXPECT_EQ(manager.UseSpareTime(500), 500) << "an empty queue leaves the budget";
  for (int i = 0; i < 5; ++i) manager.PushJob(Take100, 0, &ran, -1, nullptr, 0, true);
  EXPECT_EQ(manager.Worker(0)->queued.load(), 0) << "main-thread jobs go to the main-thread worker";

  // Each job takes 100 us: after the third, 300 us have passed a 250 us budget.
  EXPECT_EQ(manager.UseSpareTime(250), 0);
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(manager.MainThreadWorker()->queued.load(), 2);
  EXPECT_EQ(manager.UseSpareTime(1000), 800);
  EXPECT_EQ(ran, 5);
}

TEST_F(JobManagerTest, BlockedJobLetsLaterJobsPassAndRunsOnceItsTokenIsGone) {
  JobManager manager(0);
  OrderLog log;
  Numbered jobs[4] = {{&log, 0}, {&log, 1}, {&log, 2}, {&log, 3}};
  int32_t token = manager.NewTaskToken();
  int32_t missing = 987654;  // never made: depending on it blocks nothing
  manager.PushJob(NoteNumber, 0, &jobs[0], -1, &token, 1, true);
  manager.PushJob(NoteNumber, 0, &jobs[1], -1, nullptr, 0, true);
  manager.PushJob(NoteNumber, 0, &jobs[2], -1, &missing, 1, true);

  EXPECT_GT(manager.UseSpareTime(1000000), 0);
  EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
  EXPECT_EQ(manager.MainThreadWorker()->queued.load(), 1);

  manager.PushJob(NoteNumber, 0, &jobs[3], -1, nullptr, 0, true);
  manager.ReleaseTaskToken(token);
  manager.UseSpareTime(1000000);
  EXPECT_EQ(log.order, (std::vector<int>{1, 2, 0, 3}));
}

TEST_F(JobManagerTest, RingGrowthKeepsTheOrderOfAWrappedRing) {
  JobManager manager(0);
  JobWorker* worker = manager.MainThreadWorker();
  OrderLog log;
  std::vector<Numbered> jobs;
  for (int i = 0; i < 20; ++i) jobs.push_back({&log, i});
  int next = 0;
  for (; next < 6; ++next) manager.PushJob(NoteNumber, 0, &jobs[next], -1, nullptr, 0, true);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(worker->RunOne());
  // Six more wrap the tail round to the front: 7 queued in a ring of 8.
  for (; next < 12; ++next) manager.PushJob(NoteNumber, 0, &jobs[next], -1, nullptr, 0, true);
  EXPECT_EQ(worker->capacity, 8);
  EXPECT_LT(worker->tail, worker->head);
  manager.PushJob(NoteNumber, 0, &jobs[next++], -1, nullptr, 0, true);
  EXPECT_EQ(worker->capacity, 16);
  EXPECT_EQ(worker->queued.load(), 8);
  EXPECT_EQ(worker->highWater, 8);
  while (worker->RunOne()) {
  }
  std::vector<int> expected;
  for (int i = 0; i < next; ++i) expected.push_back(i);
  EXPECT_EQ(log.order, expected);
}

TEST_F(JobManagerTest, WorkerChoicePrefersEmptyQueuesThenTheShortest) {
  JobManager manager(2);  // threads not started, so the queues stay as pushed
  OrderLog log;
  Numbered job{&log, 0};
  for (int i = 0; i < 3; ++i) manager.PushJob(NoteNumber, 0, &job, -1, nullptr, 0, false);
  EXPECT_EQ(manager.Worker(0)->queued.load(), 2) << "on a tie the earlier worker wins";
  EXPECT_EQ(manager.Worker(1)->queued.load(), 1);
  // Jobs still queued at the end are dropped with the manager, unrun.
}

TEST_F(JobManagerTest, TokenMisuseIsReported) {
  JobManager manager(0);
  int32_t token = manager.NewTaskToken();
  manager.ReleaseTaskToken(token);
  manager.ReleaseTaskToken(token);
  manager.AcquireTaskToken(4242);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "JobManager::ReleaseTaskToken() - token " + std::to_string(token) + " doesn't exist\n");
  EXPECT_EQ(g_reports[1], "JobManager::AcquireTaskToken() - token 4242 doesn't exist\n");

  // A job whose token is unknown keeps it, runs, and its release reports too.
  int ran = 0;
  manager.PushJob(Take100, 0, &ran, 777, nullptr, 0, true);
  manager.UseSpareTime(1000000);
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(g_reports.size(), 4u);
  EXPECT_EQ(g_reports[3], "JobManager::ReleaseTaskToken() - token 777 doesn't exist\n");

  int32_t a = manager.NewTaskToken();
  int32_t b = manager.NewTaskToken();
  EXPECT_NE(a, b);
}

struct CountingJob {
  std::atomic<int> ran{0};
};
void CountRun(void* data) { static_cast<CountingJob*>(data)->ran.fetch_add(1); }

TEST_F(JobManagerTest, WorkersRunJobsAndStopOnShutdown) {
  CountingJob counter;
  std::vector<ThreadRecord*> records;
  {
    JobManager manager(3);
    manager.StartThreads();
    for (int i = 0; i < 3; ++i) records.push_back(manager.Worker(i)->thread);
    for (int i = 0; i < 200; ++i) manager.PushJob(CountRun, i, &counter, -1, nullptr, 0, false);
    int64_t start = Timing_Microseconds();
    while (counter.ran.load() < 200 && Timing_Microseconds() - start < 5000000) Timing_Sleep(500, false);
    EXPECT_EQ(counter.ran.load(), 200);
    for (ThreadRecord* record : records) EXPECT_TRUE(record->running.load());

    manager.StopThreads();
    for (ThreadRecord* record : records) {
      EXPECT_FALSE(record->running.load());
      EXPECT_FALSE(record->joinable);
    }
    // Stopped workers leave new jobs queued; the manager drops them.
    manager.PushJob(CountRun, 0, &counter, -1, nullptr, 0, false);
  }
  EXPECT_EQ(counter.ran.load(), 200);
}

TEST_F(JobManagerTest, TheRunnerManagerStartsOnceAndShutsDown) {
  JobManager* manager = JobManager_Startup(2);
  EXPECT_EQ(JobManager_Get(), manager);
  EXPECT_EQ(JobManager_Startup(5), manager);
  std::atomic<bool> ran{false};
  manager->PushJob([](void* data) { static_cast<std::atomic<bool>*>(data)->store(true); }, 0, &ran, -1, nullptr, 0,
                   false);
  EXPECT_TRUE(WaitUntil(ran));
  JobManager_Shutdown();
  EXPECT_EQ(JobManager_Get(), nullptr);
}

}  // namespace
