#include "runner/core/job_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runner/core/console.h"
#include "runner/core/memory.h"

namespace {

std::atomic<int64_t> g_jobCounter{0};
std::atomic<JobManager::ReportHook> g_reportHook{nullptr};
JobManager* g_jobManager = nullptr;

constexpr int64_t kWorkerPollMicroseconds = 250;
constexpr int32_t kMaxCandidates = 8;

void FreeJob(Job* job) {
  MemoryManager::Free(job->dependencies);
  MemoryManager::Free(job);
}

int WorkerLoop(ThreadRecord* record) {
  auto* worker = static_cast<JobWorker*>(record->data);
  for (;;) {
    if (Thread_StopRequested(record)) return 0;
    if (worker->queued.load() > 0) {
      worker->state.store(JobWorker::kBusy);
      if (worker->RunOne()) continue;
    } else {
      worker->state.store(JobWorker::kIdle);
    }
    Timing_Sleep(kWorkerPollMicroseconds, false);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// JobWorker

JobWorker::JobWorker(JobManager* owner, int32_t workerIndex, bool withThread)
    : manager(owner), thread(withThread ? new ThreadRecord : nullptr), index(workerIndex) {
  capacity = 8;
  ring = static_cast<Job**>(MemoryManager::Alloc(sizeof(Job*) * static_cast<size_t>(capacity)));
}

JobWorker::~JobWorker() {
  delete thread;  // waits for the thread when it still runs
  std::lock_guard<Mutex> guard(lock);
  for (int32_t n = queued.load(), at = head; n > 0; --n, at = (at + 1) % capacity) FreeJob(ring[at]);
  MemoryManager::Free(ring);
  ring = nullptr;
  queued.store(0);
}

void JobWorker::Queue(Job* job) {
  std::lock_guard<Mutex> guard(lock);
  int32_t count = queued.load();
  if (count >= capacity - 1) {
    int32_t oldCapacity = capacity;
    capacity = oldCapacity ? oldCapacity * 2 : 2;
    ring = static_cast<Job**>(MemoryManager::ReAlloc(ring, sizeof(Job*) * static_cast<size_t>(capacity)));
    if (tail < head) {
      // The ring had wrapped: its start moves to just after the old end, so
      // the queued jobs stay in order.
      std::memcpy(ring + oldCapacity, ring, sizeof(Job*) * static_cast<size_t>(tail));
      tail += oldCapacity;
    }
  }
  ring[tail] = job;
  tail = (tail + 1) % capacity;
  ++count;
  queued.store(count);
  highWater = std::max(highWater, count);
}

bool JobWorker::RunOne() {
  if (queued.load() <= 0) return false;
  Job* job = nullptr;
  {
    std::lock_guard<Mutex> guard(lock);
    for (int32_t at = head; at != tail; at = (at + 1) % capacity) {
      Job* candidate = ring[at];
      bool runnable = true;
      for (int32_t d = 0; d < candidate->dependencyCount && runnable; ++d)
        runnable = !manager->TokenExists(candidate->dependencies[d]);
      if (!runnable) continue;
      // The head job takes the slot of the one that passed it.
      ring[at] = ring[head];
      head = (head + 1) % capacity;
      queued.store(queued.load() - 1);
      job = candidate;
      break;
    }
  }
  if (!job) return false;

  currentJob.store(job->id);
  // The job is finished even when its callback throws (a script error on the
  // main thread): the record is freed and its token goes back. The token is
  // released last, as its report may throw too.
  auto finish = [this, job] {
    int32_t token = job->token;
    currentJob.store(-1);
    FreeJob(job);
    if (token >= 0) manager->ReleaseTaskToken(token);
  };
  try {
    job->callback(job->userData);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return true;
}

// ---------------------------------------------------------------------------
// JobManager

int32_t JobManager::WorkerCountFor(int32_t logicalProcessors) { return std::max(1, logicalProcessors - 2); }

int32_t JobManager::LogicalProcessors() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int32_t>(std::min<long>(count, 4096)) : 1;
}

JobManager::JobManager(int32_t workerCount) {
  workerCount_ = workerCount < 0 ? WorkerCountFor(LogicalProcessors()) : workerCount;
  if (workerCount_ > 0) {
    workers_ = new JobWorker*[static_cast<size_t>(workerCount_)];
    for (int32_t i = 0; i < workerCount_; ++i) workers_[i] = new JobWorker(this, i, true);
  }
  mainWorker_ = new JobWorker(this, -1, false);
}

JobManager::~JobManager() {
  StopThreads();
  for (int32_t i = 0; i < workerCount_; ++i) delete workers_[i];
  delete[] workers_;
  delete mainWorker_;
}

void JobManager::StartThreads() {
  for (int32_t i = 0; i < workerCount_; ++i) {
    JobWorker* worker = workers_[i];
    if (worker->thread && !worker->thread->joinable)
      Thread_Start(worker->thread, WorkerLoop, worker, "Job Worker Thread", 1);
  }
}

void JobManager::StopThreads() {
  // Ask all first, then wait, so the workers wind down together.
  for (int32_t i = 0; i < workerCount_; ++i)
    if (workers_[i]->thread) Thread_RequestStop(workers_[i]->thread);
  for (int32_t i = 0; i < workerCount_; ++i)
    if (workers_[i]->thread) Thread_WaitForExit(workers_[i]->thread);
}

JobWorker* JobManager::ChooseWorker(bool onMainThread) {
  if (workerCount_ == 0 || onMainThread) return mainWorker_;
  int32_t candidates = std::min(workerCount_, kMaxCandidates);
  JobWorker* best = nullptr;
  int32_t bestQueued = 0;
  for (int32_t k = 0; k < candidates; ++k) {
    JobWorker* worker = workerCount_ <= kMaxCandidates ? workers_[k] : workers_[std::rand() % workerCount_];
    int32_t count = worker->queued.load();
    if (count == 0) return worker;
    if (!best || count < bestQueued) {
      best = worker;
      bestQueued = count;
    }
  }
  return best;
}

int64_t JobManager::PushJob(JobCallback callback, int64_t argument, void* userData, int32_t token,
                            const int32_t* dependencies, int32_t dependencyCount, bool onMainThread) {
  if (!callback) return -1;
  JobWorker* worker = ChooseWorker(onMainThread);
  auto* job = static_cast<Job*>(MemoryManager::Alloc(sizeof(Job)));
  job->id = ++g_jobCounter;
  job->callback = callback;
  job->argument = argument;
  job->userData = userData;
  job->token = -1;
  if (dependencies && dependencyCount > 0) {
    size_t bytes = sizeof(int32_t) * static_cast<size_t>(dependencyCount);
    job->dependencies = static_cast<int32_t*>(MemoryManager::Alloc(bytes));
    std::memcpy(job->dependencies, dependencies, bytes);
    job->dependencyCount = dependencyCount;
  }
  if (token >= 0) {
    job->token = token;
    // The report may throw on the main thread; the job must not leak then.
    try {
      AcquireTaskToken(token);
    } catch (...) {
      FreeJob(job);
      throw;
    }
  }
  int64_t id = job->id;
  worker->Queue(job);
  return id;
}

int32_t JobManager::NewTaskToken() {
  std::lock_guard<Mutex> guard(lock_);
  int32_t token = ++nextToken_;
  if (token < 0) {
    nextToken_.store(0);
    token = 0;
  }
  tokens_.Insert(token, 1);
  return token;
}

void JobManager::AcquireTaskToken(int32_t token) {
  {
    std::lock_guard<Mutex> guard(lock_);
    int32_t at = tokens_.Find(token);
    if (at >= 0) {
      ++tokens_.At(at).value;
      return;
    }
  }
  Report("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
}

void JobManager::ReleaseTaskToken(int32_t token) {
  int32_t badCount;
  {
    std::lock_guard<Mutex> guard(lock_);
    int32_t at = tokens_.Find(token);
    if (at < 0) {
      badCount = INT32_MIN;
    } else {
      int32_t count = tokens_.At(at).value;
      if (count == 1) {
        tokens_.Erase(at);
        return;
      }
      if (count >= 2) {
        tokens_.At(at).value = count - 1;
        return;
      }
      badCount = count;
    }
  }
  // Reported outside the lock: the report may throw or take other locks.
  if (badCount == INT32_MIN) {
    Report("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
  } else {
    Report("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an acquire?\n",
           token, badCount - 1);
  }
}

bool JobManager::TokenExists(int32_t token) {
  std::lock_guard<Mutex> guard(lock_);
  return tokens_.Find(token) >= 0;
}

int64_t JobManager::UseSpareTime(int64_t budget) {
  if (mainWorker_->queued.load() <= 0) return budget;
  int64_t start = Timing_Microseconds();
  int64_t elapsed = 0;
  while (mainWorker_->queued.load() > 0 && elapsed < budget) {
    // Jobs that are all blocked leave the rest of the budget to the frame
    // wait rather than spinning through it.
    bool ran = mainWorker_->RunOne();
    elapsed = Timing_Microseconds() - start;
    if (!ran) break;
  }
  return std::max<int64_t>(budget - elapsed, 0);
}

void JobManager::SetReportHook(ReportHook hook) { g_reportHook.store(hook); }

void JobManager::Report(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (ReportHook hook = g_reportHook.load()) {
    hook(text);
  } else {
    DebugConsole_Printf("%s", text);
  }
}

// ---------------------------------------------------------------------------

JobManager* JobManager_Startup(int32_t workerCount) {
  if (!g_jobManager) {
    g_jobManager = new JobManager(workerCount);
    g_jobManager->StartThreads();
  }
  return g_jobManager;
}

JobManager* JobManager_Get() { return g_jobManager; }

void JobManager_Shutdown() {
  delete g_jobManager;
  g_jobManager = nullptr;
}
