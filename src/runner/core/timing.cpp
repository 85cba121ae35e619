#include "runner/core/timing.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr int64_t kMaxSleep = 3000000;

int64_t MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

std::atomic<TimingClockSource> g_clockSource{nullptr};
std::atomic<TimingSleepHook> g_sleepHook{nullptr};
std::atomic<void (*)()> g_messagePump{nullptr};
std::atomic<int32_t> g_sleepMargin{10};

void SleepPlain(int64_t microseconds) {
  timespec wait{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000 * 1000)};
  // A signal cuts the sleep short; carry on with what is left of it.
  while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
  }
}

}  // namespace

std::atomic<int64_t> StartCounter{MonotonicMicroseconds()};

void Timing_Init() { StartCounter.store(MonotonicMicroseconds()); }

int64_t Timing_Microseconds() {
  if (TimingClockSource source = g_clockSource.load(std::memory_order_relaxed)) return source();
  return MonotonicMicroseconds() - StartCounter.load(std::memory_order_relaxed);
}

void Timing_SetClockSource(TimingClockSource source) { g_clockSource.store(source); }
void Timing_SetSleepHook(TimingSleepHook hook) { g_sleepHook.store(hook); }
void Timing_SetMessagePump(void (*pump)()) { g_messagePump.store(pump); }
void Timing_SetSleepMargin(int32_t milliseconds) { g_sleepMargin.store(milliseconds); }
int32_t Timing_GetSleepMargin() { return g_sleepMargin.load(); }

void Timing_Sleep(int64_t microseconds, bool precise) {
  if (microseconds <= 0) return;
  if (microseconds > kMaxSleep) microseconds = kMaxSleep;
  if (TimingSleepHook hook = g_sleepHook.load()) {
    hook(microseconds, precise);
    return;
  }
  if (!precise) {
    SleepPlain(microseconds);
    return;
  }
  int64_t start = Timing_Microseconds();
  int64_t coarseMs = (microseconds - int64_t{g_sleepMargin.load()} * 1000) / 1000;
  if (coarseMs > 0) SleepPlain(coarseMs * 1000);
  for (;;) {
    if (void (*pump)() = g_messagePump.load()) pump();
    int64_t now = Timing_Microseconds();
    // A clock that reads earlier than the start has been reset: stop too.
    if (now < start || now >= start + microseconds) break;
  }
}

// ---------------------------------------------------------------------------
// Threads

namespace {

void* Trampoline(void* argument) {
  auto* record = static_cast<ThreadRecord*>(argument);
  if (record->name[0]) pthread_setname_np(pthread_self(), record->name);
  // Per-thread nice values stand in for the thread priorities; raising one
  // needs privileges, so failing to is not an error.
  if (record->priority == 0) {
    setpriority(PRIO_PROCESS, 0, 5);
  } else if (record->priority == 2) {
    setpriority(PRIO_PROCESS, 0, -10);
  }
  int result = record->routine(record);
  record->exitCode = result;
  record->running.store(false);
  return nullptr;
}

}  // namespace

ThreadRecord::~ThreadRecord() {
  if (joinable) {
    Thread_RequestStop(this);
    Thread_WaitForExit(this);
  }
}

bool Thread_Start(ThreadRecord* record, ThreadRoutine routine, void* data, const char* name, int priority) {
  if (record->joinable) {
    record->lastError = EBUSY;
    return false;
  }
  record->data = data;
  record->routine = routine;
  record->priority = priority;
  record->exitCode = 0;
  record->lastError = 0;
  std::memset(record->name, 0, sizeof record->name);
  if (name) std::strncpy(record->name, name, sizeof record->name - 1);
  record->stop.store(false);
  record->running.store(true);
  int error = pthread_create(&record->handle, nullptr, Trampoline, record);
  if (error != 0) {
    record->lastError = error;
    record->running.store(false);
    return false;
  }
  record->joinable = true;
  return true;
}

int Thread_WaitForExit(ThreadRecord* record) {
  if (!record->joinable) return 0;
  pthread_join(record->handle, nullptr);
  record->joinable = false;
  return record->exitCode;
}

void Thread_RequestStop(ThreadRecord* record) {
  std::lock_guard<Mutex> guard(record->termMutex);
  record->stop.store(true);
}

bool Thread_StopRequested(ThreadRecord* record) {
  std::lock_guard<Mutex> guard(record->termMutex);
  return record->stop.load();
}
