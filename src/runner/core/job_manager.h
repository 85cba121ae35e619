// Short background tasks on a fixed set of worker threads, plus a queue that
// the main thread works through in the spare time of its frame wait. Jobs can
// be grouped under reference-counted task tokens, and a job can wait until a
// set of tokens is gone, i.e. until every job of those groups has run.
#pragma once

#include <atomic>
#include <cstdint>

#include "runner/core/hash.h"
#include "runner/core/mutex.h"
#include "runner/core/timing.h"

using JobCallback = void (*)(void* userData);

struct Job {
  int64_t id;
  JobCallback callback;
  int64_t argument;  // kept with the job, not passed to the callback
  void* userData;
  int32_t token;  // -1 for none
  int32_t* dependencies;
  int32_t dependencyCount;
};

class JobManager;

class JobWorker {
 public:
  enum State : int32_t { kBusy = 1, kIdle = 2 };

  JobWorker(JobManager* manager, int32_t index, bool withThread);
  ~JobWorker();
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  void Queue(Job* job);
  // Runs the first runnable job of the ring; false when none could run.
  bool RunOne();

  JobManager* const manager;
  ThreadRecord* const thread;  // null for the main-thread worker
  const int32_t index;         // -1 for the main-thread worker

  // The ring, guarded by lock.
  Job** ring = nullptr;
  int32_t head = 0;  // next to run
  int32_t tail = 0;  // next free
  int32_t capacity = 0;
  int32_t highWater = 0;
  Mutex lock{"JobWorker"};

  std::atomic<int32_t> queued{0};
  std::atomic<int32_t> state{kBusy};
  std::atomic<int64_t> currentJob{-1};
};

class JobManager {
 public:
  // Texts of token errors go here; the runner installs its error report.
  using ReportHook = void (*)(const char* text);

  // max(1, logical processors - 2) workers when workerCount is negative.
  // With 0 workers every job goes to the main thread.
  explicit JobManager(int32_t workerCount = -1);
  // Stops and waits for the workers; queued jobs are dropped unrun.
  ~JobManager();
  JobManager(const JobManager&) = delete;
  JobManager& operator=(const JobManager&) = delete;

  static int32_t WorkerCountFor(int32_t logicalProcessors);
  static int32_t LogicalProcessors();

  // The job's id, or -1 (nothing queued) for a null callback. A token >= 0 is
  // acquired for the job's lifetime; the job runs only once none of its
  // dependency tokens exists any more.
  int64_t PushJob(JobCallback callback, int64_t argument, void* userData, int32_t token,
                  const int32_t* dependencies, int32_t dependencyCount, bool onMainThread);

  int32_t NewTaskToken();  // reference count 1
  void AcquireTaskToken(int32_t token);
  void ReleaseTaskToken(int32_t token);
  bool TokenExists(int32_t token);

  // Runs main-thread jobs for up to budget microseconds; returns what is left
  // of the budget (at least 0).
  int64_t UseSpareTime(int64_t budget);

  void StartThreads();
  // Asks every worker to stop and waits for them.
  void StopThreads();

  int32_t WorkerCount() const { return workerCount_; }
  JobWorker* Worker(int32_t i) { return workers_[i]; }
  JobWorker* MainThreadWorker() { return mainWorker_; }

  static void SetReportHook(ReportHook hook);

 private:
  friend class JobWorker;
  JobWorker* ChooseWorker(bool onMainThread);
  [[gnu::format(printf, 1, 2)]] static void Report(const char* format, ...);

  JobWorker** workers_ = nullptr;
  int32_t workerCount_ = 0;
  JobWorker* mainWorker_ = nullptr;
  std::atomic<int32_t> nextToken_{0};
  HashMap tokens_{128};
  Mutex lock_{"JobManager"};
};

// The runner's one job manager: made and started first thing at the runner's
// start, lives until the process ends (or the shutdown, for tests).
JobManager* JobManager_Startup(int32_t workerCount = -1);
JobManager* JobManager_Get();
void JobManager_Shutdown();
