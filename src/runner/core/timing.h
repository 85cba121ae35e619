// The runner's microsecond clock, its sleeps and its own threads. The clock
// and the sleep can be replaced for tests (a fake clock that a tick harness
// advances, a sleep that only records what it was asked for).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "runner/core/mutex.h"

// Takes the clock's start. Called once by the runner's start before any of
// its threads run; until then the clock counts from the process's first use
// of it.
void Timing_Init();
// Microseconds since the start, from the monotonic clock (or the injected
// source).
int64_t Timing_Microseconds();
// The monotonic clock reading at the start, in microseconds; the random-seed
// built-in adds it to the current time.
extern std::atomic<int64_t> StartCounter;

// Sleeps t microseconds: nothing for t <= 0, at most 3,000,000. Not precise:
// one plain sleep. Precise: sleeps all but the margin, then spins on the
// clock (pumping window messages) until t has passed.
void Timing_Sleep(int64_t microseconds, bool precise);
void Timing_SetSleepMargin(int32_t milliseconds);  // 10 by default
int32_t Timing_GetSleepMargin();

// Test seams. A clock source returns microseconds since the start and stands
// in for the real clock; a sleep hook receives the clamped duration in place
// of any sleeping; the message pump is what the precise spin calls each turn.
// Null restores the default. The runner installs no clock or sleep (the real
// ones are the defaults) and no pump: the window's events are taken once a
// frame by the loop's message step, which is what acts on a close.
using TimingClockSource = int64_t (*)();
using TimingSleepHook = void (*)(int64_t microseconds, bool precise);
void Timing_SetClockSource(TimingClockSource source);
void Timing_SetSleepHook(TimingSleepHook hook);
void Timing_SetMessagePump(void (*pump)());

struct ThreadRecord;
// A thread's routine; its result is the thread's exit code.
using ThreadRoutine = int (*)(ThreadRecord* record);

// One runner thread, owned by whoever starts it. The routine polls the stop
// flag; the owner sets it and then waits for the thread. Destroying a record
// whose thread was started asks it to stop and waits for it.
struct ThreadRecord {
  ThreadRecord() = default;
  ~ThreadRecord();
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;

  pthread_t handle{};
  bool joinable = false;        // started and not yet waited for (owner only)
  int32_t lastError = 0;        // system error code of a failed start
  std::atomic<bool> running{false};  // from the start until the routine returns
  void* data = nullptr;
  ThreadRoutine routine = nullptr;
  int priority = 1;
  int exitCode = 0;             // the routine's result, valid once waited for
  char name[16] = {};           // system thread names hold 15 characters

  Mutex termMutex{"TermMutex"};
  std::atomic<bool> stop{false};
};

// Starts a thread running routine(record) with data stored in the record.
// Priority 0 is below normal, 1 normal, 2 time-critical (as far as the
// system allows); other values leave the default. False, with the error in
// lastError, when the thread cannot be made or the record's thread has not
// been waited for yet.
bool Thread_Start(ThreadRecord* record, ThreadRoutine routine, void* data, const char* name, int priority);
// Waits without time-out; returns the routine's result (0 when nothing runs).
int Thread_WaitForExit(ThreadRecord* record);
// The stop flag, read and written under the record's "TermMutex".
void Thread_RequestStop(ThreadRecord* record);
bool Thread_StopRequested(ThreadRecord* record);
