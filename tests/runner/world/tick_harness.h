// Runs ticks of the real main loop on a fake clock. The clock only moves
// when the loop sleeps (by exactly the wait it asked for) or when a frame
// "costs" time, so pacing can be checked to the microsecond.
//
//   TickHarness h;            // fake clock at 1 s, loop and seams reset
//   h.frameCost = 2000;       // every frame takes 2 ms
//   h.RunTicks(5);
//   h.FrameStarts()           // clock reading at each frame's start
//   h.Sleeps()                // every wait handed to the sleep
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "runner/core/timing.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

class TickHarness {
 public:
  // Cost of each frame in microseconds, spent inside the frame.
  static inline int64_t frameCost = 0;

  explicit TickHarness(int64_t start = 1000000) {
    now_ = start;
    loopThread_ = std::this_thread::get_id();
    frameCost = 0;
    sleeps_.clear();
    frameStarts_.clear();
    Timing_SetClockSource(&Clock);
    Timing_SetSleepHook(&Sleep);
    Run_Reset();
    Seams_Reset();
    Seam_Audio().tick = &FrameWork;  // the first thing of each frame's body
    Run_SetRunning(true);
    Run_Timing().previousTickTime = now_;
    Run_Timing().previousFrameTime = now_;
    Run_Timing().lastFrameStart = now_;
    Run_Timing().fpsWindowStart = now_;
  }
  ~TickHarness() {
    Timing_SetClockSource(nullptr);
    Timing_SetSleepHook(nullptr);
    Seams_Reset();
    Run_Reset();
    GameSpeed_SetFPS(0.0);
  }
  TickHarness(const TickHarness&) = delete;
  TickHarness& operator=(const TickHarness&) = delete;

  // Runs n ticks; returns the rate the last one used.
  int32_t RunTicks(int n) {
    int32_t rate = 0;
    for (int i = 0; i < n; ++i) rate = MainLoop_Tick();
    return rate;
  }

  static int64_t Now() { return now_; }
  static void Advance(int64_t microseconds) { now_ += microseconds; }
  static const std::vector<int64_t>& Sleeps() { return sleeps_; }
  static const std::vector<int64_t>& FrameStarts() { return frameStarts_; }
  // Differences between consecutive frame starts.
  static std::vector<int64_t> FrameSpacing() {
    std::vector<int64_t> d;
    for (size_t i = 1; i < frameStarts_.size(); ++i) d.push_back(frameStarts_[i] - frameStarts_[i - 1]);
    return d;
  }

 private:
  static int64_t Clock() { return now_; }
  // The hook is process-wide: a job worker left running by an earlier test
  // polls through it too. Only the loop's thread moves the fake clock; any
  // other thread really sleeps and is not recorded.
  static void Sleep(int64_t microseconds, bool) {
    if (std::this_thread::get_id() != loopThread_) {
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      return;
    }
    sleeps_.push_back(microseconds);
    if (microseconds > 0) now_ += microseconds;
  }
  static void FrameWork() {
    frameStarts_.push_back(now_);
    now_ += frameCost;
  }

  static inline int64_t now_ = 0;
  static inline std::atomic<std::thread::id> loopThread_;
  static inline std::vector<int64_t> sleeps_;
  static inline std::vector<int64_t> frameStarts_;
};
